// Drive list, revision and sync requests through the real adaptor, engine and libcurl against
// the reference service: request bodies, the records the answers fill (also from odd answers),
// and one whole session from registration to sign-out.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "DriveService.h"
#include "FamilyFixture.h"
#include "NetworkAdaptor/Request/DriveFileParse.h"
#include "support/Records.h"

using familytest::EventPtr;
using familytest::FamilyTest;
using testsupport::answer;
using testsupport::localDate;
namespace drive = drivesim::drive;

namespace {

// Parses text as JSON for the expectations. A parse failure is recorded as a non-fatal failure
// that prints the text, and the test goes on with whatever value came back.
Json::Value parse(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(text, v)) << text;
    return v;
}

// Builds a change for drive::remoteChange, which applies it on the service as if another device
// made it. Tests pass an empty fileId for CREATE and read the new id from the answer's "fileId".
// Unset names and parents stay empty, and fileType defaults to "FILE".
drive::Change change(const char* type, const std::string& fileId, const std::string& parentId = "",
                     const std::string& name = "", const char* fileType = "FILE") {
    drive::Change c;
    c.eventType = type;
    c.fileId = fileId;
    c.parentId = parentId;
    c.name = name;
    c.fileType = fileType;
    return c;
}

}  // namespace

// Each test starts with a fresh account that is already signed in. m_userId names that account
// when tests change or inspect its drive on the service directly.
class DriveTest : public FamilyTest {
protected:
    // The base SetUp must run first so the service and engine exist before signUpAndIn uses them.
    void SetUp() override {
        FamilyTest::SetUp();
        m_userId = signUpAndIn("drive@example.com");
    }

    EventPtr sync(const ST_NET_REQUEST_SYNC& req) { return run(NET_EVENT_SYNC, &req); }

    std::string m_userId;
};

// ---- list ---------------------------------------------------------------------------------

TEST_F(DriveTest, ListBodies) {
    // Docs is created on the service side, so its id is known only from the answer of
    // remoteChange.
    const std::string docs =
        drive::remoteChange(m_service, m_userId, change("CREATE", "", "", "Docs", "DIR"))["fileId"]
            .asString();
    // A case compares either the exact body bytes (rawBody) or, when rawBody is null, the parsed
    // JSON against json.
    struct Case {
        const char* name;
        std::function<void(ST_NET_REQUEST_LIST&)> fill;
        const char* rawBody;  // exact bytes, or null to compare JSON
        std::string json;
    };
    // With no parentId, path or status, the body is the literal "{\r\n\t\r\n}", and recursive
    // alone does not change that. Once parentId, path or fileStatus is set, fileStatus, fileType
    // and recursive are all sent, with NORMAL, ALL and false filling the unset ones. A path
    // request carries no parentId key.
    const Case cases[] = {
        {"no criteria", [](auto&) {}, "{\r\n\t\r\n}", ""},
        {"recursive only", [](auto& r) { r.recursive = true; }, "{\r\n\t\r\n}", ""},
        {"parent only: defaults", [&](auto& r) { r.parentId = docs; }, nullptr,
         R"({"parentId":")" + docs + R"(","fileStatus":"NORMAL","fileType":"ALL","recursive":false})"},
        {"path with status and type",
         [](auto& r) {
             r.path = "/Docs";
             r.fileStatus = "TRASH";
             r.fileType = "FILE";
             r.recursive = true;
         },
         nullptr, R"({"path":"/Docs","fileStatus":"TRASH","fileType":"FILE","recursive":true})"},
        {"status only", [](auto& r) { r.fileStatus = "NORMAL"; }, nullptr,
         R"({"fileStatus":"NORMAL","fileType":"ALL","recursive":false})"},
    };
    // Every case runs in the same fixture, and last() picks the newest request to the list
    // endpoint, so each check sees only its own case's request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ST_NET_REQUEST_LIST req;
        c.fill(req);
        EventPtr event = run(NET_EVENT_LIST, &req);
        const drivesim::Request got = last("/api/1/drive/list");
        if (c.rawBody) {
            EXPECT_EQ(got.body, c.rawBody);
        } else {
            EXPECT_EQ(got.json, parse(c.json));
        }
        // On failure this prints the service's refusal reason, which explains a non-zero code.
        EXPECT_EQ(resultCode(event), 0) << got.refusal;
        EXPECT_NE(event->pResponse, nullptr);
    }
}

