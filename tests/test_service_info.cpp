// The service information, logging, support and document requests through the real adaptor,
// engine and libcurl against the reference service: the bodies the service received and the
// records its answers fill (one table each over both families), the host and port of every
// kind, the partner sign-in, the quiet failures of the logging and analysis kinds, and what
// reaches the log sink.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "DocumentService.h"
#include "EngineFixture.h"
#include "FamilyFixture.h"
#include "NetworkAdaptor/Request/ClientLoggingRequest.h"
#include "ServiceInfo.h"
#include "ViewRunner.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

using familytest::EventPtr;
using familytest::FamilyTest;
using testsupport::parseJson;
using viewtest::expectSubset;
using viewtest::responseView;
using viewtest::runView;

namespace {

// The partner sign-in path of the https kind; it differs from the http kind's only by the leading
// "/vantrel" segment, and the tests use both to tell the two kinds apart on the service.
const char kPartnerHttpsPath[] = "/vantrel/openapi/local/authorize/login/tamble/";
const char kPartnerHttpPath[] = "/openapi/local/authorize/login/tamble/";

// Each search resumes just past the inserted text, so a replacement that itself contains `from` is
// not rewritten again: "a$SID" with "$SID" → "s$SID" becomes "as$SID", and the next search starts
// at index 6, past the end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The body split into the JSON texts it joins with CR LF (none for an empty body).
std::vector<std::string> parts(const std::string& body) {
    std::vector<std::string> out;
    for (size_t pos = 0; pos < body.size();) {
        size_t end = body.find("\r\n", pos);
        if (end == std::string::npos) end = body.size();
        out.push_back(body.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

// Each test starts with a freshly signed-up and signed-in user, and keeps its id and session so
// that table texts can refer to them through fill.
class SupportTest : public FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        // The id returned here is the one that "$USER" in request and expected texts is replaced
        // with.
        m_userId = signUpAndIn("support@example.com");
        // Read after the sign-in, so it holds the session that the sign-in produced. "$SID" is
        // replaced with it.
        m_sid = familytest::HostSession::ids().SID;
    }
    // "$USER" and "$SID" stand for the signed-in user and its session.
    std::string fill(const std::string& text) const {
        // "$USER" is replaced first, then "$SID". With user "U1" and session "S9",
        // {"u":"$USER","s":"$SID"} becomes {"u":"U1","s":"S9"}.
        return replaceAll(replaceAll(text, "$USER", m_userId), "$SID", m_sid);
    }

    std::string m_userId;
    std::string m_sid;
};

}  // namespace

// ---- bodies -------------------------------------------------------------------------------

TEST_F(SupportTest, BodiesOfEveryKind) {
    // One row per exchange. The request record is built from its JSON view, and the body the
    // service received must match `sent` object by object, compared as parsed JSON so that key
    // order and spacing do not count.
    struct Case {
        const char* name;
        NetEventType kind;
        std::string request;  // the request record's JSON view, "" for none
        const char* method;
        const char* path;
        std::vector<std::string> sent;  // the JSON objects of the body, CR LF-joined; none = no body
    };
    // Carries values beyond 32 bits (size 6000000000, a millisecond editTime) and an empty
    // externalCloudType. Since the expected body repeats it verbatim, all of them must reach the
    // service unchanged.
    const std::string action =
        R"({"editorId":"e1","fileId":"F1","ext":"docx","actionType":"VIEW","documentPosition":"3",
            "externalCloudType":"","fileName":"a.docx","size":6000000000,"editTime":1700000000123,
            "offline":true,"userId":"$USER"})";
    // Like the action, a sync log whose revision (5000000000) and millisecond time only fit in 64
    // bits, sent back unchanged inside logList.
    const std::string syncLog =
        R"({"fileId":"F2","ext":"txt","reason":"conflict","response":"409","networkInfo":"wifi","detail":"d",
            "position":7,"revision":5000000000,"fileRevision":3,"time":1700000000999,"size":12,
            "crashed":false,"userConfirmed":true,"modified":true})";
    // A flat log entry. The expected body for it shows the same values regrouped under "ti" (t,
    // v), "ui" (ua, ip) and "ctx" (the times and ids).
    const std::string entryOne =
        R"({"t":"event","v":"1.0","ua":"agent","ip":"10.0.0.1","ts":1700000000,"tms":1700000000123,
            "aid":"a1","sid":"s1","bid":"b1","svc":"drive"})";
    // Rules the rows pin down: a missing coworker list is sent as []. A review point outside 0 to
    // 5 becomes the integer 5, and one inside becomes a real. The usage "reserved" member is
    // dropped. A log entry's uid without ul gets ul "1". cobj is embedded as JSON only when its
    // whole text parses, otherwise it is kept as a string. An empty log batch sends no body.
    const Case cases[] = {
        // documents
        {"client id",
         NET_EVENT_VANTREL_DOC_CLIENT_ID,
         R"({"clientKey":"key-1"})",
         "POST",
         "/api/2/vantreldocument/clientid",
         {R"({"clientKey":"key-1"})"}},
        {"coworkers",
         NET_EVENT_VANTREL_DOC_COWORKERS,
         R"({"vantrelDocumentClientIds":["c1","c2"]})",
         "POST",
         "/api/2/vantreldocument/coworkers",
         {R"({"vantrelDocumentClientIds":["c1","c2"]})"}},
        {"coworkers of nobody",
         NET_EVENT_VANTREL_DOC_COWORKERS,
         "{}",
         "POST",
         "/api/2/vantreldocument/coworkers",
         {R"({"vantrelDocumentClientIds":[]})"}},
        {"encryption key",
         NET_EVENT_VANTREL_DOC_ENCRYPT,
         "",
         "GET",
         "/api/2/vantreldocument/encrypt/publickey",
         {}},
        {"decrypt",
         NET_EVENT_VANTREL_DOC_DECRYPT,
         R"({"vantrelDocumentId":"D1","password":"pw"})",
         "POST",
         "/api/2/vantreldocument/decrypt",
         {R"({"vantrelDocumentId":"D1","password":"pw"})"}},
        {"history: a GET with a body",
         NET_EVENT_VANTREL_DOC_HISTORY,
         R"({"vantrelDocumentId":"D1"})",
         "GET",
         "/api/2/vantreldocument/history",
         {R"({"vantrelDocumentId":"D1"})"}},
        {"co-edit metadata",
         NET_EVENT_COEDIT_METADATA,
         R"({"coeditId":"CE1","contentId":"CT1"})",
         "POST",
         "/api/2/coedit/metadata",
         {R"({"coeditId":"CE1","contentId":"CT1"})"}},
        {"templates",
         NET_EVENT_TEMPLATE_LIST,
         R"({"type":"DOC","language":"en"})",
         "POST",
         "/api/2/document/template/list",
         {R"({"type":"DOC","language":"en"})"}},
        {"external clouds",
         NET_EVENT_EXTERNAL_CLOUD_LIST,
         "",
         "POST",
         "/api/2/externalservice/cloud/list",
         {}},
        {"external cloud token",
         NET_EVENT_EXTERNAL_CLOUD_TOKEN,
         R"({"id":"X1","externalCloudType":"BOX"})",
         "POST",
         "/api/2/externalservice/cloud/token",
         {R"({"id":"X1","externalCloudType":"BOX"})"}},
        // service information
        {"announcements",
         NET_EVENT_ANNOUNCEMENT_LIST,
         R"({"date":"2026-05-01","language":"en","clientType":"PC","osType":"WIN","version":320,"isPush":true})",
         "POST",
         "/api/1/announcement/list",
         {R"({"date":"2026-05-01","language":"en","clientType":"PC","osType":"WIN","version":320,"isPush":true})"}},
        {"version",
         NET_EVENT_VERSION_GET,
         R"({"applicationType":"PC_WINDOWS","version":"3.1.0"})",
         "POST",
         "/api/1/version/get",
         {R"({"applicationType":"PC_WINDOWS","version":"3.1.0"})"}},
        {"client version", NET_EVENT_CLIENT_VERSION_INFO, "", "POST", "/api/1/clientmanagement/version", {}},
        {"promotion",
         NET_EVENT_PROMOTION_INFO,
         R"({"type":"INVITE","platform":"PC"})",
         "POST",
         "/api/1/promotion/info",
         {R"({"type":"INVITE","platform":"PC"})"}},
        {"usage", NET_EVENT_USAGE_GET, "", "GET", "/api/2/usage/get", {}},
        {"business models", NET_EVENT_POLICY_BM_INFO, "", "GET", "/api/2/policy/bminfo", {}},
        // reviews: a point from 0 to 5 is a real number, any other the integer 5
        {"review point 4.5",
         NET_EVENT_REVIEW,
         R"({"review":"good","point":4.5})",
         "POST",
         "/api/1/review/review",
         {R"({"review":"good","point":4.5})"}},
        {"review point 5",
         NET_EVENT_REVIEW,
         R"({"review":"best","point":5})",
         "POST",
         "/api/1/review/review",
         {R"({"review":"best","point":5.0})"}},
        {"review point 0",
         NET_EVENT_REVIEW,
         R"({"review":"","point":0})",
         "POST",
         "/api/1/review/review",
         {R"({"review":"","point":0.0})"}},
        {"review point 7",
         NET_EVENT_REVIEW,
         R"({"review":"too high","point":7})",
         "POST",
         "/api/1/review/review",
         {R"({"review":"too high","point":5})"}},
        {"review point -1",
         NET_EVENT_REVIEW,
         R"({"review":"too low","point":-1})",
         "POST",
         "/api/1/review/review",
         {R"({"review":"too low","point":5})"}},
        // reports
        {"usage actions",
         NET_EVENT_USAGE_ADD,
         R"({"reserved":"never sent","requestTime":1700000000123,"actionList":[)" + action + "]}",
         "POST",
         "/api/2/usage/add",
         {R"({"requestTime":1700000000123,"actionList":[)" + action + "]}"}},
        {"no usage actions",
         NET_EVENT_USAGE_ADD,
         R"({"requestTime":1})",
         "POST",
         "/api/2/usage/add",
         {R"({"requestTime":1,"actionList":[]})"}},
        {"launched", NET_EVENT_ANALYSIS_LAUNCHED, "", "POST", "/api/2/analysis/launched", {}},
        {"sync logs",
         NET_EVENT_ANALYSIS_STORE_SYNCLOGS,
         R"({"userId":"$USER","logList":[)" + syncLog + "]}",
         "POST",
         "/api/2/analysis/storesynclogs",
         {R"({"userId":"$USER","logList":[)" + syncLog + "]}"}},
        // log collection: the keys as the collector spells them
        {"log config", NET_EVENT_LOGCOLLECT_CONFIG, "", "POST", "/api/2/logcollect/config", {}},
        {"cognito id",
         NET_EVENT_LOGCOLLECT_COGNITOID,
         R"({"sid":"$SID","developerProviderID":"login.drivenet"})",
         "POST",
         "/api/2/logcollect/cognitoid",
         {R"({"sid":"$SID","developerProviderID":"login.drivenet"})"}},
        {"log time", NET_EVENT_LOGCOLLECT_TIME, "", "GET", "/api/2/logcollect/time", {}},
        // client logging: one object per entry, CR LF between them
        {"log batch of one: no user, empty obj, no cobj, no tid",
         NET_EVENT_CLIENT_LOGGING,
         R"({"entries":[)" + entryOne + "]}",
         "POST",
         "/api/2/logcollect/collector",
         {R"({"ti":{"t":"event","v":"1.0"},"ui":{"ua":"agent","ip":"10.0.0.1"},"obj":{},
              "ctx":{"ts":1700000000,"tms":1700000000123,"aid":"a1","sid":"s1","bid":"b1","svc":"drive"}})"}},
        {"log batch of three",
         NET_EVENT_CLIENT_LOGGING,
         R"({"entries":[
             {"t":"a","uid":"U1","ua":"x","dp":"page","ac":"click","cobj":"{\"k\":[1,2],\"s\":\"v\"}","tid":"T1"},
             {"t":"b","uid":"U2","ul":"3","dt":"type","di":"id","dc":"cat","ec":"ec","ea":"ea","el":"el",
              "aa":"aa","ap":"ap","cobj":"[true]","ts":-1},
             {"t":"c","cobj":"not json {"}]})",
         "POST",
         "/api/2/logcollect/collector",
         {R"({"ti":{"t":"a","v":""},"ui":{"ua":"x","uid":"U1","ul":"1","ip":""},"obj":{"dp":"page","ac":"click"},
              "cobj":{"k":[1,2],"s":"v"},
              "ctx":{"ts":0,"tms":0,"aid":"","sid":"","bid":"","tid":"T1","svc":""}})",
          R"({"ti":{"t":"b","v":""},"ui":{"ua":"","uid":"U2","ul":"3","ip":""},
              "obj":{"dt":"type","di":"id","dc":"cat","ec":"ec","ea":"ea","el":"el","aa":"aa","ap":"ap"},
              "cobj":[true],"ctx":{"ts":-1,"tms":0,"aid":"","sid":"","bid":"","svc":""}})",
          R"({"ti":{"t":"c","v":""},"ui":{"ua":"","ip":""},"obj":{},"cobj":"not json {",
              "ctx":{"ts":0,"tms":0,"aid":"","sid":"","bid":"","svc":""}})"}},
        {"log entry whose cobj has text after its value",
         NET_EVENT_CLIENT_LOGGING,
         R"({"entries":[{"t":"d","cobj":"{\"a\":1} and more"}]})",
         "POST",
         "/api/2/logcollect/collector",
         {R"({"ti":{"t":"d","v":""},"ui":{"ua":"","ip":""},"obj":{},"cobj":"{\"a\":1} and more",
              "ctx":{"ts":0,"tms":0,"aid":"","sid":"","bid":"","svc":""}})"}},
        {"empty log batch", NET_EVENT_CLIENT_LOGGING, "{}", "POST", "/api/2/logcollect/collector", {}},
        // partner
        {"partner access status",
         NET_EVENT_TAMBLE_ACCESS_STATUS,
         "",
         "POST",
         "/api/2/tamble/access/status",
         {}},
        {"partner sign-in over https",
         NET_EVENT_AUTHORIZE_TAMBLE,
         R"({"token":"t1","nameId":"n1"})",
         "GET",
         kPartnerHttpsPath,
         {}},
        {"partner sign-in over http",
         NET_EVENT_AUTHORIZE_TAMBLE_HTTP,
         R"({"token":"t1"})",
         "GET",
         kPartnerHttpPath,
         {}},
    };

    // A GET's body is not read by the service: those go to a raw listener as well.
    std::vector<const Case*> getsWithBody;
    // Every row runs against the reference service. GET rows with a body are only collected here
    // and checked on the raw listener further down.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing first means requestsTo sees only this row's exchange, so the count of one below
        // holds per row.
        m_service.clearRequests();
        // fill replaces the placeholders before the record is built, so the user id and session of
        // this test reach the service.
        EventPtr event = runView(c.kind, fill(c.request));
        const std::vector<drivesim::Request> seen = m_service.requestsTo(c.path);
        // Exactly one request must reach the row's path. A second one, or a request on another
        // path, shows up as a count other than one.
        ASSERT_EQ(seen.size(), 1u);
        const drivesim::Request& got = seen[0];
        EXPECT_EQ(got.method, c.method);
        // A status other than 200 means the service refused the request, and its refusal text
        // explains why.
        EXPECT_EQ(got.status, 200) << got.refusal;
        EXPECT_EQ(httpStatus(event), 200);
        // The reference service does not read the body of a GET. For such rows only a non-zero
        // Content-Length is checked here, and the body itself is compared on the raw listener.
        if (std::string(c.method) == "GET" && !c.sent.empty()) {
            EXPECT_NE(got.header("Content-Length"), "0");
            getsWithBody.push_back(&c);
            continue;
        }
        // The header must match the bytes actually received. This catches a request whose declared
        // length differs from its real body.
        EXPECT_EQ(got.header("Content-Length"), std::to_string(got.body.size()));
        // A body of several JSON texts is CR LF-joined (client logging sends one per entry), so it
        // is split before comparing. An empty body yields no parts and matches a row with no
        // objects.
        const std::vector<std::string> sent = parts(got.body);
        ASSERT_EQ(sent.size(), c.sent.size()) << got.body;
        for (size_t i = 0; i < sent.size(); ++i) {
            const Json::Value expected = parseJson(fill(c.sent[i]));
            // A null parse here means a malformed expectation in the table, not a bad request.
            // Failing on it keeps such a typo from silently passing.
            ASSERT_FALSE(expected.isNull()) << c.sent[i];
            EXPECT_EQ(parseJson(sent[i]), expected) << sent[i];
        }
    }

    // A bare listener that answers with a 200 carrying resultCode 0 and then closes. It keeps the
    // raw bytes of each request, the body of a GET included.
    drivesim::RawServer raw;
    raw.setScript({drivesim::RawServer::send(drivesim::RawServer::answer(200, R"({"resultCode":0})")),
                   drivesim::RawServer::close()});
    ASSERT_TRUE(raw.start());
    // Guards the table: if no GET with a body remained among the rows, the wire check below would
    // pass without checking anything.
    ASSERT_FALSE(getsWithBody.empty());
    for (size_t i = 0; i < getsWithBody.size(); ++i) {
        const Case& c = *getsWithBody[i];
        SCOPED_TRACE(std::string("on the wire: ") + c.name);
        // Points the hosts at the listener again before each run, so each of these rows reaches
        // the listener.
        enginetest::pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
        runView(c.kind, fill(c.request));
        // Requests accumulate on the listener, so the i-th row waits until i + 1 have arrived and
        // then reads the one at index i.
        ASSERT_TRUE(raw.waitForRequests(i + 1, 20000));
        const std::string bytes = raw.requests().at(i);
        // Headers end at the first blank line. Everything after it is the body.
        const size_t end = bytes.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        // rfind with position 0 only matches at the very start, so this checks that the request
        // line is the GET of the row's path.
        EXPECT_EQ(bytes.rfind(std::string("GET ") + c.path + " HTTP/1.1\r\n", 0), 0u) << bytes;
        // A GET row has a single object in `sent`, and the body after the headers must parse to
        // the same JSON.
        EXPECT_EQ(parseJson(bytes.substr(end + 4)), parseJson(fill(c.sent[0]))) << bytes;
    }
    raw.stop();
}

