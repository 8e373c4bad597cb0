// JSON texts in and out. Answers are read by one reader per thread, reused from answer to
// answer: a failed parse leaves nothing behind for the next one. Request bodies keep the styled
// writer's bytes: the library's one-pass writer against Json::StyledWriter itself on values that
// exercise every layout rule and every escape.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "NetworkAdaptor/Request/SyncRequest.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"

namespace {

// The expected bytes are jsoncpp's StyledWriter output for the same value.
std::string reference(const Json::Value& value) {
    Json::StyledWriter writer;
    return writer.write(value);
}

// A failed parse is recorded as a non-fatal failure, and whatever the root holds is returned.
Json::Value parsed(const std::string& text) {
    Json::Value root;
    EXPECT_TRUE(jsonread::parse(text, root)) << text;
    return root;
}

// An array of n copies of one value.
Json::Value arrayOf(int n, const Json::Value& element) {
    // Builds arrays of exact lengths, used to land on either side of the writer's one-line limits.
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(element);
    return a;
}

TEST(JsonRead, AReusedReaderStartsEveryParseAfresh) {
    // Ten levels past kMaxDepth, so the depth limit, not the syntax, rejects it.
    const std::string deep =
        std::string(jsonread::kMaxDepth + 10, '[') + std::string(jsonread::kMaxDepth + 10, ']');
    struct Case {
        const char* name;
        std::string text;
        bool strict;
        bool ok;
        // Each failing case is followed by a sound one. That sound one passing shows the failure
        // left nothing in the reused reader.
        const char* member;  // a member the parsed object has ("" for none)
    } cases[] = {
        {"object", "{\"a\": 1}", false, true, "a"},
        {"cut short", "{\"a\": [1, 2", false, false, ""},
        {"object after a failure", "{\"b\": 2}", false, true, "b"},
        {"nested too deep", deep, false, false, ""},
        {"object after a refused depth", "{\"c\": 3}", false, true, "c"},
        {"trailing text, lenient", "{\"d\": 4} tail", false, true, "d"},
        {"trailing text, strict", "{\"d\": 4} tail", true, false, ""},
        {"repeated key, strict", "{\"e\": 1, \"e\": 2}", true, false, ""},
        {"strict object after strict failures", "{\"f\": 6}", true, true, "f"},
        {"lenient reader unchanged by the strict one", "{\"g\": 7} tail", false, true, "g"},
    };
    // The second round repeats every case after the whole first round, strict failures included,
    // has run on the same per-thread readers.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The root starts as a string. Success must replace it with a one-member object, and
            // failure must reset it to null.
            Json::Value root(Json::Value("left over"));
            std::string error;
            // Strict parsing refuses trailing text and repeated keys. Lenient parsing accepts
            // trailing text.
            EXPECT_EQ(jsonread::parse(c.text, root, &error, c.strict), c.ok);
            if (c.ok) {
                EXPECT_TRUE(error.empty()) << error;
                ASSERT_TRUE(root.isObject());
                EXPECT_EQ(root.size(), 1u);
                EXPECT_TRUE(root.isMember(c.member));
            } else {
                EXPECT_FALSE(error.empty());
                EXPECT_TRUE(root.isNull());
            }
        }
    }
}

