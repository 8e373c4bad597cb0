// Response headers, session cookies, percent-encoding and -decoding, decimal header values,
// MIME types, text, time, file and identifier helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HeaderParse.h"
#include "support/TempDir.h"

using namespace DataConvertor;
using namespace headerparse;

namespace {

struct HeaderCase {
    const char* name;
    std::string block;
    bool ok;
    Json::Value expected;  // every member the parsed object must hold, exactly
};

Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value v(Json::objectValue);
    for (const auto& m : members) v[m.first] = m.second;
    return v;
}

}  // namespace

// Each case is checked twice, once through the Json overload and once through HeaderBlock. A
// failing case still compares the object left behind, so the parser is expected to keep what it
// read. For example, "HTTP/1.1 abc Oops" fails but still yields HTTP_Ver and the x-a header, with
// no responseCode or responseMsg.
TEST(DataConvertor, ParseResponseHeaderBlocks) {
    // The expected values trace the parser's rules. The status line splits at blanks into version,
    // code and the rest of the line as the message. Header names are trimmed and lower-cased, and
    // a value keeps its trailing blanks and tabs once the CR is gone. A status code is read as a
    // signed integer up to the first non-digit, so "-5x" gives -5 and succeeds, while
    // "99999999999" overflows 32 bits and fails.
    const HeaderCase cases[] = {
        {"status, type and two cookies",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nSet-Cookie: SID=a1; Path=/\r\n"
         "Set-Cookie: AID=b2; Path=/\r\n",
         true,
         object({{"HTTP_Ver", "HTTP/1.1"},
                 {"responseCode", 200},
                 {"responseMsg", "OK"},
                 {"content-type", "application/json"},
                 {"set-cookie", "SID=a1; Path=/, AID=b2; Path=/"}})},
        {"message with blanks; name trimmed and lower-cased; value trimmed before its CR goes",
         "HTTP/1.1 404 Not Found\r\n  X-Trace-ID\t: \t abc def \t\r\n", true,
         object({{"HTTP_Ver", "HTTP/1.1"},
                 {"responseCode", 404},
                 {"responseMsg", "Not Found"},
                 {"x-trace-id", "abc def \t"}})},
        {"a colon without a blank is skipped; the block ends at a bare CR line",
         "HTTP/2 204 \r\nX-A:1\r\nX-B: 2\r\n\r\nX-C: 3\r\n", true,
         object({{"HTTP_Ver", "HTTP/2"}, {"responseCode", 204}, {"responseMsg", ""}, {"x-b", "2"}})},
        {"quoted values stay as they are; repeated headers join in order",
         "HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nVia: a\r\nVia: b\r\nvia: c\r\n", true,
         object({{"HTTP_Ver", "HTTP/1.1"},
                 {"responseCode", 200},
                 {"responseMsg", "OK"},
                 {"etag", "\"abc\""},
                 {"via", "a, b, c"}})},
        {"an empty earlier value is replaced, not joined", "HTTP/1.1 200 OK\r\nX-E: \r\nX-E: v\r\n", true,
         object({{"HTTP_Ver", "HTTP/1.1"}, {"responseCode", 200}, {"responseMsg", "OK"}, {"x-e", "v"}})},
        {"interim block", "HTTP/1.1 100 Continue\r\n", true,
         object({{"HTTP_Ver", "HTTP/1.1"}, {"responseCode", 100}, {"responseMsg", "Continue"}})},
        {"status code that is not a number", "HTTP/1.1 abc Oops\r\nX-A: 1\r\n", false,
         object({{"HTTP_Ver", "HTTP/1.1"}, {"x-a", "1"}})},
        {"status line without a blank", "garbage\r\n", false, object({{"HTTP_Ver", "garbage\r"}})},
        {"code too large for 32 bits", "HTTP/1.1 99999999999 Big\r\n", false,
         object({{"HTTP_Ver", "HTTP/1.1"}})},
        {"signed code, as the integer conversion reads it", "HTTP/1.1 -5x Odd\r\n", true,
         object({{"HTTP_Ver", "HTTP/1.1"}, {"responseCode", -5}, {"responseMsg", "Odd"}})},
    };
    // SCOPED_TRACE tags every failure with the case name, so a mismatch in a shared assertion
    // still points at its row.
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Json value per case, so members from an earlier case cannot leak into this
        // comparison.
        Json::Value header;
        EXPECT_EQ(parseResponseHeader(c.block, header), c.ok);
        EXPECT_EQ(header, c.expected) << header.toStyledString();
        // The engine's own form of the block holds the same, and reads the same status.
        HeaderBlock block;
        // Seeds a leftover field. The comparison below then only passes if parsing clears earlier
        // fields instead of appending to them.
        block.fields.emplace_back("stale", "from an earlier block");
        EXPECT_EQ(parseResponseHeader(c.block, block), c.ok);
        EXPECT_EQ(block.toJson(), c.expected) << block.toJson().toStyledString();
        // For failing cases without a code, the missing Json member reads as 0 through asInt(), so
        // status() must also give 0 when no code was parsed.
        EXPECT_EQ(block.status(), c.expected["responseCode"].asInt());
        // find() reaches header fields only. The version and message are strings in the Json form,
        // but they come from the status line, and responseCode is a number, so all three must be
        // absent from the block's field list.
        for (const auto& member : c.expected.getMemberNames()) {
            const std::string* value = block.find(member);
            if (c.expected[member].isString() && member != "HTTP_Ver" && member != "responseMsg") {
                ASSERT_NE(value, nullptr) << member;
                EXPECT_EQ(*value, c.expected[member].asString());
            } else {
                EXPECT_EQ(value, nullptr) << member << ": the status line's parts are not headers";
            }
        }
    }
    // Empty input fails, leaves seen false and converts to an empty object, not to null.
    HeaderBlock empty;
    EXPECT_FALSE(parseResponseHeader("", empty));
    EXPECT_FALSE(empty.seen);
    EXPECT_EQ(empty.toJson(), Json::Value(Json::objectValue));
}