// Points that JSON cannot spell go as the integer 5 too.
TEST_F(SupportTest, ReviewPointsOutsideTheNumbers) {
    // NaN and both infinities have no JSON spelling, so each of them must be replaced by the
    // integer 5.
    for (float point : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()}) {
        // Records which point failed.
        SCOPED_TRACE(point);
        ST_NET_REQUEST_REVIEW review;
        review.review = "odd";
        review.point = point;
        EventPtr event = run(NET_EVENT_REVIEW, &review);
        // Reads the last request to the review path. Each iteration's run produces a new one.
        const drivesim::Request got = last("/api/1/review/review");
        // A 200 shows the service accepted the body, so the replaced value produced valid JSON.
        EXPECT_EQ(got.status, 200) << got.refusal;
        // jsoncpp's isInt also accepts a real with an integral value such as 5.0. The type check
        // on the next line is what demands the integer itself.
        ASSERT_TRUE(got.json["point"].isInt()) << got.body;
        EXPECT_EQ(got.json["point"].type(), Json::intValue);
        EXPECT_EQ(got.json["point"].asInt(), 5);
    }
}

// ---- answers ------------------------------------------------------------------------------

TEST_F(SupportTest, AnswersOfEveryKind) {
    // One row per answer. The service is told to reply with `answer`, and the response record's
    // JSON view must equal `expected` when `exact` is set, or else contain its members.
    struct Case {
        const char* name;
        NetEventType kind;
        const char* request;  // the request record's JSON view, "" for none
        const char* path;
        std::string answer;    // the body the service answers with
        std::string expected;  // members of the response record's JSON view
        bool exact = false;    // the view is exactly `expected`
    };
    // Rules the rows pin down: members that are missing, null, wrongly typed or out of range take
    // their empty value ("" or 0, e.g. contentType 6000000000 → 0, fileSize "12" → 0, md5 7 → "").
    // A seedId of 6000000000 becomes 0. A templates member that is not a list gives []. Keys match
    // only in their exact capitals. Decrypt and the report kinds yield an empty record.
    const Case cases[] = {
        // documents
        {"client id", NET_EVENT_VANTREL_DOC_CLIENT_ID, R"({"clientKey":"k"})",
         "/api/2/vantreldocument/clientid", R"({"resultCode":0,"clientId":"VDC-7"})",
         R"({"clientId":"VDC-7"})", true},
        {"coworkers", NET_EVENT_VANTREL_DOC_COWORKERS, "{}", "/api/2/vantreldocument/coworkers",
         R"({"resultCode":0,"workers":[{"vantrelDocumentClientId":"c1","username":"Ann","deviceName":"PC"},
                                       {"username":"Bo"}]})",
         R"({"workers":[{"vantrelDocumentClientId":"c1","username":"Ann","deviceName":"PC"},
                        {"vantrelDocumentClientId":"","username":"Bo","deviceName":""}]})",
         true},
        {"encryption key", NET_EVENT_VANTREL_DOC_ENCRYPT, "", "/api/2/vantreldocument/encrypt/publickey",
         R"({"resultCode":0,"encryptPublickey":"PEM"})", R"({"encryptPublickey":"PEM"})", true},
        {"decrypt answers the result alone", NET_EVENT_VANTREL_DOC_DECRYPT, "{}",
         "/api/2/vantreldocument/decrypt", R"({"resultCode":0,"vantrelDocumentId":"D1","password":"x"})",
         "{}", true},
        {"history: 64-bit time, clientName only when present", NET_EVENT_VANTREL_DOC_HISTORY, "{}",
         "/api/2/vantreldocument/history",
         R"({"resultCode":0,"list":[{"seedId":3,"time":1700000000123,"clientName":"Ann's PC"},
                                    {"seedId":4,"time":6000000000},{"seedId":6000000000,"clientName":null}]})",
         R"({"list":[{"seedId":3,"time":1700000000123,"clientName":"Ann's PC"},
                     {"seedId":4,"time":6000000000,"clientName":""},{"seedId":0,"time":0,"clientName":""}]})",
         true},
        {"co-edit metadata", NET_EVENT_COEDIT_METADATA, "{}", "/api/2/coedit/metadata",
         R"({"resultCode":0,"md5":"m","ext":"docx","contentType":2,"fileSize":6000000000})",
         R"({"md5":"m","ext":"docx","contentType":2,"fileSize":6000000000})", true},
        {"co-edit metadata out of range", NET_EVENT_COEDIT_METADATA, "{}", "/api/2/coedit/metadata",
         R"({"resultCode":0,"contentType":6000000000,"fileSize":"12","md5":7})",
         R"({"md5":"","ext":"","contentType":0,"fileSize":0})", true},
        {"templates", NET_EVENT_TEMPLATE_LIST, "{}", "/api/2/document/template/list",
         R"({"resultCode":0,"templates":[{"name":"Blank","type":"DOC","md5":"a","thumbnailMd5":"b","language":"en",
                                          "revision":6000000000,"id":7000000000,"opened":true},{"name":"Other"}]})",
         R"({"templates":[{"name":"Blank","type":"DOC","md5":"a","thumbnailMd5":"b","language":"en",
                           "revision":6000000000,"id":7000000000,"opened":true},
                          {"name":"Other","type":"","md5":"","thumbnailMd5":"","language":"","revision":0,"id":0,
                           "opened":false}]})",
         true},
        {"templates missing", NET_EVENT_TEMPLATE_LIST, "{}", "/api/2/document/template/list",
         R"({"resultCode":0})", R"({"templates":[]})", true},
        {"templates empty", NET_EVENT_TEMPLATE_LIST, "{}", "/api/2/document/template/list",
         R"({"resultCode":0,"templates":[]})", R"({"templates":[]})", true},
        {"templates not a list", NET_EVENT_TEMPLATE_LIST, "{}", "/api/2/document/template/list",
         R"({"resultCode":0,"templates":{"name":"x"}})", R"({"templates":[]})", true},
        {"external clouds", NET_EVENT_EXTERNAL_CLOUD_LIST, "", "/api/2/externalservice/cloud/list",
         R"({"resultCode":0,"list":[{"id":"X1","displayName":"Box of Ann","externalCloudType":"BOX",
                                     "cloudId":"c9","accessToken":"at"}]})",
         R"({"list":[{"id":"X1","displayName":"Box of Ann","externalCloudType":"BOX","cloudId":"c9",
                      "accessToken":"at"}]})",
         true},
        {"external cloud token", NET_EVENT_EXTERNAL_CLOUD_TOKEN, "{}", "/api/2/externalservice/cloud/token",
         R"({"resultCode":0,"accessToken":"at","expireIn":6000000000})",
         R"({"accessToken":"at","expireIn":6000000000})", true},
        // service information
        {"announcements", NET_EVENT_ANNOUNCEMENT_LIST, "{}", "/api/1/announcement/list",
         R"({"resultCode":0,"list":[{"startDate":"2026-01-01","endDate":"2026-01-02","startTime":"09:00",
             "endTime":"18:00","announcement":"text","title":"t","id":12,"type":3}]})",
         R"({"list":[{"startDate":"2026-01-01","endDate":"2026-01-02","startTime":"09:00","endTime":"18:00",
                      "announcement":"text","title":"t","id":12,"type":3}]})",
         true},
        {"version: must update", NET_EVENT_VERSION_GET, "{}", "/api/1/version/get",
         R"({"resultCode":0,"updateRequired":true,"isUpdateRequired":false,
             "version":{"currentVersion":"3.2.0","minimumVersion":"3.0.0","appmarketURL":"u",
                        "appmarketVersion":"3.2.0","releaseNoteEN":"en","releaseNoteptBR":"pt","releaseNotezhTW":"tw"}})",
         R"({"updateRequired":true,"isUpdateRequired":false,
             "version":{"currentVersion":"3.2.0","minimumVersion":"3.0.0","appmarketURL":"u",
                        "appmarketVersion":"3.2.0","releaseNoteEN":"en","releaseNoteptBR":"pt","releaseNotezhTW":"tw",
                        "releaseNoteKO":""}})"},
        {"version: may update", NET_EVENT_VERSION_GET, "{}", "/api/1/version/get",
         R"({"resultCode":0,"updateRequired":false,"isUpdateRequired":true})",
         R"({"updateRequired":false,"isUpdateRequired":true,"version":{"currentVersion":""}})"},
        {"version: empty version object", NET_EVENT_VERSION_GET, "{}", "/api/1/version/get",
         R"({"resultCode":0,"updateRequired":true,"isUpdateRequired":true,"version":{}})",
         R"({"updateRequired":true,"isUpdateRequired":true,"version":{"currentVersion":"","minimumVersion":""}})"},
        {"client version", NET_EVENT_CLIENT_VERSION_INFO, "", "/api/1/clientmanagement/version",
         R"({"resultCode":0,"version":"3.2.0","url":"https://x"})",
         R"({"version":"3.2.0","url":"https://x"})", true},
        {"promotion", NET_EVENT_PROMOTION_INFO, "{}", "/api/1/promotion/info",
         R"({"resultCode":0,"status":"ONGOING","eventType":"REFERRAL","link":"l","prize":1,"timeRegist":2,
             "timeUpdate":3,"totalAmount":4,"maxPrize":5,"agentLogin":true})",
         R"({"status":"ONGOING","eventType":"REFERRAL","link":"l","prize":1,"timeRegist":2,"timeUpdate":3,
             "totalAmount":4,"maxPrize":5,"agentLogin":true})",
         true},
        {"usage", NET_EVENT_USAGE_GET, "", "/api/2/usage/get",
         R"({"resultCode":0,"userId":"U1","nextResetTime":1700086400,"viewCount":3,"currentUsage":6000000000,
             "limitUsage":10737418240})",
         R"({"userId":"U1","nextResetTime":1700086400,"viewCount":3,"currentUsage":6000000000,
             "limitUsage":10737418240})",
         true},
        {"business models", NET_EVENT_POLICY_BM_INFO, "", "/api/2/policy/bminfo",
         R"({"resultCode":0,"businessModels":[{"userLevel":1,"totalDeviceLimit":10,"mobileDeviceLimit":5,
             "pcDeviceLimit":5,"maxViewCount":-1,"userStatus":1,"maxUsageSize":107374182400}]})",
         R"({"businessModels":[{"userLevel":1,"totalDeviceLimit":10,"mobileDeviceLimit":5,"pcDeviceLimit":5,
                                "maxViewCount":-1,"userStatus":1,"maxUsageSize":107374182400}]})",
         true},
        // reports answer the result alone
        {"review", NET_EVENT_REVIEW, R"({"point":1})", "/api/1/review/review",
         R"({"resultCode":0,"point":3})", "{}", true},
        {"usage actions", NET_EVENT_USAGE_ADD, "{}", "/api/2/usage/add", R"({"resultCode":0})", "{}", true},
        {"client logging", NET_EVENT_CLIENT_LOGGING, "{}", "/api/2/logcollect/collector",
         R"({"resultCode":0})", "{}", true},
        {"launched", NET_EVENT_ANALYSIS_LAUNCHED, "", "/api/2/analysis/launched", R"({"resultCode":0})", "{}",
         true},
        {"sync logs", NET_EVENT_ANALYSIS_STORE_SYNCLOGS, R"({"userId":"$USER"})",
         "/api/2/analysis/storesynclogs", R"({"resultCode":0})", "{}", true},
        // log collection: keys with capitals, exactly as spelt
        {"log config", NET_EVENT_LOGCOLLECT_CONFIG, "", "/api/2/logcollect/config",
         R"({"resultCode":0,"kinesisGuestRegion":"r1","kinesisGuestStreamName":"s1","kinesisDeveloperAuthRegion":"r2",
             "KinesisDeveloperAuthStreamName":"s2","cognitoRegion":"r3","cognitoPoolID":"p","cognitoGuestAID":"g"})",
         R"({"kinesisGuestRegion":"r1","kinesisGuestStreamName":"s1","kinesisDeveloperAuthRegion":"r2",
             "KinesisDeveloperAuthStreamName":"s2","cognitoRegion":"r3","cognitoPoolID":"p","cognitoGuestAID":"g"})",
         true},
        {"log config in other capitals", NET_EVENT_LOGCOLLECT_CONFIG, "", "/api/2/logcollect/config",
         R"({"resultCode":0,"kinesisDeveloperAuthStreamName":"s2","CognitoPoolID":"p","cognitoPoolId":"p"})",
         R"({"KinesisDeveloperAuthStreamName":"","cognitoPoolID":""})"},
        {"cognito id", NET_EVENT_LOGCOLLECT_COGNITOID, "{}", "/api/2/logcollect/cognitoid",
         R"({"resultCode":0,"IdentityId":"region:id","Token":"tk"})",
         R"({"IdentityId":"region:id","Token":"tk"})", true},
        {"cognito id in other capitals", NET_EVENT_LOGCOLLECT_COGNITOID, "{}", "/api/2/logcollect/cognitoid",
         R"({"resultCode":0,"identityId":"region:id","token":"tk"})", R"({"IdentityId":"","Token":""})",
         true},
        {"log time", NET_EVENT_LOGCOLLECT_TIME, "", "/api/2/logcollect/time",
         R"({"resultCode":0,"serverTime":1700000000})", R"({"serverTime":1700000000})", true},
        // partner
        {"partner access status", NET_EVENT_TAMBLE_ACCESS_STATUS, "", "/api/2/tamble/access/status",
         R"({"resultCode":0,"redirectUrl":"https://p","beforeLevel":1,"level":2})",
         R"({"redirectUrl":"https://p","beforeLevel":1,"level":2})", true},
    };
    // Each row gets its own reply on its path, so the rows do not depend on what the service would
    // answer by itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drivesim::Reply reply;
        reply.body = c.answer;
        // The reply overrides the service's own answer on this path with the row's body.
        m_service.setReply(c.path, reply, 1);
        EventPtr event = runView(c.kind, fill(c.request));
        // The service must still have accepted the request; only the answer was replaced.
        EXPECT_EQ(last(c.path).status, 200) << last(c.path).refusal;
        // Every answer in the table carries resultCode 0, so each exchange must end as a success.
        EXPECT_EQ(resultCode(event), 0);
        const Json::Value view = responseView(event);
        // A missing response record would make every member comparison below meaningless, so it
        // stops the row.
        ASSERT_TRUE(view.isObject()) << "no response record";
        const Json::Value expected = parseJson(c.expected);
        ASSERT_TRUE(expected.isObject()) << c.expected;
        // Rows without `exact` only need the listed members; the version rows, for instance, leave
        // out most nested fields.
        if (c.exact) {
            EXPECT_EQ(view, expected) << view;
        } else {
            expectSubset(expected, view);
        }
    }
}

