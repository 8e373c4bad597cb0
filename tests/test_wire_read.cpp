// The one-pass answer reader (wireread::readAnswer) against the tree reader it replaces
// (jsonread::parse, then the envelope and recordjson::readWire): on every kind's response record
// with answers made from its field list and bent every way a careless peer bends them, on the
// fuzz corpus, and on a table of edge cases; where the one pass gives up, the tree reads the
// answer. End to end, a sync answer through the library, libcurl and a scripted peer gives the
// records the tree gives, with the response log on and off.
#include <dirent.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "DriveSim.h"
#include "EngineFixture.h"
#include "core/Catalogue.h"
#include "core/JsonRead.h"
#include "core/RecordJson.h"
#include "core/WireRead.h"
#include "drivenet/drivenet.h"
#include "support/LogCapture.h"

namespace {

// ---- the two readers ---------------------------------------------------------------------------

struct Outcome {
    bool streamed = false;
    Json::Value envelope;
    Json::Value record;
};

// The tree reader, as the library reads an answer through its tree.
template <class T>
Outcome treeRead(const std::string& text) {
    // Parsing, the envelope and the record all read the same root, so both halves of the outcome
    // come from one tree, and streamed stays false.
    Json::Value root;
    jsonread::parse(text, root);
    ST_NET_SERVER_RESULT envelope;
    wireread::readEnvelope(root, envelope);
    T record;
    recordjson::readWire(root, record);
    return Outcome{false, recordjson::toJson(envelope), recordjson::toJson(record)};
}

// The envelope and record are turned into JSON even when readAnswer returns false, so they hold
// whatever the one pass left in them, but callers only compare them when streamed is true.
template <class T>
Outcome streamRead(const std::string& text) {
    ST_NET_SERVER_RESULT envelope;
    T record;
    Outcome out;
    out.streamed = wireread::readAnswer(text, envelope, record);
    out.envelope = recordjson::toJson(envelope);
    out.record = recordjson::toJson(record);
    return out;
}

// Compares the readers on one text; true when the one pass read it (else the tree reads it).
template <class T>
bool sameRecords(const std::string& text, const std::string& what) {
    // The tree runs only when the one pass accepted the text. A refused text is skipped, just as
    // the library hands it to the tree. Failure messages show at most the first 2000 characters of
    // the text.
    const Outcome stream = streamRead<T>(text);
    if (!stream.streamed) return false;
    const Outcome tree = treeRead<T>(text);
    EXPECT_EQ(stream.envelope, tree.envelope) << what << "\n" << text.substr(0, 2000);
    EXPECT_EQ(stream.record, tree.record) << what << "\n" << text.substr(0, 2000);
    return true;
}

// ---- answers made from a record's field list ---------------------------------------------------

template <class T>
struct IsSeq : std::false_type {};
// Vectors and lists match alike, so Filler grows both kinds of sequence the same way.
template <class T>
struct IsSeq<std::vector<T>> : std::true_type {};
template <class T>
struct IsSeq<std::list<T>> : std::true_type {};

// Fills every field with a value of its own (nested records and two elements per list).
struct Filler {
    // counter rises on every fill call, including calls for lists and records, so each leaf gets a
    // value no other leaf has. depth limits how far nested lists and records are filled.
    int counter = 0;
    int depth = 0;
    template <class F>
    void operator()(const char*, F& field, const drivenet::wire::Options&) {
        fill(field);
    }
    template <class F>
    void fill(F& f) {
        ++counter;
        if constexpr (std::is_same<F, std::string>::value) {
            // Every third string also gets a non-ASCII letter, a slash and quotes, so writers and
            // readers must escape. Counter 3, for example, gives v3 followed by those characters,
            // while counter 4 gives plain v4.
            f = "v" + std::to_string(counter) + (counter % 3 == 0 ? " \xC3\xA9/\"q\"" : "");
        } else if constexpr (std::is_same<F, bool>::value) {
            f = counter % 2 == 0;
        } else if constexpr (std::is_integral<F>::value) {
            // The value is counter times 37 plus 1, so counter 2 gives 75. The cast wraps it for
            // narrow types.
            f = static_cast<F>(counter * 37 + 1);
        } else if constexpr (std::is_enum<F>::value) {
            // Enums alternate between underlying values 0 and 1.
            f = static_cast<F>(counter % 2);
        } else if constexpr (std::is_floating_point<F>::value) {
            // A quarter is exact in binary, so float and double fields round-trip without rounding
            // differences.
            f = static_cast<F>(counter) + 0.25f;
        } else if constexpr (IsSeq<F>::value) {
            // Beyond depth 3 a sequence is left empty, which stops records that contain their own
            // type from recursing without end.
            if (depth > 3) return;
            ++depth;
            // Two elements per list make the reader cross a separator between elements.
            for (int i = 0; i < 2; ++i) {
                f.emplace_back();
                fill(f.back());
            }
            --depth;
        } else if constexpr (recordjson::IsRecord<F>::value) {
            if (depth > 3) return;
            ++depth;
            f.dnVisit(*this);
            --depth;
        }
    }
};

// What a peer may do to every value of an answer.
enum class Bend {
    // Each bend is applied to every leaf value of the answer. ContainersEmptied acts on every
    // nested container instead.
    None,
    Null,
    IntsAsReals,
    NumbersAsText,
    TextAsNumbers,
    ContainersEmptied,
    Wide,
    Negative,
    Flipped
};

// root marks the top-level object, which ContainersEmptied leaves alone so that the answer stays
// an object with members.
void bend(Json::Value& v, Bend how, bool root) {
    if (v.isObject() || v.isArray()) {
        if (how == Bend::ContainersEmptied && !root) {
            // Objects become empty arrays and arrays become empty objects, so each nested
            // container is both empty and of the other kind.
            v = v.isObject() ? Json::Value(Json::arrayValue) : Json::Value(Json::objectValue);
            return;
        }
        for (Json::Value& e : v) bend(e, how, false);
        return;
    }
    switch (how) {
        case Bend::Null:
            v = Json::Value();
            break;
        case Bend::IntsAsReals:
            // Only integers change, for example 75 becomes 75.0. Reals, text and booleans stay as
            // they are.
            if (v.type() == Json::intValue || v.type() == Json::uintValue) v = Json::Value(v.asDouble());
            break;
        case Bend::NumbersAsText:
            if (v.isNumeric() || v.isBool())
                v = Json::Value(v.isBool() ? (v.asBool() ? "true" : "false") : v.asString());
            break;
        case Bend::TextAsNumbers:
            // Text becomes its length times 1000, so "v1" turns into 2000.
            if (v.isString()) v = Json::Value(static_cast<Json::Int64>(v.asString().size()) * 1000);
            break;
        case Bend::Wide:
            // Two to the 32nd plus 5 fits in no 32-bit field.
            if (v.isNumeric()) v = Json::Value(static_cast<Json::Int64>(4294967296LL + 5));
            break;
        case Bend::Negative:
            // The lowest 32-bit value, which also lands in unsigned fields as a negative number.
            if (v.isNumeric()) v = Json::Value(static_cast<Json::Int64>(-2147483648LL));
            break;
        case Bend::Flipped:
            // Strings become true, booleans become "x", and numbers become empty arrays, so every
            // leaf has a type its field does not expect.
            if (v.isString())
                v = Json::Value(true);
            else if (v.isBool())
                v = Json::Value("x");
            else if (v.isNumeric())
                v = Json::Value(Json::arrayValue);
            break;
        default:
            break;
    }
}

// With no indentation the writer puts the whole answer on one line.
std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// One filled record becomes a single answer, and that answer is written once per bend plus once in
// the styled layout, which gives ten texts.
template <class T>
std::vector<std::string> answersOf() {
    T record;
    Filler filler;
    record.dnVisit(filler);
    Json::Value answer = recordjson::toWire(record);
    // The envelope members share the root object with the record's fields, just as the answer
    // carries them.
    answer["resultCode"] = 0;
    answer["resultMsg"] = "success";
    answer["startTime"] = 17;
    std::vector<std::string> out;
    // None comes first, so front() is always the compact, unbent answer.
    for (Bend how : {Bend::None, Bend::Null, Bend::IntsAsReals, Bend::NumbersAsText, Bend::TextAsNumbers,
                     Bend::ContainersEmptied, Bend::Wide, Bend::Negative, Bend::Flipped}) {
        Json::Value bent = answer;
        bend(bent, how, true);
        out.push_back(compact(bent));
        if (how == Bend::None) {
            // The same answer in the styled layout, and with whitespace everywhere.
            out.push_back(bent.toStyledString());
        }
    }
    return out;
}

// Every kind's response record type, once.
template <class F>
void forEachResponseType(F f) {
// NetEventKinds.def expands DN_KIND once per kind. Only response types that the catalogue says
// have a record reach f, and the null pointer carries nothing but the type.
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    if constexpr (catalogue::hasRecord<resp>()) f(static_cast<resp*>(nullptr), #suffix);
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
}

// Entries whose names start with a dot are skipped, which drops the current and parent directory
// entries and hidden files. A directory that cannot be opened gives an empty list.
std::vector<std::string> filesUnder(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            out.push_back(ss.str());
        }
        closedir(d);
    }
    return out;
}

