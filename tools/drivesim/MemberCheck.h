// Checks of a JSON body's members for the account and drive endpoints: each call checks one
// member; the first problem is kept as a readable reason for a 400 answer.
#pragma once

#include <json/json.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

namespace drivesim {

// Holds a reference to the body, so the body must outlive the checker. Each check returns *this so
// calls can chain, and once a reason is set every later check does nothing, which keeps the first
// problem.
class MemberCheck {
public:
    explicit MemberCheck(const Json::Value& body, std::string where = "body")
        : m_body(body), m_where(std::move(where)) {
        // With an empty key the reason has no member part, so a JSON array gives "body must be a
        // JSON object".
        if (!body.isObject()) fail("", "must be a JSON object");
    }

    bool ok() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    // False for any body that is not an object, so member lookups never index one.
    bool has(const char* key) const { return m_body.isObject() && m_body.isMember(key); }

    MemberCheck& str(const char* key, bool required = true) {
        return expect(key, required, value(key).isString(), "a string");
    }
    // Always required; a missing member, a non-string and "" all fail.
    MemberCheck& nonEmpty(const char* key) {
        const Json::Value& v = value(key);
        return expect(key, true, v.isString() && !v.asString().empty(), "a non-empty string");
    }
    MemberCheck& boolean(const char* key, bool required = true) {
        return expect(key, required, value(key).isBool(), "a boolean");
    }
    MemberCheck& integer(const char* key, bool required = true) {
        return expect(key, required, value(key).isInt(), "an integer");
    }
    // value() would also report a missing member as null, so has() tells an explicit null apart
    // from an absent member.
    MemberCheck& null(const char* key) { return expect(key, true, has(key) && m_body[key].isNull(), "null"); }
    MemberCheck& absent(const char* key) {
        if (ok() && has(key)) fail(key, "must not be sent");
        return *this;
    }
    MemberCheck& object(const char* key, bool required = true) {
        return expect(key, required, value(key).isObject(), "an object");
    }
    MemberCheck& stringArray(const char* key) {
        const Json::Value& v = value(key);
        bool good = v.isArray();
        // An empty array passes, but a single non-string element fails the whole member.
        for (const Json::Value& e : v)
            if (!e.isString()) good = false;
        return expect(key, true, good, "an array of strings");
    }
    // One of the exact strings "true" or "false".
    MemberCheck& flagString(const char* key, bool required = true) {
        const Json::Value& v = value(key);
        bool good = v.isString() && (v.asString() == "true" || v.asString() == "false");
        return expect(key, required, good, "the string \"true\" or \"false\"");
    }
    // A decimal number greater than 0 written as a string.
    MemberCheck& positiveNumberString(const char* key, bool required = true) {
        const Json::Value& v = value(key);
        bool good = v.isString() && isPositiveDecimal(v.asString());
        return expect(key, required, good, "a string holding a decimal number greater than 0");
    }
    // A 64-character lower-case hexadecimal SHA-256 digest.
    MemberCheck& sha256Hex(const char* key, bool required = true) {
        const Json::Value& v = value(key);
        // Upper-case hex digits fail even though isxdigit accepts them.
        bool good = v.isString() && v.asString().size() == 64;
        if (good)
            for (char c : v.asString())
                if (!std::isxdigit(static_cast<unsigned char>(c)) ||
                    std::isupper(static_cast<unsigned char>(c)))
                    good = false;
        return expect(key, required, good, "a lower-case SHA-256 hex digest");
    }

    static bool isPositiveDecimal(const std::string& text) {
        // A limit of 18 digits keeps the number below 10^18, which fits in a signed 64-bit
        // integer. A leading zero rejects both "0" and "007", and signs or decimal points fail the
        // digit test.
        if (text.empty() || text.size() > 18 || text[0] == '0') return false;
        for (char c : text)
            if (c < '0' || c > '9') return false;
        return true;
    }

private:
    const Json::Value& value(const char* key) const {
        static const Json::Value none;
        // A missing member yields one shared static null value, so every type test on it is false.
        return has(key) ? m_body[key] : none;
    }
    MemberCheck& expect(const char* key, bool required, bool good, const char* what) {
        // A check is skipped after an earlier failure, when it passes, or when the member is
        // optional and absent. An optional member that is present must still have the right type,
        // so integer("size", false) with "size":"5" fails.
        if (!ok() || good || (!required && !has(key))) return *this;
        fail(key, std::string("must be ") + what);
        return *this;
    }
    void fail(const std::string& key, const std::string& what) {
        if (!ok()) return;
        // A missing member reads as 'body member "name" is missing (must be a string)', while a
        // present one reads as 'body member "name" must be a string'.
        m_reason = m_where + (key.empty() ? "" : " member \"" + key + "\"") + " " +
                   (key.empty() || has(key.c_str()) ? what : "is missing (" + what + ")");
    }

    const Json::Value& m_body;
    std::string m_where;
    // Stays empty while every check so far has passed; ok() tests exactly this.
    std::string m_reason;
};

}  // namespace drivesim