// ---- the service's state ------------------------------------------------------------------

// What the service makes of the reports and questions: versions against its own, usage
// counted from reported actions, log entries and sync logs stored, launches counted.
TEST_F(SupportTest, TheServiceAnswersFromWhatItWasTold) {
    // The service's current and minimum versions for PC_WINDOWS. The rows below are judged against
    // 3.2.0 and 3.0.0.
    drivesim::info::setVersion(m_service, "PC_WINDOWS", "3.2.0", "3.0.0");
    struct VersionCase {
        const char* applicationType;
        const char* version;
        bool updateRequired;
        bool isUpdateRequired;
        const char* currentVersion;
    };
    // 2.9.9 is below the minimum, so both flags are set. 3.1.0 is below the current version only.
    // 3.10.0 is newer than 3.2.0, which only holds when parts are compared as numbers (as text,
    // "3.10.0" sorts before "3.2.0"). An unknown application type gets no version.
    const VersionCase versions[] = {
        {"PC_WINDOWS", "2.9.9", true, true, "3.2.0"},
        {"PC_WINDOWS", "3.1.0", false, true, "3.2.0"},
        {"PC_WINDOWS", "3.10.0", false, false, "3.2.0"},
        {"PC_OTHER", "1.0.0", false, false, ""},  // an answer without "version"
    };
    // Each row runs its own version request and checks both flags and both returned versions.
    for (const VersionCase& c : versions) {
        SCOPED_TRACE(std::string(c.applicationType) + " " + c.version);
        ST_NET_REQUEST_VERSION_GET request;
        request.applicationType = c.applicationType;
        request.version = c.version;
        EventPtr event = run(NET_EVENT_VERSION_GET, &request);
        ASSERT_EQ(resultCode(event), 0);
        const auto& r = response<ST_NET_RESPONSE_VERSION_GET>(event);
        EXPECT_EQ(r.updateRequired, c.updateRequired);
        EXPECT_EQ(r.isUpdateRequired, c.isUpdateRequired);
        EXPECT_EQ(r.version.currentVersion, c.currentVersion);
        // `*c.currentVersion` tests for a non-empty string: a row that expects a current version
        // also expects the minimum 3.0.0, and the row without a version expects "".
        EXPECT_EQ(r.version.minimumVersion, *c.currentVersion ? "3.0.0" : "");
    }

    // Three actions of 3000000000 bytes each. Their sum, 9000000000, only fits in 64 bits, and two
    // of the three are views.
    ST_NET_REQUEST_USAGE_ADD usage;
    usage.requestTime = 1700000000123LL;
    for (const char* type : {"VIEW", "EDIT", "VIEW"}) {
        ST_NET_USAGE_ACTION action;
        action.actionType = type;
        action.size = 3000000000LL;
        usage.actionList.push_back(action);
    }
    // The service counts the reported actions, so the usage read afterwards reflects exactly these
    // three.
    ASSERT_EQ(resultCode(run(NET_EVENT_USAGE_ADD, &usage)), 0);
    EventPtr counted = run(NET_EVENT_USAGE_GET);
    // The usage read must be a GET.
    EXPECT_EQ(last("/api/2/usage/get").method, "GET");
    const auto& u = response<ST_NET_RESPONSE_USAGE_GET>(counted);
    EXPECT_EQ(u.userId, m_userId);
    // Only the two VIEW actions count as views; the EDIT does not.
    EXPECT_EQ(u.viewCount, 2);
    EXPECT_EQ(u.currentUsage, 9000000000LL);
    EXPECT_EQ(u.limitUsage, 10737418240LL);

    // Three default entries with one field set on two of them. The service stores what it
    // received, so the stored entries can be inspected.
    ST_NET_REQUEST_CLIENT_LOGGING batch;
    batch.entries.resize(3);
    batch.entries[1].uid = "U1";
    batch.entries[2].ec = "sync";
    ASSERT_EQ(resultCode(run(NET_EVENT_CLIENT_LOGGING, &batch)), 0);
    const std::vector<Json::Value> logged = drivesim::info::clientLogEntries(m_service);
    ASSERT_EQ(logged.size(), 3u);
    // The entry given a uid but no ul is stored with ul "1", as in the body table.
    EXPECT_EQ(logged[1]["ui"]["ul"].asString(), "1");
    EXPECT_EQ(logged[2]["obj"]["ec"].asString(), "sync");

    // Two sync logs: one with a revision beyond 32 bits, one marked crashed. Both must be stored
    // with those values intact.
    ST_NET_REQUEST_ANALYSIS_STORE_SYNCLOGS logs;
    logs.userId = m_userId;
    logs.logList.resize(2);
    logs.logList[0].revision = 5000000000LL;
    logs.logList[1].crashed = true;
    ASSERT_EQ(resultCode(run(NET_EVENT_ANALYSIS_STORE_SYNCLOGS, &logs)), 0);
    const std::vector<Json::Value> stored = drivesim::info::syncLogs(m_service, m_userId);
    ASSERT_EQ(stored.size(), 2u);
    // asInt64 reads the stored revision whole; it would not fit an int.
    EXPECT_EQ(stored[0]["revision"].asInt64(), 5000000000LL);
    EXPECT_TRUE(stored[1]["crashed"].asBool());

    // Each launch report is counted, so two runs give two.
    ASSERT_EQ(resultCode(run(NET_EVENT_ANALYSIS_LAUNCHED)), 0);
    ASSERT_EQ(resultCode(run(NET_EVENT_ANALYSIS_LAUNCHED)), 0);
    EXPECT_EQ(drivesim::info::launches(m_service), 2);

    // An identity for log collection is handed out for a live session only.
    ST_NET_REQUEST_LOGCOLLECT_COGNITOID cognito;
    // The provider id is the one the other tests use as well.
    cognito.developerProviderID = "login.drivenet";
    cognito.sid = m_sid;
    EventPtr identity = run(NET_EVENT_LOGCOLLECT_COGNITOID, &cognito);
    // The live session from the sign-in gets an identity.
    EXPECT_EQ(resultCode(identity), 0);
    EXPECT_FALSE(response<ST_NET_RESPONSE_LOGCOLLECT_COGNITOID>(identity).IdentityId.empty());
    cognito.sid = "not-a-session";
    // An unknown session is refused with the service's own code for it rather than answered with
    // an identity.
    EXPECT_EQ(resultCode(run(NET_EVENT_LOGCOLLECT_COGNITOID, &cognito)), drivesim::info::kUnknownSession);
}