TEST(WireRead, EveryKindsAnswersGiveTheTreesRecords) {
    size_t kinds = 0, streamed = 0, texts = 0;
    forEachResponseType([&](auto* type, const char* suffix) {
        using T = std::remove_pointer_t<decltype(type)>;
        ++kinds;
        // Each text is compared and counted. A text counts as streamed only if the one pass
        // accepted it.
        for (const std::string& text : answersOf<T>()) {
            ++texts;
            if (sameRecords<T>(text, suffix)) ++streamed;
        }
        // The answer as the field list writes it is always read in one pass.
        EXPECT_TRUE(streamRead<T>(answersOf<T>().front()).streamed) << suffix;
    });
    // Requiring more than 80 kinds makes sure the kind list expanded to real types and not to
    // nothing.
    EXPECT_GT(kinds, 80u);
    // Only the bends that repeat a member (none here) or refuse a value keep the tree's part.
    EXPECT_EQ(streamed, texts);
}

TEST(WireRead, TheFuzzCorpusGivesTheTreesRecordsForEveryKind) {
    std::vector<std::string> bodies;
    for (const char* dir : {"/corpus/response", "/regressions/response"})
        for (const std::string& input : filesUnder(std::string(DRIVENET_FUZZ_DIR) + dir))
            if (input.size() >= 2) bodies.push_back(input.substr(2));  // kind and flag bytes first
    // More than five bodies shows that the corpus directories were found and read.
    ASSERT_GT(bodies.size(), 5u);
    size_t streamed = 0;
    // Every body is read as every kind's record, so most readings are of answers meant for another
    // kind.
    forEachResponseType([&](auto* type, const char* suffix) {
        using T = std::remove_pointer_t<decltype(type)>;
        for (const std::string& body : bodies)
            if (sameRecords<T>(body, suffix)) ++streamed;
    });
    // Refused bodies are not compared. The test only asks that at least one pairing of body and
    // kind streams.
    EXPECT_GT(streamed, 0u);
}