// A 100 Continue block and the final block go through separate parse calls, each filling its own
// Json value.
TEST(DataConvertor, InterimBlocksAreParsedOneAtATime) {
    // The engine hands each block over separately; the final block decides the status.
    Json::Value header;
    ASSERT_TRUE(parseResponseHeader("HTTP/1.1 100 Continue\r\n", header));
    EXPECT_EQ(header["responseCode"].asInt(), 100);
    // A separate object for the final block, so its responseCode is 201 and not a leftover from
    // the interim 100.
    Json::Value final;
    ASSERT_TRUE(parseResponseHeader("HTTP/1.1 201 Created\r\nLocation: /x\r\n", final));
    EXPECT_EQ(final["responseCode"].asInt(), 201);
    EXPECT_EQ(final["location"].asString(), "/x");
}

// The rows show that a new record is made when either SID or AID is accepted, and the cookie that
// was not accepted is then empty rather than kept from the old record. For example, "SID=\"\";
// AID=x;" gives SID "" and AID "x". When neither is accepted, the old record and pointer stay as
// they were.
TEST(DataConvertor, SessionCookies) {
    struct Case {
        const char* name;
        std::string setCookie;  // "" = no set-cookie member
        // True when parseSessionCookies must replace the record; false when the original pointer
        // and its old values must survive.
        bool replaced;
        std::string sid, aid;
    } cases[] = {
        {"both cookies", "SID=a1; Path=/, AID=b2; Path=/", true, "a1", "b2"},
        {"SID only", "SID=a1;", true, "a1", ""},
        {"quoted-empty SID is skipped", "SID=\"\"; AID=x;", true, "", "x"},
        {"last token without a delimiter", "Path=/; SID=a1", true, "a1", ""},
        {"AID at the very end", "SID=s9; Path=/, AID=z7", true, "s9", "z7"},
        {"names are case-sensitive", "sid=a1; aid=b2;", false, "", ""},
        {"attributes only", "Path=/; HttpOnly; Secure", false, "", ""},
        {"empty values are not taken", "SID=; AID=;", false, "", ""},
        {"first value wins once both are set", "SID=1; AID=2; SID=3; AID=4", true, "1", "2"},
        {"no set-cookie member", "", false, "", ""},
        {"each value is percent-decoded", "SID=a%2Db; AID=c%41;", true, "a-b", "cA"},
        {"a value decoding to CR is not taken", "SID=abc%0DX-Evil: 1", false, "", ""},
        {"a value decoding to LF is not taken", "SID=abc%0aX-Evil: 1; AID=ok;", true, "", "ok"},
        {"a value decoding to NUL is not taken", "SID=a%00b; AID=c%1Bd;", false, "", ""},
        {"a value decoding to a cookie separator is not taken", "SID=a%3B%20AID=evil;", false, "", ""},
        {"a raw control character is not taken", "SID=a\rb; AID=c\x7f;", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value header(Json::objectValue);
        if (!c.setCookie.empty()) header["set-cookie"] = c.setCookie;
        // Heap-allocated because a replacing call frees the old record, so a stack object here
        // would be freed by mistake.
        ST_NETWORK_SESSION_ID* original = new ST_NETWORK_SESSION_ID;
        original->SID = "old-sid";
        original->AID = "old-aid";
        ST_NETWORK_SESSION_ID* session = original;
        // Takes the address of the pointer so the function can swap in a new record.
        parseSessionCookies(header, &session);
        ASSERT_NE(session, nullptr);
        // Once replaced, the new record holds only the parsed values; "old-sid" and "old-aid" must
        // be gone.
        if (c.replaced) {
            // The old record was freed (ASan would report a leak otherwise).
            EXPECT_EQ(session->SID, c.sid);
            EXPECT_EQ(session->AID, c.aid);
        } else {
            // ASSERT, not EXPECT, so the value checks below never run against a different record.
            ASSERT_EQ(session, original);
            EXPECT_EQ(session->SID, "old-sid");
            EXPECT_EQ(session->AID, "old-aid");
        }
        // The test owns whichever record remains, the original or its replacement.
        delete session;
    }
    // From a parsed header block, starting without a record.
    Json::Value header;
    ASSERT_TRUE(parseResponseHeader(
        "HTTP/1.1 200 OK\r\nSet-Cookie: SID=a1; Path=/\r\nSet-Cookie: AID=b2; Path=/\r\n", header));
    // Starting from null, a set-cookie member that yields a cookie must still produce a record.
    ST_NETWORK_SESSION_ID* session = nullptr;
    parseSessionCookies(header, &session);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->SID, "a1");
    EXPECT_EQ(session->AID, "b2");
    delete session;
    // The engine's form of the block gives the same record; a block without cookies none.
    HeaderBlock block;
    ASSERT_TRUE(parseResponseHeader(
        "HTTP/1.1 200 OK\r\nSet-Cookie: SID=a%2D1; Path=/\r\nSet-Cookie: AID=b2\r\n", block));
    session = nullptr;
    // The HeaderBlock overload percent-decodes values too: "a%2D1" becomes "a-1".
    parseSessionCookies(block, &session);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->SID, "a-1");
    EXPECT_EQ(session->AID, "b2");
    ST_NETWORK_SESSION_ID* kept = session;
    // Reparsing drops the earlier Set-Cookie fields. Set-Cookie-2 is a different name, so no
    // cookie is found and the call below must keep the existing pointer.
    ASSERT_TRUE(parseResponseHeader("HTTP/1.1 200 OK\r\nSet-Cookie-2: SID=x\r\n", block));
    parseSessionCookies(block, &session);
    EXPECT_EQ(session, kept);
    delete session;
}