// ---- partner sign-in ----------------------------------------------------------------------

// The page's three values: code and message into the server result, name id into the record.
TEST_F(SupportTest, PartnerPagesAreScraped) {
    // A row gives a partner page and its HTTP status, together with the result code, message and
    // name id the engine must read from it.
    struct Case {
        const char* name;
        std::string page;
        int status;
        int resultCode;
        const char* resultMsg;
        const char* nameId;
    };
    // The opening every hand-written page shares. The markers after it are searched for anywhere
    // in the text.
    const std::string head = "<html><body><script>\n";
    // What the rows show: the code must be a quoted integer that fits in 32 bits, otherwise it
    // becomes -1. An invalid code also drops the name id and turns an empty message into "fail". A
    // valid code keeps even an empty message. A 500 page is not read at all, and the engine's own
    // result stands.
    const Case cases[] = {
        {"signed in", head + R"(window.tamble.closeMessage(code:"200", message:"ok", nameId:"abc");)", 200,
         200, "ok", "abc"},
        {"refused", drivesim::info::partnerPage(401, "invalid token", ""), 200, 401, "invalid token", ""},
        {"negative code", head + R"(window.tamble.closeMessage(code:"-7", message:"m", nameId:"n");)", 200,
         -7, "m", "n"},
        {"markers in another order",
         head + R"(x = {nameId:"z", message:"hello"}; window.tamble.closeMessage(code:"0");)", 200, 0,
         "hello", "z"},
        {"no code marker", head + R"(window.tamble.close(message:"gone", nameId:"abc");)", 200, -1, "gone",
         ""},
        {"code not a number", head + R"(window.tamble.closeMessage(code:"2x0", message:"m", nameId:"abc");)",
         200, -1, "m", ""},
        {"code beyond 32 bits",
         head + R"(window.tamble.closeMessage(code:"4294967496", message:"m", nameId:"a");)", 200, -1, "m",
         ""},
        {"empty code", head + R"(window.tamble.closeMessage(code:"", message:"", nameId:"a");)", 200, -1,
         "fail", ""},
        {"no markers at all", "<html>maintenance</html>", 200, -1, "fail", ""},
        // A value runs to its closing quote: one without it is cut short, and counts as absent.
        {"code without closing quote", head + R"x(window.tamble.closeMessage(code:"200)x", 200, -1, "fail",
         ""},
        {"message without closing quote",
         head + R"x(window.tamble.closeMessage(code:"200", nameId:"n", message:"cut)x", 200, 200, "", "n"},
        // Not a complete answer of the partner: the engine's result stands.
        {"server error page", drivesim::info::partnerPage(200, "ok", "abc"), 500, -3,
         "Response is not JSON type", ""},
    };
    // Both partner kinds must read pages the same way; only the path they are served on differs.
    for (NetEventType kind : {NET_EVENT_AUTHORIZE_TAMBLE, NET_EVENT_AUTHORIZE_TAMBLE_HTTP}) {
        const char* path = kind == NET_EVENT_AUTHORIZE_TAMBLE ? kPartnerHttpsPath : kPartnerHttpPath;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (kind " + std::to_string(kind) + ")");
            drivesim::Reply reply;
            reply.status = c.status;
            reply.contentType = "text/html; charset=utf-8";
            reply.body = c.page;
            // Each page is served as HTML with the row's status.
            m_service.setReply(path, reply, 1);
            ST_NET_REQUEST_AUTHORIZE_TAMBLE request;
            request.token = "tok";
            EventPtr event = run(kind, &request);
            // The record's HTTP status is the page's, the 500 included.
            ASSERT_EQ(httpStatus(event), c.status);
            // The transfer itself succeeded in every row, so a failure here means a row's outcome
            // came from the transport and not from the page.
            EXPECT_EQ(event->pSessionError->curlCode, 0);
            ASSERT_NE(event->pServerResult, nullptr);
            // The code read from the page, or the engine's own code for the 500 row.
            EXPECT_EQ(event->pServerResult->resultCode, c.resultCode);
            EXPECT_EQ(event->pServerResult->resultMsg, c.resultMsg);
            ASSERT_NE(event->pResponse, nullptr);
            EXPECT_EQ(response<ST_NET_RESPONSE_AUTHORIZE_TAMBLE>(event).nameId, c.nameId);
        }
    }
}

