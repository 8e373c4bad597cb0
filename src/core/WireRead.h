// Reading an answer straight into its records in one pass over the text, without a JSON tree:
// a SAX reader (RapidJSON) driven by the records' field lists. It gives the records and the
// envelope that jsonread::parse followed by readEnvelope and recordjson::readWire give; where
// it cannot promise that (malformed or unusual text: anything the SAX reader refuses, a repeated
// member of a record, a member two fields or a field and an enclosing object both read, nesting
// past kStreamDepth, a number the tree reader refuses, a root that is not an object) it gives up
// and says so, and the caller reads the answer through the tree as before.
#pragma once

#include <json/json.h>

#include <bitset>
#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <type_traits>
#include <vector>

#include "core/RecordJson.h"
#include "drivenet/HTTPDataStruct.h"

namespace wireread {

// Nesting the one-pass reader follows; deeper answers are the tree's to read (and refuse).
constexpr int kStreamDepth = 128;

// A scalar of the answer, with the type and the tests of the tree reader's value (an integer
// with a fraction or an exponent is one: 1.0 reads as the integer 1, as the tree reads it).
struct Scalar {
    enum Kind { Null, Bool, Int, UInt, Real, String };
    Kind kind = Null;
    bool b = false;
    int64_t i = 0;   // Int
    uint64_t u = 0;  // UInt: only values above INT64_MAX
    double d = 0;    // Real
    const char* s = nullptr;
    size_t n = 0;  // String

    bool isNull() const { return kind == Null; }
    bool isBool() const { return kind == Bool; }
    bool isString() const { return kind == String; }
    bool isNumeric() const { return kind == Int || kind == UInt || kind == Real; }
    bool isInt() const;
    bool isInt64() const;
    bool isUInt64() const;
    int32_t asInt() const;  // where isInt
    int64_t asInt64() const;
    uint64_t asUInt64() const;
    double asDouble() const;
    std::string str() const { return std::string(s, n); }
};

// A JSON number's text as the tree reader decodes it; false where the tree reader refuses it.
bool decodeNumber(const char* text, size_t length, Scalar& out);

// The envelope (resultCode, resultMsg, logoutType, startTime, endTime, msg) of an answer tree;
// a root that is not an object gives the "not JSON" result.
void readEnvelope(const Json::Value& root, ST_NET_SERVER_RESULT& result);

// The number of elements of the array whose "[" ends at `from`, by a scan that allocates
// nothing; -1 when the scan cannot tell (the text is cut short, or holds what the one-pass
// reader refuses anyway).
long countElements(const char* text, size_t length, size_t from);

namespace detail {

using drivenet::wire::Options;
class Reader;

// What a field of type F does with a value: the scalar rule, and containers.
struct FieldOps {
    void (*scalar)(void* field, const Scalar& v, const Options& o);
    // Pushes what reads an object (array) into the field; false: the value is skipped.
    bool (*startObject)(void* field, Reader& r);
    bool (*startArray)(void* field, Reader& r);
};

// One field of a record's list, as read from an answer.
struct Entry {
    const char* key = nullptr;  // the wire key
    size_t keyLength = 0;
    const char* under = nullptr;  // the object that holds it, or none
    size_t underLength = 0;
    Options options;
    size_t offset = 0;  // of the field in the record
    const FieldOps* ops = nullptr;
};

// A record type's fields and the enclosing objects they name.
struct Table {
    std::vector<Entry> entries;
    std::vector<std::pair<const char*, size_t>> groups;  // distinct "under" objects
    bool usable = true;                                  // fits the per-object bitsets
};
constexpr size_t kMaxMarks = 192;

template <class T>
const Table& tableOf();

// A sequence type: clearing it, appending an element, the element's rule.
struct SequenceOps {
    void (*start)(void* sequence, long sizeHint);
    void* (*append)(void* sequence);
    const FieldOps* element;
};

struct Frame {
    enum Kind { Record, Sequence };
    Kind kind = Record;
    // Record: the record, its table, the enclosing object read (none: the record's own members).
    char* base = nullptr;
    const Table* table = nullptr;
    const char* group = nullptr;
    size_t groupLength = 0;
    ST_NET_SERVER_RESULT* envelope = nullptr;  // the root only
    std::bitset<kMaxMarks> seen;               // entries and groups met in this object
    unsigned envelopeSeen = 0;
    // The value of the last key: the entries it feeds, an enclosing object, an envelope member.
    size_t pending[4] = {0, 0, 0, 0};
    size_t pendingCount = 0;
    bool pendingGroup = false;
    size_t pendingGroupIndex = 0;
    int pendingEnvelope = -1;
    // Sequence: the container and its rule, where its "[" ends in the text.
    void* sequence = nullptr;
    const SequenceOps* sequenceOps = nullptr;
    size_t arrayFrom = 0;
    bool started = false;
};

// The SAX handler (RapidJSON's interface: each returns false to stop the parse).
class Reader {
public:
    Reader(const char* text, size_t length) : m_text(text), m_length(length) {}