// The rows pin the rules. Only a '%' followed by two hex digits, upper or lower case, is decoded.
// A '%' without two hex digits is copied as is, and scanning goes on at the next byte, so "%%41"
// gives "%A". '+' stays '+' and is not turned into a blank.
TEST(DataConvertor, UrlDecode) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a%2Fb", "a/b"},
        {"%2f%2F", "//"},
        {"100%", "100%"},
        {"%2x", "%2x"},
        {"%%41", "%A"},
        {"a+b", "a+b"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"", ""},
        {"%4", "%4"},
        {"%G1", "%G1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlDecode(c.in), c.out) << c.in;
        // In place, through the C form.
        std::vector<char> buffer(c.in.begin(), c.in.end());
        // The C form reads up to a zero byte, so the copy needs one.
        buffer.push_back('\0');
        const size_t n = urlDecode(buffer.data(), buffer.data());
        // The returned count is the decoded length without the terminator, e.g. 3 for "a%2Fb".
        EXPECT_EQ(n, c.out.size());
        EXPECT_EQ(std::string(buffer.data()), c.out);
    }
    // A decoded zero byte is counted.
    EXPECT_EQ(urlDecode("a%00b"), std::string("a\0b", 3));
}

// Unreserved ASCII passes through and every other byte becomes "%XX" with upper-case hex. The two
// forms differ only for dots. PathSegment encodes them when the whole input is dots ("." and ".."
// become "%2E" and "%2E%2E"), but keeps them in "a..b" or "../x".
TEST(DataConvertor, PercentEncode) {
    struct Case {
        const char* name;
        std::string in;
        std::string component;  // PercentForm::Component
        std::string segment;    // PercentForm::PathSegment
    } cases[] = {
        {"empty", "", "", ""},
        {"unreserved kept", "azAZ09-._~", "azAZ09-._~", "azAZ09-._~"},
        {"reserved characters",
         ":/?#[]@!$&'()*+,;=", "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D",
         "%3A%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D"},
        {"blank, percent, quote", "a b%\"", "a%20b%25%22", "a%20b%25%22"},
        {"UTF-8 bytes, upper-case digits", "\xC3\xA9\xE6\x97\xA5", "%C3%A9%E6%97%A5", "%C3%A9%E6%97%A5"},
        {"control bytes and zero", std::string("\r\n\0\x7F\xFF", 5), "%0D%0A%00%7F%FF", "%0D%0A%00%7F%FF"},
        {"one dot", ".", ".", "%2E"},
        {"two dots", "..", "..", "%2E%2E"},
        {"three dots", "...", "...", "%2E%2E%2E"},
        {"dots among other bytes", "a..b", "a..b", "a..b"},
        {"dot then slash", "../x", "..%2Fx", "..%2Fx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a form argument the Component result is expected.
        EXPECT_EQ(percentEncode(c.in), c.component);
        EXPECT_EQ(percentEncode(c.in, PercentForm::Component), c.component);
        EXPECT_EQ(percentEncode(c.in, PercentForm::PathSegment), c.segment);
    }
    // Every byte but zero (where the C form of urlDecode stops) decodes back to itself.
    std::string all;
    // Bytes 1 to 255; zero is left out because the round trip below goes through urlDecode.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string encoded = percentEncode(all);
    // The encoding may use only '%', digits, ASCII letters and "-._~"; any other byte in the
    // output would mean something passed through unencoded.
    EXPECT_EQ(
        encoded.find_first_not_of("%0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._~"),
        std::string::npos);
    // Decoding must restore all 255 bytes, which ties the encoder's hex output to the decoder's
    // accepted forms.
    EXPECT_EQ(urlDecode(encoded), all);
}

// The rows accept only ASCII digits with no sign, blanks or suffix, and a value that fits int64_t.
// Leading zeros never count toward the limit, so 24 digits with 22 of them zeros still give 42,
// while 9223372036854775808 fails.
TEST(DataConvertor, ParseDecimal) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int64_t value;  // when ok
    } cases[] = {
        {"zero", "0", true, 0},
        {"plain", "1234", true, 1234},
        {"leading zeros", "007", true, 7},
        {"leading zeros beyond 19 digits", "000000000000000000000042", true, 42},
        {"largest 64-bit value", "9223372036854775807", true, INT64_MAX},
        {"one past the largest", "9223372036854775808", false, 0},
        {"far beyond", "99999999999999999999999", false, 0},
        {"empty", "", false, 0},
        {"leading blank", " 42", false, 0},
        {"trailing blank", "42 ", false, 0},
        {"trailing CR", "42\r", false, 0},
        {"inner blank", "4 2", false, 0},
        {"plus sign", "+42", false, 0},
        {"minus sign", "-1", false, 0},
        {"sign alone", "-", false, 0},
        {"hexadecimal", "0x10", false, 0},
        {"exponent", "1e3", false, 0},
        {"trailing letters", "12abc", false, 0},
        {"fraction", "1.5", false, 0},
        {"non-ASCII digit", "\xD9\xA1", false, 0},
        {"embedded zero byte", std::string("4\0002", 3), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sentinel other than any expected value, so the check below shows the output is written
        // only on success.
        int64_t value = -77;
        EXPECT_EQ(parseDecimal(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -77);  // untouched on failure
    }
}

// headerDecimal reads a header's text through parseDecimal. The parser drops the blanks after the
// colon, so Content-Length's two leading blanks do no harm. "12 " keeps its trailing blank and
// fails.
TEST(DataConvertor, HeaderDecimal) {
    Json::Value header;
    ASSERT_TRUE(
        parseResponseHeader("HTTP/1.1 200 OK\r\nContent-Length:  1048576\r\nX-Quanterra-Size: 12x\r\n"
                            "X-Empty: \r\nX-Blank-Before-CR: 12 \r\n",
                            header));
    int64_t value = -1;
    EXPECT_TRUE(headerDecimal(header, "content-length", value));  // blanks after ": " are the block's
    EXPECT_EQ(value, 1048576);
    value = -1;
    EXPECT_FALSE(headerDecimal(header, "x-quanterra-size", value));
    EXPECT_FALSE(headerDecimal(header, "x-empty", value));
    EXPECT_FALSE(headerDecimal(header, "x-blank-before-cr", value));  // the block keeps "12 "
    EXPECT_FALSE(headerDecimal(header, "absent", value));
    EXPECT_FALSE(headerDecimal(header, "responseCode", value));  // a number, not a header's text
    // A null Json value has no members and yields false.
    EXPECT_FALSE(headerDecimal(Json::Value(), "content-length", value));
    // A Json value that is a string, not an object, also yields false.
    EXPECT_FALSE(headerDecimal(Json::Value("1"), "content-length", value));
    // After all the failing lookups above, the output still holds the -1 it was given.
    EXPECT_EQ(value, -1);

    HeaderBlock block;
    ASSERT_TRUE(
        parseResponseHeader("HTTP/1.1 200 OK\r\nContent-Length:  1048576\r\nX-Quanterra-Size: 12x\r\n"
                            "X-Empty: \r\nX-Blank-Before-CR: 12 \r\n",
                            block));
    // The HeaderBlock overload is checked against the same block text.
    EXPECT_TRUE(headerDecimal(block, "content-length", value));
    EXPECT_EQ(value, 1048576);
    value = -1;
    // "Content-Length" fails here because the block stores lower-cased names and the lookup does
    // not fold case.
    for (const char* name :
         {"x-quanterra-size", "x-empty", "x-blank-before-cr", "absent", "responseCode", "Content-Length"})
        EXPECT_FALSE(headerDecimal(block, name, value)) << name;
    // A null name is rejected.
    EXPECT_FALSE(headerDecimal(block, nullptr, value));
    EXPECT_FALSE(headerDecimal(HeaderBlock(), "content-length", value));
    EXPECT_EQ(value, -1);
}

// The expected types follow the text after the last dot in the whole path, matched exactly and
// case-sensitively. "archive.tar.pdf" maps by "pdf" and "A.DOCX" falls back. "dir.pdf/file" has
// "pdf/file" after its last dot, so it also falls back.
TEST(DataConvertor, MimeTypes) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"report.doc", "application/msword"},
        {"sheet.xls", "application/vnd.ms-excel"},
        {"slides.ppt", "application/vnd.ms-powerpoint"},
        {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"a.hwp", "application/x-hwp"},
        {"archive.tar.pdf", "application/pdf"},
        {"text.odt", "application/vnd.oasis.opendocument.text "},
        {"A.DOCX", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
        {"dir.pdf/file", "application/octet-stream"},
        {"trailingdot.", "application/octet-stream"},
        {"/path/\xC3\xA9t\xC3\xA9.pdf", "application/pdf"},
    };
    for (const Case& c : cases) EXPECT_EQ(getMimeType(c.name), c.type) << c.name;
}

