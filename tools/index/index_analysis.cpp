#include "index_analysis.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "image_key_search.h"
#include "key_text.h"

namespace korvante::indextool {

using namespace datafile;

namespace {

constexpr std::size_t kSearchExamples = 3;

// memcmp orders the bytes as unsigned values over the length of `a`, so both spans must have the
// same length; callers pass keys of the header's key length.
int compare_keys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return std::memcmp(a.data(), b.data(), a.size());
}

std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class Analyser {
public:
    Analyser(const IndexImage& image, IndexAnalysis& a, const ProgressOutput& progress)
        : image_(image), a_(a), progress_(progress), n_(image.block_count()) {}

    void run() {
        a_.blocks.assign(n_ + 1, BlockInfo{});
        if (!read_header()) return;
        check_free_block();
        if (n_ < index_block::kRoot) return;
        chain_max_.assign(n_ + 1, std::nullopt);
        processed_.assign(n_ + 1, false);
        node_of_block_.assign(n_ + 1, -1);
        if (a_.levels == 0) {
            claim_root(BlockRole::Leaf);
        } else {
            claim_root(BlockRole::Branch);
            descend(index_block::kRoot, a_.levels);
        }
        walk_leaf_level();
        for (const BlockInfo& info : a_.blocks)
            if (info.role == BlockRole::Overflow) ++a_.overflow_blocks;
        if (a_.levels > 0 && !a_.branches.empty()) subtree_max(0);
        check_searches();
        check_lost_entries();
        note_unused_blocks();
    }

private:
    // Header ------------------------------------------------------------------------

    bool read_header() {
        if (image_.file_size() == 0) {
            fault("the file is empty; an index has at least a header, a root and a free block");
            return false;
        }
        if (image_.file_size() % kIndexBlockSize != 0)
            fault("the file ends inside block " + std::to_string(n_) + ": its " +
                  std::to_string(image_.file_size()) +
                  " bytes are not a whole number of 250-byte blocks");
        a_.has_header = true;
        a_.blocks[index_block::kHeader].role = BlockRole::Header;
        IndexHeader header(image_.view(index_block::kHeader));
        // The fields are copied before the limits are tested, so the analysis carries the header's
        // values even when they are rejected, and the fault text can quote them.
        a_.levels = header.levels();
        a_.area_size = header.area_size();
        a_.key_length = header.key_length();
        a_.entry_length = header.entry_length();
        a_.data_end = header.data_end();
        a_.data_slot = header.data_slot();
        a_.header_byte7 = header.header_byte7();
        a_.free_block = header.free_block();
        a_.open_data_slot = header.open_data_slot();
        a_.header_fault = header.limits_fault();
        if (a_.header_fault != HeaderFault::None) {
            fault("no index, or its header is damaged: header " +
                  header_fault_text(a_.header_fault, a_.area_size, a_.key_length, a_.entry_length) +
                  "; the blocks cannot be read without a sound header");
            return false;
        }
        check_slot_byte(index_header::kDataSlot, a_.data_slot);
        check_slot_byte(index_header::kOpenDataSlot, a_.open_data_slot);
        // Only a note: each byte can name a valid slot by itself, so a difference does not count
        // as damage.
        if (a_.data_slot != a_.open_data_slot)
            note("header bytes 6 and 10 differ (" + byte_text(a_.data_slot) + " and " +
                 byte_text(a_.open_data_slot) +
                 "): opening the index takes byte 10 as the data file's path slot, every later "
                 "read of the header byte 6");
        if (a_.data_end == 0)
            fault("header bytes 4-5: the data file's end block is 0; blocks count from 1");
        if (n_ < index_block::kSmallest)
            fault("the file has " + plural(n_, "block", "blocks") +
                  "; an index has at least three: header, root and free block");
        return true;
    }

    void check_slot_byte(uint16_t byte, uint8_t value) {
        if ((value & index_limits::kPathSlotMask) >= index_limits::kPathSlots) {
            ++a_.header_slot_faults;
            fault("header byte " + std::to_string(byte) + ": the data file's path slot byte " +
                  byte_text(value) + " names slot " +
                  std::to_string(value & index_limits::kPathSlotMask) +
                  "; there are slots 0 to 22");
        }
    }

    void check_free_block() {
        if (n_ < index_block::kSmallest) return;
        if (free_blocks_follow()) {
            // The run-time writes the new free block before the header names it: a key
            // statement stopped between the two leaves them so, and the next overflow
            // block it makes takes the free block the header names and writes on.
            note("blocks " + std::to_string(a_.free_block + 1) + " to " + std::to_string(n_) +
                 " follow the free block " + std::to_string(a_.free_block) +
                 " and are free blocks too (a change of the index was cut short before the "
                 "header named the new free block); the next overflow block writes over them");
            for (uint32_t b = a_.free_block; b <= n_; ++b) a_.blocks[b].role = BlockRole::Free;
            return;
        }
        if (a_.free_block != n_)
            fault("header bytes 8-9: the free block is block " + std::to_string(a_.free_block) +
                  ", but it must be the last block of the file, block " + std::to_string(n_));
        if (!is_free_block(image_.view(n_)))
            fault(block_name(a_, n_) + ": the last block is no free block: its first byte is " +
                  byte_text(image_.block(n_)[0]) + ", not FEh");
        a_.blocks[n_].role = BlockRole::Free;
    }

    // The free block the header names lies before the end of the file, and it and every
    // block after it are free blocks.
    bool free_blocks_follow() const {
        if (a_.free_block < index_block::kSmallest || a_.free_block >= n_) return false;
        for (uint32_t b = a_.free_block; b <= n_; ++b)
            if (!is_free_block(image_.view(b))) return false;
        return true;
    }

    // Branch levels -----------------------------------------------------------------

    void claim_root(BlockRole role) {
        BlockInfo& info = a_.blocks[index_block::kRoot];
        info.role = role;
        info.level = a_.levels;
        if (role == BlockRole::Leaf) a_.leaf_heads.push_back(index_block::kRoot);
    }

    // Takes block `target` into the role unless the file lacks it or it has one already.
    bool claim(uint32_t target, BlockRole role, uint8_t level, uint16_t named_by,
               uint16_t chain_head, const std::string& where) {
        // Tested first because `target` comes from the file and is used as an index into the block
        // list below.
        if (!image_.has_block(target)) {
            fault(where + " names block " + std::to_string(target) + ", but the file has " +
                  plural(n_, "block", "blocks"));
            return false;
        }
        BlockInfo& info = a_.blocks[target];
        // A block gets a role once only. This is what ends the descent and the chain walks when
        // damaged entries or links form a loop.
        if (info.role != BlockRole::Unused) {
            std::string named = where + " names " + block_name(a_, target);
            // 0 means that no entry or link brought the block in, as with the header, the root and
            // the free block.
            if (info.named_by)
                fault(named + ", which block " + std::to_string(info.named_by) +
                      " names already; no block may be named twice");
            else
                fault(named + ", which no branch entry or link word may name");
            return false;
        }
        info = BlockInfo{role, level, named_by, chain_head};
        return true;
    }

    // Reads the entries first, then checks their order, then claims the children. The level falls
    // by one with each call and reaches 1 just above the leaves, which bounds the recursion.
    void descend(uint16_t block, uint8_t level) {
        const uint8_t k = a_.key_length;
        const uint16_t step = branch_entry::size(k);
        ConstBlockBytes bytes = image_.view(block);
        BranchNode node{block, level, {}};
        uint16_t at = 0;
        for (;;) {
            if (at < kIndexBlockSize && bytes.get(at) == index_byte::kAreaEnd) break;
            // An entry must leave at least one byte for the end mark, so it may reach byte 248 at
            // most. Entries found before the fault are kept and still followed.
            if (at + step > kIndexBlockSize - 1) {
                fault(block_name(a_, block) +
                      ": its entries run to the end of the block "
                      "without the end mark (FDh)");
                break;
            }
            node.entries.push_back(at);
            at = uint16_t(at + step);
        }
        if (node.entries.empty())
            fault(block_name(a_, block) + " has no entries: a search meets its end mark at once");

        // Index of the first entry whose key starts with a byte that no searched key can have. A
        // search cannot pass it, so it should be the last entry.
        std::optional<std::size_t> high;
        for (std::size_t i = 0; i < node.entries.size(); ++i) {
            auto key = branch_key(block, node.entries[i]);
            if (!key_can_start_with(key[0]) && !high) high = i;
            // Only a smaller key is a fault; equal neighbours are allowed.
            if (i > 0 && compare_keys(key, branch_key(block, node.entries[i - 1])) < 0)
                fault(where(block, node.entries[i]) + ": key " + key_text(key) +
                      " is below the key before it, " +
                      key_text(branch_key(block, node.entries[i - 1])));
        }
        if (!node.entries.empty() && !high) {
            uint16_t last = node.entries.back();
            fault(where(block, last) + ": the last entry's key " +
                  key_text(branch_key(block, last)) +
                  " is below keys that a search can hold; a branch block ends with a key of "
                  "FEh or FFh bytes");
        } else if (high && *high + 1 < node.entries.size()) {
            fault(where(block, node.entries[*high + 1]) +
                  ": entries after the high entry at byte " + std::to_string(node.entries[*high]) +
                  " are never reached by a search");
        }

        // The index is taken before the push, so it is the place the node is about to get.
        // subtree_max() uses it to go from a child's block number to its node.
        node_of_block_[block] = int(a_.branches.size());
        a_.branches.push_back(node);
        // Loops over the local node, not the stored copy: the recursion adds to a_.branches and
        // may move its elements.
        for (uint16_t offset : node.entries) {
            uint16_t child = BranchEntry(bytes, offset, k).child();
            std::string from = where(block, offset);
            if (level > 1) {
                if (claim(child, BlockRole::Branch, uint8_t(level - 1), block, 0, from))
                    descend(child, uint8_t(level - 1));
            } else if (claim(child, BlockRole::Leaf, 0, block, 0, from)) {
                // Children are visited in entry order at each level, so the heads are gathered in
                // the key order the tree gives them. The leaf walk relies on that.
                a_.leaf_heads.push_back(child);
            }
        }
    }

    std::span<const uint8_t> branch_key(uint16_t block, uint16_t offset) const {
        return image_.block(block).subspan(offset, a_.key_length);
    }

    // Leaf level --------------------------------------------------------------------

    struct ChainState {
        // False for a chain that a walk in key order does not reach, and from the link that
        // follows the end entry on. Such keys are checked but not added to the walk.
        bool walking = true;
        // Kept for the whole chain, not for one block, so a key in an overflow block after a free
        // slot in the leaf is noticed.
        std::optional<EntryRef> first_free;
        bool end_seen = false;
    };

    void walk_leaf_level() {
        if (a_.leaf_heads.empty()) return;
        Progress progress(progress_, "checking leaf blocks", n_);
        for (std::size_t i = 0; i + 1 < a_.leaf_heads.size(); ++i) {
            uint16_t h = a_.leaf_heads[i], next = a_.leaf_heads[i + 1];
            // The tree gives one order and the block numbers another; they agree only when each
            // head is the block right after the one before. Heads 3, 4, 6 give one fault, at 6.
            if (next != h + 1)
                fault(block_name(a_, next) + ", named by block " +
                      std::to_string(a_.blocks[next].named_by) + ", follows block " +
                      std::to_string(h) + " in key order, but a walk goes on from block " +
                      std::to_string(h) + " with block " + std::to_string(h + 1));
        }
        // The walk goes on with the block after each leaf block, whatever that block is.
        uint32_t head = a_.leaf_heads[0];
        // Each pass either stops or moves the head up by one block, so the loop ends at the end of
        // the file at the latest.
        for (;;) {
            take_chain(uint16_t(head), true);
            progress.update(head);
            // The end entry closes the walk for the whole index, not just for the chain it lies
            // in.
            if (a_.end_entry) break;
            uint32_t next = head + 1;
            BlockRole role = image_.has_block(next) ? a_.blocks[next].role : BlockRole::Unused;
            if (role == BlockRole::Leaf && !processed_[next]) {
                head = next;
                continue;
            }
            // With no branch level, nothing names the leaves after the root. An unused block that
            // follows is therefore adopted as the next leaf, and named_by stays 0.
            if (a_.levels == 0 && role == BlockRole::Unused && image_.has_block(next)) {
                a_.blocks[next].role = BlockRole::Leaf;
                a_.leaf_heads.push_back(uint16_t(next));
                head = next;
                continue;
            }
            std::string into = image_.has_block(next)
                                   ? block_name(a_, next)
                                   : "block " + std::to_string(next) + ", past the end of the file";
            // Tells two failures apart: leaves that the tree names are still waiting, or there are
            // none left and only the end entry is lacking.
            bool heads_left = std::any_of(a_.leaf_heads.begin(), a_.leaf_heads.end(),
                                          [&](uint16_t h) { return !processed_[h]; });
            if (heads_left)
                fault("after " + block_name(a_, uint16_t(head)) +
                      " and its overflow blocks a walk goes on with " + into +
                      ", which is not a leaf block");
            else
                fault("the index has no end entry (a slot of FFh bytes): after " +
                      block_name(a_, uint16_t(head)) + " a walk goes on into " + into);
            break;
        }
        // Leaves the walk missed are still read, so that their slots, overflow blocks and greatest
        // keys are known to the later checks.
        for (uint16_t h : a_.leaf_heads) {
            if (processed_[h]) continue;
            fault(block_name(a_, h) + ", named by block " + std::to_string(a_.blocks[h].named_by) +
                  ", is never reached by a walk in key order" +
                  (a_.end_entry ? ", which ends at the end entry in block " +
                                      std::to_string(a_.end_entry->block) + " byte " +
                                      std::to_string(a_.end_entry->offset)
                                : std::string()));
            take_chain(h, false);
        }
    }

    // Follows one leaf and its overflow blocks to the link word that means no link. One ChainState
    // goes through the blocks, because the rules on free slots and the end entry hold across the
    // chain.
    void take_chain(uint16_t head, bool walking) {
        ChainState state;
        state.walking = walking;
        uint16_t block = head;
        for (;;) {
            processed_[block] = true;
            uint16_t link = take_leaf_block(block, head, state);
            if (link == leaf_block::kNoLink) return;
            std::string from = block_name(a_, block) + " link word";
            if (state.end_seen && state.walking) {
                fault(from + " names block " + std::to_string(link) +
                      " after the end entry; a walk never goes there");
                // Turned off after the first such link, so a long chain behind the end entry gives
                // this fault once. end_seen stays set, and keys found there are still reported.
                state.walking = false;
            }
            // A link to a lacking or taken block has been reported by claim(); the chain is cut
            // there.
            if (!claim(link, BlockRole::Overflow, 0, block, head, from)) return;
            block = link;
        }
    }

    // Returns the block's link word whatever faults it finds, so the chain can go on. With entries
    // of 14 bytes and an area of 238, the slots start at 0, 14 and so on to 224, the mark is at
    // 238 and the fill begins at 239.
    uint16_t take_leaf_block(uint16_t block, uint16_t head, ChainState& state) {
        ConstBlockBytes bytes = image_.view(block);
        const uint8_t area = a_.area_size, e = a_.entry_length, k = a_.key_length;
        if (bytes.get(area) != index_byte::kAreaEnd)
            fault(where(block, area) + ": the area end mark (FDh) is missing; found " +
                  byte_text(bytes.get(area)));
        check_fill(block, bytes);
        for (uint16_t at = 0; at < area; at = uint16_t(at + e)) {
            LeafEntry entry(bytes, at, k);
            switch (entry.kind()) {
                case SlotKind::AreaEnd:
                    fault(where(block, at) + ": an area end mark (FDh) inside the entry area of " +
                          std::to_string(area) + " bytes; the slots after it are never read");
                    // The rest of the area is skipped, but the link is still followed so that
                    // overflow blocks get their role.
                    return LeafBlock(bytes).link_word();
                case SlotKind::Free:
                    check_slot_bytes(block, at, index_byte::kFree, "a free slot");
                    ++a_.free_slots;
                    if (!state.first_free) state.first_free = EntryRef{block, at};
                    break;
                case SlotKind::EndOfIndex:
                    check_slot_bytes(block, at, index_byte::kEndOfIndex, "the end entry");
                    if (state.walking && !state.end_seen) {
                        // Keeps the first end entry of the walk. Later ones in the chain have
                        // their bytes checked but do not replace it.
                        if (!a_.end_entry) a_.end_entry = EntryRef{block, at};
                        state.end_seen = true;
                    }
                    break;
                case SlotKind::Key: take_key(EntryRef{block, at}, head, entry, state); break;
            }
        }
        return LeafBlock(bytes).link_word();
    }

    void take_key(const EntryRef& ref, uint16_t head, const LeafEntry<ConstBlockBytes>& entry,
                  ChainState& state) {
        auto key = entry_key(image_, ref, a_.key_length);
        // end_seen is set only along with a known end entry, so the dereference below is sound.
        // Such a key is left out of the chain's maximum, the walk and the counts.
        if (state.end_seen) {
            fault(where(ref) + ": key " + key_text(key) + " after the end entry at block " +
                  std::to_string(a_.end_entry->block) + " byte " +
                  std::to_string(a_.end_entry->offset) + "; a walk never reaches it");
            return;
        }
        // Reported, yet the key goes on through the checks below, since its place among the other
        // keys still matters.
        if (state.first_free)
            fault(where(ref) + ": key " + key_text(key) + " follows the free slot at block " +
                  std::to_string(state.first_free->block) + " byte " +
                  std::to_string(state.first_free->offset) +
                  "; the free slots of a chain come after its keys");
        // A deleted entry skips the tests of its data address, but below it still counts for key
        // order and the chain's maximum.
        if (!entry.deleted()) {
            uint8_t slot = entry.path_slot();
            if ((slot & index_limits::kPathSlotMask) >= index_limits::kPathSlots)
                fault(where(ref) + ": key " + key_text(key) + " has the path slot byte " +
                      byte_text(slot) + ", which names no slot (0 to 22)");
            if (entry.block() == 0)
                fault(where(ref) + ": key " + key_text(key) +
                      " names data block 0; blocks count from 1");
        }
        // Filed under the chain's head, since the branch entry names the head and its key must
        // bound the overflow blocks too. Chains outside the walk are included.
        auto& max = chain_max_[head];
        if (!max || compare_keys(key, entry_key(image_, *max, a_.key_length)) > 0) max = ref;
        if (!state.walking) return;
        if (!a_.walk.empty()) {
            const EntryRef& before = a_.walk.back();
            auto before_key = entry_key(image_, before, a_.key_length);
            // Compares with the entry just before, in whatever block it lies, so the order is also
            // checked from one chain to the next. Equal keys pass, which allows duplicates.
            if (compare_keys(key, before_key) < 0)
                fault(where(ref) + ": key " + key_text(key) +
                      " is below the key before it in key order, " + key_text(before_key) +
                      " at block " + std::to_string(before.block) + " byte " +
                      std::to_string(before.offset));
        }
        a_.walk.push_back(ref);
        if (entry.deleted())
            ++a_.deleted;
        else
            ++a_.in_use;
    }

    void check_fill(uint16_t block, const ConstBlockBytes& bytes) {
        uint32_t wrong = 0;
        uint16_t first = 0;
        for (uint16_t i = uint16_t(a_.area_size + 1); i < leaf_block::kLinkWord; ++i) {
            if (bytes.get(i) == index_byte::kFill) continue;
            // Remembers the place of the first wrong byte and counts the rest, so a block with a
            // damaged fill gives one fault.
            if (wrong++ == 0) first = i;
        }
        if (wrong)
            fault(where(block, first) + ": " + byte_text(bytes.get(first)) +
                  " after the entry area, where every byte up to the link word is FFh" +
                  (wrong > 1 ? " (" + std::to_string(wrong) + " such bytes)" : std::string()));
    }

    void check_slot_bytes(uint16_t block, uint16_t at, uint8_t value, const char* what) {
        ConstBlockBytes bytes = image_.view(block);
        // Starts at 1 because the first byte has already decided the kind of slot. Only the first
        // wrong byte is reported.
        for (uint16_t i = 1; i < a_.entry_length; ++i) {
            uint8_t b = bytes.get(uint16_t(at + i));
            if (b == value) continue;
            fault(where(block, at) + ": " + what + " holds " + byte_text(b) + " at byte " +
                  std::to_string(at + i) + "; all its bytes are " + byte_text(value));
            return;
        }
    }

    // Whole-index rules ---------------------------------------------------------------

    // The greatest key under a branch node; every key below an entry is not above it.
    std::optional<EntryRef> subtree_max(std::size_t node_index) {
        const BranchNode node = a_.branches[node_index];
        std::optional<EntryRef> result;
        for (uint16_t offset : node.entries) {
            uint16_t child = BranchEntry(image_.view(node.block), offset, a_.key_length).child();
            // Skips a child that the file lacks or that another block claimed first. Its keys
            // belong under that other entry and would be judged here against the wrong bound.
            if (!image_.has_block(child) || a_.blocks[child].named_by != node.block) continue;
            std::optional<EntryRef> max;
            if (node.level > 1) {
                if (node_of_block_[child] < 0) continue;
                max = subtree_max(std::size_t(node_of_block_[child]));
            } else {
                max = chain_max_[child];
            }
            if (!max) continue;
            auto key = entry_key(image_, *max, a_.key_length);
            auto bound = branch_key(node.block, offset);
            // Testing the greatest key is enough to cover the whole subtree, and gives one fault
            // for an entry however many keys lie above it. With a bound of M and keys K, P and R
            // below, only R is named. The same key may be reported again one level up.
            if (compare_keys(key, bound) > 0)
                search_fault(where(*max) + ": key " + key_text(key) + " is above the key " +
                      key_text(bound) + " of the entry at block " + std::to_string(node.block) +
                      " byte " + std::to_string(offset) +
                      " that leads to it; a search for it takes another way");
            // The maximum is taken over all children rather than from the last one, because keys
            // in a damaged index need not rise from child to child.
            if (!result || compare_keys(key, entry_key(image_, *result, a_.key_length)) > 0)
                result = max;
        }
        return result;
    }

    // Every key in use must be found where it lies: its first entry in use in key order.
    void check_searches() {
        if (a_.walk.empty()) return;
        ImageKeySearch search(image_, a_.levels, a_.key_length, a_.entry_length);
        std::unordered_set<std::string_view> seen;
        std::vector<std::string> examples;
        uint32_t missed = 0;
        Progress progress(progress_, "searching every key", a_.walk.size());
        for (std::size_t i = 0; i < a_.walk.size(); ++i) {
            const EntryRef& ref = a_.walk[i];
            if (i % 4096 == 0) progress.update(i);
            if (LeafEntry(image_.view(ref.block), ref.offset, a_.key_length).deleted()) continue;
            auto key = entry_key(image_, ref, a_.key_length);
            if (!seen.insert(
                         std::string_view(reinterpret_cast<const char*>(key.data()), key.size()))
                     .second)
                continue;
            SearchResult found = search.find(key);
            if (found.ok && found.equal && found.block == ref.block && found.offset == ref.offset)
                continue;
            if (missed++ >= kSearchExamples) continue;
            examples.push_back("key " + key_text(key) + " at block " + std::to_string(ref.block) +
                               " byte " + std::to_string(ref.offset) + ": " +
                               search_outcome(found));
        }
        if (!missed) return;
        std::string text =
            "a search does not find " + plural(missed, "key", "keys") + " where it lies";
        for (const std::string& example : examples) text += "\n    " + example;
        if (missed > examples.size())
            text += "\n    (and " + std::to_string(missed - examples.size()) + " more)";
        search_fault(text);
    }

    // Tests the outcomes in order: a search that failed has no usable place, and an equal key at
    // the wrong place needs no look at the slot's kind.
    std::string search_outcome(const SearchResult& found) const {
        if (!found.ok) return found.failure;
        std::string at = "block " + std::to_string(found.block) + " byte " +
                         std::to_string(found.offset);
        if (found.equal) return "the search arrives at another entry of the key, in " + at;
        LeafEntry entry(image_.view(found.block), found.offset, a_.key_length);
        switch (entry.kind()) {
            case SlotKind::Free:
                return "the search stops at the free slot in " + at;
            case SlotKind::EndOfIndex: return "the search stops at the end entry in " + at;
            default:
                return "the search stops at " + at + ", key " +
                       key_text(entry_key(image_, EntryRef{found.block, found.offset},
                                          a_.key_length)) +
                       ", without finding it";
        }
    }

    // A block that no branch entry, link word or walk reaches but that is laid out as a
    // leaf block may hold entries in use that the index has nowhere else: no search finds
    // them, and their records are lost to the key statements. Entries that the index holds
    // where searches reach them as well (the same key, path slot byte, block and position)
    // lose nothing: an overflow block written but not yet linked repeats the entry that
    // its full block still holds. A block whose entry area is the same as that of a block
    // searches reach, though, is a block copied over another: the entries of the block
    // overwritten are lost, and only the data file knows them.
    void check_lost_entries() {
        const uint8_t area = a_.area_size, e = a_.entry_length, k = a_.key_length;
        const auto bytes_at = [&](uint32_t block, uint16_t at, uint16_t length) {
            return std::string_view(reinterpret_cast<const char*>(image_.block(block).data() + at),
                                    length);
        };
        std::unordered_set<std::string_view> reachable;
        for (const EntryRef& ref : a_.walk) reachable.insert(bytes_at(ref.block, ref.offset, e));
        std::unordered_map<std::string_view, uint32_t> reached_areas;
        for (uint32_t b = 1; b <= n_; ++b)
            if (a_.blocks[b].role == BlockRole::Leaf || a_.blocks[b].role == BlockRole::Overflow)
                reached_areas.emplace(bytes_at(b, 0, area), b);
        for (uint32_t b = 1; b <= n_; ++b) {
            if (a_.blocks[b].role != BlockRole::Unused) continue;
            ConstBlockBytes bytes = image_.view(b);
            if (bytes.get(area) != index_byte::kAreaEnd) continue;
            uint32_t in_use = 0, lost = 0;
            std::optional<EntryRef> first, last;
            for (uint16_t at = 0; at + e <= area; at = uint16_t(at + e)) {
                LeafEntry entry(bytes, at, k);
                if (entry.kind() != SlotKind::Key || entry.deleted()) continue;
                ++in_use;
                if (reachable.count(bytes_at(b, at, e))) continue;
                ++lost;
                if (!first) first = EntryRef{uint16_t(b), at};
                last = EntryRef{uint16_t(b), at};
            }
            const auto copy = reached_areas.find(bytes_at(b, 0, area));
            if (in_use && copy != reached_areas.end())
                fault("block " + std::to_string(b) +
                      ", which no branch entry, link word or walk reaches, holds the same " +
                      plural(in_use, "entry", "entries") + " as " + block_name(a_, copy->second) +
                      ", which searches reach: a block was copied over another, and the entries "
                      "of the block overwritten are lost to every search (a rebuild from the "
                      "data file brings them back)");
            if (!lost) continue;
            a_.lost += lost;
            std::string keys = key_text(entry_key(image_, *first, k));
            if (lost > 1) keys = "keys " + keys + " to " + key_text(entry_key(image_, *last, k));
            else keys = "key " + keys;
            fault("block " + std::to_string(b) + ", which no branch entry, link word or walk "
                  "reaches, holds " + plural(lost, "entry", "entries") + " in use that the "
                  "index has nowhere else (" + keys + "): no search finds " +
                  (lost == 1 ? "it" : "them") + ", and " + (lost == 1 ? "its record is" :
                  "their records are") + " lost to the key statements");
        }
    }

    void note_unused_blocks() {
        std::string list;
        uint32_t count = 0;
        for (uint32_t b = 1; b <= n_; ++b) {
            if (a_.blocks[b].role != BlockRole::Unused) continue;
            // Joins neighbours into one range: unused blocks 5, 6, 7 and 9 become 5-7, 9 with a
            // count of 4.
            uint32_t end = b;
            while (end + 1 <= n_ && a_.blocks[end + 1].role == BlockRole::Unused) ++end;
            if (!list.empty()) list += ", ";
            list += std::to_string(b);
            if (end > b) list += '-' + std::to_string(end);
            count += end - b + 1;
            // The loop's own increment then moves past the range, so its blocks are not listed
            // again.
            b = end;
        }
        if (count)
            note((count == 1 ? "block " : "blocks ") + list + (count == 1 ? " is" : " are") +
                 " not part of the index: no branch entry, link word or walk reaches " +
                 (count == 1 ? "it" : "them"));
    }

    std::string where(uint16_t block, uint16_t offset) const {
        return block_name(a_, block) + " byte " + std::to_string(offset);
    }
    std::string where(const EntryRef& ref) const { return where(ref.block, ref.offset); }

    void fault(std::string text) { a_.faults.push_back(std::move(text)); }
    // Puts the text among the ordinary faults and counts it apart as well, so search_faults is a
    // part of the faults, not an addition to them.
    void search_fault(std::string text) {
        fault(std::move(text));
        ++a_.search_faults;
    }
    void note(std::string text) { a_.notes.push_back(std::move(text)); }

    const IndexImage& image_;
    IndexAnalysis& a_;
    const ProgressOutput& progress_;
    uint32_t n_;
    std::vector<std::optional<EntryRef>> chain_max_;  // greatest key of each leaf chain
    // Set for each block that take_chain() has read, overflow blocks included; a leaf head without
    // it was not reached by the walk.
    std::vector<bool> processed_;
    // Place of a block's node in a_.branches, or -1 when the block was not read as a branch.
    std::vector<int> node_of_block_;
};

}  // namespace

