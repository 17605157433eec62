#include "datafile/record_output.h"

#include "datafile/block_buffers.h"
#include "datafile/field_input.h"
#include "fileservice/block_buffer.h"

namespace korvante::datafile {

namespace fs = fileservice;

RecordOutput::RecordOutput(FileStatement& st)
    : st_(st), work_(st.work()) {
    compress_ = !work_.has(FCB_NO_TABS | FCB_RAW | FCB_RANDOM);
    random_ = work_.has(FCB_RANDOM);
    at_ = load();
}

RecordOutput::At RecordOutput::load() const {
    return {st_.data_run(st_.buffer().data_address(), fs::kBlockSize), work_.pos(),
            work_.blanks(), work_.count()};
}

void RecordOutput::sync() {
    work_.set_pos(at_.pos);
    work_.set_blanks(at_.blanks);
    work_.set_count(at_.count);
}

uint8_t RecordOutput::byte_at_pos() const {
    return at_.data ? at_.data[at_.pos] : st_.buffer().data(at_.pos);
}

RecordOutput::At RecordOutput::store_at_edge(At at, uint8_t b) {
    if (at.data)
        at.data[at.pos] = b;
    else
        st_.buffer().set_data(at.pos, b);
    if (at.pos < kLastByte) {
        ++at.pos;
    } else if (!random_) {
        at_ = at;
        sync();
        write_next_block(st_);
        at = load();
    }
    return at;
}

RecordOutput::At RecordOutput::put(At at, uint8_t c) {
    if (compress_) {
        if (c == ' ') {
            if ((at.count & (kTabColumns - 1)) != 0) {
                ++at.blanks;
                return at;
            }
            at.blanks = 0;
            return store_byte(at, kTab);
        }
        for (; at.blanks > 0; --at.blanks) at = store_byte(at, ' ');
    }
    at = store_byte(at, c);
    // A new record begins after a line feed, compressed or not (a random file's records
    // are its blocks).
    if (c == kLineFeed && !random_) {
        at.count = 0;
        work_.set_open_handle(0);
    }
    return at;
}

void RecordOutput::put_text(const uint8_t* text, std::size_t length) {
    At at = at_;
    for (std::size_t i = 0; i < length; ++i) {
        ++at.count;
        at = put(at, text[i]);
    }
    at_ = at;
}

void RecordOutput::put_char(uint8_t c) { at_ = put(at_, c); }

}  // namespace korvante::datafile
