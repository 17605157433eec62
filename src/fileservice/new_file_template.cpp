/*
 * Copies the constant template into emulated memory, into the cell that FCMD_NEW_HEADER reads.
 */
#include "fileservice/new_file_template.h"

#include "kernel/memory_image.h"

namespace korvante::fileservice {

void write_new_file_template(machine::Memory& memory) {
    memory.write_block(kernel::seg::kData, kernel::cell::kNewFileTemplate, kNewFileTemplate);
}

}  // namespace korvante::fileservice
