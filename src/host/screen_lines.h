#pragma once
// The screen as lines of text, for the screen files: the characters (25 lines of 80,
// UTF-8) and the attributes (25 lines of 160 upper-case hexadecimal digits). Every line
// ends in "\n".

#include <string>

#include "host/screen_snapshot.h"

namespace korvante::host {

std::string screen_text(const ScreenSnapshot& shot);
std::string screen_attributes(const ScreenSnapshot& shot);

// One row as a person sees it, for the terminal after the run: invisible cells blank,
// trailing blanks dropped, no newline.
std::string screen_row_text(const ScreenSnapshot& shot, int row);

}  // namespace korvante::host
