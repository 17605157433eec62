#pragma once
// Showing an index: its header, then every block in file order with its role and entries,
// as text for people or as CSV for other programs.

#include <ostream>

#include "index_analysis.h"

namespace korvante::indextool {

enum class DumpFormat { Text, Csv };

void dump_index(const IndexImage& image, const IndexAnalysis& analysis, DumpFormat format,
                std::ostream& out, const ProgressOutput& progress);

}  // namespace korvante::indextool
