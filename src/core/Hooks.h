// The host's hook slots, read the one safe way: each slot is loaded once, atomically, and the
// function loaded is the one called, so a host that changes or clears a hook while requests run
// never makes the library call a null pointer.
#pragma once

#include "drivenet/NetworkInterface.h"

namespace hooks {

template <class F>
F load(const F& slot) {
    return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}

// Calls a string hook when one is registered; the value stays empty otherwise.
inline std::string value(const GetStringFunc& slot) {
    std::string out;
    if (GetStringFunc f = load(slot)) f(out);
    return out;
}

}  // namespace hooks
