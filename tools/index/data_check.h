#pragma once
// The index against its data file: every entry in use must name the first byte of a record
// that exists, and (when the key columns are known) that record's key columns must hold
// the entry's key. Where the records the index covers are known, each must have an entry.
// The header's data-end block must be where the end mark lies.

#include "data_file.h"
#include "index_analysis.h"

namespace korvante::indextool {

// Adds its findings to the analysis. The scan must carry keys of the index's key length
// when `compare_keys` is set. `selected`: the scan holds the records the index covers
// (selected with --where), each of which must then have an entry in use.
void check_against_data(const IndexImage& image, IndexAnalysis& analysis, const DataScan& data,
                        bool compare_keys, bool selected = false);

}  // namespace korvante::indextool
