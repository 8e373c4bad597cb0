// Collaboration requests through the real adaptor, engine and libcurl against the reference
// service: the bodies the service received (literal and empty ones among them), the records the
// answers fill (also from odd answers), and the service's co-working, friend, team, message and
// single sign-on behaviour.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "CollabService.h"
#include "DriveService.h"
#include "FamilyFixture.h"
#include "support/JsonText.h"
#include "support/Records.h"

using familytest::EventPtr;
using familytest::FamilyTest;
using familytest::HostSession;
using testsupport::answer;
using testsupport::make;
namespace collab = drivesim::collab;
namespace drive = drivesim::drive;

namespace {

ST_NET_FRIEND person(const char* name, const char* email) {
    ST_NET_FRIEND f;
    f.n = name;
    f.e = email;
    return f;
}

// An empty userId with an email invites by address; a userId with an empty email invites by
// account. CoworkSessionFromCreationToNotices uses both forms, and the second form is how it
// repeats Bob by id.
ST_NET_COWORK_MEMBER invitee(const std::string& userId, const std::string& email, int32_t authority) {
    ST_NET_COWORK_MEMBER m;
    m.userId = userId;
    m.email = email;
    m.authority = authority;
    return m;
}

}  // namespace

class CollabTest : public FamilyTest {
protected:
    void SetUp() override {
        // The fixture's own set-up runs before the sign-up, so the account is made on what that
        // set-up prepared.
        FamilyTest::SetUp();
        m_userId = signUpAndIn("ann@example.com");
    }

    // A live file of the user's drive; its fileId.
    std::string createFile(const std::string& userId, const std::string& name, int64_t size = 10) {
        // The file is made on the service directly through drive::remoteChange, not through the
        // library, so it exists before the request under test. A failing resultCode is only
        // reported, and the fileId is returned either way.
        drive::Change c;
        c.eventType = "CREATE";
        c.name = name;
        c.fileType = "FILE";
        c.size = size;
        const Json::Value made = drive::remoteChange(m_service, userId, c);
        EXPECT_EQ(made["resultCode"].asInt(), 0);
        return made["fileId"].asString();
    }

    // The hooks hand the library a new session of the user.
    void actAs(const std::string& userId) {
        // Each call creates a new service session for userId and passes its sid and aid to
        // HostSession, so the requests the library sends next carry that user. The test uses it to
        // switch between Ann and Bob.
        std::string aid;
        const std::string sid = m_service.createSession(userId, &aid);
        HostSession::set(sid, aid);
    }

    // Ann's user id. The tests compare it with owners, notice senders, denied members and folder
    // creators.
    std::string m_userId;
};

// ---- bodies -------------------------------------------------------------------------------

