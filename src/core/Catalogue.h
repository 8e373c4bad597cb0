// The catalogue of kinds inside the library: each kind's row (method, host, port, endpoint,
// body shape, failure report) and its record types, all generated from
// drivenet/NetEventKinds.def.
#pragma once

#include <cstdint>
#include <type_traits>

#include "drivenet/drivenet.h"

// The record type of a kind without such a record.
struct NoRecord {};
// The request class of a kind the library does not serve yet.
class NotBuilt;

namespace catalogue {

enum class Method { POST, GET };
enum class Body { NONE, JSON, FORM, MULTIPART, CHUNK };

// What the catalogue says about one kind.
struct Row {
    int32_t value;
    Method method;
    HostKind host;
    PortKind port;
    const char* path;  // appended to the host's base URL
    Body body;
    bool reportsFailure;  // a failed transfer tells the connectivity observer
};

// The row of a kind, or null for a value the catalogue does not name.
const Row* find(int32_t value);

// The record types of a kind (NoRecord where it has none).
template <int32_t Kind>
struct Records {
    using Request = NoRecord;
    using Response = NoRecord;
};
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    template <>                                                                        \
    struct Records<value> {                                                            \
        using Request = req;                                                           \
        using Response = resp;                                                         \
    };
#include "drivenet/NetEventKinds.def"
#undef DN_KIND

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
