#pragma once
// DOS error numbers and the result type every DOS function reports them in.

#include <cstdint>

namespace korvante::dos {

namespace err {
inline constexpr uint16_t kInvalidFunction = 0x01;
inline constexpr uint16_t kFileNotFound = 0x02;
inline constexpr uint16_t kPathNotFound = 0x03;
inline constexpr uint16_t kTooManyOpenFiles = 0x04;
inline constexpr uint16_t kAccessDenied = 0x05;
inline constexpr uint16_t kInvalidHandle = 0x06;
inline constexpr uint16_t kArenaTrashed = 0x07;
inline constexpr uint16_t kInsufficientMemory = 0x08;
inline constexpr uint16_t kInvalidBlock = 0x09;
inline constexpr uint16_t kInvalidAccessCode = 0x0C;
inline constexpr uint16_t kInvalidData = 0x0D;
inline constexpr uint16_t kInvalidDrive = 0x0F;
inline constexpr uint16_t kRemoveCurrentDirectory = 0x10;
inline constexpr uint16_t kNotSameDevice = 0x11;
inline constexpr uint16_t kNoMoreFiles = 0x12;
inline constexpr uint16_t kWriteFault = 0x1D;
inline constexpr uint16_t kReadFault = 0x1E;
inline constexpr uint16_t kFileExists = 0x50;
}  // namespace err

// Marked so that no caller can drop an error unseen; a caller that has nothing to do with
// one says so with a cast to void and the reason.
template <class T>
struct [[nodiscard]] Result {
    T value{};
    uint16_t error = 0;  // 0 = success, else the DOS error number
    bool ok() const { return error == 0; }
};

}  // namespace korvante::dos