std::string role_name(BlockRole role) {
    switch (role) {
        case BlockRole::Unused: return "not part of the index";
        case BlockRole::Header: return "header";
        case BlockRole::Branch: return "branch";
        case BlockRole::Leaf: return "leaf";
        case BlockRole::Overflow: return "overflow";
        case BlockRole::Free: return "free block";
    }
    return "";
}

// Each text starts with the byte's place because read_header() puts the word header in front. For
// keys of 10 bytes the expected entry length is 14.
std::string header_fault_text(HeaderFault fault, uint8_t area_size, uint8_t key_length,
                              uint8_t entry_length) {
    std::string area = std::to_string(area_size), key = std::to_string(key_length),
                entry = std::to_string(entry_length);
    switch (fault) {
        case HeaderFault::None: return "within the limits";
        case HeaderFault::KeyLengthZero:
            return "byte 2: the key length is 0; keys have 1 byte or more";
        case HeaderFault::EntryLengthNotKeyPlus4:
            return "byte 3: the entry length is " + entry + ", but keys of " + key +
                   " bytes make entries of " + std::to_string(key_length + 4);
        case HeaderFault::EntryLengthAbove128:
            return "byte 3: the entry length is " + entry + "; entries have at most 128 bytes";
        case HeaderFault::AreaAbove247:
            return "byte 1: the entry area is " + area + " bytes; it has at most 247";
        case HeaderFault::AreaBelowOneEntry:
            return "byte 1: the entry area of " + area + " bytes holds no entry of " + entry +
                   " bytes";
        case HeaderFault::AreaNotWholeEntries:
            return "byte 1: the entry area of " + area +
                   " bytes is no whole number of entries of " + entry + " bytes";
    }
    return "";
}