// The token stays one query value whatever it holds; the name id travels in its header only
// when given, and never as more than one header line.
TEST_F(SupportTest, PartnerRequestsCarryTheTokenEncodedAndTheNameIdHeader) {
    // A row gives the token and name id sent, the query the service must receive, whether the name
    // id header must be present, and the service's answer.
    struct Case {
        const char* name;
        std::string token;
        std::string nameId;
        const char* query;
        bool header;
        int resultCode;
        const char* nameIdAnswered;
    };
    // Two known tokens. The second holds every character that is reserved in a query, so it only
    // resolves if it arrives encoded exactly once.
    drivesim::info::addPartnerToken(m_service, "plain-token", "user-9");
    drivesim::info::addPartnerToken(m_service, "a+b/c=&admin=1#x y?z%", "user-7");
    // Every reserved character is percent-encoded, '%' (as %25) and space (as %20) included. An
    // empty name id sends no header. A name id holding CR LF is left out entirely, and the token
    // alone then resolves to user-9. A wrong name id gives 403, an unknown or empty token 401.
    const Case cases[] = {
        {"plain token with its name id", "plain-token", "user-9", "token=plain-token", true, 200, "user-9"},
        {"no name id: no header", "plain-token", "", "token=plain-token", false, 200, "user-9"},
        {"reserved characters are encoded", "a+b/c=&admin=1#x y?z%", "",
         "token=a%2Bb%2Fc%3D%26admin%3D1%23x%20y%3Fz%25", false, 200, "user-7"},
        {"wrong name id", "plain-token", "user-7", "token=plain-token", true, 403, ""},
        {"unknown token", "other", "", "token=other", false, 401, ""},
        {"empty token", "", "", "token=", false, 401, ""},
        {"a name id that would break the header line is left out", "plain-token", "user-9\r\nX-Admin: 1",
         "token=plain-token", false, 200, "user-9"},
    };
    for (NetEventType kind : {NET_EVENT_AUTHORIZE_TAMBLE, NET_EVENT_AUTHORIZE_TAMBLE_HTTP}) {
        const char* path = kind == NET_EVENT_AUTHORIZE_TAMBLE ? kPartnerHttpsPath : kPartnerHttpPath;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " (kind " + std::to_string(kind) + ")");
            m_service.clearRequests();
            ST_NET_REQUEST_AUTHORIZE_TAMBLE request;
            request.token = c.token;
            request.nameId = c.nameId;
            EventPtr event = run(kind, &request);
            // A single request is counted, and it must be on the partner path.
            ASSERT_EQ(m_service.requests().size(), 1u) << "one request, to the partner path only";
            const drivesim::Request got = last(path);
            EXPECT_EQ(got.method, "GET");
            // The whole query is compared, so an unencoded '&' or '=' that split the token into
            // further parameters would fail here.
            EXPECT_EQ(got.query, c.query);
            EXPECT_EQ(got.status, 200) << got.refusal;
            // Presence and value are checked separately: an empty name id must send no header at
            // all, not an empty one.
            EXPECT_EQ(got.hasHeader("x-zezazo-nameid"), c.header);
            if (c.header) {
                EXPECT_EQ(got.header("x-zezazo-nameid"), c.nameId);
            }
            // The injected header line must never reach the service as a header of its own.
            EXPECT_FALSE(got.hasHeader("X-Admin"));
            // The partner sign-in is a GET without a body.
            EXPECT_EQ(got.header("Content-Length"), "0");
            // The service's verdict on token and name id arrives as the result code.
            EXPECT_EQ(resultCode(event), c.resultCode);
            EXPECT_EQ(response<ST_NET_RESPONSE_AUTHORIZE_TAMBLE>(event).nameId, c.nameIdAnswered);
        }
    }
}