TEST_F(CollabTest, BodiesOfEveryKind) {
    // Each case sets exactly one of json and exact. A json case is parsed and compared as an
    // object, so key order and spacing do not matter. An exact case compares the body byte for
    // byte and also checks Content-Length.
    struct Case {
        const char* name;
        NetEventType kind;
        std::function<EventPtr(NetEventType)> send;
        const char* path;
        const char* json;   // the object the service received, or
        const char* exact;  // the exact bytes
    };
    const Case cases[] = {
        {"available", NET_EVENT_COWORK_AVAILABLE,
         with(make<ST_NET_REQUEST_COWORK_AVAILABLE>([](auto& r) { r.fileId = "F-x"; })),
         "/api/1/cowork/available", R"({"fileId":"F-x"})", nullptr},
        {"copy file", NET_EVENT_COWORK_COPY_FILE, with(make<ST_NET_REQUEST_COWORK_COPY_FILE>([](auto& r) {
             // folderId is left unset, and the expected body still carries it as "". Unset string
             // fields go out empty rather than being left out.
             r.id = "W-x";
             r.fileId = "F-x";
             r.fileName = "copy.docx";
         })),
         "/api/1/cowork/copy/file", R"({"id":"W-x","fileId":"F-x","folderId":"","fileName":"copy.docx"})",
         nullptr},
        {"create with invitations in order", NET_EVENT_COWORK_CREATE,
         with(make<ST_NET_REQUEST_COWORK_CREATE>([](auto& r) {
             r.fileId = "F-x";
             r.message = "join";
             r.publicAuthority = 2;
             r.isCustomMode = true;
             // The order of attendanceList is kept in the body. The second invitee goes out with
             // "userId":"" instead of losing the key.
             r.attendanceList = {invitee("U1", "a@example.com", 1), invitee("", "b@example.com", 2)};
         })),
         "/api/1/cowork/create",
         R"({"fileId":"F-x","message":"join","publicAuthority":2,"isCustomMode":true,
             "attendanceList":[{"userId":"U1","email":"a@example.com","authority":1},
                               {"userId":"","email":"b@example.com","authority":2}]})",
         nullptr},
        {"get", NET_EVENT_COWORK_GET,
         with(make<ST_NET_REQUEST_COWORK_GET>([](auto& r) { r.workId = "W-x"; })), "/api/1/cowork/get",
         R"({"fileId":"","workId":"W-x"})", nullptr},
        {"notice status at its own endpoint", NET_EVENT_COWORK_GET_STATUS,
         with(make<ST_NET_REQUEST_COWORK_GET_STATUS>([](auto& r) { r.noticeId = "N-x"; })),
         "/api/1/cowork/notice/status", R"({"noticeId":"N-x"})", nullptr},
        {"list", NET_EVENT_COWORK_LIST, with(make<ST_NET_REQUEST_COWORK_LIST>([](auto& r) {
             r.sort = "name";
             r.page = 2;
             r.count = 5;
             r.earlyTime = 1;
             // lateTime 1800000000 is still below the int32 limit of 2147483647, so this case does
             // not test 64-bit output.
             r.lateTime = 1800000000;
             r.desc = true;
         })),
         "/api/1/cowork/list",
         R"({"sort":"name","page":2,"count":5,"earlyTime":1,"lateTime":1800000000,"desc":true})", nullptr},
        {"notice list", NET_EVENT_COWORK_NOTICE_LIST,
         with(make<ST_NET_REQUEST_COWORK_NOTICE_LIST>([](auto& r) {
             // earlyTime and lateTime are not set here, but the expected body carries both as 0.
             r.page = 1;
             r.count = 10;
         })),
         "/api/1/cowork/notice/list", R"({"page":1,"count":10,"earlyTime":0,"lateTime":0})", nullptr},
        {"notice clear", NET_EVENT_COWORK_NOTICE_CLEAR,
         with(make<ST_NET_REQUEST_COWORK_NOTICE_CLEAR>([](auto& r) {
             // isClearAll is not set, and the body still carries it as false next to the two ids.
             r.listNoticeId = {"N-a", "N-b"};
         })),
         "/api/1/cowork/notice/clear", R"({"isClearAll":false,"listNoticeId":["N-a","N-b"]})", nullptr},
        {"read mark of everything", NET_EVENT_COWORK_NOTICE_READMARK,
         with(make<ST_NET_REQUEST_COWORK_NOTICE_READMARK>([](auto& r) { r.isReadAll = true; })),
         "/api/1/cowork/notice/readmark", R"({"isReadAll":true,"idList":[]})", nullptr},
        {"unread count: always the two characters", NET_EVENT_COWORK_UNREAD_COUNT, withoutRecord(),
         "/api/1/cowork/notice/unreadcount", nullptr, "{}"},
        {"web link", NET_EVENT_COWORK_WEB_LINK, with(make<ST_NET_REQUEST_COWORK_WEB_LINK>([](auto& r) {
             // isCustomMode is not set, so the body carries false. removeAllUser goes out true.
             r.fileId = "F-x";
             r.publicAuthority = 1;
             r.removeAllUser = true;
         })),
         "/api/1/cowork/weblink",
         R"({"fileId":"F-x","publicAuthority":1,"isCustomMode":false,"removeAllUser":true})", nullptr},
        {"friend revision: an empty body", NET_EVENT_FRIEND_LAST_REVISION, withoutRecord(),
         "/api/1.1/friend/revision", nullptr, ""},
        {"friend list with a 64-bit revision", NET_EVENT_FRIEND_LIST,
         with(make<ST_NET_REQUEST_FRIEND_LIST>([](auto& r) {
             // 5000000000 is above the int32 limit of 2147483647. The expected body holds the
             // number unchanged, so r has to be written as a 64-bit value.
             r.r = 5000000000LL;
             r.p = 1;
             r.c = 10;
         })),
         "/api/1.1/friend/list", R"({"r":5000000000,"p":1,"c":10})", nullptr},
        {"friend add sends names and addresses only", NET_EVENT_FRIEND_ADD,
         with(make<ST_NET_REQUEST_FRIEND_ADD>([](auto& r) {
             // uid, sh and lst are set on Cy only to show they are dropped. The expected body
             // lists each friend with n and e alone.
             ST_NET_FRIEND full = person("Cy", "cy@example.com");
             full.uid = "U5";
             full.sh = true;
             full.lst = 9;
             r.l = {full, person("Di", "di@example.com")};
             // r goes out as 3 at the top of the body, ahead of the list. A default record (the
             // next case) sends r 0 and an empty list.
             r.r = 3;
         })),
         "/api/1.1/friend/add",
         R"({"r":3,"l":[{"n":"Cy","e":"cy@example.com"},{"n":"Di","e":"di@example.com"}]})", nullptr},
        {"friend add with no friends", NET_EVENT_FRIEND_ADD, with(ST_NET_REQUEST_FRIEND_ADD()),
         "/api/1.1/friend/add", R"({"r":0,"l":[]})", nullptr},
        {"friend attributes: an empty body", NET_EVENT_FRIEND_ATTRIBUTE, withoutRecord(),
         "/api/1.1/friend/attribute", nullptr, ""},
        {"sharing check", NET_EVENT_TEAM_AVAILABLE_SHARE,
         with(make<ST_NET_REQUEST_TEAM_AVAILABLE_SHARE>([](auto& r) {
             // Both ids go out as a JSON array in the order given.
             r.fileIds = {"F-a", "F-b"};
         })),
         "/api/2/team/availableshare", R"({"fileIds":["F-a","F-b"]})", nullptr},
        {"external share information", NET_EVENT_TEAM_EXTERNAL_SHARE_INFO,
         with(make<ST_NET_REQUEST_TEAM_EXTERNAL_SHARE_INFO>([](auto& r) {
             r.fileId = "F-x";
             // includeMyTeamMembers is left unset and goes out as false next to the true
             // includeTeamFolderInfo.
             r.includeTeamFolderInfo = true;
         })),
         "/api/2/team/externalshare/info",
         R"({"fileId":"F-x","includeMyTeamMembers":false,"includeTeamFolderInfo":true})", nullptr},
        {"team leave information: an empty body", NET_EVENT_TEAM_LEAVE_INFO, withoutRecord(),
         "/api/2/team/leave/info", nullptr, ""},
        {"new messages: maxt 0 goes as 1", NET_EVENT_NEW_MESSAGE,
         with(make<ST_NET_REQUEST_NEW_MESSAGE>([](auto& r) {
             // maxt is left at 0, and the expected body holds maxt 1. A negative mint (-3) goes
             // out unchanged.
             r.p = 1;
             r.c = 20;
             r.mint = -3;
         })),
         "/api/1/msg/groups", R"({"p":1,"c":20,"maxt":1,"mint":-3,"i":false})", nullptr},
        {"new messages: maxt -5 goes as 1", NET_EVENT_NEW_MESSAGE,
         with(make<ST_NET_REQUEST_NEW_MESSAGE>([](auto& r) {
             // A negative maxt (-5) also goes out as 1. mint 6000000000 is beyond 32 bits and
             // arrives whole, and the unset p and c go as 0.
             r.maxt = -5;
             r.mint = 6000000000LL;
             r.i = true;
         })),
         "/api/1/msg/groups", R"({"p":0,"c":0,"maxt":1,"mint":6000000000,"i":true})", nullptr},
        {"new messages: maxt 7 goes as it is", NET_EVENT_NEW_MESSAGE,
         with(make<ST_NET_REQUEST_NEW_MESSAGE>([](auto& r) { r.maxt = 7; })), "/api/1/msg/groups",
         R"({"p":0,"c":0,"maxt":7,"mint":0,"i":false})", nullptr},
        {"single sign-on lookup", NET_EVENT_SSO_METADATA_ID,
         with(make<ST_NET_REQUEST_SSO_METADATA_ID>([](auto& r) { r.email = "eve@sso.example.com"; })),
         "/api/2/team/sso/metadata/id", R"({"email":"eve@sso.example.com"})", nullptr},
    };
    // The requests are cleared before each case, so the single request checked below is the one
    // this case sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearRequests();
        // Every case is a POST, whatever the kind; the check follows on the method.
        EventPtr event = c.send(c.kind);
        const auto seen = m_service.requests();
        ASSERT_EQ(seen.size(), 1u);
        const drivesim::Request& got = seen[0];
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.path, c.path);
        if (c.exact) {
            EXPECT_EQ(got.body, c.exact);
            // For the exact cases, "{}" must come with Content-Length 2 and "" with Content-Length
            // 0.
            EXPECT_EQ(got.header("Content-Length"), std::to_string(std::string(c.exact).size()));
        } else {
            // jsonValid is checked first, so a body that does not parse fails here with its text,
            // before the object comparison.
            ASSERT_TRUE(got.jsonValid) << got.body;
            EXPECT_EQ(got.json, testsupport::parseJson(c.json)) << got.body;
        }
        EXPECT_EQ(got.status, 200) << got.refusal;  // the strict peer took the body
        // The event's own status must match the 200 the service answered, not just the request the
        // service logged.
        EXPECT_EQ(httpStatus(event), 200);
    }
}

