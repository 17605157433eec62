#pragma once
// Where the file machinery lies in the free room of the run-time data area (from 031Ah,
// below the module loader's scratch cells and new_file_template). These records live in
// emulated memory because their addresses travel: the request names its buffer by address,
// and a statement may work in a file's own buffer inside module data just as well as in
// one of these.

#include <cstdint>

#include "fileservice/block_buffer.h"
#include "fileservice/file_request.h"
#include "kernel/memory_image.h"

namespace korvante::fileservice::area {

// The one FileRequest.
inline constexpr uint16_t kFileRequest = kernel::cell::kFreeRoom;
// fcb_work: the statement's working copy of bytes 00h-31h of its FileControlBlock.
inline constexpr uint16_t kFcbWork = kFileRequest + req::kSize;
inline constexpr uint16_t kFcbWorkSize = 0x32;
// The buffers, each named by its prev_block word, with its buffer_tag in the byte before.
inline constexpr uint16_t kSharedBufferA = kFcbWork + kFcbWorkSize + 1;
inline constexpr uint16_t kSharedBufferB = kSharedBufferA + kBufferSize + 1;
inline constexpr uint16_t kIndexBuffer = kSharedBufferB + kBufferSize + 1;
inline constexpr uint16_t kEnd = kIndexBuffer + kBufferSize;

static_assert(kEnd <= kernel::cell::kLoaderScratch, "the file area overlaps the loader's cells");

}  // namespace korvante::fileservice::area