// ---- hosts and ports ----------------------------------------------------------------------

// Each kind reaches the service only through its own host kind and port kind: every other host
// and port leads nowhere.
TEST_F(SupportTest, EveryKindUsesItsHostAndPort) {
    // A row gives the host kind and port kind that alone must lead a kind to the service.
    struct Case {
        NetEventType kind;
        HostKind host;
        PortKind port;
        const char* request;
    };
    // The partner kinds carry token "t", which must be known for them to succeed.
    drivesim::info::addPartnerToken(m_service, "t", "n");
    // A row per kind that has its own host and port. Every other host kind is sent to an address
    // where nothing listens, and every other port kind to a closed port.
    const Case cases[] = {
        {NET_EVENT_VANTREL_DOC_CLIENT_ID, HOST_KIND_API, PORT_KIND_DEFAULT, R"({"clientKey":"k"})"},
        {NET_EVENT_VANTREL_DOC_ENCRYPT, HOST_KIND_API, PORT_KIND_DEFAULT, ""},
        {NET_EVENT_COEDIT_METADATA, HOST_KIND_CONTENTS, PORT_KIND_DEFAULT,
         R"({"coeditId":"c","contentId":"d"})"},
        {NET_EVENT_TEMPLATE_LIST, HOST_KIND_API, PORT_KIND_DEFAULT, "{}"},
        {NET_EVENT_EXTERNAL_CLOUD_LIST, HOST_KIND_API, PORT_KIND_DEFAULT, ""},
        {NET_EVENT_VERSION_GET, HOST_KIND_UPDATE, PORT_KIND_UPDATE,
         R"({"applicationType":"A","version":"1"})"},
        {NET_EVENT_CLIENT_VERSION_INFO, HOST_KIND_API, PORT_KIND_DEFAULT, ""},
        {NET_EVENT_USAGE_GET, HOST_KIND_API, PORT_KIND_DEFAULT, ""},
        {NET_EVENT_CLIENT_LOGGING, HOST_KIND_LOG, PORT_KIND_LOG, "{}"},
        {NET_EVENT_LOGCOLLECT_CONFIG, HOST_KIND_LOG_CONFIG, PORT_KIND_DEFAULT, ""},
        {NET_EVENT_LOGCOLLECT_TIME, HOST_KIND_LOG_CONFIG, PORT_KIND_DEFAULT, ""},
        {NET_EVENT_ANALYSIS_LAUNCHED, HOST_KIND_ANALYSIS, PORT_KIND_DEFAULT, ""},
        {NET_EVENT_TAMBLE_ACCESS_STATUS, HOST_KIND_API, PORT_KIND_DEFAULT, ""},
        {NET_EVENT_AUTHORIZE_TAMBLE, HOST_KIND_PARTNER_HTTPS, PORT_KIND_PARTNER_HTTPS, R"({"token":"t"})"},
        {NET_EVENT_AUTHORIZE_TAMBLE_HTTP, HOST_KIND_PARTNER_HTTP, PORT_KIND_PARTNER_HTTP, R"({"token":"t"})"},
    };
    // A closed port on the service's address (bound and released).
    drivesim::Service closed;
    // Binding and then stopping a service leaves a port on the same address that refuses
    // connections, so a wrong port kind fails fast.
    ASSERT_TRUE(closed.start());
    const uint16_t closedPort = closed.port();
    closed.stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The main host and the three bare kinds keep their settings. Every other host kind goes
        // to the service if it is the row's kind, and to [::1] otherwise.
        for (int k = 0; k < HOST_KIND_COUNT; ++k) {
            const HostKind kind = static_cast<HostKind>(k);
            const bool bare =
                kind == HOST_KIND_POLLING || kind == HOST_KIND_POLLING2 || kind == HOST_KIND_PUSH;
            if (kind != HOST_KIND_MAIN && !bare)
                CNetworkInterface::setHostURL(
                    kind, kind == c.host ? m_service.hostUrlWithoutPort() : "http://[::1]");
        }
        // Likewise for ports: only the row's port kind gets the service's port, and every other
        // one gets the closed port.
        for (int k = 0; k < PORT_KIND_COUNT; ++k) {
            const PortKind kind = static_cast<PortKind>(k);
            if (kind != PORT_KIND_DEFAULT)
                CNetworkInterface::setPort(kind, kind == c.port ? m_service.port() : closedPort);
        }
        // The default port also serves the connectivity probe of the main host.
        CNetworkInterface::setPort(PORT_KIND_DEFAULT,
                                   c.port == PORT_KIND_DEFAULT ? m_service.port() : closedPort);
        // Reaching the service is only possible through the row's host kind together with the
        // row's port kind.
        EventPtr event = runView(c.kind, c.request);
        // A curl failure here means the kind used some other host or port, and the curl error says
        // which connection failed.
        EXPECT_EQ(event->pSessionError->curlCode, 0) << event->pSessionError->curlError;
        EXPECT_EQ(httpStatus(event), 200);
        // Restores the default port so that the connectivity probe finds the main host between
        // rows.
        CNetworkInterface::setPort(PORT_KIND_DEFAULT, m_service.port());
        // Lets the connectivity observer settle before the next row rewires hosts and ports. The
        // row fails if it cannot.
        ASSERT_TRUE(enginetest::settleObserver());
    }
}

