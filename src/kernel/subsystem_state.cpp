/*
 * A process-wide table holds a create and a destroy function for each state type, and every
 * SubsystemStates builds and frees its own objects from it, slot by slot.
 */
#include "kernel/subsystem_state.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace korvante::kernel {

namespace {

struct Registry {
    std::mutex lock;
    std::size_t count = 0;
    std::array<void* (*)(), SubsystemStates::kCapacity> create{};
    std::array<void (*)(void*), SubsystemStates::kCapacity> destroy{};
};

// Built on first use, so add_type works from static initialisers in whatever order they run.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

std::size_t SubsystemStates::add_type(Type type) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    if (r.count == kCapacity) {
        std::fputs("korvante: more subsystem state types than SubsystemStates holds\n", stderr);
        std::abort();
    }
    r.create[r.count] = type.create;
    r.destroy[r.count] = type.destroy;
    return r.count++;
}

SubsystemStates::SubsystemStates() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    try {
        for (std::size_t i = 0; i < r.count; ++i) held_[i] = r.create[i]();
    } catch (...) {
        // The destructor does not run when the constructor throws, so objects already made are
        // freed here; slots not reached are still null.
        for (std::size_t i = 0; i < r.count; ++i)
            if (held_[i] != nullptr) r.destroy[i](held_[i]);
        throw;
    }
}

SubsystemStates::~SubsystemStates() {
    Registry& r = registry();
    for (std::size_t i = r.count; i-- > 0;)
        if (held_[i] != nullptr) r.destroy[i](held_[i]);
}

}  // namespace korvante::kernel