    // The root record and the envelope; then parse().
    void setRoot(char* record, const Table& table, ST_NET_SERVER_RESULT* envelope) {
        m_rootBase = record;
        m_rootTable = &table;
        m_envelope = envelope;
    }
    // Reads the whole text; false: give up (the tree reads it).
    bool parse();

    // The field rules push their frames through these.
    bool pushRecord(char* base, const Table& table);
    bool pushSequence(void* sequence, const SequenceOps& ops);
    // A record type whose table does not fit: the answer is the tree's.
    void giveUp() { m_giveUp = true; }

    // RapidJSON's handler interface.
    bool Null();
    bool Bool(bool b);
    bool Int(int) { return false; }  // (numbers arrive as text: RawNumber)
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char* str, unsigned length, bool copy);
    bool String(const char* str, unsigned length, bool copy);
    bool StartObject();
    bool Key(const char* str, unsigned length, bool copy);
    bool EndObject(unsigned members);
    bool StartArray();
    bool EndArray(unsigned elements);

private:
    bool scalar(const Scalar& v);
    bool open(bool object);
    bool close();
    void* elementOf(Frame& frame, const FieldOps*& ops);

    const char* m_text;
    size_t m_length;
    char* m_rootBase = nullptr;
    const Table* m_rootTable = nullptr;
    ST_NET_SERVER_RESULT* m_envelope = nullptr;
    const char* const* m_cursor = nullptr;  // the stream's position: just past the last character read
    std::vector<Frame> m_frames;
    int m_skip = 0;  // depth inside a value nothing reads
    bool m_rootSeen = false;
    bool m_giveUp = false;
};

// ---- the rules by field type (those of recordjson's wire reading) ----------------------------

// A list field (std::vector or std::list), as the tree reader knows it.
using recordjson::wiredetail::IsSequence;

template <class I>
void intFromScalar(const Scalar& v, I& f) {
    using L = std::numeric_limits<I>;
    if (v.isInt64()) {
        const int64_t n = v.asInt64();
        if (n >= static_cast<int64_t>(L::min()) &&
            (n < 0 || static_cast<uint64_t>(n) <= static_cast<uint64_t>(L::max())))
            f = static_cast<I>(n);
    } else if (v.isUInt64() && v.asUInt64() <= static_cast<uint64_t>(L::max())) {
        f = static_cast<I>(v.asUInt64());
    }
}

template <class I>
void numberFromText(const Scalar& v, I& field) {
    const std::string text = v.str();
    if (text.empty()) return;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0') return;
    Scalar number;
    number.kind = Scalar::Int;
    number.i = n;
    intFromScalar(number, field);
}

template <class F>
void scalarInto(void* target, const Scalar& v, const Options& o) {
    F& field = *static_cast<F*>(target);
    if (v.isNull()) return;
    if constexpr (recordjson::IsRecord<F>::value || IsSequence<F>::value) {
        (void)field;
        (void)o;
    } else if constexpr (std::is_same<F, bool>::value) {
        if (v.isBool())
            field = v.b;
        else if (o.has(drivenet::wire::kText) && v.isString())
            field = v.n == 4 && std::memcmp(v.s, "true", 4) == 0;
    } else if constexpr (std::is_integral<F>::value) {
        if (o.has(drivenet::wire::kText) && v.isString()) {
            numberFromText(v, field);
        } else if (o.has(drivenet::wire::kRead32)) {
            if (v.isInt()) field = static_cast<F>(v.asInt());
        } else {
            intFromScalar(v, field);
        }
    } else if constexpr (std::is_enum<F>::value) {
        if (o.has(drivenet::wire::kText) && v.isString()) {
            numberFromText(v, field);
        } else if (o.has(drivenet::wire::kRead32)) {
            if (v.isInt()) field = static_cast<F>(v.asInt());
        } else {
            int32_t n = static_cast<int32_t>(field);
            intFromScalar(v, n);
            field = static_cast<F>(n);
        }
    } else if constexpr (std::is_same<F, std::string>::value) {
        if (v.isString()) field.assign(v.s, v.n);
    } else if constexpr (std::is_floating_point<F>::value) {
        if (v.isNumeric()) field = static_cast<F>(v.asDouble());
    } else {
        static_assert(std::is_same<F, void>::value, "a field type the answer reader does not know");
    }
}

template <class F>
bool objectInto(void* target, Reader& r) {
    if constexpr (recordjson::IsRecord<F>::value) {
        const Table& table = tableOf<F>();
        if (!table.usable) {
            r.giveUp();
            return false;
        }
        return r.pushRecord(static_cast<char*>(target), table);
    } else {
        (void)target;
        (void)r;
        return false;
    }
}

template <class F>
const FieldOps& opsOf();

template <class Seq>
const SequenceOps& sequenceOpsOf() {
    static const SequenceOps ops{
        [](void* sequence, long hint) {
            Seq& s = *static_cast<Seq*>(sequence);
            s.clear();
            if constexpr (std::is_same<Seq, std::vector<typename Seq::value_type>>::value) {
                if (hint > 0) s.reserve(static_cast<size_t>(hint));
            } else {
                (void)hint;
            }
        },
        [](void* sequence) -> void* {
            Seq& s = *static_cast<Seq*>(sequence);
            s.emplace_back();
            return &s.back();
        },
        &opsOf<typename Seq::value_type>()};
    return ops;
}

template <class F>
bool arrayInto(void* target, Reader& r) {
    if constexpr (IsSequence<F>::value) {
        return r.pushSequence(target, sequenceOpsOf<F>());
    } else {
        (void)target;
        (void)r;
        return false;
    }
}

template <class F>
const FieldOps& opsOf() {
    static const FieldOps ops{&scalarInto<F>, &objectInto<F>, &arrayInto<F>};
    return ops;
}

template <class T>
const Table& tableOf() {
    static const Table table = [] {
        Table t;
        const T sample{};
        const char* base = reinterpret_cast<const char*>(&sample);
        auto add = [&](const char* name, const auto& field, const Options& o) {
            if (o.has(drivenet::wire::kLocal)) return;
            using F = std::decay_t<decltype(field)>;
            Entry e;
            e.key = o.key ? o.key : name;
            e.keyLength = std::strlen(e.key);
            e.under = o.under;
            e.underLength = o.under ? std::strlen(o.under) : 0;
            e.options = o;
            e.offset = static_cast<size_t>(reinterpret_cast<const char*>(&field) - base);
            e.ops = &opsOf<F>();
            t.entries.push_back(e);
            if (e.under) {
                bool known = false;
                for (const auto& g : t.groups)
                    known =
                        known || (g.second == e.underLength && std::memcmp(g.first, e.under, g.second) == 0);
                if (!known) t.groups.emplace_back(e.under, e.underLength);
            }
        };
        sample.dnVisit(add);
        t.usable = t.entries.size() + t.groups.size() <= kMaxMarks;
        return t;
    }();
    return table;
}

}  // namespace detail

// Reads the answer text into the envelope and the record (both cleared by the caller); false
// when the one-pass reader gives up (what it wrote is then to be thrown away). Never throws.
template <class T>
bool readAnswer(const std::string& text, ST_NET_SERVER_RESULT& envelope, T& record) {
    const detail::Table& table = detail::tableOf<T>();
    if (!table.usable) return false;
    try {
        detail::Reader reader(text.data(), text.size());
        reader.setRoot(reinterpret_cast<char*>(&record), table, &envelope);
        return reader.parse();
    } catch (...) {
        return false;
    }
}

}  // namespace wireread