// ---- the connectivity observer ------------------------------------------------------------

// Failed transfers of the log-collection, analysis and client-logging kinds leave the observer
// alone; those of other kinds report to it.
TEST_F(SupportTest, LoggingAndAnalysisFailuresStayQuiet) {
    // Captures the log, where each report to the observer leaves a disableNetwork line that can be
    // counted.
    testsupport::LogCapture log;
    // A row gives the host kind to break for the kind and whether the failed transfer must report
    // to the observer.
    struct Case {
        NetEventType kind;
        HostKind host;
        const char* request;
        bool reports;
    };
    // The log-collection, analysis and client-logging kinds must stay quiet. The version and
    // partner kinds are included to show that a failure does report when it should.
    const Case cases[] = {
        {NET_EVENT_LOGCOLLECT_CONFIG, HOST_KIND_LOG_CONFIG, "", false},
        {NET_EVENT_LOGCOLLECT_COGNITOID, HOST_KIND_LOG_CONFIG, "{}", false},
        {NET_EVENT_LOGCOLLECT_TIME, HOST_KIND_LOG_CONFIG, "", false},
        {NET_EVENT_ANALYSIS_STORE_SYNCLOGS, HOST_KIND_ANALYSIS, "{}", false},
        {NET_EVENT_CLIENT_LOGGING, HOST_KIND_LOG, "{}", false},
        {NET_EVENT_ANALYSIS_LAUNCHED, HOST_KIND_ANALYSIS, "", false},
        // then the kinds that do report
        {NET_EVENT_VERSION_GET, HOST_KIND_UPDATE, "{}", true},
        {NET_EVENT_AUTHORIZE_TAMBLE_HTTP, HOST_KIND_PARTNER_HTTP, "{}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Settling first keeps a report left over from the previous row from being counted for
        // this one.
        ASSERT_TRUE(enginetest::settleObserver());
        // Counting before and after the run attributes to this row only the lines it caused.
        const size_t before = log.count("CNetworkStatusObserver::disableNetwork");
        CNetworkInterface::setHostURL(c.host, "http://[::1]");  // nothing listens there
        EventPtr event = runView(c.kind, c.request);
        // The host is restored right after the run, so the observer's follow-up and the later rows
        // find the service.
        CNetworkInterface::setHostURL(c.host, m_service.hostUrlWithoutPort());
        // The transfer must have failed by refused connection, so the row tests the failure path
        // and not some other error.
        EXPECT_EQ(event->pSessionError->curlCode, CURLE_COULDNT_CONNECT) << event->pSessionError->curlError;
        // The count must rise for a reporting kind and stay the same for a quiet one.
        EXPECT_EQ(log.count("CNetworkStatusObserver::disableNetwork") > before, c.reports) << log.dump();
        // The main host stays reachable: a report finds the network usable.
        EXPECT_FALSE(CNetworkInterface::isDisableNetwork());
    }
    // The last row may have left a report pending; the test ends only once the observer has
    // settled.
    EXPECT_TRUE(enginetest::settleObserver());
}

// ---- the log --------------------------------------------------------------------------------

TEST_F(SupportTest, TokensStayOutOfTheLog) {
    // The log from this point on is searched for every token these exchanges carry.
    testsupport::LogCapture log;
    // The cloud token is given to the service here and comes back in both the cloud token answer
    // and the cloud list.
    drivesim::document::addCloud(m_service, m_userId, {"X1", "Box", "BOX", "c1", "cloud-secret-4711"});
    // The partner token holds reserved characters, so its encoded form and its pieces up to a
    // reserved character are checked as well.
    const std::string partnerToken = "partner+secret/42=&x";
    drivesim::info::addPartnerToken(m_service, partnerToken, "name-1");

    ST_NET_REQUEST_LOGCOLLECT_COGNITOID cognito;
    cognito.sid = m_sid;
    cognito.developerProviderID = "login.drivenet";
    // The identity answer carries a token of its own, which is read from the record and must stay
    // out of the log.
    EventPtr identity = run(NET_EVENT_LOGCOLLECT_COGNITOID, &cognito);
    const std::string logToken = response<ST_NET_RESPONSE_LOGCOLLECT_COGNITOID>(identity).Token;
    // An empty token would make the search below trivially pass.
    ASSERT_FALSE(logToken.empty());
    ST_NET_REQUEST_EXTERNAL_CLOUD_TOKEN cloud;
    cloud.id = "X1";
    cloud.externalCloudType = "BOX";
    // The cloud token must reach the host through the record.
    EXPECT_EQ(response<ST_NET_RESPONSE_EXTERNAL_CLOUD_TOKEN>(run(NET_EVENT_EXTERNAL_CLOUD_TOKEN, &cloud))
                  .accessToken,
              "cloud-secret-4711");
    // The list answer carries the same cloud entry, token included, so it is a second place the
    // token could leak from.
    EXPECT_EQ(response<ST_NET_RESPONSE_EXTERNAL_CLOUD_LIST>(run(NET_EVENT_EXTERNAL_CLOUD_LIST)).list.size(),
              1u);
    ST_NET_REQUEST_AUTHORIZE_TAMBLE partner;
    partner.token = partnerToken;
    // Both partner kinds must sign in with the encoded token and answer name-1.
    for (NetEventType kind : {NET_EVENT_AUTHORIZE_TAMBLE, NET_EVENT_AUTHORIZE_TAMBLE_HTTP})
        EXPECT_EQ(response<ST_NET_RESPONSE_AUTHORIZE_TAMBLE>(run(kind, &partner)).nameId, "name-1");

    // The exchanges are logged, with their answers and the partner's URL.
    ASSERT_TRUE(log.contains("\"IdentityId\"")) << log.dump();
    ASSERT_TRUE(log.contains("\"accessToken\"")) << log.dump();
    // The partner URL appears in the log, but without the token's value after "token=".
    ASSERT_TRUE(log.contains("/openapi/local/authorize/login/tamble/?token=")) << log.dump();
    // The raw token, its encoded form, its prefixes up to the first reserved character, the
    // identity token, the cloud token and the session: none may appear in any form in the log.
    for (const std::string& secret :
         {logToken, std::string("cloud-secret-4711"), partnerToken,
          std::string("partner%2Bsecret%2F42%3D%26x"), std::string("partner+secret"),
          std::string("partner%2Bsecret"), m_sid}) {
        EXPECT_FALSE(log.contains(secret)) << secret << "\n" << log.dump();
    }
}

// ---- drivectl -----------------------------------------------------------------------------

namespace {

// A path given at build time wins. Otherwise the tool is looked for relative to the directory of
// the running test binary, read from /proc/self/exe. If that read fails, the directory is empty
// and the path starts at "/..".
std::string drivectlPath() {
#ifdef DRIVECTL_PATH
    return DRIVECTL_PATH;
#else
    char self[4096] = {};
    // readlink does not add a terminating zero. The length it returns is what delimits the path,
    // and the buffer keeps one byte spare.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../tools/drivectl/drivectl";
#endif
}

// The exit status is -1 when the tool could not be started or did not finish. In that case out and
// err stay empty.
struct CtlResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs drivectl with a clean environment (sanitizer options pass through); bounded wait.
CtlResult drivectl(const testsupport::TempDir& dir, const std::vector<std::string>& args) {
    // Each run uses a session file inside the temporary directory and a single retry, so runs do
    // not share state with the user's own files.
    std::vector<std::string> all = {drivectlPath(), "--session", dir.file("session.json"), "--retry", "1"};
    all.insert(all.end(), args.begin(), args.end());
    // Only the config home inside the temporary directory and a fixed PATH are passed, so no
    // configuration outside the test's directory is read. Sanitizer options set for the test are
    // passed on.
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + dir.file("config"), "PATH=/usr/bin:/bin"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = ::getenv(name)) env.push_back(std::string(name) + "=" + value);
    // stdin is an empty file, so the tool never waits for input.
    const std::string in = dir.writeFile("stdin", ""), out = dir.file("stdout"), err = dir.file("stderr");
    CtlResult result;
    testsupport::ChildProcess child;
    // A failed start returns the default result, status -1.
    if (!child.start(all, env, in, out, err)) return result;
    // The wait is bounded. A hang reports -1 rather than blocking the test.
    result.status = child.wait(120);
    if (result.status == -1) {
        ADD_FAILURE() << "drivectl did not finish";
        return result;
    }
    // Output is read only after the tool has finished, so both files are complete.
    result.out = testsupport::TempDir::readFile(out);
    result.err = testsupport::TempDir::readFile(err);
    // A sanitizer report on stderr fails the test even when the call itself succeeded.
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    return result;
}

}  // namespace

