#include "core/JsonRead.h"

#include <exception>
#include <memory>

namespace jsonread {

namespace {

std::unique_ptr<Json::CharReader> makeReader(bool strict) {
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = kMaxDepth;
    if (strict) {
        builder["failIfExtra"] = true;
        builder["rejectDupKeys"] = true;
    }
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// One reader of each kind per thread, made on first use: building a reader costs more than
// parsing a short answer. A reader starts every parse afresh; one that failed is dropped.
std::unique_ptr<Json::CharReader>& readerSlot(bool strict) {
    thread_local std::unique_ptr<Json::CharReader> readers[2];
    return readers[strict ? 1 : 0];
}

}  // namespace

bool parse(const std::string& text, Json::Value& root, std::string* error, bool strict) {
    root = Json::Value();
    std::string errors;
    try {
        std::unique_ptr<Json::CharReader>& reader = readerSlot(strict);
        if (!reader) reader = makeReader(strict);
        if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return true;
    } catch (const std::exception&) {
        // The reader throws when the nesting goes past its stack limit.
        readerSlot(strict).reset();
        errors = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
    } catch (...) {
        readerSlot(strict).reset();
        errors = "the JSON reader failed";
    }
    root = Json::Value();
    if (error) {
        *error = errors;
        while (!error->empty() && (error->back() == '\n' || error->back() == ' ')) error->pop_back();
    }
    return false;
}

size_t countValues(const std::string& text, size_t stopAfter) {
    size_t count = 0;
    int depth = 0;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && count <= stopAfter) {
        const char c = text[i];
        if (c == '"') {
            // A string: a member name when a colon follows it, else a value.
            ++i;
            while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            ++i;
            size_t j = i;
            while (j < n && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
            if (j >= n || text[j] != ':') ++count;
            i = j;
        } else if (c == '{' || c == '[') {
            // Nesting past the reader's limit is the parse's to refuse, with its own reason.
            if (++depth > kMaxDepth) return 0;
            ++count;
            ++i;
        } else if (c == '}' || c == ']') {
            --depth;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
            // A number or a literal: one value up to the next delimiter.
            ++count;
            while (i < n && text[i] != ',' && text[i] != ']' && text[i] != '}' && text[i] != ' ' &&
                   text[i] != '\n' && text[i] != '\r' && text[i] != '\t')
                ++i;
        } else {
            ++i;
        }
    }
    return count;
}

const Json::Value& member(const Json::Value& obj, const char* key) {
    static const Json::Value null;
    if (!obj.isObject()) return null;
    const Json::Value* found = obj.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

std::string str(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    return v.isString() ? v.asString() : std::string();
}

int32_t i32(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    return v.isInt() ? v.asInt() : 0;
}

int64_t i64(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    return v.isInt64() ? v.asInt64() : 0;
}

bool boolean(const Json::Value& obj, const char* key) {
    const Json::Value& v = member(obj, key);
    return v.isBool() ? v.asBool() : false;
}

bool isEmpty(const Json::Value& value) {
    if (value.isNull()) return true;
    if (value.isArray() || value.isObject()) return value.empty();
    return false;
}

}  // namespace jsonread
