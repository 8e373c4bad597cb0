#include "core/WireRead.h"

#include <rapidjson/reader.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "core/Outcomes.h"

namespace wireread {

// ---- scalars as the tree reader types them ---------------------------------------------------

namespace {

bool integral(double d) {
    double whole = 0;
    return std::modf(d, &whole) == 0.0;
}

}  // namespace

bool Scalar::isInt() const {
    switch (kind) {
        case Int:
            return i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max();
        case UInt:
            return false;  // above INT64_MAX
        case Real:
            return d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max() &&
                   integral(d);
        default:
            return false;
    }
}

bool Scalar::isInt64() const {
    switch (kind) {
        case Int:
            return true;
        case UInt:
            return false;
        case Real:
            // [-2^63, 2^63): 2^63 itself is out of range.
            return d >= static_cast<double>(std::numeric_limits<int64_t>::min()) &&
                   d < static_cast<double>(std::numeric_limits<int64_t>::max()) && integral(d);
        default:
            return false;
    }
}

bool Scalar::isUInt64() const {
    switch (kind) {
        case Int:
            return i >= 0;
        case UInt:
            return true;
        case Real:
            return d >= 0 && d < 18446744073709551616.0 && integral(d);
        default:
            return false;
    }
}

int32_t Scalar::asInt() const { return kind == Real ? static_cast<int32_t>(d) : static_cast<int32_t>(i); }

int64_t Scalar::asInt64() const { return kind == Real ? static_cast<int64_t>(d) : i; }

uint64_t Scalar::asUInt64() const {
    if (kind == Real) return static_cast<uint64_t>(d);
    return kind == UInt ? u : static_cast<uint64_t>(i);
}

double Scalar::asDouble() const {
    if (kind == Real) return d;
    return kind == UInt ? static_cast<double>(u) : static_cast<double>(i);
}

bool decodeNumber(const char* text, size_t length, Scalar& out) {
    out = Scalar();
    // A fraction, an exponent or a sign past the first character: a real number.
    bool real = false;
    for (size_t k = 0; k < length; ++k) {
        const char c = text[k];
        if (c == '.' || c == 'e' || c == 'E' || c == '+' || (c == '-' && k != 0)) real = true;
    }
    if (!real) {
        const bool negative = length > 0 && text[0] == '-';
        const uint64_t largest = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                                          : std::numeric_limits<uint64_t>::max();
        const uint64_t threshold = largest / 10;
        const unsigned lastDigit = static_cast<unsigned>(largest % 10);
        uint64_t value = 0;
        for (size_t k = negative ? 1 : 0; k < length; ++k) {
            const char c = text[k];
            if (c < '0' || c > '9') {
                real = true;
                break;
            }
            const unsigned digit = static_cast<unsigned>(c - '0');
            // Past the largest integer: a real number.
            if (value >= threshold && (value > threshold || k + 1 != length || digit > lastDigit)) {
                real = true;
                break;
            }
            value = value * 10 + digit;
        }
        if (!real) {
            out.kind = Scalar::Int;
            if (negative && value == largest) {
                out.i = std::numeric_limits<int64_t>::min();
            } else if (negative) {
                out.i = -static_cast<int64_t>(value);
            } else if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                out.i = static_cast<int64_t>(value);
            } else {
                out.kind = Scalar::UInt;
                out.u = value;
            }
            return true;
        }
    }
    // Read by a stream, as the tree reader reads it: a value out of a double's range is refused.
    double value = 0;
    std::istringstream in(std::string(text, length));
    if (!(in >> value)) {
        if (value == std::numeric_limits<double>::max())
            value = std::numeric_limits<double>::infinity();
        else if (value == std::numeric_limits<double>::lowest())
            value = -std::numeric_limits<double>::infinity();
        else if (!std::isinf(value))
            return false;
    }
    out.kind = Scalar::Real;
    out.d = value;
    return true;
}

// ---- the envelope ----------------------------------------------------------------------------

namespace {

const char* const kEnvelopeKeys[] = {"resultCode", "resultMsg", "logoutType", "startTime", "endTime", "msg"};
constexpr int kEnvelopeCount = 6;

int envelopeKey(const char* key, size_t length) {
    for (int k = 0; k < kEnvelopeCount; ++k)
        if (std::strlen(kEnvelopeKeys[k]) == length && std::memcmp(kEnvelopeKeys[k], key, length) == 0)
            return k;
    return -1;
}

void clearEnvelope(ST_NET_SERVER_RESULT& r) {
    r = ST_NET_SERVER_RESULT();
    r.resultCode = outcome::NO_RESULT_CODE.value;
    r.logoutType = outcome::NO_LOGOUT_TYPE.value;
}

void envelopeMember(ST_NET_SERVER_RESULT& r, int key, const Scalar& v) {
    switch (key) {
        case 0:
            if (v.isInt()) r.resultCode = v.asInt();
            break;
        case 1:
            if (v.isString()) r.resultMsg = v.str();
            break;
        case 2:
            if (v.isInt()) r.logoutType = v.asInt();
            break;
        case 3:
            if (v.isInt64()) r.startTime = v.asInt64();
            break;
        case 4:
            if (v.isInt64()) r.endTime = v.asInt64();
            break;
        case 5:
            if (v.isString()) r.msg = v.str();
            break;
        default:
            break;
    }
}

}  // namespace

