#pragma once
// ncurses with its wide-character interface, for the terminal front end's sources only.

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
