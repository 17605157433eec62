#pragma once
// The walls of a korvante run: what its options let it reach once it runs (the drives,
// the screen and trace files, the printer's file, the clock's time zone), and putting
// them up.

#include <filesystem>
#include <span>
#include <vector>

#include "confinement/landlock_rules.h"
#include "host/command_line.h"

namespace korvante::host {

// The paths the run may still open, with the access each needs; printer_reads are files
// the printer reads as it prints (the PDF printer's fonts).
std::vector<confinement::PathRule> run_paths(const HostOptions& options,
                                             std::span<const std::filesystem::path> printer_reads);

// Confines the process for the run, unless the options turn it off. The output files
// written only at the end are made now (empty) when missing, so that the rules can name
// them rather than their folders (so is PRN.TXT when APPDIR is not drive C:). Where the kernel has no Landlock, says on standard error
// that the run is unconfined, or throws UsageError when confinement is required; throws
// UsageError too when a wall the kernel offers cannot be put up.
void confine_run(const HostOptions& options,
                 std::span<const std::filesystem::path> printer_reads);

}  // namespace korvante::host
