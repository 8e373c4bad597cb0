// The JSON view for hosts and tools, by kind (generated from the catalogue) and for the shared
// records.
#include "drivenet/RecordView.h"

#include <exception>
#include <memory>

#include "core/Catalogue.h"
#include "core/JsonRead.h"
#include "core/RecordJson.h"

namespace drivenet {
namespace {

// The two-step stringify lets a macro argument expand before # turns it into text.
#define DN_STR2(x) #x
#define DN_STR(x) DN_STR2(x)

// The strings are equal when both reach their terminator at the same point; being constexpr, the
// check runs inside the kKinds initializer.
constexpr bool sameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// One entry per DN_KIND line of the .def file, in file order, initialised positionally. path is
// used as given while the other texts are stringified; a kind is built unless its class is
// NotBuilt, and it reports only when its report column reads REPORT.
const NetEventKindInfo kKinds[] = {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    {value,                                                                            \
     "NET_EVENT_" #suffix,                                                             \
     #method,                                                                          \
     #host,                                                                            \
     path,                                                                             \
     #body,                                                                            \
     !sameText(#cls, "NotBuilt"),                                                      \
     catalogue::hasRecord<req>(),                                                      \
     catalogue::hasRecord<resp>(),                                                     \
     #port,                                                                            \
     sameText(#report, "REPORT")},
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
};

std::string styled(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // Output is indented with two spaces.
    builder["indentation"] = "  ";
    return Json::writeString(builder, value);
}

bool parseObject(const std::string& text, Json::Value& root, std::string& error) {
    std::string errors;
    // On failure the caller's error gets the parser's messages behind a fixed prefix.
    if (!jsonread::parse(text, root, &errors, true)) {
        error = "not valid JSON: " + errors;
        return false;
    }
    // Valid JSON whose root is an array, number or string is still rejected.
    if (!root.isObject()) {
        error = "not a JSON object";
        return false;
    }
    return true;
}

// Runs f; an exception (out of memory, say) becomes the fallback, with error set when given.
template <class R, class F>
R guarded(R fallback, std::string* error, F f) {
    try {
        return f();
    } catch (const std::exception& e) {
        if (error) *error = std::string("cannot be handled: ") + e.what();
    } catch (...) {
        if (error) *error = "cannot be handled";
    }
    return fallback;
}

template <class T>
std::string writeRecord(const void* record) {
    // if constexpr keeps the cast out of NoRecord instantiations. Kinds without this record, a
    // null record, or a throwing writer all yield "null".
    if constexpr (catalogue::hasRecord<T>()) {
        if (record) {
            return guarded(std::string("null"), nullptr,
                           [&] { return styled(recordjson::toJson(*static_cast<const T*>(record))); });
        }
    }
    return "null";
}

template <class T>
void* readRecord(const std::string& json, std::string& error) {
    if constexpr (catalogue::hasRecord<T>()) {
        return guarded<void*>(nullptr, &error, [&]() -> void* {
            Json::Value root;
            if (!parseObject(json, root, error)) return nullptr;
            // unique_ptr frees the record when filling fails or throws. On success ownership
            // passes to the caller, who releases it through deleteRecord with the same kind and
            // side.
            std::unique_ptr<T> record(new T());
            if (!recordjson::fromJson(root, *record, &error)) return nullptr;
            return record.release();
        });
    } else {
        error = "this kind has no such record";
        return nullptr;
    }
}

template <class T>
void dropRecord(void* record) {
    // The callee clears only this function's copy of the pointer; the caller's pointer keeps its
    // value.
    catalogue::deleteRecord<T>(record);
}

template <class T>
bool readShared(const std::string& json, T& record, std::string& error) {
    return guarded(false, &error, [&] {
        Json::Value root;
        if (!parseObject(json, root, error)) return false;
        // A temporary is filled and assigned only on success, so record stays unchanged on any
        // failure, unlike the partial fill of recordjson::fromJson.
        T filled;
        if (!recordjson::fromJson(root, filled, &error)) return false;
        record = filled;
        return true;
    });
}

}  // namespace

const NetEventKindInfo* netEventKinds(size_t* count) {
    // count is optional; the pointer stays valid for the life of the program since kKinds is
    // static.
    if (count) *count = sizeof(kKinds) / sizeof(kKinds[0]);
    return kKinds;
}

const NetEventKindInfo* findNetEventKind(int32_t value) {
    for (const NetEventKindInfo& info : kKinds) {
        // Linear search; with duplicate values the first entry in .def order wins.
        if (info.value == value) return &info;
    }
    return nullptr;
}

std::string recordToJson(NetEventType kind, RecordSide side, const void* record) {
    // One case per DN_KIND entry; a value not in the .def falls to "null".
    switch (static_cast<int32_t>(kind)) {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    case value:                                                                        \
        return side == RecordSide::Request ? writeRecord<req>(record) : writeRecord<resp>(record);
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
        default:
            return "null";
    }
}

void* recordFromJson(NetEventType kind, RecordSide side, const std::string& json, std::string& error) {
    // Cleared first so that a successful read leaves error empty.
    error.clear();
    switch (static_cast<int32_t>(kind)) {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    case value:                                                                        \
        return side == RecordSide::Request ? readRecord<req>(json, error) : readRecord<resp>(json, error);
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
        default:
            error = "unknown kind " + std::to_string(static_cast<int32_t>(kind));
            return nullptr;
    }
}

void deleteRecord(NetEventType kind, RecordSide side, void* record) {
    if (!record) return;
    // The kind and side decide the type that record is deleted as, so they must match the ones
    // used in recordFromJson. Null or an unknown kind does nothing.
    switch (static_cast<int32_t>(kind)) {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    case value:                                                                        \
        if (side == RecordSide::Request)                                               \
            dropRecord<req>(record);                                                   \
        else                                                                           \
            dropRecord<resp>(record);                                                  \
        break;
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
        default:
            break;
    }
}

// Defines the string-level toJson and fromJson pair for each shared record type listed below.
#define DN_SHARED_RECORD(T)                                                                               \
    std::string toJson(const T& record) {                                                                 \
        return guarded(std::string("null"), nullptr, [&] { return styled(recordjson::toJson(record)); }); \
    }                                                                                                     \
    bool fromJson(const std::string& json, T& record, std::string& error) {                               \
        return readShared(json, record, error);                                                           \
    }
DN_SHARED_RECORD(ST_NET_SESSION_ERROR)
DN_SHARED_RECORD(ST_NET_SERVER_RESULT)
DN_SHARED_RECORD(ST_NETWORK_SESSION_ID)
DN_SHARED_RECORD(ST_NET_PROGRESS_INFO)
DN_SHARED_RECORD(ST_NET_APP_CRASH_DATA)
DN_SHARED_RECORD(ST_PROXY_INFO)
#undef DN_SHARED_RECORD

}  // namespace drivenet