// ---- a record with every wire option -----------------------------------------------------------

enum class Shade : int32_t { Dark = 0, Light = 1 };

// A small nested record, used both for the inner field and for the elements of the list.
struct Inner : drivenet::NetRecord<Inner> {
    std::string id;
    int32_t n = 0;
    DN_FIELDS(id, n)
};

// Probe carries one field per wire option. Going by the checks below, renamed reads wireName, the
// usage fields read inside the usage object, text reads number text, local is never read from the
// wire, and alias reads the same member as name.
struct Probe : drivenet::NetRecord<Probe> {
    std::string name;
    std::string renamed;
    int32_t i32 = 0;
    int64_t i64 = 0;
    uint32_t u32 = 0;
    int64_t r32 = 0;
    int64_t text = 0;
    bool flag = false;
    bool textFlag = false;
    float f = 0;
    double d = 0;
    int64_t usageA = 0;
    std::string usageB;
    Inner inner;
    std::vector<Inner> items;
    std::vector<std::string> tags;
    std::string local = "kept";
    Shade shade = Shade::Dark;
    std::string alias;  // reads the member "name" too
    DN_FIELDS(name, (renamed, DN_KEY("wireName")), i32, i64, u32, (r32, DN_READ32), (text, DN_TEXT), flag,
              (textFlag, DN_TEXT), f, d, (usageA, DN_UNDER("usage")), (usageB, DN_UNDER("usage")), inner,
              (items, DN_KEY("list")), tags, (local, DN_LOCAL), shade, (alias, DN_KEY("name")))
};