// Returns a view into the image, valid only as long as the image is. `at` must lie in a block of
// the file with room for a whole key.
std::span<const uint8_t> entry_key(const IndexImage& image, const EntryRef& at,
                                   uint8_t key_length) {
    return image.block(at.block).subspan(at.offset, key_length);
}

std::string block_name(const IndexAnalysis& a, uint32_t block) {
    std::string name = "block " + std::to_string(block);
    // Lets messages name a block outside the file, or one asked for before the roles are set up,
    // by its number alone.
    if (block >= a.blocks.size()) return name;
    const BlockInfo& info = a.blocks[block];
    switch (info.role) {
        case BlockRole::Unused: return name;
        case BlockRole::Branch: return name + " (branch, level " + std::to_string(info.level) + ")";
        case BlockRole::Overflow:
            return name + " (overflow of leaf " + std::to_string(info.chain_head) + ")";
        default: return name + " (" + role_name(info.role) + ")";
    }
}

IndexAnalysis analyse_index(const IndexImage& image, const ProgressOutput& progress) {
    IndexAnalysis analysis;
    // The Analyser only borrows its arguments and is gone after this statement; the results stay
    // in `analysis`.
    Analyser(image, analysis, progress).run();
    return analysis;
}

}  // namespace korvante::indextool
