#include "datafile/record_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "datafile/block_buffers.h"
#include "datafile/byte_runs.h"
#include "datafile/field_input.h"
#include "fileservice/block_buffer.h"
#include "fileservice/file_area.h"
#include "fileservice/file_service.h"

namespace korvante::datafile {

namespace fs = fileservice;

RecordOutput::RecordOutput(FileStatement& st)
    : st_(st), work_(st.work()) {
    encoder_.compress = !work_.has(FCB_NO_TABS | FCB_RAW | FCB_RANDOM);
    encoder_.random = work_.has(FCB_RANDOM);
    encoder_.blanks = work_.blanks();
    encoder_.count = work_.count();
    pos_ = work_.pos();
    load_block();
}

void RecordOutput::load_block() {
    data_ = st_.data_run(st_.buffer().data_address(), fs::kBlockSize);
}

void RecordOutput::sync() {
    work_.set_pos(pos_);
    work_.set_blanks(encoder_.blanks);
    work_.set_count(encoder_.count);
}

uint8_t RecordOutput::byte_at_pos() const {
    return data_ ? data_[pos_] : st_.buffer().data(pos_);
}

namespace {

bool overlap(const uint8_t* a, std::size_t a_length, const uint8_t* b, std::size_t b_length) {
    const auto at = reinterpret_cast<std::uintptr_t>(a), bt = reinterpret_cast<std::uintptr_t>(b);
    return b != nullptr && at < bt + b_length && bt < at + a_length;
}

}  // namespace

bool RecordOutput::lies_where_stored(const uint8_t* text, std::size_t length) {
    constexpr uint16_t kFileArea = fs::area::kFileRequest;
    constexpr uint16_t kFileAreaSize = fs::area::kEnd - kFileArea;
    return overlap(text, length, data_, fs::kBlockSize) ||
           overlap(text, length, st_.data_run(kFileArea, kFileAreaSize), kFileAreaSize);
}

uint8_t* RecordOutput::Encoder::put(uint8_t c, uint8_t* out) {
    if (compress) {
        if (c == ' ') {
            if ((count & (kTabColumns - 1)) != 0) {
                ++blanks;
                return out;
            }
            blanks = 0;
            *out++ = kTab;
            return out;
        }
        for (; blanks > 0; --blanks) *out++ = ' ';
    }
    *out++ = c;
    // A new record begins after a line feed, compressed or not (a random file's records
    // are its blocks).
    if (c == kLineFeed && !random) {
        count = 0;
        record_begun = true;
    }
    return out;
}

void RecordOutput::store(const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (data_ != nullptr && pos_ < kLastByte) {
            const std::size_t n = std::min<std::size_t>(count, kLastByte - pos_);
            std::memcpy(data_ + pos_, bytes, n);
            pos_ = uint8_t(pos_ + n);
            bytes += n;
            count -= n;
        } else {
            store_at_edge(*bytes++);
            --count;
        }
    }
    if (encoder_.record_begun) {
        work_.set_open_handle(0);
        encoder_.record_begun = false;
    }
}

void RecordOutput::store_at_edge(uint8_t b) {
    if (data_)
        data_[pos_] = b;
    else
        st_.buffer().set_data(pos_, b);
    if (pos_ < kLastByte) {
        ++pos_;
    } else if (!encoder_.random) {
        sync();
        if (may_hold_ && may_write_block_last(st_))
            hold_block();
        else
            write_next_block(st_);
        may_hold_ = false;
        pos_ = work_.pos();
        load_block();
    }
}

void RecordOutput::hold_block() {
    const fs::BlockBuffer buf = st_.buffer();
    HeldBlock h;
    h.block = buf.cur_block();
    for (uint16_t i = 0; i < fs::kBlockSize; ++i) h.data[i] = buf.data(i);
    held_ = h;
    move_on_unwritten(st_);
}

void RecordOutput::write_blocks() {
    if (held_ && in_place_) {
        write_both_together();
        return;
    }
    flush_block(st_);
    if (held_) write_held_block();
}

