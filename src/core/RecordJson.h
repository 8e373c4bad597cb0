// Records as JSON, driven by each record's field list (DN_FIELDS), in two forms:
// - the view for hosts and tools (toJson, fromJson, readLenient): every field under its
//   member's name, wire options ignored;
// - the wire (toWire, readWire): request bodies and answer parses, following each field's wire
//   options (key, enclosing object, 32-bit read, omissions, numbers as text, host-only fields).
#pragma once

#include <json/json.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <list>
#include <string>
#include <type_traits>
#include <vector>

#include "drivenet/Record.h"

namespace recordjson {

// A type counts as a record when dnVisit can be called on it with an int lvalue. This test selects
// the record overloads below over the scalar ones.
template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(std::declval<T&>().dnVisit(std::declval<int&>()))>> : std::true_type {
};

// ---- writing ------------------------------------------------------------------------------

template <class T>
Json::Value toJson(const T& record);

// One overload per field type. Unsigned 16-bit values are widened to Json::UInt, floats to double,
// and enums are written as their 64-bit integer value.
inline Json::Value valueToJson(const std::string& v) { return Json::Value(v); }
inline Json::Value valueToJson(bool v) { return Json::Value(v); }
inline Json::Value valueToJson(int32_t v) { return Json::Value(v); }
inline Json::Value valueToJson(uint32_t v) { return Json::Value(v); }
inline Json::Value valueToJson(int64_t v) { return Json::Value(static_cast<Json::Int64>(v)); }
inline Json::Value valueToJson(uint64_t v) { return Json::Value(static_cast<Json::UInt64>(v)); }
inline Json::Value valueToJson(uint16_t v) { return Json::Value(static_cast<Json::UInt>(v)); }
inline Json::Value valueToJson(float v) { return Json::Value(static_cast<double>(v)); }
inline Json::Value valueToJson(double v) { return Json::Value(v); }
template <class E, std::enable_if_t<std::is_enum<E>::value, int> = 0>
Json::Value valueToJson(E v) {
    return Json::Value(static_cast<Json::Int64>(v));
}
// The atomic is loaded once, so a concurrent change shows either the old or the new value.
inline Json::Value valueToJson(const std::atomic<int64_t>& v) {
    return Json::Value(static_cast<Json::Int64>(v.load()));
}
template <class T, std::enable_if_t<IsRecord<T>::value, int> = 0>
Json::Value valueToJson(const T& v) {
    return toJson(v);
}
// Vectors and lists become arrays element by element, and each element recurses into these
// overloads, so records nested in lists become objects.
template <class T>
Json::Value valueToJson(const std::vector<T>& v) {
    Json::Value a(Json::arrayValue);
    for (const auto& e : v) a.append(valueToJson(e));
    return a;
}
template <class T>
Json::Value valueToJson(const std::list<T>& v) {
    Json::Value a(Json::arrayValue);
    for (const auto& e : v) a.append(valueToJson(e));
    return a;
}

// The visitor that toJson hands to dnVisit. It writes each field under its member name, and a
// later field with the same name replaces the earlier member.
struct Writer {
    Json::Value& out;
    template <class F>
    void operator()(const char* name, const F& field, const drivenet::wire::Options&) {
        out[name] = valueToJson(field);
    }
};

template <class T>
Json::Value toJson(const T& record) {
    Json::Value out(Json::objectValue);
    Writer w{out};
    record.dnVisit(w);
    return out;
}

// ---- reading ------------------------------------------------------------------------------
// Strict reading reports the first member of a wrong type by its path ("events[2].size")
// and leaves that field at its default; lenient reading just keeps defaults. A missing key
// keeps the field's default in both.

struct ReadContext {
    // When strict is false, fail() records nothing, so lenient reads never produce an error.
    bool strict = false;
    std::string error;  // first error, strict mode only
    // Only the first failure is kept. Reading goes on after it, so later fields are still filled.
    void fail(const std::string& path, const char* expected) {
        if (strict && error.empty()) error = "field \"" + path + "\" must be " + expected;
    }
};

template <class T>
void fromJsonInto(const Json::Value& in, T& record, ReadContext& ctx, const std::string& path);

inline void valueFromJson(const Json::Value& v, std::string& f, ReadContext& c, const std::string& p) {
    if (v.isString())
        f = v.asString();
    else
        c.fail(p, "a string");
}
inline void valueFromJson(const Json::Value& v, bool& f, ReadContext& c, const std::string& p) {
    if (v.isBool())
        f = v.asBool();
    else
        c.fail(p, "a boolean");
}
// A value outside I's range fails and leaves the field unchanged.
template <class I>
void intFromJson(const Json::Value& v, I& f, ReadContext& c, const std::string& p) {
    using L = std::numeric_limits<I>;
    if (v.isInt64()) {
        const Json::Int64 n = v.asInt64();
        // The n < 0 test avoids casting a negative number to unsigned. For unsigned I, min() is 0,
        // so negatives already fail the first test. Example: 70000 into a uint16_t passes the
        // first test but exceeds 65535, so it fails.
        if (n >= static_cast<Json::Int64>(L::min()) &&
            (n < 0 || static_cast<Json::UInt64>(n) <= static_cast<Json::UInt64>(L::max()))) {
            f = static_cast<I>(n);
            return;
        }
    } else if (v.isUInt64() && v.asUInt64() <= static_cast<Json::UInt64>(L::max())) {
        f = static_cast<I>(v.asUInt64());
        return;
    }
    c.fail(p, std::is_signed<I>::value ? (sizeof(I) == 8 ? "a 64-bit integer" : "a 32-bit integer")
                                       : "an unsigned integer in range");
}
inline void valueFromJson(const Json::Value& v, int32_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, uint32_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, int64_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, uint64_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, uint16_t& f, ReadContext& c, const std::string& p) {
    intFromJson(v, f, c, p);
}
inline void valueFromJson(const Json::Value& v, float& f, ReadContext& c, const std::string& p) {
    if (v.isNumeric())
        f = static_cast<float>(v.asDouble());
    else
        c.fail(p, "a number");
}
inline void valueFromJson(const Json::Value& v, double& f, ReadContext& c, const std::string& p) {
    if (v.isNumeric())
        f = v.asDouble();
    else
        c.fail(p, "a number");
}
template <class E, std::enable_if_t<std::is_enum<E>::value, int> = 0>
void valueFromJson(const Json::Value& v, E& f, ReadContext& c, const std::string& p) {
    // The read goes through an int32_t seeded with the current value, so a failed read stores the
    // old enum back unchanged.
    int32_t n = static_cast<int32_t>(f);
    intFromJson(v, n, c, p);
    f = static_cast<E>(n);
}
inline void valueFromJson(const Json::Value& v, std::atomic<int64_t>& f, ReadContext& c,
                          const std::string& p) {
    // Same pattern as the enum: the atomic is read into a copy and stored back even when the read
    // failed, which leaves it unchanged.
    int64_t n = f.load();
    intFromJson(v, n, c, p);
    f.store(n);
}
template <class T, std::enable_if_t<IsRecord<T>::value, int> = 0>
void valueFromJson(const Json::Value& v, T& f, ReadContext& c, const std::string& p) {
    if (v.isObject())
        fromJsonInto(v, f, c, p);
    else
        c.fail(p, "an object");
}
// Room for n elements where the sequence can hold it (a vector), so a long list is not copied
// as it grows.
template <class Seq>
void reserveFor(Seq& sequence, size_t n) {
    // Only a vector reserves; a list has no reserve.
    if constexpr (std::is_same<Seq, std::vector<typename Seq::value_type>>::value) sequence.reserve(n);
}

template <class Seq>
void sequenceFromJson(const Json::Value& v, Seq& f, ReadContext& c, const std::string& p) {
    // Null leaves the sequence as it is, even in strict mode.
    if (v.isNull()) return;
    if (!v.isArray()) {
        c.fail(p, "an array");
        return;
    }
    // Elements are built into a fresh sequence and swapped in, so the field's old elements are
    // replaced, not appended to. An element of the wrong type stays default-constructed.
    Seq out;
    reserveFor(out, v.size());
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
        out.emplace_back();
        // Element paths nest as "events[2]", and a record inside an element adds ".size".
        valueFromJson(v[i], out.back(), c, p + "[" + std::to_string(i) + "]");
    }
    f.swap(out);
}
template <class T>
void valueFromJson(const Json::Value& v, std::vector<T>& f, ReadContext& c, const std::string& p) {
    sequenceFromJson(v, f, c, p);
}
template <class T>
void valueFromJson(const Json::Value& v, std::list<T>& f, ReadContext& c, const std::string& p) {
    sequenceFromJson(v, f, c, p);
}