// ---- answers ------------------------------------------------------------------------------

TEST_F(CollabTest, AnswersOfEveryKind) {
    // A notice as both notice answers carry it; its file's size must arrive whole.
    const std::string notice =
        R"({"type":"COMMENT","idNotice":"N1","workId":"W1","comment":"ok","idComment":"C1",
        "time":1700000000,"readNotice":true,"user":{"id":"U9","name":"Mina","email":"m@example.com"},
        "fileInfo":{"id":"F1","name":"plan.docx","ownerId":"U9","referenceId":"R","lastModified":1700000001,
                    "revision":3,"countWebview":4,"size":123456},
        "attendance":[{"id":"U1"},{"id":"U2","name":"Two"}]})";
    // Shared by the notice status case and the notice list case, which embed the same notice text.
    // The size 123456 and time 1700000000 are expected to be read exactly.
    auto checkNotice = [](const ST_NET_COWORK_NOTICE& n) {
        EXPECT_EQ(n.type, "COMMENT");
        EXPECT_EQ(n.idNotice, "N1");
        EXPECT_EQ(n.workId, "W1");
        EXPECT_EQ(n.comment, "ok");
        EXPECT_EQ(n.idComment, "C1");
        EXPECT_EQ(n.time, 1700000000);
        EXPECT_TRUE(n.readNotice);
        EXPECT_EQ(n.user.name, "Mina");
        EXPECT_EQ(n.user.email, "m@example.com");
        EXPECT_EQ(n.fileInfo.id, "F1");
        EXPECT_EQ(n.fileInfo.ownerId, "U9");
        EXPECT_EQ(n.fileInfo.referenceId, "R");
        EXPECT_EQ(n.fileInfo.lastModified, 1700000001);
        EXPECT_EQ(n.fileInfo.revision, 3);
        EXPECT_EQ(n.fileInfo.countWebview, 4);
        EXPECT_EQ(n.fileInfo.size, 123456);
        ASSERT_EQ(n.attendance.size(), 2u);
        EXPECT_EQ(n.attendance[1].name, "Two");
    };
    const std::string work =
        R"({"id":"W1","createTime":1,"updateTime":2,"attendeeCount":3,"publicAuthority":4,
        "shareDeniedReason":5,"isCustomMode":true,"isFavorite":true,"isShared":true,
        "owner":{"id":"U9","name":"Mina","email":"m@example.com"},
        "fileInfo":{"id":"F1","name":"plan.docx","originalId":"F0","path":"/p","parentId":"P","referenceId":"R",
                    "lastModified":6,"revision":7,"countWebview":8,"countComments":9,"size":6000000000}})";
    // Each case's answer text is installed at its path on the service, and then check inspects the
    // event the library filled from it.
    struct Case {
        const char* name;
        NetEventType kind;
        std::function<EventPtr(NetEventType)> send;
        const char* path;
        std::string answer;
        std::function<void(const EventPtr&)> check;
    };
    const Case cases[] = {
        {"available", NET_EVENT_COWORK_AVAILABLE, with(ST_NET_REQUEST_COWORK_AVAILABLE()),
         "/api/1/cowork/available", R"({"resultCode":0,"available":true})",
         [](const EventPtr& e) { EXPECT_TRUE(response<ST_NET_RESPONSE_COWORK_AVAILABLE>(e).available); }},
        {"copy: size and time read as 32-bit, revision as 64-bit", NET_EVENT_COWORK_COPY_FILE,
         with(ST_NET_REQUEST_COWORK_COPY_FILE()), "/api/1/cowork/copy/file",
         R"({"resultCode":0,"fileInfo":{"id":"F7","name":"c.docx","size":123456,"lastModified":-2,
             "revision":6000000000}})",
         [](const EventPtr& e) {
             // size 123456 and a negative lastModified (-2) are read into 32-bit fields. revision
             // 6000000000 needs and gets a 64-bit field.
             const auto& r = response<ST_NET_RESPONSE_COWORK_COPY_FILE>(e);
             EXPECT_EQ(r.id, "F7");
             EXPECT_EQ(r.name, "c.docx");
             EXPECT_EQ(r.size, 123456);
             EXPECT_EQ(r.lastModified, -2);
             EXPECT_EQ(r.revision, 6000000000LL);
         }},
        {"copy of a file beyond 32 bits", NET_EVENT_COWORK_COPY_FILE, with(ST_NET_REQUEST_COWORK_COPY_FILE()),
         "/api/1/cowork/copy/file", R"({"resultCode":0,"fileInfo":{"id":"F8","size":6000000000}})",
         [](const EventPtr& e) {
             // 6000000000 does not fit a 32-bit size, since 6000000000 - 4294967296 leaves
             // 1705032704. The expected size is 0, the field's default, not the wrapped
             // 1705032704, while id in the same object is still read.
             EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_COPY_FILE>(e).id, "F8");
             EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_COPY_FILE>(e).size, 0);
         }},
        {"create", NET_EVENT_COWORK_CREATE, with(ST_NET_REQUEST_COWORK_CREATE()), "/api/1/cowork/create",
         R"({"resultCode":0,"id":"W2","createTime":1700000000,"deniedReason":1,
             "deniedList":[{"userId":"","email":"bad","authority":2}]})",
         [](const EventPtr& e) {
             // The denied member is read with its empty userId, so deniedList keeps one entry
             // rather than skipping it.
             const auto& r = response<ST_NET_RESPONSE_COWORK_CREATE>(e);
             EXPECT_EQ(r.id, "W2");
             EXPECT_EQ(r.createTime, 1700000000);
             EXPECT_EQ(r.deniedReason, 1);
             ASSERT_EQ(r.deniedList.size(), 1u);
             EXPECT_EQ(r.deniedList[0].email, "bad");
             EXPECT_EQ(r.deniedList[0].authority, 2);
         }},
        {"get without work still reads the attendees", NET_EVENT_COWORK_GET,
         with(ST_NET_REQUEST_COWORK_GET()), "/api/1/cowork/get",
         R"({"resultCode":0,"attendanceList":[{"userId":"U1","username":"Ann","email":"a@example.com",
             "authority":2,"member":true}]})",
         [](const EventPtr& e) {
             // With no work object in the answer, work and its owner keep empty defaults, and
             // attendanceList is still read on its own.
             const auto& r = response<ST_NET_RESPONSE_COWORK_GET>(e);
             EXPECT_TRUE(r.work.id.empty());
             EXPECT_TRUE(r.work.owner.id.empty());
             ASSERT_EQ(r.attendanceList.size(), 1u);
             EXPECT_EQ(r.attendanceList[0].username, "Ann");
             EXPECT_EQ(r.attendanceList[0].authority, 2);
             EXPECT_TRUE(r.attendanceList[0].member);
         }},
        {"get with a work and no attendees", NET_EVENT_COWORK_GET, with(ST_NET_REQUEST_COWORK_GET()),
         "/api/1/cowork/get", R"({"resultCode":0,"work":)" + work + R"(,"attendanceList":[]})",
         [](const EventPtr& e) {
             // Every work field, nested owner and fileInfo included, is read from the shared text.
             // The empty attendance array gives an empty list.
             const auto& r = response<ST_NET_RESPONSE_COWORK_GET>(e);
             const ST_NET_COWORK_WORK& w = r.work;
             EXPECT_EQ(w.id, "W1");
             EXPECT_EQ(w.createTime, 1);
             EXPECT_EQ(w.updateTime, 2);
             EXPECT_EQ(w.attendeeCount, 3);
             EXPECT_EQ(w.publicAuthority, 4);
             EXPECT_EQ(w.shareDeniedReason, 5);
             EXPECT_TRUE(w.isCustomMode && w.isFavorite && w.isShared);
             EXPECT_EQ(w.owner.email, "m@example.com");
             EXPECT_EQ(w.fileInfo.originalId, "F0");
             EXPECT_EQ(w.fileInfo.path, "/p");
             EXPECT_EQ(w.fileInfo.parentId, "P");
             EXPECT_EQ(w.fileInfo.countComments, 9);
             EXPECT_EQ(w.fileInfo.size, 6000000000LL);
             EXPECT_TRUE(r.attendanceList.empty());
         }},
        {"notice status: the notice file's size", NET_EVENT_COWORK_GET_STATUS,
         with(ST_NET_REQUEST_COWORK_GET_STATUS()), "/api/1/cowork/notice/status",
         R"({"resultCode":0,"notice":)" + notice + "}",
         [&](const EventPtr& e) { checkNotice(response<ST_NET_RESPONSE_COWORK_GET_STATUS>(e).notice); }},
        {"notice list: the notice file's size", NET_EVENT_COWORK_NOTICE_LIST,
         with(ST_NET_REQUEST_COWORK_NOTICE_LIST()), "/api/1/cowork/notice/list",
         R"({"resultCode":0,"requestTime":1700000100,"hasMore":true,"historyList":[)" + notice +
             R"(,{"fileInfo":{},"attendance":[]}]})",
         [&](const EventPtr& e) {
             // The second notice has an empty fileInfo and attendance, so its size reads 0 and its
             // attendance stays empty. The first notice is checked in full.
             const auto& r = response<ST_NET_RESPONSE_COWORK_NOTICE_LIST>(e);
             EXPECT_EQ(r.requestTime, 1700000100);
             EXPECT_TRUE(r.hasMore);
             ASSERT_EQ(r.historyList.size(), 2u);
             checkNotice(r.historyList[0]);
             EXPECT_EQ(r.historyList[1].fileInfo.size, 0);
             EXPECT_TRUE(r.historyList[1].attendance.empty());
         }},
        {"list", NET_EVENT_COWORK_LIST, with(ST_NET_REQUEST_COWORK_LIST()), "/api/1/cowork/list",
         R"({"resultCode":0,"requestTime":6000000000,"workList":[)" + work + R"(,{}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_COWORK_LIST>(e);
             // 6000000000 would wrap to 1705032704 in 32 bits, and the expectation is 0 instead.
             EXPECT_EQ(r.requestTime, 0);  // an int32 field keeps its default
             ASSERT_EQ(r.workList.size(), 2u);
             EXPECT_EQ(r.workList[0].fileInfo.name, "plan.docx");
             EXPECT_TRUE(r.workList[1].id.empty());
         }},
        {"notice clear: an empty record", NET_EVENT_COWORK_NOTICE_CLEAR,
         with(ST_NET_REQUEST_COWORK_NOTICE_CLEAR()), "/api/1/cowork/notice/clear", R"({"resultCode":0})",
         [](const EventPtr& e) { EXPECT_NE(e->pResponse, nullptr); }},
        {"read mark: an empty record", NET_EVENT_COWORK_NOTICE_READMARK,
         with(ST_NET_REQUEST_COWORK_NOTICE_READMARK()), "/api/1/cowork/notice/readmark",
         R"({"resultCode":0})", [](const EventPtr& e) { EXPECT_NE(e->pResponse, nullptr); }},
        {"unread count", NET_EVENT_COWORK_UNREAD_COUNT, withoutRecord(), "/api/1/cowork/notice/unreadcount",
         R"({"resultCode":0,"unreadCount":3,"newMessageCount":-1})",
         [](const EventPtr& e) {
             // A negative newMessageCount (-1) is kept as -1, not clamped.
             EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_UNREAD_COUNT>(e).unreadCount, 3);
             EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_UNREAD_COUNT>(e).newMessageCount, -1);
         }},
        {"web link", NET_EVENT_COWORK_WEB_LINK, with(ST_NET_REQUEST_COWORK_WEB_LINK()),
         "/api/1/cowork/weblink", R"({"resultCode":0,"id":"W3","createTime":1700000000})",
         [](const EventPtr& e) {
             EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_WEB_LINK>(e).id, "W3");
             EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_WEB_LINK>(e).createTime, 1700000000);
         }},
        {"friend revision", NET_EVENT_FRIEND_LAST_REVISION, withoutRecord(), "/api/1.1/friend/revision",
         R"({"resultCode":0,"r":12,"c":3})",
         [](const EventPtr& e) {
             // r and c come straight from the answer, with no request record sent.
             EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_LAST_REVISION>(e).r, 12);
             EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_LAST_REVISION>(e).c, 3);
         }},
        {"friend list", NET_EVENT_FRIEND_LIST, with(ST_NET_REQUEST_FRIEND_LIST()), "/api/1.1/friend/list",
         R"({"resultCode":0,"l":[{"n":"Cy","e":"cy@example.com","uid":"U5","sh":true,"lst":1700000000},{}]})",
         [](const EventPtr& e) {
             // The empty object {} still yields a second list entry, with empty fields.
             const auto& l = response<ST_NET_RESPONSE_FRIEND_LIST>(e).l;
             ASSERT_EQ(l.size(), 2u);
             EXPECT_EQ(l[0].n, "Cy");
             EXPECT_EQ(l[0].e, "cy@example.com");
             EXPECT_EQ(l[0].uid, "U5");
             EXPECT_TRUE(l[0].sh);
             EXPECT_EQ(l[0].lst, 1700000000);
             EXPECT_TRUE(l[1].n.empty());
         }},
        {"friend add", NET_EVENT_FRIEND_ADD, with(ST_NET_REQUEST_FRIEND_ADD()), "/api/1.1/friend/add",
         R"({"resultCode":0,"r":4,"l":[{"n":"Di","e":"di@example.com"}]})",
         [](const EventPtr& e) {
             // The answer's r (4) and its single entry are read back. The request record was a
             // default one.
             EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_ADD>(e).r, 4);
             ASSERT_EQ(response<ST_NET_RESPONSE_FRIEND_ADD>(e).l.size(), 1u);
             EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_ADD>(e).l[0].n, "Di");
         }},
        {"friend attributes", NET_EVENT_FRIEND_ATTRIBUTE, withoutRecord(), "/api/1.1/friend/attribute",
         R"({"resultCode":0,"mc":500,"mrd":50,"mcpp":100})",
         [](const EventPtr& e) {
             // All three fields come from a request that sent no record.
             const auto& r = response<ST_NET_RESPONSE_FRIEND_ATTRIBUTE>(e);
             EXPECT_EQ(r.mc, 500);
             EXPECT_EQ(r.mrd, 50);
             EXPECT_EQ(r.mcpp, 100);
         }},
        {"sharing check", NET_EVENT_TEAM_AVAILABLE_SHARE, with(ST_NET_REQUEST_TEAM_AVAILABLE_SHARE()),
         "/api/2/team/availableshare", R"({"resultCode":0,"reason":2})",
         [](const EventPtr& e) { EXPECT_EQ(response<ST_NET_RESPONSE_TEAM_AVAILABLE_SHARE>(e).reason, 2); }},
        {"external share information", NET_EVENT_TEAM_EXTERNAL_SHARE_INFO,
         with(ST_NET_REQUEST_TEAM_EXTERNAL_SHARE_INFO()), "/api/2/team/externalshare/info",
         R"({"resultCode":0,"externalShareInfo":{"isTeamFile":true,
             "fileOwnerTeam":{"teamName":"Owners","paidLicenseCount":5,"useLicenseCount":2,"teamId":5000000001,
                              "teamCapacity":1099511627776,"registTime":1700000000000,"isExternalShared":true,
                              "teamMembers":[{"email":"m@example.com","fullName":"Mina","level":2,"id":6000000001,
                                              "userId":7000000001,"driveUsage":1,"scannerUsage":2,
                                              "userCapacity":10737418240,"timeLastLogin":3,"approvedTime":4,
                                              "invitedTime":5,"approved":true,"deleted":true}]},
             "myTeam":{},
             "teamFolder":{"fileId":"D1","name":"Shared","createUser":"Mina","createUserEmail":"m@example.com",
                           "createUserId":"U9","isAllShare":true}}})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_TEAM_EXTERNAL_SHARE_INFO>(e);
             EXPECT_TRUE(r.isTeamFile);
             const ST_NET_TEAM_INFO& t = r.fileOwnerTeam;
             EXPECT_EQ(t.teamName, "Owners");
             EXPECT_EQ(t.paidLicenseCount, 5);
             EXPECT_EQ(t.useLicenseCount, 2);
             // 5000000001 and 1099511627776 (2^40) need 64 bits. registTime 1700000000000 is a
             // count in milliseconds and also exceeds int32.
             EXPECT_EQ(t.teamId, 5000000001LL);
             EXPECT_EQ(t.teamCapacity, 1099511627776LL);
             EXPECT_EQ(t.registTime, 1700000000000LL);
             EXPECT_TRUE(t.isExternalShared);
             ASSERT_EQ(t.teamMembers.size(), 1u);
             const ST_NET_TEAM_MEMBER& m = t.teamMembers[0];
             EXPECT_EQ(m.fullName, "Mina");
             EXPECT_EQ(m.level, 2);
             // id 6000000001, userId 7000000001 and userCapacity 10737418240 all exceed int32 and
             // are expected whole.
             EXPECT_EQ(m.id, 6000000001LL);
             EXPECT_EQ(m.userId, 7000000001LL);
             EXPECT_EQ(m.userCapacity, 10737418240LL);
             EXPECT_EQ(m.invitedTime, 5);
             EXPECT_TRUE(m.approved && m.deleted);
             // myTeam is {} in the answer, so its name and members stay empty.
             EXPECT_TRUE(r.myTeam.teamName.empty());
             EXPECT_TRUE(r.myTeam.teamMembers.empty());
             EXPECT_EQ(r.teamFolder.fileId, "D1");
             EXPECT_EQ(r.teamFolder.createUserId, "U9");
             EXPECT_TRUE(r.teamFolder.isAllShare);
         }},
        {"external share information absent", NET_EVENT_TEAM_EXTERNAL_SHARE_INFO,
         with(ST_NET_REQUEST_TEAM_EXTERNAL_SHARE_INFO()), "/api/2/team/externalshare/info",
         R"({"resultCode":0,"isTeamFile":true,"myTeam":{"teamName":"not here"}})",
         [](const EventPtr& e) {
             // isTeamFile and myTeam sit at the top level instead of under externalShareInfo. Both
             // keep their defaults, so they are read only from that object.
             const auto& r = response<ST_NET_RESPONSE_TEAM_EXTERNAL_SHARE_INFO>(e);
             EXPECT_FALSE(r.isTeamFile);
             EXPECT_TRUE(r.myTeam.teamName.empty());
         }},
        {"team leave information", NET_EVENT_TEAM_LEAVE_INFO, withoutRecord(), "/api/2/team/leave/info",
         R"({"resultCode":0,"teamName":"Old","leaveTime":1690000000,"type":2,"hasLeaveInfo":true})",
         [](const EventPtr& e) {
             // leaveTime 1690000000 fits a 32-bit field and is read exactly.
             const auto& r = response<ST_NET_RESPONSE_TEAM_LEAVE_INFO>(e);
             EXPECT_EQ(r.teamName, "Old");
             EXPECT_EQ(r.leaveTime, 1690000000);
             EXPECT_EQ(r.type, 2);
             EXPECT_TRUE(r.hasLeaveInfo);
         }},
        {"new messages", NET_EVENT_NEW_MESSAGE, with(ST_NET_REQUEST_NEW_MESSAGE()), "/api/1/msg/groups",
         R"({"resultCode":0,"hm":true,"gl":[{"id":9000000001,"nmc":2},{"id":3,"nmc":"4"}]})",
         [](const EventPtr& e) {
             // The first group's id 9000000001 is read as 64-bit. The second group's nmc is the
             // string "4" and reads as 0, not 4.
             const auto& r = response<ST_NET_RESPONSE_NEW_MESSAGE>(e);
             EXPECT_TRUE(r.hm);
             ASSERT_EQ(r.gl.size(), 2u);
             EXPECT_EQ(r.gl[0].id, 9000000001LL);
             EXPECT_EQ(r.gl[0].nmc, 2);
             EXPECT_EQ(r.gl[1].id, 3);
             EXPECT_EQ(r.gl[1].nmc, 0);
         }},
        {"no message groups", NET_EVENT_NEW_MESSAGE, with(ST_NET_REQUEST_NEW_MESSAGE()), "/api/1/msg/groups",
         R"({"resultCode":0,"gl":null})",
         [](const EventPtr& e) {
             // A null gl still leaves a response record, with an empty list rather than no record.
             ASSERT_NE(e->pResponse, nullptr);
             EXPECT_TRUE(response<ST_NET_RESPONSE_NEW_MESSAGE>(e).gl.empty());
         }},
        {"single sign-on", NET_EVENT_SSO_METADATA_ID, with(ST_NET_REQUEST_SSO_METADATA_ID()),
         "/api/2/team/sso/metadata/id", R"({"resultCode":0,"metadataId":"md-1"})",
         [](const EventPtr& e) {
             EXPECT_EQ(response<ST_NET_RESPONSE_SSO_METADATA_ID>(e).metadataId, "md-1");
         }},
    };
    // The answer is set at the case's path before the event runs. The service log for that path
    // then shows the 200 it answered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.setReply(c.path, answer(c.answer), 1);
        EventPtr event = c.send(c.kind);
        EXPECT_EQ(last(c.path).status, 200);
        c.check(event);
    }
}

