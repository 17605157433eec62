#include "datafile/record_output.h"

#include "datafile/block_buffers.h"
#include "datafile/field_input.h"
#include "fileservice/block_buffer.h"

namespace korvante::datafile {

namespace fs = fileservice;

void store_byte(FileStatement& st, uint8_t b) {
    FileControlBlock w = st.work();
    const uint8_t pos = w.pos();
    st.buffer().set_data(pos, b);
    if (pos < fs::kBlockSize - 1)
        w.set_pos(uint8_t(pos + 1));
    else if (!w.has(FCB_RANDOM))
        write_next_block(st);
}

void put_char(FileStatement& st, uint8_t c) {
    FileControlBlock w = st.work();
    if (!w.has(FCB_NO_TABS | FCB_RAW | FCB_RANDOM)) {
        if (c == ' ') {
            if ((w.count() & (kTabColumns - 1)) == 0) {
                w.set_blanks(0);
                store_byte(st, kTab);
            } else {
                w.set_blanks(uint8_t(w.blanks() + 1));
            }
            return;
        }
        const uint8_t held = w.blanks();
        w.set_blanks(0);
        for (uint8_t i = 0; i < held; ++i) store_byte(st, ' ');
    }
    store_byte(st, c);
    // A new record begins after a line feed, compressed or not (a random file's records
    // are its blocks).
    if (c == kLineFeed && !w.has(FCB_RANDOM)) {
        w.set_count(0);
        w.set_open_handle(0);
    }
}

}  // namespace korvante::datafile
