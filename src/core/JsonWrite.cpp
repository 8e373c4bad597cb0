#include "core/JsonWrite.h"

#include <cstring>
#include <vector>

namespace jsonwrite {
namespace {

// The styled writer's layout constants.
const size_t kRightMargin = 74;
const size_t kIndentSize = 3;

bool hasComments(const Json::Value& v) {
    return v.hasComment(Json::commentBefore) || v.hasComment(Json::commentAfterOnSameLine) ||
           v.hasComment(Json::commentAfter);
}

// Printable ASCII without quote or backslash: written between quotes as it is. Anything else
// goes through jsoncpp's own escaping, so both writers agree on every byte.
bool plainText(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
    }
    return true;
}

void quoted(const char* s, size_t n, std::string& to) {
    if (plainText(s, n)) {
        to += '"';
        to.append(s, n);
        to += '"';
        return;
    }
    if (!std::memchr(s, '\0', n)) {
        to += Json::valueToQuotedString(std::string(s, n).c_str());
        return;
    }
    // A NUL byte inside: the styled writer's own text of a lone string value (the quoted text
    // and a line feed), since the C-string form would stop at it.
    Json::StyledWriter writer;
    std::string text = writer.write(Json::Value(s, s + n));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    to += text;
}

// Member names are written as C strings by the styled writer (cut at a NUL byte).
void quotedName(const char* s, size_t n, std::string& to) {
    if (plainText(s, n)) {
        to += '"';
        to.append(s, n);
        to += '"';
        return;
    }
    to += Json::valueToQuotedString(std::string(s, n).c_str());
}

class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    // False when the value carries comments (the caller then uses the styled writer).
    bool write(const Json::Value& value) {
        if (hasComments(value)) return false;
        writeValue(value);
        if (m_bComments) return false;
        m_out += '\n';
        return true;
    }

private:
    // A scalar, or an empty array or object: one piece of text.
    void scalar(const Json::Value& v, std::string& to) {
        switch (v.type()) {
            case Json::nullValue:
                to += "null";
                break;
            case Json::intValue:
                to += Json::valueToString(v.asLargestInt());
                break;
            case Json::uintValue:
                to += Json::valueToString(v.asLargestUInt());
                break;
            case Json::realValue:
                to += Json::valueToString(v.asDouble());
                break;
            case Json::stringValue: {
                const char* begin = nullptr;
                const char* end = nullptr;
                if (v.getString(&begin, &end)) quoted(begin, static_cast<size_t>(end - begin), to);
                break;
            }
            case Json::booleanValue:
                to += Json::valueToString(v.asBool());
                break;
            case Json::arrayValue:
                to += "[]";
                break;
            case Json::objectValue:
                to += "{}";
                break;
        }
    }

    void writeIndent() {
        if (!m_out.empty()) {
            const char last = m_out.back();
            if (last == ' ') return;  // already indented (after " : ")
            if (last != '\n') m_out += '\n';
        }
        m_out += m_indent;
    }

    void writeValue(const Json::Value& v) {
        if (hasComments(v)) {
            m_bComments = true;
            return;
        }
        if (v.isArray() && !v.empty()) {
            writeArray(v);
        } else if (v.isObject() && !v.empty()) {
            writeObject(v);
        } else {
            scalar(v, m_out);
        }
    }

    void writeObject(const Json::Value& v) {
        writeIndent();
        m_out += '{';
        m_indent.append(kIndentSize, ' ');
        const Json::Value::const_iterator end = v.end();
        for (Json::Value::const_iterator it = v.begin(); it != end;) {
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            writeIndent();
            quotedName(name, static_cast<size_t>(nameEnd - name), m_out);
            m_out += " : ";
            writeValue(*it);
            if (++it != end) m_out += ',';
        }
        m_indent.resize(m_indent.size() - kIndentSize);
        writeIndent();
        m_out += '}';
    }

    void writeArray(const Json::Value& v) {
        const Json::ArrayIndex size = v.size();
        // One line when the elements are scalars (or empty) and the line stays short.
        bool multiline = size * 3 >= kRightMargin;
        for (Json::ArrayIndex i = 0; i < size && !multiline; ++i) {
            const Json::Value& child = v[i];
            multiline = (child.isArray() || child.isObject()) && !child.empty();
        }
        std::vector<std::string> pieces;
        if (!multiline) {
            pieces.resize(size);
            size_t lineLength = 4 + (size - 1) * 2;  // "[ ", ", " between, " ]"
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (hasComments(v[i])) {
                    m_bComments = true;
                    return;
                }
                scalar(v[i], pieces[i]);
                lineLength += pieces[i].size();
            }
            multiline = lineLength >= kRightMargin;
        }
        if (!multiline) {
            m_out += "[ ";
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0) m_out += ", ";
                m_out += pieces[i];
            }
            m_out += " ]";
            return;
        }
        writeIndent();
        m_out += '[';
        m_indent.append(kIndentSize, ' ');
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            writeIndent();
            if (pieces.empty()) {
                writeValue(v[i]);
            } else {
                m_out += pieces[i];
            }
            if (i + 1 < size) m_out += ',';
        }
        m_indent.resize(m_indent.size() - kIndentSize);
        writeIndent();
        m_out += ']';
    }

    std::string& m_out;
    std::string m_indent;
    bool m_bComments = false;
};

}  // namespace

std::string styled(const Json::Value& value) {
    std::string out;
    Writer writer(out);
    if (writer.write(value)) return out;
    Json::StyledWriter styledWriter;
    return styledWriter.write(value);
}

}  // namespace jsonwrite
