// Reading the service's answers: every key read with a default, never throwing on a member
// of the wrong type (the field then keeps its default).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace jsonread {

// How deep a JSON text may nest; deeper input is refused as malformed.
constexpr int kMaxDepth = 512;

// Parses a JSON text into root without ever throwing: false (root null, error set when given)
// for malformed input, input nested deeper than kMaxDepth, or a reader failure of any kind.
// strict: nothing may follow the value and no key may repeat.
bool parse(const std::string& text, Json::Value& root, std::string* error = nullptr, bool strict = false);

// What an answer may become in memory. A JSON text expands while it is read: every value (an
// element, a member, an empty object) costs the tree around a hundred bytes and becomes a record
// of a few hundred, whatever few bytes it took on the wire ("[{},{},...]" is three bytes a
// record). Real answers spend at least 7 bytes on every value (a member is at least `"id":1,`;
// drive entries and changes take 8 to 15), so an answer may hold at most kFreeValues values plus
// one value for every kBytesPerValue bytes; past that it is refused before it is read.
constexpr size_t kFreeValues = 65536;
constexpr size_t kBytesPerValue = 6;
inline size_t valueBound(size_t textBytes) { return kFreeValues + textBytes / kBytesPerValue; }

// The values of a JSON text (scalars, strings, arrays and objects; member names are not counted),
// counted by a scan that allocates nothing; the scan stops once the count passes `stopAfter`.
// Text nested deeper than kMaxDepth counts 0 (parse refuses it). Meant for text that is then
// parsed: malformed text gives a count without meaning.
size_t countValues(const std::string& text, size_t stopAfter);

// The member, or a null value when obj is not an object or lacks the key.
const Json::Value& member(const Json::Value& obj, const char* key);

std::string str(const Json::Value& obj, const char* key);  // "" unless a string
int32_t i32(const Json::Value& obj, const char* key);      // 0 unless an integer in 32 bits
int64_t i64(const Json::Value& obj, const char* key);      // 0 unless an integer in 64 bits
bool boolean(const Json::Value& obj, const char* key);     // false unless a bool

// Absent, null, or an array or object without elements.
bool isEmpty(const Json::Value& value);

// Calls f(element) for each element of the array (or object) under key, in index order;
// nothing when it is empty in the sense of isEmpty.
template <class F>
void forEach(const Json::Value& obj, const char* key, F f) {
    const Json::Value& list = member(obj, key);
    if (isEmpty(list) || !(list.isArray() || list.isObject())) return;
    for (const Json::Value& element : list) f(element);
}

// Appends the string elements under key (non-strings read as "") to out.
template <class Container>
void strings(const Json::Value& obj, const char* key, Container& out) {
    forEach(obj, key,
            [&](const Json::Value& e) { out.push_back(e.isString() ? e.asString() : std::string()); });
}

// Appends one record per element of the array under key, each filled by read(element,
// record), in index order. Anything but a non-empty array (absent, null, an object, a scalar)
// leaves out as it is.
template <class Container, class F>
void records(const Json::Value& obj, const char* key, Container& out, F read) {
    const Json::Value& list = member(obj, key);
    if (!list.isArray()) return;
    for (const Json::Value& element : list) {
        out.emplace_back();
        read(element, out.back());
    }
}

}  // namespace jsonread