// ---- the service's collaboration state --------------------------------------------------------

TEST_F(CollabTest, CoworkSessionFromCreationToNotices) {
    // Bob is added on the service directly with first and last name. The attendance check below
    // expects the username "Bob Lane".
    const std::string bob = drivesim::account::addAccount(m_service, "bob@example.com", "", "Bob", "Lane");
    // The size 2048 reappears in the session's fileInfo and in Bob's invitation notice.
    const std::string plan = createFile(m_userId, "plan.docx", 2048);

    ST_NET_REQUEST_COWORK_AVAILABLE available;
    available.fileId = plan;
    EXPECT_TRUE(
        response<ST_NET_RESPONSE_COWORK_AVAILABLE>(run(NET_EVENT_COWORK_AVAILABLE, &available)).available);

    // Open a session: Bob is invited; a bad address, Ann herself and Bob again are refused.
    ST_NET_REQUEST_COWORK_CREATE create;
    // There are four invitees. Bob by address is accepted. The malformed address, Ann by her own
    // id and Bob again by id are refused, and deniedList keeps that order. deniedReason reports
    // kInvalidAddress although two of the refusals have other causes.
    create.fileId = plan;
    create.message = "please review";
    create.publicAuthority = 1;
    create.attendanceList = {invitee("", "bob@example.com", 2), invitee("", "not-an-address", 1),
                             invitee(m_userId, "", 1), invitee(bob, "", 1)};
    EventPtr created = run(NET_EVENT_COWORK_CREATE, &create);
    ASSERT_EQ(resultCode(created), 0);
    const auto& made = response<ST_NET_RESPONSE_COWORK_CREATE>(created);
    ASSERT_FALSE(made.id.empty());
    // createTime is a count in seconds. 1600000000 only rules out zero or millisecond values that
    // would still be far off.
    EXPECT_GT(made.createTime, 1600000000);
    EXPECT_EQ(made.deniedReason, collab::kInvalidAddress);
    ASSERT_EQ(made.deniedList.size(), 3u);
    EXPECT_EQ(made.deniedList[0].email, "not-an-address");
    EXPECT_EQ(made.deniedList[1].userId, m_userId);
    EXPECT_EQ(made.deniedList[2].userId, bob);
    // The same create record, sent again for the same file, gets kWorkExists instead of a second
    // session.
    EXPECT_EQ(resultCode(run(NET_EVENT_COWORK_CREATE, &create)), collab::kWorkExists);

    // The session by its file, with Bob attending.
    ST_NET_REQUEST_COWORK_GET get;
    // The session is looked up by its file, not by the work id returned above.
    get.fileId = plan;
    EventPtr got = run(NET_EVENT_COWORK_GET, &get);
    ASSERT_EQ(resultCode(got), 0);
    const auto& session = response<ST_NET_RESPONSE_COWORK_GET>(got);
    EXPECT_EQ(session.work.id, made.id);
    EXPECT_EQ(session.work.owner.email, "ann@example.com");
    EXPECT_EQ(session.work.fileInfo.name, "plan.docx");
    EXPECT_EQ(session.work.fileInfo.size, 2048);
    // Only Bob counts as an attendee; the owner Ann is not in attendeeCount or attendanceList.
    EXPECT_EQ(session.work.attendeeCount, 1);
    ASSERT_EQ(session.attendanceList.size(), 1u);
    EXPECT_EQ(session.attendanceList[0].userId, bob);
    EXPECT_EQ(session.attendanceList[0].username, "Bob Lane");
    EXPECT_EQ(session.attendanceList[0].authority, 2);
    EXPECT_TRUE(session.attendanceList[0].member);

    // Bob's notices: the invitation first, then the fixture's comment and invitation.
    actAs(bob);
    // Pages of two, newest first: Ann's invitation, then the fixture's comment. hasMore is true
    // because the fixture's invitation is a third notice.
    ST_NET_REQUEST_COWORK_NOTICE_LIST notices;
    notices.page = 1;
    notices.count = 2;
    EventPtr page = run(NET_EVENT_COWORK_NOTICE_LIST, &notices);
    ASSERT_EQ(resultCode(page), 0);
    const auto& listed = response<ST_NET_RESPONSE_COWORK_NOTICE_LIST>(page);
    EXPECT_TRUE(listed.hasMore);
    ASSERT_EQ(listed.historyList.size(), 2u);
    // A copy of the notice is taken so its ids stay at hand for the read and clear steps below.
    const ST_NET_COWORK_NOTICE invitation = listed.historyList[0];
    EXPECT_EQ(invitation.type, "INVITE");
    EXPECT_EQ(invitation.workId, made.id);
    EXPECT_EQ(invitation.comment, "please review");
    EXPECT_EQ(invitation.user.id, m_userId);
    EXPECT_EQ(invitation.fileInfo.size, 2048);
    EXPECT_FALSE(invitation.readNotice);
    const ST_NET_COWORK_NOTICE comment = listed.historyList[1];
    EXPECT_EQ(comment.type, "COMMENT");
    EXPECT_EQ(comment.user.name, collab::kColleagueName);
    EXPECT_EQ(comment.fileInfo.name, collab::kPlanName);
    EXPECT_EQ(comment.fileInfo.size, collab::kPlanSize);

    // The same notice by its id; the unread count; reading and clearing.
    ST_NET_REQUEST_COWORK_GET_STATUS status;
    // The notice is looked up by the comment's id and must give the same idComment and file size
    // as the listed one.
    status.noticeId = comment.idNotice;
    EventPtr one = run(NET_EVENT_COWORK_GET_STATUS, &status);
    ASSERT_EQ(resultCode(one), 0);
    EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_GET_STATUS>(one).notice.idComment, comment.idComment);
    EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_GET_STATUS>(one).notice.fileInfo.size, collab::kPlanSize);
    // There are three unread notices: Ann's invitation and the fixture's comment and invitation.
    // Marking the invitation read leaves 2.
    EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_UNREAD_COUNT>(run(NET_EVENT_COWORK_UNREAD_COUNT)).unreadCount,
              3);
    ST_NET_REQUEST_COWORK_NOTICE_READMARK read;
    read.idList = {invitation.idNotice};
    ASSERT_EQ(resultCode(run(NET_EVENT_COWORK_NOTICE_READMARK, &read)), 0);
    EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_UNREAD_COUNT>(run(NET_EVENT_COWORK_UNREAD_COUNT)).unreadCount,
              2);
    ST_NET_REQUEST_COWORK_NOTICE_CLEAR clear;
    clear.listNoticeId = {comment.idNotice};
    ASSERT_EQ(resultCode(run(NET_EVENT_COWORK_NOTICE_CLEAR, &clear)), 0);
    // Once the comment is cleared, looking it up by id gives kNoSuchNotice.
    EXPECT_EQ(resultCode(run(NET_EVENT_COWORK_GET_STATUS, &status)), collab::kNoSuchNotice);
    // isClearAll with an empty list clears the remaining notices, so the same first page then
    // comes back empty.
    clear.isClearAll = true;
    clear.listNoticeId.clear();
    ASSERT_EQ(resultCode(run(NET_EVENT_COWORK_NOTICE_CLEAR, &clear)), 0);
    EXPECT_TRUE(response<ST_NET_RESPONSE_COWORK_NOTICE_LIST>(run(NET_EVENT_COWORK_NOTICE_LIST, &notices))
                    .historyList.empty());

    // Bob's sessions: Ann's and the fixture's, by name.
    ST_NET_REQUEST_COWORK_LIST list;
    // Sorted by name, the fixture's session comes first and Ann's session second.
    list.sort = "name";
    EventPtr works = run(NET_EVENT_COWORK_LIST, &list);
    ASSERT_EQ(resultCode(works), 0);
    const auto& workList = response<ST_NET_RESPONSE_COWORK_LIST>(works).workList;
    ASSERT_EQ(workList.size(), 2u);
    EXPECT_EQ(workList[0].fileInfo.name, collab::kPlanName);
    EXPECT_EQ(workList[1].id, made.id);

    // Bob copies the fixture session's file into his drive; his drive has it.
    ST_NET_REQUEST_COWORK_COPY_FILE copy;
    // The copy names the session by its work id. A second copy to the same name is refused with
    // kNameExists.
    copy.id = workList[0].id;
    copy.fileName = "my copy.docx";
    EventPtr copied = run(NET_EVENT_COWORK_COPY_FILE, &copy);
    ASSERT_EQ(resultCode(copied), 0);
    const auto& c = response<ST_NET_RESPONSE_COWORK_COPY_FILE>(copied);
    EXPECT_EQ(c.name, "my copy.docx");
    EXPECT_EQ(c.size, collab::kPlanSize);
    // The copy's revision must equal Bob's drive revision read afterwards, and the file must sit
    // at his root under the new name.
    EXPECT_EQ(c.revision, drive::revision(m_service, bob));
    EXPECT_EQ(drive::findChild(m_service, bob, drive::kRootId, "my copy.docx"), c.id);
    EXPECT_EQ(resultCode(run(NET_EVENT_COWORK_COPY_FILE, &copy)), drive::kNameExists);

    // Ann's web link removes every attendee.
    actAs(m_userId);
    // Ann, as owner, changes publicAuthority to 2 and removes every attendee in one call.
    ST_NET_REQUEST_COWORK_WEB_LINK link;
    link.fileId = plan;
    link.publicAuthority = 2;
    link.removeAllUser = true;
    EventPtr linked = run(NET_EVENT_COWORK_WEB_LINK, &link);
    ASSERT_EQ(resultCode(linked), 0);
    // The web link answers with the existing session's id and createTime rather than a new
    // session.
    EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_WEB_LINK>(linked).id, made.id);
    EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_WEB_LINK>(linked).createTime, made.createTime);
    // The get record from earlier, still keyed by Ann's file, shows the attendees gone and the new
    // authority.
    EventPtr after = run(NET_EVENT_COWORK_GET, &get);
    EXPECT_TRUE(response<ST_NET_RESPONSE_COWORK_GET>(after).attendanceList.empty());
    EXPECT_EQ(response<ST_NET_RESPONSE_COWORK_GET>(after).work.publicAuthority, 2);
}