struct Reader {
    const Json::Value& in;
    ReadContext& ctx;
    const std::string& path;
    template <class F>
    void operator()(const char* name, F& field, const drivenet::wire::Options&) {
        // An absent key leaves the field untouched in both modes.
        if (!in.isMember(name)) return;
        const Json::Value& v = in[name];
        // In strict mode a null goes on to valueFromJson. Scalars and records then fail (for
        // example, "must be a string"), while sequences accept it.
        if (v.isNull() && !ctx.strict) return;
        // Paths start with the bare name at the top level and gain "." per nesting level.
        valueFromJson(v, field, ctx, path.empty() ? std::string(name) : path + "." + name);
    }
};

template <class T>
void fromJsonInto(const Json::Value& in, T& record, ReadContext& ctx, const std::string& path) {
    if (!in.isObject()) {
        // The top-level record has no path, so its error reads "(record)".
        ctx.fail(path.empty() ? "(record)" : path, "an object");
        return;
    }
    Reader r{in, ctx, path};
    record.dnVisit(r);
}

// Fills record from in; false and error naming the field when a member has the wrong type.
template <class T>
bool fromJson(const Json::Value& in, T& record, std::string* error = nullptr) {
    ReadContext ctx;
    ctx.strict = true;
    // The record is filled in place; fields read before the first wrong member keep their new
    // values even when this returns false.
    fromJsonInto(in, record, ctx, std::string());
    // On success the caller's string is set to empty.
    if (error) *error = ctx.error;
    return ctx.error.empty();
}