// trim, trimLeft and trimRight remove any run of the given characters from the chosen ends. An
// empty set removes nothing.
TEST(DataConvertor, TrimAndReplace) {
    EXPECT_EQ(trim("  \tx y\t ", " \t"), "x y");
    EXPECT_EQ(trimLeft("xxabcxx", "x"), "abcxx");
    EXPECT_EQ(trimRight("xxabcxx", "x"), "xxabc");
    EXPECT_EQ(trim("xxxx", "x"), "");
    EXPECT_EQ(trim("", "x"), "");
    EXPECT_EQ(trim("abc", ""), "abc");
    EXPECT_EQ(replaceAll("https://h/https://", "https://", ""), "h/");
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");  // resumes after the replacement
    EXPECT_EQ(replaceAll("abab", "ab", "b"), "bb");
    // An empty search string leaves the input unchanged.
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("a.b.c", ".", "::"), "a::b::c");
}

// Valid UTF-8, including an embedded zero byte and U+10FFFF, must survive the round trip through
// wide text byte for byte.
TEST(DataConvertor, Utf8AndWideRoundTrips) {
    const std::string valid[] = {
        "",
        "plain ascii",
        "caf\xC3\xA9",
        "\xE6\x96\x87\xE4\xBB\xB6",                            // BMP
        "\xF0\x9F\x98\x80 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",  // astral, incl. U+10FFFF
        std::string("nul\0inside", 10),
    };
    for (const std::string& s : valid) EXPECT_EQ(wideToUtf8(utf8ToWide(s)), s);

    const std::wstring astral = utf8ToWide("\xF0\x9F\x98\x80");
    // The wide form depends on wchar_t's width. With 4 bytes, U+1F600 is one unit. Otherwise it is
    // a UTF-16 pair: 0x1F600 - 0x10000 = 0xF600, high = 0xD800 + (0xF600 >> 10) = 0xD83D, low =
    // 0xDC00 + (0xF600 & 0x3FF) = 0xDE00.
    if (sizeof(wchar_t) == 4) {
        ASSERT_EQ(astral.size(), 1u);
        EXPECT_EQ(static_cast<uint32_t>(astral[0]), 0x1F600u);
    } else {
        ASSERT_EQ(astral.size(), 2u);
        EXPECT_EQ(static_cast<uint32_t>(astral[0]), 0xD83Du);
        EXPECT_EQ(static_cast<uint32_t>(astral[1]), 0xDE00u);
    }

    // U+FFFD in UTF-8, the replacement expected for each bad sequence.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } invalid[] = {
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\x80", fffd},                                   // lone continuation byte
        {"\xC3", fffd},                                   // truncated at the end
        {"\xC3(", fffd + "("},                            // truncated before ASCII
        {"\xE6\x96", fffd},                               // truncated three-byte form: one U+FFFD
        {"\xC0\xAF", fffd + fffd},                        // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // past U+10FFFF
        {"\xF0\x9F\x98", fffd},                           // truncated astral
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", fffd + "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : invalid) {
        const std::wstring wide = utf8ToWide(c.in);
        // Only the input's size is printed, since the raw bytes are invalid UTF-8.
        EXPECT_EQ(wideToUtf8(wide), c.out) << "input of " << c.in.size() << " bytes";
    }

    // Wide text that is not valid Unicode becomes U+FFFD on the way out.
    std::wstring bad;
    // A lone high surrogate followed by 'x' becomes U+FFFD and then 'x'.
    bad.push_back(static_cast<wchar_t>(0xD800));
    bad.push_back(L'x');
    EXPECT_EQ(wideToUtf8(bad), fffd + "x");
    // 0x110000 fits only in a 4-byte wchar_t; it is past the Unicode range and must become U+FFFD.
    if (sizeof(wchar_t) == 4) {
        std::wstring tooBig(1, static_cast<wchar_t>(0x110000));
        EXPECT_EQ(wideToUtf8(tooBig), fffd);
    }
}