void readEnvelope(const Json::Value& root, ST_NET_SERVER_RESULT& r) {
    r = ST_NET_SERVER_RESULT();
    if (!root.isObject()) {
        outcome::setResult(r, outcome::NOT_JSON);
        return;
    }
    const Json::Value& code = root["resultCode"];
    r.resultCode = code.isInt() ? code.asInt() : outcome::NO_RESULT_CODE.value;
    const Json::Value& msg = root["resultMsg"];
    r.resultMsg = msg.isString() ? msg.asString() : std::string();
    const Json::Value& logout = root["logoutType"];
    r.logoutType = logout.isInt() ? logout.asInt() : outcome::NO_LOGOUT_TYPE.value;
    const Json::Value& start = root["startTime"];
    r.startTime = start.isInt64() ? start.asInt64() : 0;
    const Json::Value& end = root["endTime"];
    r.endTime = end.isInt64() ? end.asInt64() : 0;
    const Json::Value& text = root["msg"];
    r.msg = text.isString() ? text.asString() : std::string();
}

long countElements(const char* text, size_t length, size_t from) {
    long commas = 0;
    int depth = 0;
    bool any = false;
    for (size_t i = from; i < length; ++i) {
        const char c = text[i];
        switch (c) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
                break;
            case '"':
                for (++i; i < length && text[i] != '"'; ++i)
                    if (text[i] == '\\') ++i;
                if (i >= length) return -1;
                any = true;
                break;
            case '[':
            case '{':
                ++depth;
                any = true;
                break;
            case ']':
            case '}':
                if (depth == 0) return any ? commas + 1 : 0;
                --depth;
                break;
            case ',':
                if (depth == 0) ++commas;
                break;
            case '/':
            case '\0':
                return -1;
            default:
                any = true;
                break;
        }
    }
    return -1;
}

// ---- the one pass ----------------------------------------------------------------------------

namespace detail {

bool Reader::parse() {
    clearEnvelope(*m_envelope);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(m_text);
    m_cursor = &stream.src_;
    // Numbers arrive as their text (decoded as the tree decodes them); nothing past the root is
    // read (the tree reader ignores it too); comments are refused (the tree takes them in some
    // places only).
    constexpr unsigned kFlags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseNumbersAsStringsFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, *this);
    m_cursor = nullptr;
    // A NUL ends the reader's text: the whole text must have been offered (a NUL inside a value
    // stops the reader with an error; one after the root is text the tree ignores as well).
    return result && !m_giveUp && m_rootSeen && m_frames.empty() && m_skip == 0;
}

bool Reader::pushRecord(char* base, const Table& table) {
    Frame f;
    f.kind = Frame::Record;
    f.base = base;
    f.table = &table;
    m_frames.push_back(f);
    return true;
}

bool Reader::pushSequence(void* sequence, const SequenceOps& ops) {
    Frame f;
    f.kind = Frame::Sequence;
    f.sequence = sequence;
    f.sequenceOps = &ops;
    f.arrayFrom = m_cursor ? static_cast<size_t>(*m_cursor - m_text) : m_length;
    m_frames.push_back(f);
    return true;
}

void* Reader::elementOf(Frame& frame, const FieldOps*& ops) {
    if (!frame.started) {
        // The first element replaces what the field held; room for all of them at once.
        frame.started = true;
        frame.sequenceOps->start(frame.sequence, countElements(m_text, m_length, frame.arrayFrom));
    }
    ops = frame.sequenceOps->element;
    return frame.sequenceOps->append(frame.sequence);
}

bool Reader::scalar(const Scalar& v) {
    if (m_skip > 0) return true;
    if (!m_rootSeen) {
        m_rootSeen = true;
        return false;  // a root that is not an object
    }
    if (m_frames.empty()) return false;
    Frame& top = m_frames.back();
    if (top.kind == Frame::Sequence) {
        const FieldOps* ops = nullptr;
        void* element = elementOf(top, ops);
        ops->scalar(element, v, Options{});
        return true;
    }
    for (size_t k = 0; k < top.pendingCount; ++k) {
        const Entry& e = top.table->entries[top.pending[k]];
        e.ops->scalar(top.base + e.offset, v, e.options);
    }
    if (top.pendingEnvelope >= 0 && top.envelope) envelopeMember(*top.envelope, top.pendingEnvelope, v);
    top.pendingCount = 0;
    top.pendingGroup = false;
    top.pendingEnvelope = -1;
    return true;
}

