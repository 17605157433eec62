#pragma once
// The C++ state each subsystem owns, kept in the run-time without the kernel knowing its
// type.
//
// A subsystem declares its state as a plain struct in its own folder, with its starting
// values as member initialisers, and reaches it through the run-time:
//
//     struct FileTable { ... };                                   // fileservice/file_table.h
//     inline FileTable& file_table(kernel::Runtime& rt) { return rt.state<FileTable>(); }
//
// Every such type is numbered while the program's statics are initialised, and each
// run-time creates one of each when it is built (so its constructor takes no arguments and
// sets nothing in emulated memory; the start-up or its statements do that). A look-up is
// two loads, so a service may look its state up freely; a loop over bytes keeps the
// reference.

#include <array>
#include <cassert>
#include <cstddef>

namespace korvante::kernel {

class SubsystemStates {
public:
    // More state types than this in one program stop it while it starts.
    static constexpr std::size_t kCapacity = 32;

    SubsystemStates();
    ~SubsystemStates();
    SubsystemStates(const SubsystemStates&) = delete;
    SubsystemStates& operator=(const SubsystemStates&) = delete;

    template <class T>
    T& get() {
        void* state = held_[kSlot<T>];
        // Null only for a run-time built before the program's statics were initialised.
        assert(state != nullptr);
        return *static_cast<T*>(state);
    }

private:
    struct Type {
        void* (*create)();
        void (*destroy)(void*);
    };
    static std::size_t add_type(Type type);

    template <class T>
    static inline const std::size_t kSlot = add_type(
        {[]() -> void* { return new T{}; }, [](void* state) { delete static_cast<T*>(state); }});

    std::array<void*, kCapacity> held_{};
};

}  // namespace korvante::kernel