TEST(DataConvertor, LocalTimeFormattingLeavesTheGlobalLocaleAlone) {
    // The host's own choice of locale (not the default one) must survive.
    const std::string original = std::setlocale(LC_ALL, nullptr);
    // Switches to a non-default locale, so the test shows formatting keeps the host's setting
    // rather than resetting it to "C".
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    const std::string cppBefore = std::locale().name();

    struct tm local = {};
    const time_t t = 1700000000;
    // The expected text comes from localtime_r and strftime directly, so the check holds in any
    // time zone.
    ASSERT_NE(localtime_r(&t, &local), nullptr);
    char expected[80];
    strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);

    EXPECT_EQ(formatLocalTime("%Y-%m-%d %H:%M:%S", t), expected);
    EXPECT_EQ(formatLocalTime("%Y-%m-%d", t), std::string(expected).substr(0, 10));
    // An empty or null format gives an empty string.
    EXPECT_EQ(formatLocalTime("", t), "");
    EXPECT_EQ(formatLocalTime(nullptr, t), "");
    // More than 79 characters do not fit.
    EXPECT_EQ(formatLocalTime(std::string(100, 'x').c_str(), t), "");
    // 79 characters is the longest result still returned whole.
    EXPECT_EQ(formatLocalTime(std::string(79, 'x').c_str(), t), std::string(79, 'x'));

    // Both the C locale and the C++ global locale must be exactly as they were before the calls.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), cBefore);
    EXPECT_EQ(std::locale().name(), cppBefore);
    std::setlocale(LC_ALL, original.c_str());

    // Formatting from several threads at once.
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (size_t i = 0; i < results.size(); ++i) {
        // Each thread writes only its own slot, so the results can be compared after join without
        // locking.
        threads.emplace_back([&results, i, t] { results[i] = formatLocalTime("%Y-%m-%d %H:%M:%S", t); });
    }
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);

    char stamp[80];
    strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    // The second argument counts microseconds and becomes three zero-padded millisecond digits
    // after the seconds: 7000 / 1000 = 7 gives "007", and 999999 gives "999".
    EXPECT_EQ(makeTimestamp(t, 7000), std::string(stamp) + "007");
    EXPECT_EQ(makeTimestamp(t, 999999), std::string(stamp) + "999");
    EXPECT_EQ(makeTimestamp(t, 0), std::string(stamp) + "000");
}