// nest(3) gives [[[]]].
std::string nest(int depth) {
    return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
}

// Each case says whether the one pass must accept the text. An accepted text must then give the
// tree's envelope and record. Repeated fields, comments, roots that are not objects, a byte order
// mark, malformed text and deep nesting all go to the tree.
TEST(WireRead, EdgeCasesGiveTheTreesRecordsOrGoToTheTree) {
    struct Case {
        const char* what;
        std::string text;
        bool streams;
    };
    // The explicit length of 21 (a 12-character object, the zero byte and 8 trailing characters)
    // keeps the text past the zero byte, where a plain literal would end.
    const std::string nul("{\"name\":\"a\"}\0trailing", 21);
    // The explicit length of 14 keeps the zero byte and the b inside the string value.
    const std::string nulInside("{\"name\":\"a\0b\"}", 14);
    const std::vector<Case> cases = {
        {"every option",
         R"({"resultCode":3,"resultMsg":"m","logoutType":2,"startTime":5,"endTime":6,"msg":"x",
          "name":"n","wireName":"w","i32":-5,"i64":9007199254740993,"u32":4294967295,"r32":2147483647,
          "text":"12","flag":true,"textFlag":"true","f":1.5,"d":-2.25e-3,"usage":{"usageA":7,"usageB":"b"},
          "inner":{"id":"i","n":3},"list":[{"id":"a"},null,5,{"n":2}],"tags":["t",1,null,"u"],"local":"no",
          "shade":1,"renamed":"ignored"})",
         true},
        {"integers written as reals",
         R"({"i32":1.0,"i64":-0.0,"u32":1e3,"r32":2147483648.0,"shade":1.0,"f":7,"d":1})", true},
        {"the ends of each width",
         R"({"i32":2147483648,"i64":9223372036854775807,"u32":-1,"r32":-2147483648,"d":18446744073709551616})",
         true},
        {"past 64 bits",
         R"({"i64":9223372036854775808,"u32":18446744073709551615,"r32":-9.2233720368547758e18})", true},
        {"reals at the edge of 64 bits",
         R"({"i64":9.2233720368547758e18,"u32":1.8446744073709552e19,"d":1e-400})", true},
        {"a number the tree refuses, in a member nobody reads", R"({"name":"n","other":[1e400]})", false},
        {"numbers as text", R"({"text":"-12","textFlag":"1","i32":"12","flag":"true"})", true},
        {"text that is no number", R"({"text":"12x"})", true},
        {"text past 64 bits", R"({"text":"99999999999999999999"})", true},
        {"empty text and a space", R"({"text":"","textFlag":" true"})", true},
        {"nulls keep the defaults",
         R"({"name":null,"inner":null,"list":null,"usage":null,"resultCode":null})", true},
        {"wrong types keep the defaults",
         R"({"name":5,"inner":[1],"list":{"id":"x"},"usage":[{"usageA":1}],"tags":"t","flag":1,"resultCode":"0"})",
         true},
        {"empty containers keep the defaults", R"({"inner":{},"list":[],"tags":[],"usage":{}})", true},
        {"an enclosing object that is no object", R"({"usage":5,"name":"n"})", true},
        {"a member repeated that nobody reads", R"({"other":1,"other":[2],"name":"n"})", true},
        {"a field repeated", R"({"name":"a","name":"b"})", false},
        {"a field repeated with the wrong type", R"({"i32":1,"i32":"x"})", false},
        {"an envelope member repeated", R"({"resultCode":0,"resultCode":1})", false},
        {"an enclosing object repeated", R"({"usage":{"usageA":1},"usage":{"usageB":"b"}})", false},
        {"a field repeated inside its enclosing object", R"({"usage":{"usageA":1,"usageA":2}})", false},
        {"repeated members in different elements", R"({"list":[{"id":"a"},{"id":"b"}]})", true},
        {"a member two fields read, as a string", R"({"name":"both"})", true},
        {"a comment", "{\"name\":\"n\" /* c */}", false},
        {"text after the root", R"({"name":"n"} trailing {)", true},
        {"a zero byte after the root", nul, true},
        {"a zero byte inside a string", nulInside, false},
        {"a root that is an array", R"([{"name":"n"}])", false},
        {"a root that is a number", "17", false},
        {"a byte order mark", "\xEF\xBB\xBF{\"name\":\"n\"}", false},
        {"escapes", R"({"name":"a\"b\\c\/d\b\f\n\r\t\u0000\u00e9\u20ac\ud83d\ude00\udc00"})", true},
        {"a high surrogate without its pair", R"({"name":"\ud83d\u0041"})", false},
        {"a raw control character", "{\"name\":\"a\tb\"}", false},
        {"bytes that are not UTF-8", "{\"name\":\"\xff\xfe\"}", true},
        {"nesting in an unread member", "{\"x\":" + nest(100) + ",\"name\":\"n\"}", true},
        {"nesting past the one pass's depth", "{\"x\":" + nest(200) + ",\"name\":\"n\"}", false},
        {"nesting past the tree's depth", "{\"x\":" + nest(600) + ",\"name\":\"n\"}", false},
        {"malformed", R"({"name":"n",})", false},
        {"cut short", R"({"name":"n","list":[{"id":)", false},
        {"leading zeros", R"({"i32":012})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome stream = streamRead<Probe>(c.text);
        // The flag must match in both directions, so a case meant for the tree fails if the one
        // pass accepts it.
        EXPECT_EQ(stream.streamed, c.streams);
        if (stream.streamed) {
            const Outcome tree = treeRead<Probe>(c.text);
            EXPECT_EQ(stream.envelope, tree.envelope);
            EXPECT_EQ(stream.record, tree.record);
        }
    }
    // The first case, field by field: what each option reads.
    Probe p;
    ST_NET_SERVER_RESULT e;
    // The first case is read on its own so the value behind each option can be checked.
    ASSERT_TRUE(wireread::readAnswer(cases[0].text, e, p));
    EXPECT_EQ(e.resultCode, 3);
    // msg comes from the msg member, and resultMsg is read separately.
    EXPECT_EQ(e.msg, "x");
    EXPECT_EQ(p.renamed, "w");
    // 2 to the 53rd plus 1 has no exact double, so the value must be read as an integer all the
    // way.
    EXPECT_EQ(p.i64, 9007199254740993LL);
    EXPECT_EQ(p.u32, 4294967295u);
    EXPECT_EQ(p.text, 12);
    EXPECT_TRUE(p.textFlag);
    EXPECT_EQ(p.usageA, 7);
    EXPECT_EQ(p.usageB, "b");
    // null and 5 still take a slot in the list with default values, so the list has four elements
    // and the fourth reads n as 2.
    ASSERT_EQ(p.items.size(), 4u);
    EXPECT_EQ(p.items[3].n, 2);
    // A number and a null among string elements each become an empty string.
    EXPECT_EQ(p.tags, (std::vector<std::string>{"t", "", "", "u"}));
    // local stays at its default even though the answer carries a local member.
    EXPECT_EQ(p.local, "kept");
    EXPECT_EQ(p.shade, Shade::Light);
    EXPECT_EQ(p.alias, "n");
}

