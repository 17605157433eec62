#include "datafile/index_open.h"

#include "datafile/block_buffers.h"
#include "datafile/index_search.h"
#include "fileservice/file_area.h"
#include "fileservice/file_request.h"
#include "fileservice/file_service.h"
#include "kernel/errors.h"

namespace korvante::datafile {

namespace fs = fileservice;

namespace {

// Reads the block after the one in the index_buffer (the header after the open, then the
// root); a file without it ends OPEN_FILE with status 80h, one that holds it only in part
// with error 48h.
void read_next_index_block(FileStatement& st) {
    fs::BlockBuffer(st.rt, fs::area::kIndexBuffer).mark_empty();
    st.request().set_command(fs::FCMD_READ_NEXT);
    if (const uint8_t result = st.send_request(); result != 0x00) st.fail_index_read(result);
    if (fs::file_service_state(st.rt).read_bytes < fs::kBlockSize) st.fail(kernel::ERR_INDEX_READ);
}

}  // namespace

kernel::ServiceResult open_index_steps(FileStatement& st) {
    FileControlBlock w = st.work();
    forget_branch_blocks(st);  // the file may have been built anew since it was last open
    st.use_buffer(fs::area::kIndexBuffer);
    st.request().set_command(fs::FCMD_OPEN);
    (void)issue_request(st);

    read_next_index_block(st);  // block 1, the header
    refresh_header_copy(st);
    const fs::BlockBuffer buf(st.rt, fs::area::kIndexBuffer);
    const IndexHeader header(BlockView(data_bytes(st.rt, buf.data_address(), kIndexBlockSize)));
    w.set_data_slot(header.open_data_slot());
    if (!index_header_usable(w)) st.fail(kernel::ERR_INDEX_READ);

    if (w.has(FCB_RANDOM)) {
        read_next_index_block(st);  // block 2, the root
        FileControlBlock b = st.block();
        for (uint16_t i = 0; i < fs::kBlockSize; ++i)
            b.set_byte(uint16_t(fcb::root_copy + i), buf.data(i));
    }

    IndexFile index(st);
    index.keep_position_trail();
    SearchKey lowest;
    lowest.length = 1;  // the one-byte key 00h
    index.stand_at(index.search_index(lowest, SEARCH_NOT_BELOW).entry, 1);
    w.set_flags(FCB_OPEN);
    return st.finish(kStatusDone);
}

}  // namespace korvante::datafile
