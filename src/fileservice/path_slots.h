#pragma once
// The PathSlot table: 23 directory texts of 64 characters that data files name by number,
// and the two statements that set and read them. The texts are kept for the whole run,
// across module chaining and loading.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "kernel/runtime.h"
#include "kernel/service.h"

namespace korvante::kernel {
class OperandStream;
}

namespace korvante::fileservice {

inline constexpr uint16_t kPathSlotCount = 23;
inline constexpr uint16_t kPathSlotLength = 64;

using PathSlotText = std::array<uint8_t, kPathSlotLength>;

struct PathSlots {
    PathSlots() {
        for (PathSlotText& slot : slots) slot.fill(' ');
    }
    // The text of slot n; none for a number the table has no slot for.
    std::optional<std::span<const uint8_t, kPathSlotLength>> text(uint16_t n) const {
        if (n >= kPathSlotCount) return std::nullopt;
        return std::span<const uint8_t, kPathSlotLength>(slots[n]);
    }

    std::array<PathSlotText, kPathSlotCount> slots;  // all blanks: the current directory
};

inline PathSlots& path_slots(kernel::Runtime& rt) { return rt.state<PathSlots>(); }

// SET_PATH_SLOT (EDh) and GET_PATH_SLOT (ECh): two words, the address of a word holding
// the slot number and the address of the text. Flags form: AL 00h and ZF for success,
// AL FFh and ZF clear for a slot number of 23 or more.
kernel::ServiceResult set_path_slot(kernel::OperandStream& operands, kernel::Runtime& rt);
kernel::ServiceResult get_path_slot(kernel::OperandStream& operands, kernel::Runtime& rt);

}  // namespace korvante::fileservice