// countElements gives the number of top-level elements in the array, or -1 when the text does not
// show the count.
TEST(WireRead, ElementsAreCountedAheadWhereTheTextAllows) {
    struct Case {
        const char* text;
        long count;
    };
    // Commas and brackets inside strings or nested values are not counted. An unterminated array
    // and a comment both give -1.
    for (const Case& c : std::vector<Case>{{"[]", 0},
                                           {"[ ]", 0},
                                           {"[1]", 1},
                                           {R"([{"a":[1,2]},"x,]",[3]])", 3},
                                           {R"(["\"]",2])", 2},
                                           {"[1,2", -1},
                                           {"[1,/*,*/2]", -1}}) {
        const std::string text = c.text;
        EXPECT_EQ(wireread::countElements(text.data(), text.size(), 1), c.count) << c.text;
    }
}

// ---- end to end --------------------------------------------------------------------------------

class WireReadService : public enginetest::ServiceFixture {
protected:
    // The raw server must be running before the hosts are pointed at its address and port.
    void SetUp() override {
        ServiceFixture::SetUp();
        log.unregister();  // each run chooses
        ASSERT_TRUE(raw.start());
        testsupport::pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    }
    void TearDown() override {
        // The server stops before the base teardown runs, which reverses the order of SetUp.
        raw.stop();
        ServiceFixture::TearDown();
    }