TEST(JsonWrite, SameBytesAsTheStyledWriter) {
    struct Case {
        const char* name;
        Json::Value value;
    };
    Json::Value numbers(Json::objectValue);
    numbers["int"] = -42;
    // The extremes of both integer ranges check that no value is narrowed or written as a real.
    numbers["int64 min"] = static_cast<Json::Int64>(std::numeric_limits<int64_t>::min());
    numbers["int64 max"] = static_cast<Json::Int64>(std::numeric_limits<int64_t>::max());
    numbers["uint64 max"] = static_cast<Json::UInt64>(std::numeric_limits<uint64_t>::max());
    numbers["real"] = 0.1;
    numbers["real whole"] = 3.0;
    numbers["real tiny"] = 1e-300;
    numbers["real huge"] = -1.5e300;
    // Negative zero, NaN and infinity are compared against whatever the reference writes for them.
    numbers["negative zero"] = -0.0;
    numbers["nan"] = std::nan("");
    numbers["infinity"] = std::numeric_limits<double>::infinity();
    numbers["true"] = true;
    numbers["false"] = false;
    numbers["null"] = Json::Value();

    Json::Value texts(Json::objectValue);
    texts["plain"] = "hello world /path?x=1&y=2";
    texts["empty"] = "";
    texts["quote and backslash"] = "say \"hi\" \\ there";
    // Covers each short escape and both ends of the other control range, 0x01 and 0x1f.
    texts["controls"] = "line\nnext\ttab\rret\bback\fform\x01\x1f";
    // The literal is split because a hex escape takes every following hex digit, so "\x7fb" would
    // be one escape.
    texts["del"] =
        "a\x7f"
        "b";
    texts["utf-8"] = "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
    // A lone 0xff byte and two truncated multibyte sequences.
    texts["invalid utf-8"] = "bad \xff \xc3 end \xe2\x82";
    const std::string withNul("a\0b", 3);
    // Built from a pointer range so the embedded NUL stays in the value.
    texts["nul inside"] = Json::Value(withNul.data(), withNul.data() + withNul.size());
    // Keys go through the same escaping as values. The NUL key is 6 bytes long.
    texts[std::string("key \"quoted\" \\ \n")] = 1;
    texts["caf\xc3\xa9"] = 2;
    texts[""] = "empty key";
    const std::string nulKey("k\0tail", 6);
    texts[nulKey] = 3;

    Json::Value arrays(Json::objectValue);
    arrays["empty"] = Json::Value(Json::arrayValue);
    arrays["short scalars"] = parsed("[1, \"two\", 3.5, true, null]");
    arrays["empties inside"] = parsed("[[], {}, 1]");
    // 24 and 25 elements sit on either side of the count at which the styled writer breaks an
    // array over several lines.
    arrays["24 ones"] = arrayOf(24, 1);
    arrays["25 ones"] = arrayOf(25, 1);
    arrays["line of 73"] = arrayOf(1, std::string(67, 'x'));  // 4 + 69 quoted = 73: one line
    arrays["line of 74"] = arrayOf(1, std::string(68, 'x'));  // 74: several lines
    // By the count in the comment below: 4 + 2 for one separator + 33 + 33 quoted = 72, so it
    // stays on one line.
    arrays["two near the margin"] = arrayOf(2, std::string(31, 'y'));
    arrays["nested"] = parsed("[[1, 2], [[3]], [{\"a\": [4, 5]}], {\"b\": {}}]");
    arrays["objects"] = parsed("[{\"x\": 1, \"y\": [\"p\", \"q\"]}, {\"z\": null}]");

    const Case cases[] = {
        {"null", Json::Value()},
        {"int", Json::Value(7)},
        {"string", Json::Value("top")},
        {"escaped string", Json::Value("a\"b\n")},
        {"empty object", Json::Value(Json::objectValue)},
        {"empty array", Json::Value(Json::arrayValue)},
        {"numbers", numbers},
        {"texts", texts},
        {"arrays", arrays},
        {"top-level short array", parsed("[1, 2, 3]")},
        {"top-level long array", arrayOf(30, "item")},
        {"top-level array of objects", parsed("[{\"a\": 1}, {\"b\": [true, false]}]")},
        {"deep", parsed("{\"a\": {\"b\": {\"c\": {\"d\": [[[[1]]]]}}}}")},
        {"sync body",
         parsed("{\"date\": \"2026-12-13\", \"eventList\": [{\"eventId\": \"e1\", \"modified\": \"true\"}, "
                "{\"eventId\": \"e2\", \"size\": \"12\"}], \"revision\": \"41\"}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Byte-for-byte equality, so any difference in spacing or escaping fails the case.
        EXPECT_EQ(jsonwrite::styled(c.value), reference(c.value));
    }
}

// Comments before a value and after it on the same line, plus a commented scalar at the top, must
// come out exactly as the reference writes them.
TEST(JsonWrite, ValuesWithCommentsAreWrittenByTheStyledWriter) {
    Json::Value value = parsed("{\"a\": [1, 2], \"b\": {\"c\": 3}}");
    value["a"][0].setComment(std::string("// first"), Json::commentBefore);
    value["b"]["c"].setComment(std::string("// after"), Json::commentAfterOnSameLine);
    EXPECT_EQ(jsonwrite::styled(value), reference(value));
    Json::Value top(5);
    top.setComment(std::string("/* top */"), Json::commentBefore);
    EXPECT_EQ(jsonwrite::styled(top), reference(top));
}

TEST(JsonWrite, ALargeSyncBody) {
    // The body the sync kind sends for a long batch, field options and all.
    Json::Value body(Json::objectValue);
    body["date"] = "2026-12-13";
    Json::Value& list = body["eventList"];
    // i % 3, i % 7 and i % 2 vary the fields. For example, i = 0 gives an empty fileId, the quoted
    // name and modified 0, while i = 1 gives "F1", a non-ASCII name and modified 1.
    for (int i = 0; i < 300; ++i) {
        ST_NET_SYNC_EVENT e;
        e.eventId = "e" + std::to_string(i);
        e.fileId = i % 3 ? "F" + std::to_string(i) : "";
        e.name = i % 7 ? "n\xc3\xa4me " + std::to_string(i) : "quote\"d";
        e.eventType = "UPDATE";
        e.lastRevision = i;
        e.size = i * 1000;
        e.modified = i % 2;
        list.append(CSyncRequest::eventJson(e));
    }
    EXPECT_EQ(jsonwrite::styled(body), reference(body));
}

}  // namespace