// The partner hosts and ports are options of their own; everything else leads nowhere here.
TEST_F(SupportTest, DrivectlSignsInAtThePartnerThroughItsOwnHostAndPort) {
    // Without the tool binary the test stops here and names the path that was tried.
    ASSERT_TRUE(testsupport::ChildProcess::runnable(drivectlPath())) << "no drivectl at " << drivectlPath();
    testsupport::TempDir dir;
    // The slash in the token must arrive percent-encoded in the query.
    drivesim::info::addPartnerToken(m_service, "tok/1", "name-3");
    const std::string request = dir.writeFile("request.json", R"({"token":"tok/1","nameId":"name-3"})");
    const std::string url = m_service.hostUrlWithoutPort(), port = std::to_string(m_service.port());
    struct Case {
        const char* kind;
        const char* hostOption;
        const char* portOption;
        const char* path;
    };
    // The first row names its kind by name; the second names its kind by number.
    const Case cases[] = {
        {"AUTHORIZE_TAMBLE", "partner-https=", "partner-https=", kPartnerHttpsPath},
        {"155", "partner-http=", "partner-http=", kPartnerHttpPath},
    };
    // Each row must reach the service on its own partner path only, with the same answer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        m_service.clearRequests();
        // The main host is reachable for a connectivity probe; the partner kinds are the only
        // others that lead to the service.
        CtlResult r = drivectl(dir, {"--host", "all=http://[::1]", "--port", "all=1", "--host", "main=" + url,
                                     "--port", "default=" + port, "--host", c.hostOption + url, "--port",
                                     c.portOption + port, "call", c.kind, "--request", request});
        // Exit status 0 means the call succeeded, here including the partner's 200.
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        // The tool prints the response record and the server result as JSON on stdout.
        const Json::Value out = parseJson(r.out);
        EXPECT_EQ(out["response"]["nameId"].asString(), "name-3") << r.out;
        EXPECT_EQ(out["serverResult"]["resultCode"].asInt(), 200) << r.out;
        EXPECT_EQ(out["serverResult"]["resultMsg"].asString(), "ok");
        ASSERT_EQ(m_service.requestsTo(c.path).size(), 1u);
        // The token is sent percent-encoded, with "/" as %2F.
        EXPECT_EQ(last(c.path).query, "token=tok%2F1");
        // The name id from the request file travels in its header.
        EXPECT_EQ(last(c.path).header("x-zezazo-nameid"), "name-3");
    }
    // A refusal of the partner is a failure of the call.
    const std::string unknown = dir.writeFile("unknown.json", R"({"token":"nope"})");
    // Here every host and port points at the service, so only the unknown token can make the call
    // fail.
    CtlResult refused = drivectl(dir, {"--host", "all=" + url, "--port", "all=" + port, "call",
                                       "AUTHORIZE_TAMBLE_HTTP", "--request", unknown});
    // A refusal by the partner makes the call exit with 1, and the answer is still printed.
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(parseJson(refused.out)["serverResult"]["resultCode"].asInt(), 401) << refused.out;

    // The template names the record's fields; bad partner ports are usage errors.
    CtlResult templ = drivectl(dir, {"template", "AUTHORIZE_TAMBLE"});
    EXPECT_EQ(templ.status, 0);
    EXPECT_EQ(parseJson(templ.out), parseJson(R"({"token":"","nameId":""})")) << templ.out;
    // Port 0 and 65536 are out of range, and "partner" is not a port name. Each must be rejected
    // as a usage error with status 2.
    for (const char* bad : {"partner-https=0", "partner-http=65536", "partner=443"}) {
        CtlResult r = drivectl(dir, {"--port", bad, "kinds"});
        EXPECT_EQ(r.status, 2) << bad;
        // The error output must name the option part before "=", such as "partner-https" or
        // "partner".
        EXPECT_NE(r.err.find(std::string(bad).substr(0, std::string(bad).find('='))), std::string::npos)
            << r.err;
    }
}
