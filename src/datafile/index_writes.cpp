#include "datafile/index_writes.h"

#include <algorithm>
#include <vector>

#include "datafile/block_buffers.h"
#include "fileservice/file_request.h"
#include "fileservice/file_service.h"
#include "kernel/errors.h"

namespace korvante::datafile {

namespace fs = fileservice;

void IndexWrites::gather_buffer(Part part) {
    const BlockView view = index_.view(index_.buffer_data());
    std::array<uint8_t, kIndexBlockSize> bytes;
    for (uint16_t i = 0; i < kIndexBlockSize; ++i) bytes[i] = view.get(i);
    gather(index_.buffer().cur_block(), bytes, part);
}

void IndexWrites::gather(uint16_t block, const std::array<uint8_t, kIndexBlockSize>& bytes,
                         Part part) {
    if (gathered(block) != nullptr) index_.statement().fail(kernel::ERR_INDEX_UPDATE);
    blocks_.push_back({block, bytes, part});
}

const std::array<uint8_t, kIndexBlockSize>* IndexWrites::gathered(uint16_t block) const {
    const auto it = std::find_if(blocks_.begin(), blocks_.end(),
                                 [block](const Block& b) { return b.number == block; });
    return it == blocks_.end() ? nullptr : &it->bytes;
}

void IndexWrites::write_one(const Block& b) {
    FileStatement& st = index_.statement();
    fs::BlockBuffer buf = index_.buffer();
    const BlockView view = index_.view(index_.buffer_data());
    buf.mark_empty();  // it stands for no block of the file while the blocks go out
    for (uint16_t i = 0; i < kIndexBlockSize; ++i) view.set(i, b.bytes[i]);
    buf.set_prev_block(b.number > 1 ? uint16_t(b.number - 1) : fs::kNoBlock);
    buf.set_cur_block(b.number);
    buf.set_next_block(uint16_t(b.number + 1));
    st.request().set_command(fs::FCMD_WRITE_BLOCK);
    const uint8_t result = st.send_request(fs::AfterFullDisk::LeaveAlone);
    if (result == kernel::ERR_DISK_FULL) st.fail(result);
    if (result != 0x00) st.fail(kernel::ERR_INDEX_UPDATE);
}

void IndexWrites::write_last_gathered_first() {
    FileStatement& st = index_.statement();
    st.use_buffer(fs::area::kIndexBuffer);
    std::vector<fs::ChangedBlock> chain;
    for (const Block& b : blocks_)
        if (b.part == Part::Chain) chain.push_back({b.number, b.bytes});
    const bool together = chain.size() >= 2 && chain.size() <= fs::kJournalBlocks;
    bool first = true;
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
        if (together && it->part == Part::Chain) continue;
        if (!first) order_writes(st);
        first = false;
        write_one(*it);
    }
    if (together) {
        if (!first) order_writes(st);
        index_.buffer().mark_empty();
        const uint8_t result = fs::write_blocks_together(st.rt, fs::area::kFileRequest, chain);
        if (result == kernel::ERR_DISK_FULL) st.fail(result);
        if (result != 0x00) st.fail(kernel::ERR_INDEX_UPDATE);
    }
    blocks_.clear();
}

}  // namespace korvante::datafile