    // The sync event's outcome for an answer, with the response log on or off.
    Outcome sync(const std::string& body, bool logging) {
        // Content-Length equals the body's size, so the client reads exactly the body whatever its
        // content, including text that is not JSON.
        raw.setScript({drivesim::RawServer::send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body)});
        // The capture exists only on logging runs and lives until the request has been read.
        std::unique_ptr<testsupport::LogCapture> capture;
        if (logging) capture = std::make_unique<testsupport::LogCapture>();
        auto event = enginetest::makeEvent(NET_EVENT_SYNC);
        auto* request = new ST_NET_REQUEST_SYNC();
        request->revision = "1";
        event->pRequest = request;
        CNetworkAdaptor adaptor(event.get());
        adaptor.request();
        Outcome out;
        // A session error record is expected and its curl code must be 0, so the transfer itself
        // succeeds even for a body that is not JSON.
        EXPECT_NE(event->pSessionError, nullptr);
        if (event->pSessionError) {
            EXPECT_EQ(event->pSessionError->curlCode, 0) << event->pSessionError->curlError;
        }
        // A part the event lacks stays a null JSON value in the outcome.
        if (event->pServerResult) out.envelope = recordjson::toJson(*event->pServerResult);
        if (event->pResponse)
            out.record = recordjson::toJson(*static_cast<ST_NET_RESPONSE_SYNC*>(event->pResponse));
        return out;
    }

    drivesim::RawServer raw;
};

TEST_F(WireReadService, ASyncAnswerGivesTheTreesRecordsWithTheLogOnAndOff) {
    const std::vector<std::string> answers = {
        // The shape of the service's answer, with its numbers written as reals and text.
        R"({"resultCode":0,"resultMsg":"success","revision":2.0,"contentUsageInfo":{"currentUsage":5,"viewCount":"7"},
            "eventList":[{"fileId":"F1","name":"a \u00e9.txt","size":1e3,"lastRevision":9223372036854775807},
                         {"fileId":"F2","path":"/x/y","pageCount":2147483648},null],
            "resultList":[{"eventId":"e1","resultCode":0}],"unknown":[[{"deep":true}]]})",
        // A member repeated: the tree's part, the last one kept.
        R"({"resultCode":0,"eventList":[{"fileId":"F1"}],"eventList":[{"fileId":"F2"},{"fileId":"F3"}]})",
        // Not JSON at all.
        R"({"resultCode":0,"eventList":[{"fileId":"F1"})",
    };
    for (const std::string& body : answers) {
        SCOPED_TRACE(body);
        // The tree reader gives the reference, and both library runs, with logging on and off,
        // must match it.
        const Outcome reference = treeRead<ST_NET_RESPONSE_SYNC>(body);
        const Outcome logged = sync(body, true);
        const Outcome quiet = sync(body, false);
        EXPECT_EQ(logged.envelope, reference.envelope);
        EXPECT_EQ(logged.record, reference.record);
        EXPECT_EQ(quiet.envelope, reference.envelope);
        EXPECT_EQ(quiet.record, reference.record);
    }
    // What the first answer reads into, as a host sees it.
    const Outcome first = sync(answers[0], false);
    EXPECT_EQ(first.envelope["resultCode"].asInt(), 0);
    EXPECT_EQ(first.record["revision"].asInt64(), 2);
    EXPECT_EQ(first.record["currentUsage"].asInt64(), 5);
    ASSERT_EQ(first.record["events"].size(), 3u);
    EXPECT_EQ(first.record["events"][0]["size"].asInt64(), 1000);
    EXPECT_EQ(first.record["events"][1]["pageCount"].asInt(), 0);
    EXPECT_EQ(first.record["events"][2]["fileId"].asString(), "");
    // A repeated member keeps the last one, as the tree does.
    const Outcome repeated = sync(answers[1], false);
    // The second eventList wins, so there are two events and the first is F2.
    ASSERT_EQ(repeated.record["events"].size(), 2u);
    EXPECT_EQ(repeated.record["events"][0]["fileId"].asString(), "F2");
    // Not JSON: the result says so.
    EXPECT_EQ(sync(answers[2], false).envelope["resultCode"].asInt(), -3);
}

}  // namespace