// Docs holds one large file and one subfolder, so a FILE-only listing must leave out the folder
// while still reporting usage and the folder record.
TEST_F(DriveTest, ListReadsTheFolderItsFilesAndStorage) {
    const std::string docs =
        drive::remoteChange(m_service, m_userId, change("CREATE", "", "", "Docs", "DIR"))["fileId"]
            .asString();
    drive::Change big = change("CREATE", "", docs, "big.bin");
    // 6000000000 is above 2^32 (4294967296), so every field that reports it back unchanged must be
    // held in 64 bits.
    big.size = 6000000000LL;
    big.md5 = "0123456789abcdef0123456789abcdef";
    const std::string bigId = drive::remoteChange(m_service, m_userId, big)["fileId"].asString();
    drive::remoteChange(m_service, m_userId, change("CREATE", "", docs, "sub", "DIR"));

    ST_NET_REQUEST_LIST req;
    req.parentId = docs;
    req.fileType = "FILE";
    EventPtr event = run(NET_EVENT_LIST, &req);
    ASSERT_EQ(resultCode(event), 0);
    const auto& r = response<ST_NET_RESPONSE_LIST>(event);
    EXPECT_EQ(r.parentId, docs);
    // The listing's revision must match the service's current revision for this user, read
    // directly from the service.
    EXPECT_EQ(r.revision, drive::revision(m_service, m_userId));
    EXPECT_EQ(r.userCapacity, drive::kUserCapacity);
    // Usage equals the single file's 6000000000 bytes. The subfolder adds nothing.
    EXPECT_EQ(r.driveUsage, 6000000000LL);
    EXPECT_EQ(r.currentUsage, 6000000000LL);
    EXPECT_EQ(r.limitUsage, drive::kUserCapacity);
    EXPECT_EQ(r.directory.fileId, docs);
    EXPECT_EQ(r.directory.fileName, "Docs");
    EXPECT_EQ(r.directory.fileType, "DIR");
    ASSERT_EQ(r.files.size(), 1u);  // only files
    const ST_NET_DRIVE_FILE& f = r.files[0];
    EXPECT_EQ(f.fileId, bigId);
    EXPECT_EQ(f.parentId, docs);
    EXPECT_EQ(f.fileName, "big.bin");
    EXPECT_EQ(f.path, "/Docs/big.bin");
    EXPECT_EQ(f.md5, big.md5);
    EXPECT_EQ(f.size, 6000000000LL);
    // A file made by one CREATE is at file revision 1.
    EXPECT_EQ(f.fileRevision, 1);

    // The restoration list of the same folder, whole subtree, every type.
    ST_NET_REQUEST_LIST_RESTORE restore;
    restore.parentId = docs;
    restore.recursive = true;
    EventPtr restored = run(NET_EVENT_LIST_RESTORE, &restore);
    // Unlike the list body, the restoration body sends every key, with unset strings as "" rather
    // than omitted or defaulted.
    EXPECT_EQ(
        last("/api/1/drive/listforclientrestoration").json,
        parse(R"({"parentId":")" + docs + R"(","fileType":"","path":"","fileStatus":"","recursive":true})"));
    ASSERT_EQ(resultCode(restored), 0);
    const auto& rr = response<ST_NET_RESPONSE_LIST_RESTORE>(restored);
    EXPECT_EQ(rr.parentId, docs);
    // Three remote changes were made (Docs, big.bin, sub), and each raised the revision by one, so
    // 0 + 3 = 3.
    EXPECT_EQ(rr.revision, 3);
    // The empty fileType takes every type, and recursive takes the whole subtree under Docs. That
    // gives big.bin and sub, while Docs itself is reported as the directory.
    EXPECT_EQ(rr.files.size(), 2u);
}