bool Reader::open(bool object) {
    if (m_skip > 0) return ++m_skip + static_cast<int>(m_frames.size()) <= kStreamDepth;
    if (static_cast<int>(m_frames.size()) + 1 > kStreamDepth) return false;
    if (!m_rootSeen) {
        m_rootSeen = true;
        if (!object) return false;  // a root that is not an object
        Frame f;
        f.kind = Frame::Record;
        f.base = m_rootBase;
        f.table = m_rootTable;
        f.envelope = m_envelope;
        m_frames.push_back(f);
        return true;
    }
    if (m_frames.empty()) return false;
    Frame& top = m_frames.back();
    const FieldOps* ops = nullptr;
    void* target = nullptr;
    if (top.kind == Frame::Sequence) {
        target = elementOf(top, ops);
    } else {
        // Two readers of one container (two fields, or a field and its enclosing object): the
        // one pass cannot give it to both.
        if (top.pendingCount + (top.pendingGroup ? 1 : 0) > 1) return false;
        const bool group = top.pendingGroup;
        const size_t groupIndex = top.pendingGroupIndex;
        if (top.pendingCount == 1) {
            const Entry& e = top.table->entries[top.pending[0]];
            ops = e.ops;
            target = top.base + e.offset;
        }
        top.pendingCount = 0;
        top.pendingGroup = false;
        top.pendingEnvelope = -1;
        if (group) {
            if (!object) {
                m_skip = 1;
                return true;
            }
            Frame g;
            g.kind = Frame::Record;
            g.base = top.base;
            g.table = top.table;
            g.group = top.table->groups[groupIndex].first;
            g.groupLength = top.table->groups[groupIndex].second;
            m_frames.push_back(g);
            return true;
        }
    }
    if (ops && (object ? ops->startObject(target, *this) : ops->startArray(target, *this))) return true;
    if (m_giveUp) return false;
    m_skip = 1;
    return true;
}

bool Reader::close() {
    if (m_skip > 0) {
        --m_skip;
        return true;
    }
    if (m_frames.empty()) return false;
    m_frames.pop_back();
    return true;
}

bool Reader::Null() { return scalar(Scalar()); }

bool Reader::Bool(bool b) {
    Scalar v;
    v.kind = Scalar::Bool;
    v.b = b;
    return scalar(v);
}

bool Reader::RawNumber(const char* str, unsigned length, bool) {
    Scalar v;
    // Decoded even inside a skipped value: a number the tree refuses fails the whole answer.
    if (!decodeNumber(str, length, v)) return false;
    return scalar(v);
}

bool Reader::String(const char* str, unsigned length, bool) {
    Scalar v;
    v.kind = Scalar::String;
    v.s = str;
    v.n = length;
    return scalar(v);
}

bool Reader::StartObject() { return open(true); }

bool Reader::StartArray() { return open(false); }

bool Reader::EndObject(unsigned) { return close(); }

bool Reader::EndArray(unsigned) { return close(); }

bool Reader::Key(const char* str, unsigned length, bool) {
    if (m_skip > 0) return true;
    if (m_frames.empty() || m_frames.back().kind != Frame::Record) return false;
    Frame& top = m_frames.back();
    top.pendingCount = 0;
    top.pendingGroup = false;
    top.pendingEnvelope = -1;
    const std::vector<Entry>& entries = top.table->entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.keyLength != length || e.underLength != top.groupLength) continue;
        if (top.group ? (!e.under || std::memcmp(e.under, top.group, top.groupLength) != 0)
                      : e.under != nullptr)
            continue;
        if (std::memcmp(e.key, str, length) != 0) continue;
        // A repeated member: the tree keeps the last one, whatever the first held.
        if (top.seen[i]) return false;
        top.seen[i] = true;
        if (top.pendingCount == sizeof top.pending / sizeof top.pending[0]) return false;
        top.pending[top.pendingCount++] = i;
    }
    if (!top.group) {
        const auto& groups = top.table->groups;
        for (size_t g = 0; g < groups.size(); ++g) {
            if (groups[g].second != length || std::memcmp(groups[g].first, str, length) != 0) continue;
            const size_t mark = entries.size() + g;
            if (top.seen[mark]) return false;
            top.seen[mark] = true;
            top.pendingGroup = true;
            top.pendingGroupIndex = g;
        }
    }
    if (top.envelope) {
        const int k = envelopeKey(str, length);
        if (k >= 0) {
            if (top.envelopeSeen & (1u << k)) return false;
            top.envelopeSeen |= 1u << k;
            top.pendingEnvelope = k;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace wireread
