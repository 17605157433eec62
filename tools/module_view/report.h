#pragma once
// The inspector's report on one module: header, code listing, descriptors and file
// control blocks.

#include <ostream>
#include <string>

#include "module_view/module_image.h"

namespace korvante::inspect {

// Writes the report; returns true when the header is sound (the run-time loads the module
// into its own areas).
bool write_report(std::ostream& out, const std::string& name, const ModuleImage& module);

}  // namespace korvante::inspect