TEST_F(CollabTest, FriendsFollowTheirRevision) {
    // start is read first, so the later expectations are relative to it rather than to a fixed
    // number.
    EventPtr revision = run(NET_EVENT_FRIEND_LAST_REVISION);
    ASSERT_EQ(resultCode(revision), 0);
    const int32_t start = response<ST_NET_RESPONSE_FRIEND_LAST_REVISION>(revision).r;
    EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_LAST_REVISION>(revision).c, 2);

    ST_NET_REQUEST_FRIEND_ADD add;
    add.r = start;
    // Of the three friends, only Cy comes back. The one without a valid address and the one using
    // the colleague's address, already present, are not added.
    add.l = {person("Cy", "cy@example.com"), person("Nobody", "no address"),
             person("Mina again", collab::kColleagueEmail)};
    EventPtr added = run(NET_EVENT_FRIEND_ADD, &add);
    ASSERT_EQ(resultCode(added), 0);
    const auto& r = response<ST_NET_RESPONSE_FRIEND_ADD>(added);
    // One add raises r by exactly one, whatever number of friends it adds.
    EXPECT_EQ(r.r, start + 1);
    ASSERT_EQ(r.l.size(), 1u);
    EXPECT_EQ(r.l[0].n, "Cy");
    EXPECT_EQ(r.l[0].e, "cy@example.com");
    // lst is a time in seconds set by the service, later than 1600000000.
    EXPECT_GT(r.l[0].lst, 1600000000);

    // Since the old revision only the new friend; from 0 all of them, a page at a time.
    ST_NET_REQUEST_FRIEND_LIST list;
    // From the old revision only Cy is listed. From r 0, page 2 in pages of two holds only Cy, the
    // last one.
    list.r = start;
    EventPtr changed = run(NET_EVENT_FRIEND_LIST, &list);
    ASSERT_EQ(response<ST_NET_RESPONSE_FRIEND_LIST>(changed).l.size(), 1u);
    EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_LIST>(changed).l[0].e, "cy@example.com");
    list.r = 0;
    list.p = 2;
    list.c = 2;
    EventPtr second = run(NET_EVENT_FRIEND_LIST, &list);
    ASSERT_EQ(response<ST_NET_RESPONSE_FRIEND_LIST>(second).l.size(), 1u);
    EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_LIST>(second).l[0].n, "Cy");

    EventPtr limits = run(NET_EVENT_FRIEND_ATTRIBUTE);
    EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_ATTRIBUTE>(limits).mc, collab::kMaxFriends);
    EXPECT_EQ(response<ST_NET_RESPONSE_FRIEND_ATTRIBUTE>(limits).mcpp, collab::kMaxFriendsPerPage);
    // The attribute request sends no body at all, so its Content-Length is "0".
    EXPECT_EQ(last("/api/1.1/friend/attribute").header("Content-Length"), "0");
}