// Two remote CREATEs raise the revision from 0 to 2, and both queries must report that.
TEST_F(DriveTest, RevisionQueries) {
    drive::remoteChange(m_service, m_userId, change("CREATE", "", "", "a.txt"));
    drive::remoteChange(m_service, m_userId, change("CREATE", "", "", "b.txt"));
    EventPtr lastRevision = run(NET_EVENT_LAST_REVISION);
    // lastrevision is a POST with an empty body, while initializedriveinfo, checked below, is a
    // GET.
    EXPECT_EQ(last("/api/1/drive/lastrevision").method, "POST");
    EXPECT_TRUE(last("/api/1/drive/lastrevision").body.empty());
    EXPECT_EQ(response<ST_NET_RESPONSE_LAST_REVISION>(lastRevision).revision, 2);

    EventPtr info = run(NET_EVENT_INITIALIZED_DRIVE_INFO);
    EXPECT_EQ(last("/api/1/drive/initializedriveinfo").method, "GET");
    ASSERT_EQ(resultCode(info), 0);
    const auto& r = response<ST_NET_RESPONSE_INITIALIZED_DRIVE_INFO>(info);
    EXPECT_EQ(r.revision, 2);
    EXPECT_EQ(r.userCapacity, drive::kUserCapacity);
    // The two files were created without a size, so drive usage stays 0.
    EXPECT_EQ(r.driveUsage, 0);
}

// ---- sync bodies --------------------------------------------------------------------------