TEST(DataConvertor, FileSizeAndExtension) {
    testsupport::TempDir dir;
    const std::string path = dir.writeSizedFile("data.bin", 12345);
    // Preset to a non-empty value, so the check below shows a successful call clears it.
    std::wstring error = L"stale";
    EXPECT_EQ(getFileSize(utf8ToWide(path), error), 12345);
    EXPECT_EQ(error, L"");
    // A missing file gives size 0, and the system's error text for ENOENT is put into error.
    EXPECT_EQ(getFileSize(utf8ToWide(dir.file("missing")), error), 0);
    EXPECT_EQ(wideToUtf8(error), "No such file or directory");

    // A non-ASCII file name must still be found when its path goes through the wide conversion.
    const std::string named = dir.writeFile("\xE6\x96\x87\xE4\xBB\xB6.txt", "abc");
    EXPECT_EQ(getFileSize(utf8ToWide(named), error), 3);

    // The extension is whatever follows the last dot, with no regard for directory separators. So
    // "a.dir/file" gives "dir/file", and a trailing dot gives "".
    EXPECT_EQ(getFileExtension(L"a/b/c.tar.gz"), L"gz");
    EXPECT_EQ(getFileExtension(L"a.dir/file"), L"dir/file");
    EXPECT_EQ(getFileExtension(L"none"), L"");
    EXPECT_EQ(getFileExtension(L"dot."), L"");
}

TEST(DataConvertor, LastErrorText) {
    // getLastErrorText reads errno; the last check shows it leaves errno unchanged.
    errno = ENOENT;
    std::wstring text;
    getLastErrorText(text);
    EXPECT_EQ(wideToUtf8(text), "No such file or directory");
    EXPECT_EQ(errno, ENOENT);
}

// Each id is 32 lower-case hex digits with no hyphens. The version digit '4' sits at index 12 and
// the variant digit at index 16 is one of 8, 9, a or b. The set catches any repeat within 5000
// draws.
TEST(DataConvertor, UUIDsAreVersionFourHexAndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 5000; ++i) {
        const std::string uuid = makeUUID();
        ASSERT_EQ(uuid.size(), 32u) << uuid;
        ASSERT_EQ(uuid.find_first_not_of("0123456789abcdef"), std::string::npos) << uuid;
        EXPECT_EQ(uuid[12], '4') << uuid;                                          // version
        EXPECT_NE(std::string("89ab").find(uuid[16]), std::string::npos) << uuid;  // variant
        EXPECT_TRUE(seen.insert(uuid).second) << "repeated " << uuid;
    }
}