TEST_F(CollabTest, TeamsMessagesAndSingleSignOn) {
    // Sharing checks over the drive.
    const std::string file = createFile(m_userId, "a.txt");
    // Each check lists file ids and the reason expected: one known file gives 0, no files give 1,
    // and a known file plus an unknown one give 2.
    struct Share {
        std::vector<std::string> ids;
        int32_t reason;
    };
    for (const Share& s : {Share{{file}, 0}, Share{{}, 1}, Share{{file, "F-unknown"}, 2}}) {
        ST_NET_REQUEST_TEAM_AVAILABLE_SHARE check;
        check.fileIds = s.ids;
        EXPECT_EQ(response<ST_NET_RESPONSE_TEAM_AVAILABLE_SHARE>(run(NET_EVENT_TEAM_AVAILABLE_SHARE, &check))
                      .reason,
                  s.reason);
    }

    // The team sides of a file in a folder: members and folder only when asked for.
    drive::Change folder;
    folder.eventType = "CREATE";
    folder.name = "Projects";
    folder.fileType = "DIR";
    const std::string projects = drive::remoteChange(m_service, m_userId, folder)["fileId"].asString();
    drive::Change inner;
    inner.eventType = "CREATE";
    inner.parentId = projects;
    inner.name = "brief.docx";
    inner.fileType = "FILE";
    const std::string brief = drive::remoteChange(m_service, m_userId, inner)["fileId"].asString();
    ST_NET_REQUEST_TEAM_EXTERNAL_SHARE_INFO info;
    info.fileId = brief;
    // With both include flags false, myTeam has a name and a 64-bit teamId, but no members, and
    // teamFolder stays empty.
    EventPtr bare = run(NET_EVENT_TEAM_EXTERNAL_SHARE_INFO, &info);
    ASSERT_EQ(resultCode(bare), 0);
    const auto& b = response<ST_NET_RESPONSE_TEAM_EXTERNAL_SHARE_INFO>(bare);
    EXPECT_TRUE(b.isTeamFile);
    EXPECT_FALSE(b.myTeam.teamName.empty());
    EXPECT_GT(b.myTeam.teamId, int64_t(1) << 32);
    EXPECT_TRUE(b.myTeam.teamMembers.empty());
    EXPECT_TRUE(b.teamFolder.fileId.empty());
    // With both flags on, two members come back, Ann first. The folder is Projects, created by
    // Ann.
    info.includeMyTeamMembers = true;
    info.includeTeamFolderInfo = true;
    EventPtr full = run(NET_EVENT_TEAM_EXTERNAL_SHARE_INFO, &info);
    const auto& f = response<ST_NET_RESPONSE_TEAM_EXTERNAL_SHARE_INFO>(full);
    ASSERT_EQ(f.myTeam.teamMembers.size(), 2u);
    EXPECT_EQ(f.myTeam.teamMembers[0].email, "ann@example.com");
    EXPECT_EQ(f.myTeam.teamMembers[1].fullName, collab::kColleagueName);
    EXPECT_EQ(f.teamFolder.fileId, projects);
    EXPECT_EQ(f.teamFolder.name, "Projects");
    EXPECT_EQ(f.teamFolder.createUserId, m_userId);
    // An unknown file id gives the drive's kFileNotFound code through the team endpoint.
    info.fileId = "F-unknown";
    EXPECT_EQ(resultCode(run(NET_EVENT_TEAM_EXTERNAL_SHARE_INFO, &info)), drive::kFileNotFound);

    // The leave information needs no record and answers with hasLeaveInfo and a team name.
    EventPtr left = run(NET_EVENT_TEAM_LEAVE_INFO);
    ASSERT_EQ(resultCode(left), 0);
    EXPECT_TRUE(response<ST_NET_RESPONSE_TEAM_LEAVE_INFO>(left).hasLeaveInfo);
    EXPECT_FALSE(response<ST_NET_RESPONSE_TEAM_LEAVE_INFO>(left).teamName.empty());

    // Message groups: with new messages only, then all; maxt 0 means no upper end.
    ST_NET_REQUEST_NEW_MESSAGE poll;
    // The default poll lists one group, with nmc 2 and an id beyond 32 bits. The body sends maxt 1
    // for the unset 0.
    EventPtr fresh = run(NET_EVENT_NEW_MESSAGE, &poll);
    ASSERT_EQ(resultCode(fresh), 0) << last("/api/1/msg/groups").refusal;
    ASSERT_EQ(response<ST_NET_RESPONSE_NEW_MESSAGE>(fresh).gl.size(), 1u);
    EXPECT_EQ(response<ST_NET_RESPONSE_NEW_MESSAGE>(fresh).gl[0].nmc, 2);
    EXPECT_GT(response<ST_NET_RESPONSE_NEW_MESSAGE>(fresh).gl[0].id, int64_t(1) << 32);
    // With i set and c 1, one group fits a page and hm reports that more remain.
    poll.i = true;
    poll.c = 1;
    EventPtr all = run(NET_EVENT_NEW_MESSAGE, &poll);
    EXPECT_TRUE(response<ST_NET_RESPONSE_NEW_MESSAGE>(all).hm);
    EXPECT_EQ(response<ST_NET_RESPONSE_NEW_MESSAGE>(all).gl.size(), 1u);
    poll.maxt = 2;  // milliseconds: before every message
    EXPECT_TRUE(response<ST_NET_RESPONSE_NEW_MESSAGE>(run(NET_EVENT_NEW_MESSAGE, &poll)).gl.empty());
    // The unread count answer's newMessageCount agrees with the 2 seen in the group.
    EXPECT_EQ(
        response<ST_NET_RESPONSE_COWORK_UNREAD_COUNT>(run(NET_EVENT_COWORK_UNREAD_COUNT)).newMessageCount, 2);

    // Single sign-on is looked up before signing in.
    HostSession::set("", "");
    // The session was cleared just above, so the lookup runs with no user signed in.
    ST_NET_REQUEST_SSO_METADATA_ID sso;
    sso.email = std::string("eve@") + collab::kSsoDomain;
    // An address in the known domain gets kSsoMetadataId. Any other address gets kNoSingleSignOn
    // and an empty metadataId.
    EventPtr known = run(NET_EVENT_SSO_METADATA_ID, &sso);
    ASSERT_EQ(resultCode(known), 0);
    EXPECT_EQ(response<ST_NET_RESPONSE_SSO_METADATA_ID>(known).metadataId, collab::kSsoMetadataId);
    sso.email = "eve@example.com";
    EventPtr unknown = run(NET_EVENT_SSO_METADATA_ID, &sso);
    EXPECT_EQ(resultCode(unknown), collab::kNoSingleSignOn);
    EXPECT_TRUE(response<ST_NET_RESPONSE_SSO_METADATA_ID>(unknown).metadataId.empty());
}