TEST_F(DriveTest, SyncBodyFollowsTheSkipRuleAndKeyRules) {
    // All cases go into one sync request. A case whose sent is null must vanish from eventList
    // without shifting the order of the others.
    struct Case {
        const char* name;
        std::function<void(ST_NET_SYNC_EVENT&)> fill;
        const char* sent;  // the object sent, or null when the event is dropped
    };
    // Only UPDATE, RENAME, FILEMOVE, DIRMOVE and SETMD5 are tested for dropping, and the match is
    // case-sensitive. UPDATE without a fileId is dropped. FILEMOVE and SETMD5 at lastRevision 0
    // are dropped unless hide is RELEASE, which lets DIRMOVE through. Every other type, including
    // an empty one, is sent. Empty strings are omitted. modified and recursive are always sent as
    // "true"/"false" strings. Positive numbers are sent as decimal strings. partial appears as a
    // JSON bool when true, and localTag is never sent.
    const Case cases[] = {
        {"other type without fileId is sent", [](auto& e) { e.eventType = "CREATE"; },
         R"({"eventId":"E","eventType":"CREATE","modified":"false","recursive":"false"})"},
        {"empty type is sent", [](auto&) {}, R"({"eventId":"E","modified":"false","recursive":"false"})"},
        {"UPDATE without fileId is dropped",
         [](auto& e) {
             e.eventType = "UPDATE";
             e.lastRevision = 4;
         },
         nullptr},
        {"RENAME with revision is sent",
         [](auto& e) {
             e.eventType = "RENAME";
             e.fileId = "F1";
             e.name = "new.txt";
             e.lastRevision = 4;
         },
         R"({"eventId":"E","eventType":"RENAME","fileId":"F1","name":"new.txt","lastRevision":"4",
             "modified":"false","recursive":"false"})"},
        {"FILEMOVE at revision 0 without release is dropped",
         [](auto& e) {
             e.eventType = "FILEMOVE";
             e.fileId = "F1";
             e.hide = "HIDE";
         },
         nullptr},
        {"DIRMOVE at revision 0 released is sent",
         [](auto& e) {
             e.eventType = "DIRMOVE";
             e.fileId = "D1";
             e.hide = "RELEASE";
             e.recursive = true;
         },
         R"({"eventId":"E","eventType":"DIRMOVE","fileId":"D1","hide":"RELEASE","modified":"false","recursive":"true"})"},
        {"SETMD5 at revision 0 is dropped",
         [](auto& e) {
             e.eventType = "SETMD5";
             e.fileId = "F1";
         },
         nullptr},
        {"lower-case type is not one of the five", [](auto& e) { e.eventType = "update"; },
         R"({"eventId":"E","eventType":"update","modified":"false","recursive":"false"})"},
        {"every string, numbers and flags",
         [](auto& e) {
             e.eventType = "UPDATE";
             e.fileId = "F2";
             e.parentId = "P";
             e.name = "n";
             e.fileType = "FILE";
             e.path = "/p/n";
             e.md5 = "m";
             e.lastRevision = 7;
             e.lastModified = 1700000000123LL;
             e.size = 6000000000LL;
             e.partial = true;
             e.modified = true;
             e.localTag = "never sent";
         },
         R"({"eventId":"E","eventType":"UPDATE","fileId":"F2","parentId":"P","name":"n","fileType":"FILE",
             "path":"/p/n","md5":"m","lastRevision":"7","lastModified":"1700000000123","size":"6000000000",
             "partial":true,"modified":"true","recursive":"false"})"},
        {"zero and negative numbers are left out",
         [](auto& e) {
             e.eventType = "UPDATE";
             e.fileId = "F3";
             e.lastRevision = -1;
             e.lastModified = 0;
             e.size = -5;
         },
         R"({"eventId":"E","eventType":"UPDATE","fileId":"F3","modified":"false","recursive":"false"})"},
    };
    // The expected array is built in case order, from the kept cases only.
    ST_NET_REQUEST_SYNC req;
    Json::Value expected(Json::arrayValue);
    for (const Case& c : cases) {
        ST_NET_SYNC_EVENT e;
        e.eventId = "E";
        c.fill(e);
        req.events.push_back(e);
        if (c.sent) expected.append(parse(c.sent));
    }
    // The date is sampled before and after the call, so a day boundary crossed during the sync
    // still matches one of the two.
    const std::string before = localDate();
    EventPtr event = sync(req);
    const std::string after = localDate();
    const drivesim::Request got = last("/api/1/drive/sync");
    ASSERT_TRUE(got.jsonValid) << got.body;
    const Json::Value& sent = got.json["eventList"];
    ASSERT_EQ(sent.size(), expected.size()) << got.body;
    for (Json::ArrayIndex i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], expected[i]) << "element " << i;
    // The request's revision and driveId were left empty here and are then left out of the body.
    // The next test shows both sent once they are set.
    EXPECT_FALSE(got.json.isMember("revision"));
    EXPECT_FALSE(got.json.isMember("driveId"));
    const std::string date = got.json["date"].asString();
    EXPECT_TRUE(date == before || date == after) << date;
    ASSERT_EQ(resultCode(event), 0) << got.refusal;
    // One result per sent change, in order, each with its event's id.
    const auto& r = response<ST_NET_RESPONSE_SYNC>(event);
    // All surviving events share the id "E", so this checks that there is one result per sent
    // change (7) and that the dropped three get none.
    ASSERT_EQ(r.results.size(), expected.size());
    for (const ST_NET_SYNC_RESULT& result : r.results) EXPECT_EQ(result.eventId, "E");
}

// Even with no events the body carries eventList as an empty array next to the revision and
// driveId strings.
TEST_F(DriveTest, SyncWithoutChangesSendsAnEmptyList) {
    ST_NET_REQUEST_SYNC req;
    req.revision = "0";
    req.driveId = "drive-1";
    EventPtr event = sync(req);
    const Json::Value body = last("/api/1/drive/sync").json;
    EXPECT_TRUE(body["eventList"].isArray());
    EXPECT_EQ(body["eventList"].size(), 0u);
    EXPECT_EQ(body["revision"], "0");
    EXPECT_EQ(body["driveId"], "drive-1");
    EXPECT_EQ(resultCode(event), 0);
}

// ---- sync answers -------------------------------------------------------------------------

