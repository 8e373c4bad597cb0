// Helpers for code generated from the catalogue of kinds (drivenet/NetEventKinds.def).
#pragma once

#include <type_traits>

#include "drivenet/drivenet.h"

// The record type of a kind without such a record.
struct NoRecord {};
// The request class of a kind the library does not serve yet.
class NotBuilt;

namespace catalogue {

template <class T>
constexpr bool hasRecord() {
    return !std::is_same<T, NoRecord>::value;
}

template <class T>
void deleteRecord(void*& record) {
    if constexpr (hasRecord<T>()) {
        delete static_cast<T*>(record);
        record = nullptr;
    }
}

template <class T>
void* copyRecord(const void* record) {
    if constexpr (hasRecord<T>()) {
        return record ? static_cast<const T*>(record)->copy() : nullptr;
    } else {
        return nullptr;
    }
}

}  // namespace catalogue