// Fills record from in; members of the wrong type keep their defaults.
template <class T>
void readLenient(const Json::Value& in, T& record) {
    ReadContext ctx;
    fromJsonInto(in, record, ctx, std::string());
}

// ---- the wire ---------------------------------------------------------------------------

template <class T>
Json::Value toWire(const T& record);
template <class T>
void readWire(const Json::Value& in, T& record);

namespace wiredetail {

using drivenet::wire::Options;

// Only vector and list count as sequences for the wire rules; other containers fall through to the
// scalar branches.
template <class T>
struct IsSequence : std::false_type {};
template <class T>
struct IsSequence<std::vector<T>> : std::true_type {};
template <class T>
struct IsSequence<std::list<T>> : std::true_type {};

template <class F>
bool isEmptyValue(const F& field) {
    // For a nested record, emptiness is judged by its wire form. A record whose fields are all
    // omitted or local counts as empty. Types not listed, such as the atomic, are never empty.
    if constexpr (std::is_same<F, std::string>::value || IsSequence<F>::value) {
        return field.empty();
    } else if constexpr (std::is_same<F, bool>::value) {
        return !field;
    } else if constexpr (std::is_arithmetic<F>::value || std::is_enum<F>::value) {
        return field == F{};
    } else if constexpr (IsRecord<F>::value) {
        return toWire(field).empty();
    } else {
        return false;
    }
}

template <class F>
bool isPositive(const F& field) {
    // Numbers must be above zero, so negative values are omitted as well. For other types the test
    // falls back to non-empty.
    if constexpr (std::is_arithmetic<F>::value && !std::is_same<F, bool>::value) {
        return field > 0;
    } else {
        return !isEmptyValue(field);
    }
}

template <class F>
Json::Value valueToWire(const F& field);

template <class F>
Json::Value elementToWire(const F& element) {
    // Record elements take their wire form; anything else goes through the view conversion.
    if constexpr (IsRecord<F>::value) {
        return toWire(element);
    } else {
        return valueToJson(element);
    }
}

template <class F>
Json::Value valueToWire(const F& field) {
    if constexpr (IsRecord<F>::value) {
        return toWire(field);
    } else if constexpr (IsSequence<F>::value) {
        Json::Value a(Json::arrayValue);
        for (const auto& e : field) a.append(elementToWire(e));
        return a;
    } else {
        return valueToJson(field);
    }
}

// A number or flag as the JSON string the service expects ("12", "-3", "true").
template <class F>
Json::Value asText(const F& field) {
    // Example results: true becomes "true", -3 becomes "-3". Floats use jsoncpp's own
    // double-to-string conversion. Records and sequences are written as ordinary wire values, not
    // as text.
    if constexpr (std::is_same<F, bool>::value) {
        return Json::Value(field ? "true" : "false");
    } else if constexpr (std::is_floating_point<F>::value) {
        return Json::Value(Json::Value(static_cast<double>(field)).asString());
    } else if constexpr (std::is_integral<F>::value || std::is_enum<F>::value) {
        return Json::Value(std::to_string(static_cast<long long>(field)));
    } else {
        return valueToWire(field);
    }
}

struct WireWriter {
    Json::Value& out;
    template <class F>
    void operator()(const char* name, const F& field, const Options& o) {
        // Checks run in order: host-only fields are skipped, then empty values under kOmitEmpty,
        // then non-positive ones under kPositive.
        if (o.has(drivenet::wire::kLocal)) return;
        if (o.has(drivenet::wire::kOmitEmpty) && isEmptyValue(field)) return;
        if (o.has(drivenet::wire::kPositive) && !isPositive(field)) return;
        // operator[] creates out[under] as an object on first use, so every field with the same
        // `under` lands in one nested object.
        Json::Value& target = o.under ? out[o.under] : out;
        target[o.key ? o.key : name] = o.has(drivenet::wire::kText) ? asText(field) : valueToWire(field);
    }
};

// Reading an answer: a member that is absent, null or of another type leaves the field as it
// is (the parse starts from a cleared record); nested objects and lists are read only when they
// hold elements.
template <class F>
void valueFromWire(const Json::Value& v, F& field, const Options& o);

// Elements are read with default options, so list elements never use the text or 32-bit rules.
template <class F>
void elementFromWire(const Json::Value& v, F& element) {
    valueFromWire(v, element, Options{});
}

template <class I>
void numberFromText(const Json::Value& v, I& field) {
    const std::string text = v.asString();
    // Base 10, whole text only. "12" reads 12; "12a", "" and an overflowing value (errno set)
    // leave the field unchanged. Leading whitespace is skipped by strtoll.
    if (text.empty()) return;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return;
    Json::Value number(static_cast<Json::Int64>(n));
    ReadContext ctx;
    // The parsed number still has to fit the field's type; otherwise the field is unchanged.
    intFromJson(number, field, ctx, std::string());
}

template <class F>
void valueFromWire(const Json::Value& v, F& field, const Options& o) {
    if (v.isNull()) return;
    if constexpr (IsRecord<F>::value) {
        // An empty object leaves the nested record as it is.
        if (v.isObject() && !v.empty()) readWire(v, field);
    } else if constexpr (IsSequence<F>::value) {
        // A non-empty array replaces the whole list; an empty array or a non-array leaves it
        // unchanged.
        if (!v.isArray() || v.empty()) return;
        F out;
        reserveFor(out, v.size());
        for (const Json::Value& e : v) {
            out.emplace_back();
            elementFromWire(e, out.back());
        }
        field.swap(out);
    } else if constexpr (std::is_same<F, bool>::value) {
        if (v.isBool())
            field = v.asBool();
        else if (o.has(drivenet::wire::kText) && v.isString())
            field = v.asString() == "true";
    } else if constexpr (std::is_integral<F>::value || std::is_enum<F>::value) {
        if (o.has(drivenet::wire::kText) && v.isString()) {
            numberFromText(v, field);
        } else if (o.has(drivenet::wire::kRead32)) {
            // Only values that fit a signed 32-bit int are taken; anything larger leaves the field
            // unchanged.
            if (v.isInt()) field = static_cast<F>(v.asInt());
        } else {
            // The default path: a lenient, range-checked read whose error is discarded.
            ReadContext ctx;
            valueFromJson(v, field, ctx, std::string());
        }
    } else {
        ReadContext ctx;
        valueFromJson(v, field, ctx, std::string());
    }
}

inline const Json::Value& wireMember(const Json::Value& obj, const char* key) {
    static const Json::Value null;
    // A missing or non-object holder yields the shared null, so every field under it is left
    // unchanged.
    if (!obj.isObject()) return null;
    const Json::Value* found = obj.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

struct WireReader {
    const Json::Value& in;
    template <class F>
    void operator()(const char* name, F& field, const Options& o) {
        if (o.has(drivenet::wire::kLocal)) return;
        // With `under` set, the key is looked up inside that nested object, mirroring how
        // WireWriter nests it.
        const Json::Value& holder = o.under ? wireMember(in, o.under) : in;
        valueFromWire(wireMember(holder, o.key ? o.key : name), field, o);
    }
};

}  // namespace wiredetail

// The record as the JSON object the service receives.
template <class T>
Json::Value toWire(const T& record) {
    // jsoncpp keeps object members sorted by key, so the order of dnVisit does not affect the
    // output.
    Json::Value out(Json::objectValue);
    wiredetail::WireWriter w{out};
    record.dnVisit(w);
    return out;
}

// Fills the record from an answer object (see the reading rule above); never throws for
// members of unexpected types.
template <class T>
void readWire(const Json::Value& in, T& record) {
    // A non-object leaves the record untouched. Fields whose members are missing keep their
    // current values rather than being reset.
    if (!in.isObject()) return;
    wiredetail::WireReader r{in};
    record.dnVisit(r);
}

}  // namespace recordjson
