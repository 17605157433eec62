#pragma once
// The screen as an HTML page for people: the sixteen PC colours, blinking cells and the
// cursor, in a monospaced block.

#include <string>

#include "host/screen_snapshot.h"

namespace korvante::host {

std::string screen_html(const ScreenSnapshot& shot);

}  // namespace korvante::host