TEST_F(DriveTest, SyncAnswersAreReadLeniently) {
    struct Case {
        const char* name;
        const char* answer;
        std::function<void(const ST_NET_RESPONSE_SYNC&)> check;
    };
    // The first case has no resultList, so results stay empty while 64-bit values and string flags
    // such as pinUp are copied through. The second case shows that revision in a result is read as
    // 32 bits, so 6000000000 leaves it at 0, while size and lastModified are read as 64 bits. In
    // that case null lists give empty vectors and a negative top-level revision is kept. The third
    // case shows that wrong JSON types leave defaults. The "results" key and the top-level
    // currentUsage are not read, and a non-object list entry still produces an empty event.
    const Case cases[] = {
        {"result list absent, event list filled",
         R"({"resultCode":0,"revision":41,"eventList":[
              {"fileId":"F9","eventType":"RENAME","name":"x","pinUp":"true","favorite":"false","pageCount":12,
               "size":6000000000,"uniqueId":5000000000,"lastModified":1700000000123,"modified":true,
               "recursive":false,"echoEventId":3},
              {"fileId":"F10","eventType":"DELETE"}]})",
         [](const ST_NET_RESPONSE_SYNC& r) {
             EXPECT_EQ(r.revision, 41);
             EXPECT_TRUE(r.results.empty());
             ASSERT_EQ(r.events.size(), 2u);
             const ST_NET_DRIVE_EVENT& e = r.events[0];
             EXPECT_EQ(e.fileId, "F9");
             EXPECT_EQ(e.eventType, "RENAME");
             EXPECT_EQ(e.pinUp, "true");
             EXPECT_EQ(e.favorite, "false");
             EXPECT_EQ(e.pageCount, 12);
             EXPECT_EQ(e.size, 6000000000LL);
             EXPECT_EQ(e.uniqueId, 5000000000LL);
             EXPECT_EQ(e.lastModified, 1700000000123LL);
             EXPECT_EQ(e.echoEventId, 3);
             EXPECT_TRUE(e.modified);
             EXPECT_EQ(r.events[1].eventType, "DELETE");
         }},
        {"results with change sets; 32-bit reads",
         R"({"resultCode":0,"revision":-5,"firstName":"F","deviceCount":2,"trashcanUsage":7000000000,
             "contentUsageInfo":{"currentUsage":6000000000,"limitUsage":9000000000,"nextResetTime":1,"viewCount":4},
             "resultList":[
              {"resultCode":3003,"resultMsg":"conflict","eventId":"E1","fileId":"F1","revision":6000000000,
               "fileRevision":-2,"time":7,"size":6000000000,"lastModified":6000000001,"star":true,
               "changesets":[{"fileId":"a","targetId":"b","vantrelDocumentBody":"c"},{"fileId":"d"}]},
              {"eventId":"E2","changesets":null}],
             "eventList":null})",
         [](const ST_NET_RESPONSE_SYNC& r) {
             EXPECT_EQ(r.revision, -5);
             EXPECT_EQ(r.firstName, "F");
             EXPECT_EQ(r.deviceCount, 2);
             EXPECT_EQ(r.trashcanUsage, 7000000000LL);
             EXPECT_EQ(r.currentUsage, 6000000000LL);
             EXPECT_EQ(r.limitUsage, 9000000000LL);
             EXPECT_EQ(r.nextResetTime, 1);
             EXPECT_EQ(r.viewCount, 4);
             EXPECT_TRUE(r.events.empty());
             ASSERT_EQ(r.results.size(), 2u);
             const ST_NET_SYNC_RESULT& a = r.results[0];
             EXPECT_EQ(a.resultCode, 3003);
             EXPECT_EQ(a.resultMsg, "conflict");
             EXPECT_EQ(a.eventId, "E1");
             EXPECT_EQ(a.revision, 0);  // beyond a 32-bit read: the default
             EXPECT_EQ(a.fileRevision, -2);
             EXPECT_EQ(a.time, 7);
             EXPECT_EQ(a.size, 6000000000LL);  // read as 64-bit
             EXPECT_EQ(a.lastModified, 6000000001LL);
             EXPECT_TRUE(a.star);
             ASSERT_EQ(a.changesets.size(), 2u);
             EXPECT_EQ(a.changesets[0].fileId, "a");
             EXPECT_EQ(a.changesets[0].targetId, "b");
             EXPECT_EQ(a.changesets[0].vantrelDocumentBody, "c");
             EXPECT_EQ(a.changesets[1].fileId, "d");
             EXPECT_EQ(r.results[1].eventId, "E2");
             EXPECT_TRUE(r.results[1].changesets.empty());
         }},
        {"wrong types",
         R"({"resultCode":0,"revision":"12","results":[{"eventId":"not read"}],"resultList":{"eventId":"E"},
             "eventList":[{"fileId":7,"size":"9","modified":"true","name":"kept"},3],
             "contentUsageInfo":[1,2],"currentUsage":99})",
         [](const ST_NET_RESPONSE_SYNC& r) {
             EXPECT_EQ(r.revision, 0);
             EXPECT_TRUE(r.results.empty());
             EXPECT_EQ(r.currentUsage, 0);
             ASSERT_EQ(r.events.size(), 2u);
             EXPECT_EQ(r.events[0].fileId, "");
             EXPECT_EQ(r.events[0].size, 0);
             EXPECT_FALSE(r.events[0].modified);
             EXPECT_EQ(r.events[0].name, "kept");
             EXPECT_EQ(r.events[1].fileId, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case installs its own canned sync answer just before its request, so the previous
        // case's answer cannot leak into it.
        m_service.setReply("/api/1/drive/sync", answer(c.answer), 1);
        // A default request is enough here, since only the reading of the answer is under test.
        EventPtr event = sync(ST_NET_REQUEST_SYNC());
        ASSERT_NE(event->pResponse, nullptr);
        c.check(response<ST_NET_RESPONSE_SYNC>(event));
    }
}

