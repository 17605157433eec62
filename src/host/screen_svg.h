#pragma once
// The screen as an SVG picture, which a repository page shows as an image: the cells'
// colours, the text in runs placed cell by cell, and the cursor. Blinking cells are drawn
// as they look when shown.

#include <string>

#include "host/screen_snapshot.h"

namespace korvante::host {

std::string screen_svg(const ScreenSnapshot& shot);

}  // namespace korvante::host