void RecordOutput::write_both_together() {
    fs::BlockBuffer buf = st_.buffer();
    std::array<fs::ChangedBlock, 2> blocks;
    blocks[0].number = held_->block;
    blocks[0].bytes = held_->data;
    blocks[1].number = buf.cur_block();
    for (uint16_t i = 0; i < fs::kBlockSize; ++i) blocks[1].bytes[i] = buf.data(i);
    held_.reset();
    const uint8_t result = fs::write_blocks_together(st_.rt, fs::area::kFileRequest, blocks);
    if (result == 0x00) {
        note_file_bytes(st_, buf, fs::kBlockSize);
        return;
    }
    buf.mark_empty();
    fs::BlockBuffer(st_.rt, fs::area::kSharedBufferA).mark_empty();
    st_.fail(result);
}

void RecordOutput::write_held_block() {
    // The held block goes out through the buffer, which then holds the last block again.
    order_writes(st_);
    fs::BlockBuffer buf = st_.buffer();
    const uint16_t prev = buf.prev_block(), cur = buf.cur_block(), next = buf.next_block();
    std::array<uint8_t, fs::kBlockSize> last;
    for (uint16_t i = 0; i < fs::kBlockSize; ++i) {
        last[i] = buf.data(i);
        buf.set_data(i, held_->data[i]);
    }
    buf.set_prev_block(held_->block > 1 ? uint16_t(held_->block - 1) : fs::kNoBlock);
    buf.set_cur_block(held_->block);
    st_.request().set_command(fs::FCMD_WRITE_BLOCK);
    // Its place is in the file: a write there never needs room, and the disk-full recovery,
    // which would end the text in the block before it, has no business here.
    const uint8_t result = st_.send_request(fs::AfterFullDisk::LeaveAlone);
    for (uint16_t i = 0; i < fs::kBlockSize; ++i) buf.set_data(i, last[i]);
    buf.set_prev_block(prev);
    buf.set_cur_block(cur);
    buf.set_next_block(next);
    held_.reset();
    if (result != 0x00) {
        buf.mark_empty();
        fs::BlockBuffer(st_.rt, fs::area::kSharedBufferA).mark_empty();
        st_.fail(result);
    }
}

void RecordOutput::put_text(const uint8_t* text, std::size_t length) {
    // The characters are encoded a piece at a time and the piece is then stored: one
    // character at a time where the text lies where storing writes, so that each is read
    // after the one before it is stored.
    constexpr std::size_t kPiece = 64;
    const std::size_t piece = lies_where_stored(text, length) ? 1 : kPiece;
    std::array<uint8_t, kPiece + kMostBytesOfOne> bytes;
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = std::min(piece, length - i);
        Encoder e = encoder_;
        const uint8_t* from = text + i;
        uint8_t* end = bytes.data();
        for (std::size_t k = 0; k < n;) {
            // Most characters stand for themselves, and put() need not decide on them:
            // those before the first blank or line feed are taken eight at a time.
            if (e.blanks == 0 && k + 8 <= n) {
                const uint64_t word = load_word(from + k);
                const uint64_t marks = (e.compress ? bytes_equal(word, ' ') : 0) |
                                       (e.random ? 0 : bytes_equal(word, kLineFeed));
                const std::size_t plain = bytes_before_mark(marks);
                std::memcpy(end, &word, sizeof word);  // the bytes array has room for all 8
                end += plain;
                k += plain;
                e.count = uint16_t(e.count + plain);
                if (plain == 8) continue;
            }
            ++e.count;
            end = e.put(from[k++], end);
        }
        encoder_ = e;
        store(bytes.data(), std::size_t(end - bytes.data()));
        i += n;
    }
}

void RecordOutput::put_char(uint8_t c) {
    std::array<uint8_t, kMostBytesOfOne> bytes;
    store(bytes.data(), std::size_t(encoder_.put(c, bytes.data()) - bytes.data()));
}

}  // namespace korvante::datafile