TEST_F(DriveTest, ListAnswersAreReadLeniently) {
    // Revision 5000000000 is too wide for its 32-bit read and stays 0, while teamUsage keeps its
    // 64-bit value. The empty directoryInfo leaves an empty directory record. All three list
    // entries produce files, even {} and a bare string. The string "3" for lastRevision and the
    // unknown key are ignored.
    m_service.setReply("/api/1/drive/list",
                       answer(R"({"resultCode":0,"parentId":"P","revision":5000000000,"teamUsage":6000000000,
                                  "directoryInfo":{},"contentUsageInfo":{},
                                  "list":[{"fileId":"A","size":6000000000,"pageCount":12,"starred":true,
                                           "unknownKey":"x","lastRevision":"3"},
                                          {}, "not a file"]})"),
                       1);
    ST_NET_REQUEST_LIST req;
    EventPtr event = run(NET_EVENT_LIST, &req);
    const auto& r = response<ST_NET_RESPONSE_LIST>(event);
    EXPECT_EQ(r.parentId, "P");
    EXPECT_EQ(r.revision, 0);  // read as 32-bit
    EXPECT_EQ(r.teamUsage, 6000000000LL);
    EXPECT_EQ(r.directory.fileId, "");
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[0].fileId, "A");
    EXPECT_EQ(r.files[0].size, 6000000000LL);
    EXPECT_EQ(r.files[0].pageCount, 12);
    EXPECT_TRUE(r.files[0].starred);
    EXPECT_EQ(r.files[0].lastRevision, 0);
    EXPECT_EQ(r.files[1].fileId, "");
    EXPECT_EQ(r.files[2].size, 0);
}

// Calls the file-record parser on its own, without a request, to pin its defaults and the width of
// each field.
TEST(DriveFileParse, EmptyObjectAndWideNumbers) {
    ST_NET_DRIVE_FILE file;
    drivefile::parseFileInfo(parse("{}"), file);
    EXPECT_TRUE(file.fileId.empty() && file.fileName.empty() && file.md5.empty());
    EXPECT_EQ(file.size, 0);
    EXPECT_EQ(file.pageCount, 0);
    EXPECT_FALSE(file.pinUp || file.hide || file.shared || file.starred || file.teamFile ||
                 file.weblinkcreated);

    // The same record is parsed again. The keys present are filled, and look-alike keys such as
    // pageCountX and pageCount64 do not touch pageCount, which stays 12.
    drivefile::parseFileInfo(parse(R"({"size":6000000000,"pageCount":12,"deletedTime":-1,"teamFile":true,
                                       "fileName":"n","pageCountX":99,"pageCount64":7000000000})"),
                             file);
    EXPECT_EQ(file.size, 6000000000LL);
    EXPECT_EQ(file.pageCount, 12);
    EXPECT_EQ(file.deletedTime, -1);
    EXPECT_TRUE(file.teamFile);
    EXPECT_EQ(file.fileName, "n");

    // A fresh record is used so that the 0 below can only come from pageCount keeping its default.
    ST_NET_DRIVE_FILE wide;
    drivefile::parseFileInfo(parse(R"({"pageCount":6000000000})"), wide);
    EXPECT_EQ(wide.pageCount, 0);  // a 32-bit field keeps its default
}

// ---- a whole session ----------------------------------------------------------------------

TEST_F(FamilyTest, RegisterSignInListSyncAndSignOut) {
    // Register; the address's verification link sets the password.
    ST_NET_REQUEST_ACCOUNT_REGIST regist;
    regist.email = "whole@example.com";
    regist.firstName = "Wendy";
    regist.lastName = "Hole";
    regist.app = "drive";
    EventPtr registered = run(NET_EVENT_ACCOUNT_REGIST, &regist);
    ASSERT_EQ(resultCode(registered), 0);
    const std::string userId = response<ST_NET_RESPONSE_ACCOUNT_REGIST>(registered).userId;
    ASSERT_FALSE(userId.empty());
    // The password is set on the service as the SHA-256 of "pw", the same hash the login below
    // sends. That stands in for following the verification link.
    ASSERT_TRUE(
        drivesim::account::setPassword(m_service, "whole@example.com", CNetworkInterface::getSHA256("pw")));

    // A drive request before signing in is refused.
    ST_NET_REQUEST_LIST list;
    // Without session cookies the drive endpoint answers HTTP 401.
    EXPECT_EQ(httpStatus(run(NET_EVENT_LIST, &list)), 401);

    // Sign in; the host keeps the session cookies and hands them back through the hooks.
    ST_NET_REQUEST_LOGIN login;
    login.email = "whole@example.com";
    login.password = CNetworkInterface::getSHA256("pw");
    login.deviceId = "pc-1";
    login.deviceName = "Desk";
    EventPtr signedIn = run(NET_EVENT_LOGIN, &login);
    ASSERT_EQ(resultCode(signedIn), 0);
    ASSERT_NE(signedIn->pSessionID, nullptr);
    const ST_NETWORK_SESSION_ID session = *signedIn->pSessionID;
    ASSERT_FALSE(session.SID.empty());
    ASSERT_FALSE(session.AID.empty());
    // Hands the new SID and AID to the host hooks. The list request right after must carry both
    // cookies and resolve to this user.
    adoptSession(signedIn);

    EventPtr listed = run(NET_EVENT_LIST, &list);
    ASSERT_EQ(resultCode(listed), 0);
    const drivesim::Request listRequest = last("/api/1/drive/list");
    EXPECT_EQ(listRequest.cookies.at("SID"), session.SID);
    EXPECT_EQ(listRequest.cookies.at("AID"), session.AID);
    EXPECT_EQ(listRequest.userId, userId);
    const auto& root = response<ST_NET_RESPONSE_LIST>(listed);
    EXPECT_TRUE(root.files.empty());
    // The revision of the empty root is the base for the sync arithmetic below.
    const int64_t startRevision = root.revision;

    // Two local changes: a new folder and a file in the root.
    ST_NET_REQUEST_SYNC first;
    first.revision = std::to_string(startRevision);
    ST_NET_SYNC_EVENT folder;
    folder.eventId = "local-1";
    folder.eventType = "CREATE";
    folder.name = "Photos";
    folder.fileType = "DIR";
    ST_NET_SYNC_EVENT file;
    file.eventId = "local-2";
    file.eventType = "CREATE";
    file.name = "notes.txt";
    file.fileType = "FILE";
    file.size = 12;
    file.md5 = "00112233445566778899aabbccddeeff";
    file.lastModified = 1700000000000LL;
    // A folder and a file, both CREATE with no fileId, go in one sync. Results must come back in
    // this order with these event ids.
    first.events = {folder, file};
    EventPtr synced = run(NET_EVENT_SYNC, &first);
    ASSERT_EQ(resultCode(synced), 0) << last("/api/1/drive/sync").refusal;
    const auto& outcome = response<ST_NET_RESPONSE_SYNC>(synced);
    ASSERT_EQ(outcome.results.size(), 2u);
    EXPECT_EQ(outcome.results[0].eventId, "local-1");
    EXPECT_EQ(outcome.results[1].eventId, "local-2");
    EXPECT_EQ(outcome.results[0].resultCode, 0);
    EXPECT_EQ(outcome.results[1].resultCode, 0);
    EXPECT_EQ(outcome.results[1].size, 12);
    EXPECT_TRUE(outcome.events.empty());  // nothing from other devices yet
    // Each accepted CREATE raises the revision by one, so the new revision is start + 2.
    EXPECT_EQ(outcome.revision, startRevision + 2);
    EXPECT_EQ(outcome.firstName, "Wendy");
    // The service assigns the file's id, and only the sync result reveals it. Later steps use it
    // for the rename and the stale update.
    const std::string notesId = outcome.results[1].fileId;
    EXPECT_EQ(drivesim::drive::file(m_service, userId, notesId)["fileName"], "notes.txt");

    // Another device renames the file; the next sync brings that change.
    drivesim::drive::Change rename = change("RENAME", notesId, "", "notes-final.txt");
    // A remote RENAME raises the revision once more. The sync from outcome.revision must then
    // return that one event, with the new name, root path and revision.
    ASSERT_EQ(drivesim::drive::remoteChange(m_service, userId, rename)["resultCode"], 0);
    ST_NET_REQUEST_SYNC second;
    second.revision = std::to_string(outcome.revision);
    EventPtr resynced = run(NET_EVENT_SYNC, &second);
    ASSERT_EQ(resultCode(resynced), 0);
    const auto& seen = response<ST_NET_RESPONSE_SYNC>(resynced);
    EXPECT_TRUE(seen.results.empty());
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].eventType, "RENAME");
    EXPECT_EQ(seen.events[0].fileId, notesId);
    EXPECT_EQ(seen.events[0].name, "notes-final.txt");
    EXPECT_EQ(seen.events[0].path, "/notes-final.txt");
    EXPECT_EQ(seen.events[0].lastRevision, outcome.revision + 1);
    EXPECT_EQ(seen.revision, outcome.revision + 1);

    // An update made on a stale revision is refused for that change only.
    ST_NET_REQUEST_SYNC stale;
    stale.revision = std::to_string(seen.revision);
    ST_NET_SYNC_EVENT update;
    update.eventId = "local-3";
    update.eventType = "UPDATE";
    update.fileId = notesId;
    // This event has a fileId and a positive lastRevision, so it passes the skip rule. It is
    // refused because outcome.revision is one behind the rename's revision.
    update.lastRevision = outcome.revision;  // before the rename
    update.size = 20;
    stale.events = {update};
    EventPtr conflicted = run(NET_EVENT_SYNC, &stale);
    ASSERT_EQ(response<ST_NET_RESPONSE_SYNC>(conflicted).results.size(), 1u);
    EXPECT_EQ(response<ST_NET_RESPONSE_SYNC>(conflicted).results[0].resultCode,
              drivesim::drive::kRevisionConflict);
    EXPECT_EQ(response<ST_NET_RESPONSE_SYNC>(conflicted).results[0].eventId, "local-3");

    // Sign out; the service then refuses a sync with the old session.
    EventPtr out = run(NET_EVENT_LOGOUT);
    EXPECT_EQ(resultCode(out), 0);
    // Logout must send the same SID that the login returned.
    EXPECT_EQ(last("/api/1/account/logout").cookies.at("SID"), session.SID);
    // The earlier request is reused. After logout it gets a 401 with the service's "not signed in"
    // reason, and the drive revision must not move.
    EventPtr refused = run(NET_EVENT_SYNC, &second);
    EXPECT_EQ(httpStatus(refused), 401);
    EXPECT_EQ(last("/api/1/drive/sync").refusal, "not signed in");
    EXPECT_EQ(drivesim::drive::revision(m_service, userId), seen.revision);
}
