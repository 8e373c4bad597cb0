// Drive file, star and sharing requests through the real adaptor, engine and libcurl against the
// reference service: the bodies the service received, the records the answers fill (also from
// odd answers), and the service's file state: stars, search, shared folders, recent files,
// shares and web links.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "DriveService.h"
#include "FamilyFixture.h"
#include "FileService.h"
#include "support/JsonText.h"
#include "support/Records.h"

using familytest::EventPtr;
using familytest::FamilyTest;
using testsupport::answer;
using testsupport::make;
namespace drive = drivesim::drive;
namespace files = drivesim::files;

namespace {

// Each test signs one user in through the fixture, builds request records, sends them through the
// fixture's event helpers, and then checks what the reference service received, what the typed
// response holds, or what the service itself now stores. The first two tests are tables: each case
// has a name for SCOPED_TRACE, an event kind and a send function, and the loop either clears the
// service's request log or sets a canned answer before sending. The later tests seed drive entries
// with create() and owner(), share folders or files through the service's helpers, and compare ids
// as sets with idsOf where the order of a list is not under test.
std::set<std::string> idsOf(const std::vector<ST_NET_DRIVE_FILE>& list) {
    std::set<std::string> ids;
    for (const ST_NET_DRIVE_FILE& f : list) ids.insert(f.fileId);
    return ids;
}

}  // namespace

// Fixture adding a signed-in user and helpers that change the drive directly on the service, so
// that only the request under test goes through the adaptor.
class FileShareTest : public FamilyTest {
protected:
    void SetUp() override {
        // The base fixture is set up first. The id returned for the new account is kept for
        // create() and for the service-side checks.
        FamilyTest::SetUp();
        m_userId = signUpAndIn("files@example.com");
    }

    // A new entry of the user's drive, made as another device would; its fileId.
    std::string create(const std::string& userId, const std::string& parentId, const std::string& name,
                       const char* type = "FILE", int64_t size = 0) {
        // The entry is made by a CREATE change applied to the service for userId. Tests pass an
        // empty parentId for top-level entries, and later find such an entry under drive::kRootId.
        drive::Change c;
        c.eventType = "CREATE";
        c.parentId = parentId;
        c.name = name;
        c.fileType = type;
        c.size = size;
        // The same content hash is used for every entry. No test here checks it.
        c.md5 = "00112233445566778899aabbccddeeff";
        const Json::Value made = drive::remoteChange(m_service, userId, c);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. On failure the entry's name is printed and the test goes on with
        // whatever fileId came back.
        EXPECT_EQ(made["resultCode"].asInt(), 0) << name;
        return made["fileId"].asString();
    }

    // Another account, which never signs in here: the owner of shared folders and files.
    std::string owner() {
        // The password is stored as its SHA-256 digest. No test signs in as this account, so it
        // only has to exist. Each test calls this at most once, because every call adds the same
        // email.
        return drivesim::account::addAccount(m_service, "bea@example.com", CNetworkInterface::getSHA256("pw"),
                                             "Bea", "Owner");
    }

    // The signed-in account. Service-side checks such as files::stars and files::localActions are
    // asked about this id.
    std::string m_userId;
};

// ---- bodies -------------------------------------------------------------------------------

TEST_F(FileShareTest, BodiesOfEveryKind) {
    // Each case sets exactly one of json and exact. json is compared as a parsed value, so key
    // order and whitespace do not matter. exact is compared byte for byte, together with
    // Content-Length.
    struct Case {
        const char* name;
        NetEventType kind;
        // Takes the event kind, so a single record builder can serve any event type. The loop
        // passes c.kind back in.
        std::function<EventPtr(NetEventType)> send;
        const char* method;
        const char* path;
        const char* json;   // the object the service received, or
        const char* exact;  // the exact bytes
    };
    const Case cases[] = {
        {"file information, two keys set", NET_EVENT_FILEINFO,
         with(make<ST_NET_REQUEST_FILEINFO>([](auto& r) {
             // Only fileId and fileType are set, and the expected object has no path or name keys.
             // Empty strings in this request are left out of the body, unlike in the search
             // request below.
             r.fileId = "F-x";
             r.fileType = "FILE";
         })),
         "POST", "/api/1/drive/fileinfo", R"({"fileId":"F-x","fileType":"FILE"})", nullptr},
        {"file information, every key", NET_EVENT_FILEINFO, with(make<ST_NET_REQUEST_FILEINFO>([](auto& r) {
             r.fileId = "F-x";
             r.path = "/Docs";
             r.name = "a.txt";
             r.fileType = "FILE";
         })),
         "POST", "/api/1/drive/fileinfo",
         R"({"fileId":"F-x","path":"/Docs","name":"a.txt","fileType":"FILE"})", nullptr},
        {"authority", NET_EVENT_FILE_AUTHORITY,
         with(make<ST_NET_REQUEST_FILE_AUTHORITY>([](auto& r) { r.fileId = "F-x"; })), "POST",
         "/api/2/drive/file/authority", R"({"fileId":"F-x"})", nullptr},
        {"exceeded storage", NET_EVENT_EXCEEDEDSTORAGE_INFO,
         with(make<ST_NET_REQUEST_EXCEEDEDSTORAGE_INFO>([](auto& r) { r.fileId = "F-x"; })), "POST",
         "/api/2/account/exceededstorage/info", R"({"fileId":"F-x"})", nullptr},
        {"last access: an item without fileId keeps its numbers and flags", NET_EVENT_SET_LASTACCESS,
         with(make<ST_NET_REQUEST_SET_LASTACCESS>([](auto& r) {
             // accessTime 6000000000 is above 2^32 (4294967296), which checks a 64-bit write. The
             // task item has no fileId and the expected JSON has no fileId key for it, yet
             // position and both flags are still sent with their defaults of 0 and false.
             r.maxRecentItemCount = 50;
             ST_NET_RECENT_ACCESS file;
             file.fileId = "F-x";
             file.accessTime = 6000000000LL;
             file.position = 2;
             file.ignoreUpdatingViewCount = true;
             ST_NET_RECENT_ACCESS task;
             task.taskId = "T9";
             task.accessTime = 1700000000;
             task.eliminatedFromRecentList = true;
             // The items go out in vector order as recentItemList, with the file first and the
             // task second.
             r.items = {file, task};
         })),
         "POST", "/api/1/drive/setlastaccess",
         R"({"maxRecentItemCount":50,"recentItemList":[
              {"fileId":"F-x","accessTime":6000000000,"position":2,"eliminatedFromRecentList":false,
               "ignoreUpdatingViewCount":true},
              {"taskId":"T9","accessTime":1700000000,"position":0,"eliminatedFromRecentList":true,
               "ignoreUpdatingViewCount":false}]})",
         nullptr},
        {"recent list with an empty parentId sends only the flag", NET_EVENT_RECENT_LIST,
         with(make<ST_NET_REQUEST_RECENT_LIST>([](auto& r) { r.wendaris = true; })), "POST",
         "/api/1/drive/recentlistv2", R"({"wendaris":true})", nullptr},
        {"recent list of a folder", NET_EVENT_RECENT_LIST,
         with(make<ST_NET_REQUEST_RECENT_LIST>([](auto& r) { r.parentId = "D-x"; })), "POST",
         "/api/1/drive/recentlistv2", R"({"parentId":"D-x","wendaris":false})", nullptr},
        {"search sends all four keys, empty ones too", NET_EVENT_SEARCH_FILE_NAME,
         with(make<ST_NET_REQUEST_SEARCH_FILE_NAME>([](auto& r) { r.keyword = "plan"; })), "POST",
         "/api/1/drive/search/filename",
         R"({"keyword":"plan","parentId":"","fileType":"","isIncludeSharedFile":false})", nullptr},
        {"star list is a GET without body", NET_EVENT_STAR_LIST, withoutRecord(), "GET",
         "/api/2/drive/star/list", nullptr, ""},
        {"empty star update", NET_EVENT_STAR_UPDATE, with(ST_NET_REQUEST_STAR_UPDATE()), "POST",
         "/api/2/drive/star/update", R"({"updateList":[]})", nullptr},
        {"star update in order", NET_EVENT_STAR_UPDATE, with(make<ST_NET_REQUEST_STAR_UPDATE>([](auto& r) {
             // Entries are sent in vector order. star is sent as a JSON string ("true" or
             // "false"), not as a boolean. isShared is sent for both entries, as false where it
             // was left at its default.
             r.entries.resize(2);
             r.entries[0].fileId = "F-a";
             r.entries[0].star = "true";
             r.entries[1].fileId = "F-b";
             r.entries[1].star = "false";
             r.entries[1].isShared = true;
         })),
         "POST", "/api/2/drive/star/update",
         R"({"updateList":[{"fileId":"F-a","star":"true","isShared":false},
                           {"fileId":"F-b","star":"false","isShared":true}]})",
         nullptr},
        {"local view", NET_EVENT_ACTION_LOCAL_VIEW, with(make<ST_NET_REQUEST_ACTION_LOCAL_VIEW>([](auto& r) {
             // A size of 6000000000 needs 64 bits. This case and the next two are the three local
             // action reports counted at the end of the test.
             r.ext = "docx";
             r.size = 6000000000LL;
             r.operatedTime = 1700000000;
         })),
         "POST", "/api/2/drive/action/local/view",
         R"({"ext":"docx","size":6000000000,"operatedTime":1700000000})", nullptr},
        {"local edit", NET_EVENT_ACTION_LOCAL_EDIT, with(make<ST_NET_REQUEST_ACTION_LOCAL_EDIT>([](auto& r) {
             // Small values, to show that edit uses the same three keys as view at its own
             // endpoint.
             r.ext = "xlsx";
             r.size = 12;
             r.operatedTime = 3;
         })),
         "POST", "/api/2/drive/action/local/edit", R"({"ext":"xlsx","size":12,"operatedTime":3})", nullptr},
        {"local save as", NET_EVENT_ACTION_LOCAL_SAVE_AS, with(ST_NET_REQUEST_ACTION_LOCAL_SAVE_AS()), "POST",
         "/api/2/drive/action/local/saveas", R"({"ext":"","size":0,"operatedTime":0})", nullptr},
        {"shared folder events", NET_EVENT_SHARED_DIR_EVENT_LIST,
         with(make<ST_NET_REQUEST_SHARED_DIR_EVENT_LIST>([](auto& r) {
             // The second folder keeps its default revision, which is sent as 0. The first
             // folder's revision 5000000000 needs 64 bits.
             r.folders.resize(2);
             r.folders[0].folderId = "SF-a";
             r.folders[0].revision = 5000000000LL;
             r.folders[1].folderId = "SF-b";
         })),
         "POST", "/api/1/drive/sharedfolder/eventlist",
         R"({"folderList":[{"folderId":"SF-a","revision":5000000000},{"folderId":"SF-b","revision":0}]})",
         nullptr},
        {"shared folder list: recursive as the string true", NET_EVENT_SHARED_DIR_GET_LIST,
         with(make<ST_NET_REQUEST_SHARED_DIR_GET_LIST>([](auto& r) {
             // recursive is a bool in the record but goes out as the string "true". A folder given
             // only a folderId still gets an empty path key.
             r.fileType = "ALL";
             r.fileStatus = "NORMAL";
             r.recursive = true;
             r.folders.resize(1);
             r.folders[0].folderId = "SF-a";
         })),
         "POST", "/api/1/drive/sharedfolder/list",
         R"({"fileType":"ALL","fileStatus":"NORMAL","recursive":"true","folderList":[{"folderId":"SF-a","path":""}]})",
         nullptr},
        {"shared folder list: recursive as the string false", NET_EVENT_SHARED_DIR_GET_LIST,
         with(ST_NET_REQUEST_SHARED_DIR_GET_LIST()), "POST", "/api/1/drive/sharedfolder/list",
         R"({"fileType":"","fileStatus":"","recursive":"false","folderList":[]})", nullptr},
        {"share folder information", NET_EVENT_SHARE_DIR_INFO,
         with(make<ST_NET_REQUEST_SHARE_DIR_INFO>([](auto& r) {
             // The ids go out under the key fileIds. The web link request below sends its ids
             // under fileIdList instead.
             r.fileIds = {"SF-a", "F-b"};
         })),
         "POST", "/api/1/team/sharefolder/info", R"({"fileIds":["SF-a","F-b"]})", nullptr},
        {"web link at its own endpoint", NET_EVENT_WEBLINK_CREATE,
         with(make<ST_NET_REQUEST_WEBLINK_CREATE>([](auto& r) { r.fileIds = {"F-a"}; })), "POST",
         "/api/1/drive/weblink/create", R"({"fileIdList":["F-a"]})", nullptr},
        {"share list", NET_EVENT_SHARE_LIST, with(make<ST_NET_REQUEST_SHARE_LIST>([](auto& r) {
             // The three numbers go out under the same one-letter keys, as plain integers.
             r.o = 1;
             r.p = 2;
             r.c = 30;
         })),
         "POST", "/api/1/shares", R"({"o":1,"p":2,"c":30})", nullptr},
        {"share file information", NET_EVENT_SHARE_FILE_INFO,
         with(make<ST_NET_REQUEST_SHARE_FILE_INFO>([](auto& r) {
             // id 7000000001 is above 2^32, so it must be written as a 64-bit number.
             r.fid = "F-a";
             r.id = 7000000001LL;
         })),
         "POST", "/api/1/shares/get", R"({"fid":"F-a","id":7000000001})", nullptr},
    };
    // Each case clears the log first, so seen holds only this case's traffic. The size check of 1
    // then fails for an event that sends nothing or sends twice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearRequests();
        // The event is kept so its HTTP status can be compared with the service's own record
        // below.
        EventPtr event = c.send(c.kind);
        const auto seen = m_service.requests();
        ASSERT_EQ(seen.size(), 1u);
        const drivesim::Request& got = seen[0];
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.path, c.path);
        // Only the star list case sets exact. It is a GET with an empty body, so Content-Length
        // must read "0".
        if (c.exact) {
            EXPECT_EQ(got.body, c.exact);
            EXPECT_EQ(got.header("Content-Length"), std::to_string(std::string(c.exact).size()));
        } else {
            // A body that does not parse fails here, with the raw body printed, before the value
            // comparison.
            ASSERT_TRUE(got.jsonValid) << got.body;
            EXPECT_EQ(got.json, testsupport::parseJson(c.json)) << got.body;
        }
        EXPECT_EQ(got.status, 200) << got.refusal;  // the strict peer took the body
        // got.status is the service's record of the exchange. httpStatus(event) is what the engine
        // reports for the same exchange, and both must be 200.
        EXPECT_EQ(httpStatus(event), 200);
    }
    // The service recorded the three local action reports.
    const auto reports = files::localActions(m_service, m_userId);
    // Exactly three, because only the view, edit and save-as cases reach the local action
    // endpoints. The reports keep the order in which the cases ran, and the view's size keeps all
    // 64 bits.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0]["action"], "view");
    EXPECT_EQ(reports[0]["size"].asInt64(), 6000000000LL);
    EXPECT_EQ(reports[1]["action"], "edit");
    EXPECT_EQ(reports[2]["action"], "saveas");
}

// ---- answers ------------------------------------------------------------------------------

TEST_F(FileShareTest, AnswersOfEveryKind) {
    // Here the service is given the answer and check reads the record filled from it. path names
    // the endpoint that gets the canned answer.
    struct Case {
        const char* name;
        NetEventType kind;
        std::function<EventPtr(NetEventType)> send;
        const char* path;
        const char* answer;
        std::function<void(const EventPtr&)> check;
    };
    const Case cases[] = {
        {"file information without shared folder", NET_EVENT_FILEINFO, with(ST_NET_REQUEST_FILEINFO()),
         "/api/1/drive/fileinfo",
         R"({"resultCode":0,"file":{"fileId":"F1","fileName":"big.bin","size":6000000000,"starred":true}})",
         [](const EventPtr& e) {
             // With no sharedFolderInfo in the answer, both folder records stay empty.
             const auto& r = response<ST_NET_RESPONSE_FILEINFO>(e);
             EXPECT_EQ(r.file.fileId, "F1");
             EXPECT_EQ(r.file.size, 6000000000LL);
             EXPECT_TRUE(r.file.starred);
             EXPECT_TRUE(r.sourceFolder.fileId.empty());
             EXPECT_TRUE(r.sharedFolder.fileId.empty());
         }},
        {"file information with one side of the shared folder", NET_EVENT_FILEINFO,
         with(ST_NET_REQUEST_FILEINFO()), "/api/1/drive/fileinfo",
         R"({"resultCode":0,"file":{},"sharedFolderInfo":{"sourceFolder":{"fileId":"D1","shared":true},
             "sharedFolder":{}}})",
         [](const EventPtr& e) {
             // An empty file object still yields a record with an empty fileId. sharedFolder given
             // as {} also leaves its fileId empty, while sourceFolder is filled.
             const auto& r = response<ST_NET_RESPONSE_FILEINFO>(e);
             EXPECT_TRUE(r.file.fileId.empty());
             EXPECT_EQ(r.sourceFolder.fileId, "D1");
             EXPECT_TRUE(r.sourceFolder.shared);
             EXPECT_TRUE(r.sharedFolder.fileId.empty());
         }},
        {"authority", NET_EVENT_FILE_AUTHORITY, with(ST_NET_REQUEST_FILE_AUTHORITY()),
         "/api/2/drive/file/authority",
         R"({"resultCode":0,"fileId":"F2","isMyFile":false,"isMyTeamFile":true,"isAccessableFile":true,
             "isSharedReadOnlyFile":true})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_FILE_AUTHORITY>(e);
             EXPECT_EQ(r.fileId, "F2");
             EXPECT_FALSE(r.isMyFile);
             // The three remaining flags are all true in the answer, so a single check covers
             // them.
             EXPECT_TRUE(r.isMyTeamFile && r.isAccessableFile && r.isSharedReadOnlyFile);
         }},
        {"exceeded storage", NET_EVENT_EXCEEDEDSTORAGE_INFO, with(ST_NET_REQUEST_EXCEEDEDSTORAGE_INFO()),
         "/api/2/account/exceededstorage/info",
         R"({"resultCode":0,"exceededStorageType":2,"isExceeded":true})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_EXCEEDEDSTORAGE_INFO>(e);
             // The number is copied as given. This test does not depend on what it means.
             EXPECT_EQ(r.exceededStorageType, 2);
             EXPECT_TRUE(r.isExceeded);
         }},
        {"last access outcomes", NET_EVENT_SET_LASTACCESS, with(ST_NET_REQUEST_SET_LASTACCESS()),
         "/api/1/drive/setlastaccess",
         R"({"resultCode":0,"resultResponseList":[{"resultCode":3001,"resultMsg":"no such file","fileId":"F9"},{}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_SET_LASTACCESS>(e);
             // The envelope code is 0 while the first item carries its own code and message. The
             // second item, {}, keeps the default resultCode of 0.
             ASSERT_EQ(r.resultResponseList.size(), 2u);
             EXPECT_EQ(r.resultResponseList[0].resultCode, 3001);
             EXPECT_EQ(r.resultResponseList[0].resultMsg, "no such file");
             EXPECT_EQ(r.resultResponseList[0].fileId, "F9");
             EXPECT_EQ(r.resultResponseList[1].resultCode, 0);
         }},
        {"recent list without recentList still reads the shared folders", NET_EVENT_RECENT_LIST,
         with(ST_NET_REQUEST_RECENT_LIST()), "/api/1/drive/recentlistv2",
         R"({"resultCode":0,"sharedFolderInfos":[{"sourceFolder":{"fileId":"D1"},"sharedFolder":{"fileId":"SF1"}},
             {"sourceFolder":{}}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_RECENT_LIST>(e);
             // A missing recentList leaves the list empty, while sharedFolderInfos is still read.
             // Its second entry has no fileId and comes out empty.
             EXPECT_TRUE(r.recentList.empty());
             ASSERT_EQ(r.sharedFolderInfos.size(), 2u);
             EXPECT_EQ(r.sharedFolderInfos[0].sourceFolder.fileId, "D1");
             EXPECT_EQ(r.sharedFolderInfos[0].sharedFolder.fileId, "SF1");
             EXPECT_TRUE(r.sharedFolderInfos[1].sourceFolder.fileId.empty());
         }},
        {"recent files: times read as 32-bit, the thumbnail size as 64-bit", NET_EVENT_RECENT_LIST,
         with(ST_NET_REQUEST_RECENT_LIST()), "/api/1/drive/recentlistv2",
         R"({"resultCode":0,"recentList":[{"fileId":"F1","taskId":"T","fileName":"n","parentId":"P",
             "firstName":"A","lastName":"B","lastAccessTime":1700000000,"lastModified":6000000000,
             "lastRevision":-4,"thumbnailModifiedTime":7,"thumbnailSize":6000000000,"pinup":true,"shared":true,
             "starred":true,"myFile":true,"file":{"fileId":"F1","size":6000000000}},{"file":{}}],
             "sharedFolderInfos":[]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_RECENT_LIST>(e);
             ASSERT_EQ(r.recentList.size(), 2u);
             // 6000000000 does not fit a 32-bit read, so lastModified stays 0. thumbnailSize and
             // file.size are read as 64-bit and keep it. lastAccessTime of 1700000000 fits. The
             // second item, {"file":{}}, gives a record with an empty file.
             const ST_NET_RECENT_FILE& f = r.recentList[0];
             EXPECT_EQ(f.fileId, "F1");
             EXPECT_EQ(f.taskId, "T");
             EXPECT_EQ(f.fileName, "n");
             EXPECT_EQ(f.parentId, "P");
             EXPECT_EQ(f.firstName, "A");
             EXPECT_EQ(f.lastName, "B");
             EXPECT_EQ(f.lastAccessTime, 1700000000);
             EXPECT_EQ(f.lastModified, 0);  // beyond a 32-bit read
             EXPECT_EQ(f.lastRevision, -4);
             EXPECT_EQ(f.thumbnailModifiedTime, 7);
             EXPECT_EQ(f.thumbnailSize, 6000000000LL);
             EXPECT_TRUE(f.pinup && f.shared && f.starred && f.myFile);
             EXPECT_EQ(f.file.size, 6000000000LL);
             EXPECT_TRUE(r.recentList[1].file.fileId.empty());
             EXPECT_TRUE(r.sharedFolderInfos.empty());
         }},
        {"search", NET_EVENT_SEARCH_FILE_NAME, with(ST_NET_REQUEST_SEARCH_FILE_NAME()),
         "/api/1/drive/search/filename",
         R"({"resultCode":0,"list":[{"fileId":"F1","pageCount":12},{"fileId":"F2","size":6000000000}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_SEARCH_FILE_NAME>(e);
             ASSERT_EQ(r.list.size(), 2u);
             // pageCount comes from the first item and the 64-bit size from the second. Each item
             // fills only the keys it has.
             EXPECT_EQ(r.list[0].pageCount, 12);
             EXPECT_EQ(r.list[1].size, 6000000000LL);
         }},
        {"empty star list", NET_EVENT_STAR_LIST, withoutRecord(), "/api/2/drive/star/list",
         R"({"resultCode":0,"list":[]})",
         [](const EventPtr& e) {
             // An empty list still yields a typed response, so pResponse is not null.
             ASSERT_NE(e->pResponse, nullptr);
             EXPECT_TRUE(response<ST_NET_RESPONSE_STAR_LIST>(e).list.empty());
         }},
        {"star update: lastModified read as 32-bit, unlike a sync", NET_EVENT_STAR_UPDATE,
         with(ST_NET_REQUEST_STAR_UPDATE()), "/api/2/drive/star/update",
         R"({"resultCode":0,"resultList":[
              {"resultCode":0,"eventType":"STAR","fileId":"F1","lastModified":1700000000,"size":6000000000,
               "revision":6000000000,"star":true,"changesets":[{"fileId":"a","targetId":"b"}]},
              {"fileId":"F2","lastModified":6000000000},
              {"fileId":"F3","lastModified":"12"}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_STAR_UPDATE>(e);
             ASSERT_EQ(r.resultList.size(), 3u);
             // Only F1's lastModified of 1700000000 survives a 32-bit read. F2's 6000000000
             // overflows and F3's is a string, so both stay 0. F1's revision of 6000000000 also
             // stays 0, while size keeps the same number.
             const ST_NET_SYNC_RESULT& a = r.resultList[0];
             EXPECT_EQ(a.fileId, "F1");
             EXPECT_EQ(a.eventType, "STAR");
             EXPECT_EQ(a.lastModified, 1700000000);
             EXPECT_EQ(a.size, 6000000000LL);
             EXPECT_EQ(a.revision, 0);
             EXPECT_TRUE(a.star);
             ASSERT_EQ(a.changesets.size(), 1u);
             EXPECT_EQ(a.changesets[0].targetId, "b");
             EXPECT_EQ(r.resultList[1].fileId, "F2");
             EXPECT_EQ(r.resultList[1].lastModified, 0);
             EXPECT_EQ(r.resultList[2].lastModified, 0);
         }},
        {"star update without results", NET_EVENT_STAR_UPDATE, with(ST_NET_REQUEST_STAR_UPDATE()),
         "/api/2/drive/star/update", R"({"resultCode":0,"resultList":null})",
         [](const EventPtr& e) {
             // A null resultList still yields a response whose list is empty.
             ASSERT_NE(e->pResponse, nullptr);
             EXPECT_TRUE(response<ST_NET_RESPONSE_STAR_UPDATE>(e).resultList.empty());
         }},
        {"local view: the envelope only", NET_EVENT_ACTION_LOCAL_VIEW,
         with(ST_NET_REQUEST_ACTION_LOCAL_VIEW()), "/api/2/drive/action/local/view",
         R"({"resultCode":77,"resultMsg":"later"})",
         [](const EventPtr& e) {
             // An answer with only the envelope leaves pResponse null. The code and message still
             // reach the event through pServerResult.
             EXPECT_EQ(e->pResponse, nullptr);
             EXPECT_EQ(resultCode(e), 77);
             EXPECT_EQ(e->pServerResult->resultMsg, "later");
         }},
        {"shared folder events", NET_EVENT_SHARED_DIR_EVENT_LIST,
         with(ST_NET_REQUEST_SHARED_DIR_EVENT_LIST()), "/api/1/drive/sharedfolder/eventlist",
         R"({"resultCode":0,"driveUsage":6000000000,"scannerUsage":1,"teamUsage":2,"userCapacity":7000000000,
             "list":[{"resultCode":0,"resultMsg":"success","folderId":"SF1","referenceId":"D1","revision":12,
                      "eventList":[{"fileId":"F1","eventType":"RENAME","size":6000000000},{"fileId":"F2"}]},
                     {"resultCode":3001,"folderId":"SF9","revision":6000000000,"eventList":[]}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_SHARED_DIR_EVENT_LIST>(e);
             // The usage and capacity totals are read as 64-bit. The second folder's revision of
             // 6000000000 is read as 32-bit and stays 0, and its empty eventList gives no events.
             EXPECT_EQ(r.driveUsage, 6000000000LL);
             EXPECT_EQ(r.scannerUsage, 1);
             EXPECT_EQ(r.teamUsage, 2);
             EXPECT_EQ(r.userCapacity, 7000000000LL);
             ASSERT_EQ(r.list.size(), 2u);
             EXPECT_EQ(r.list[0].folderId, "SF1");
             EXPECT_EQ(r.list[0].referenceId, "D1");
             EXPECT_EQ(r.list[0].resultMsg, "success");
             EXPECT_EQ(r.list[0].revision, 12);
             ASSERT_EQ(r.list[0].events.size(), 2u);
             EXPECT_EQ(r.list[0].events[0].eventType, "RENAME");
             EXPECT_EQ(r.list[0].events[0].size, 6000000000LL);
             EXPECT_EQ(r.list[1].resultCode, 3001);
             EXPECT_EQ(r.list[1].revision, 0);  // read as 32-bit
             EXPECT_TRUE(r.list[1].events.empty());
         }},
        {"shared folder list", NET_EVENT_SHARED_DIR_GET_LIST, with(ST_NET_REQUEST_SHARED_DIR_GET_LIST()),
         "/api/1/drive/sharedfolder/list",
         R"({"resultCode":0,"driveUsage":6000000000,"list":[{"resultCode":0,"resultMsg":"ok","revision":3,
             "folderInfo":{"fileId":"SF1","fileName":"Team","size":6000000000},
             "sourceFolder":{"fileId":"not read"},"files":[{"fileId":"not read"}]},{"folderInfo":{}}]})",
         [](const EventPtr& e) {
             // The record's sourceFolder and files stay empty even though the answer has them. The
             // second entry, with an empty folderInfo, still counts in the list.
             const auto& r = response<ST_NET_RESPONSE_SHARED_DIR_GET_LIST>(e);
             EXPECT_EQ(r.driveUsage, 6000000000LL);
             ASSERT_EQ(r.list.size(), 2u);
             EXPECT_EQ(r.list[0].resultMsg, "ok");
             EXPECT_EQ(r.list[0].revision, 3);
             EXPECT_EQ(r.list[0].folderInfo.fileName, "Team");
             EXPECT_EQ(r.list[0].folderInfo.size, 6000000000LL);
             EXPECT_TRUE(r.list[0].sourceFolder.fileId.empty());
             EXPECT_TRUE(r.list[0].files.empty());
             EXPECT_TRUE(r.list[1].folderInfo.fileId.empty());
         }},
        {"share folder information", NET_EVENT_SHARE_DIR_INFO, with(ST_NET_REQUEST_SHARE_DIR_INFO()),
         "/api/1/team/sharefolder/info",
         R"({"resultCode":0,"teamShareFolders":[{"fileId":"SF1","name":"Team","createUser":"Bea Owner",
             "createUserEmail":"bea@example.com","createUserId":"U1","isAllShare":true}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_SHARE_DIR_INFO>(e);
             ASSERT_EQ(r.teamShareFolders.size(), 1u);
             // Every member of the single team folder is checked against the answer.
             const ST_NET_TEAM_SHARE_FOLDER& f = r.teamShareFolders[0];
             EXPECT_EQ(f.fileId, "SF1");
             EXPECT_EQ(f.name, "Team");
             EXPECT_EQ(f.createUser, "Bea Owner");
             EXPECT_EQ(f.createUserEmail, "bea@example.com");
             EXPECT_EQ(f.createUserId, "U1");
             EXPECT_TRUE(f.isAllShare);
         }},
        {"web links", NET_EVENT_WEBLINK_CREATE, with(ST_NET_REQUEST_WEBLINK_CREATE()),
         "/api/1/drive/weblink/create",
         R"({"resultCode":0,"list":[{"fileId":"F1","url":"https://link.example/a"}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_WEBLINK_CREATE>(e);
             ASSERT_EQ(r.list.size(), 1u);
             // Each link pairs a fileId with its url.
             EXPECT_EQ(r.list[0].fileId, "F1");
             EXPECT_EQ(r.list[0].url, "https://link.example/a");
         }},
        {"share list with compact keys", NET_EVENT_SHARE_LIST, with(ST_NET_REQUEST_SHARE_LIST()),
         "/api/1/shares",
         R"({"resultCode":0,"hm":true,"sl":[
              {"id":7000000001,"ti":1,"p":true,
               "o":{"id":"U1","an":"Bea Owner","e":"bea@example.com","it":3,"af":true},
               "f":{"id":"F1","n":"a.txt","on":"old.txt","lr":5,"lm":6000000000,"s":6000000000,"sid":8000000000},
               "gl":[{"id":9000000001,"nmc":4}]},
              {"id":2,"o":{},"gl":[]}],
             "gl":[{"id":9000000002,"nmc":1},{}]})",
         [](const EventPtr& e) {
             const auto& r = response<ST_NET_RESPONSE_SHARE_LIST>(e);
             EXPECT_TRUE(r.hm);
             ASSERT_EQ(r.shares.size(), 2u);
             // In the first share, lm of 6000000000 is read into an int field and stays 0, while s
             // and sid keep their 64-bit values. The second share has an empty owner and an empty
             // gl, so its fields stay empty. The top-level {} in gl gives a group with id 0.
             const ST_NET_SHARE_ENTRY& s = r.shares[0];
             EXPECT_EQ(s.id, 7000000001LL);
             EXPECT_EQ(s.ti, 1);
             EXPECT_TRUE(s.p);
             EXPECT_EQ(s.owner.id, "U1");
             EXPECT_EQ(s.owner.an, "Bea Owner");
             EXPECT_EQ(s.owner.e, "bea@example.com");
             EXPECT_EQ(s.owner.it, 3);
             EXPECT_TRUE(s.owner.af);
             EXPECT_EQ(s.file.id, "F1");
             EXPECT_EQ(s.file.n, "a.txt");
             EXPECT_EQ(s.file.on, "old.txt");
             EXPECT_EQ(s.file.lr, 5);
             EXPECT_EQ(s.file.lm, 0);  // an int field keeps its default
             EXPECT_EQ(s.file.s, 6000000000LL);
             EXPECT_EQ(s.file.sid, 8000000000LL);
             ASSERT_EQ(s.groups.size(), 1u);
             EXPECT_EQ(s.groups[0].id, 9000000001LL);
             EXPECT_EQ(s.groups[0].nmc, 4);
             EXPECT_EQ(r.shares[1].id, 2);
             EXPECT_TRUE(r.shares[1].owner.id.empty());
             EXPECT_TRUE(r.shares[1].groups.empty());
             ASSERT_EQ(r.groups.size(), 2u);
             EXPECT_EQ(r.groups[0].id, 9000000002LL);
             EXPECT_EQ(r.groups[1].id, 0);
         }},
        {"share file information", NET_EVENT_SHARE_FILE_INFO, with(ST_NET_REQUEST_SHARE_FILE_INFO()),
         "/api/1/shares/get",
         R"({"resultCode":0,"s":{"id":7000000001,"f":{"id":"F1","s":12},"gl":[{"id":5,"nmc":0}]}})",
         [](const EventPtr& e) {
             // The same one-letter keys fill a single share under s. Its groups come from that
             // share's own gl.
             const auto& r = response<ST_NET_RESPONSE_SHARE_FILE_INFO>(e);
             EXPECT_EQ(r.s.id, 7000000001LL);
             EXPECT_EQ(r.s.file.id, "F1");
             EXPECT_EQ(r.s.file.s, 12);
             ASSERT_EQ(r.s.groups.size(), 1u);
             EXPECT_EQ(r.s.groups[0].id, 5);
         }},
        {"share file information with an empty share", NET_EVENT_SHARE_FILE_INFO,
         with(ST_NET_REQUEST_SHARE_FILE_INFO()), "/api/1/shares/get", R"({"resultCode":3101,"s":{}})",
         [](const EventPtr& e) {
             // Unlike the envelope-only case above, a nonzero resultCode along with an s object
             // still yields a typed response. The empty s leaves id at 0.
             ASSERT_NE(e->pResponse, nullptr);
             EXPECT_EQ(response<ST_NET_RESPONSE_SHARE_FILE_INFO>(e).s.id, 0);
             EXPECT_EQ(resultCode(e), 3101);
         }},
        {"members of the wrong type keep their defaults", NET_EVENT_SHARE_LIST,
         with(ST_NET_REQUEST_SHARE_LIST()), "/api/1/shares",
         R"({"resultCode":0,"hm":"true","sl":{"id":1},"gl":[{"id":"9","nmc":6000000000}]})",
         [](const EventPtr& e) {
             // hm is a string, sl is an object instead of an array, the group id is a string, and
             // nmc is beyond 32 bits. All of these keep their defaults, yet the gl array itself is
             // still read and gives one group.
             const auto& r = response<ST_NET_RESPONSE_SHARE_LIST>(e);
             EXPECT_FALSE(r.hm);
             EXPECT_TRUE(r.shares.empty());
             ASSERT_EQ(r.groups.size(), 1u);
             EXPECT_EQ(r.groups[0].id, 0);
             EXPECT_EQ(r.groups[0].nmc, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is set for this case's path before sending. last(c.path) then shows that the
        // exchange on that path got status 200, and only after that does check read the record.
        m_service.setReply(c.path, answer(c.answer), 1);
        EventPtr event = c.send(c.kind);
        EXPECT_EQ(last(c.path).status, 200);
        c.check(event);
    }
}

// ---- the service's file state ---------------------------------------------------------------

TEST_F(FileShareTest, StarSearchAndFileInformationInASharedFolder) {
    // Two of the user's files contain "plan" with different case, and notes.txt does not. Bea's
    // shared Team folder holds a third plan file, and her plan-private.docx is never shared, so
    // the searches can show what is in reach and what is not.
    const std::string reports = create(m_userId, "", "Reports", "DIR");
    const std::string plan24 = create(m_userId, reports, "Plan-2024.docx");
    const std::string plan25 = create(m_userId, "", "plan-2025.docx");
    const std::string notes = create(m_userId, "", "notes.txt");
    const std::string bea = owner();
    const std::string team = create(bea, "", "Team", "DIR");
    const std::string teamPlan = create(bea, team, "team-plan.xlsx", "FILE", 6000000000LL);
    create(bea, "", "plan-private.docx");  // Bea's, not shared
    // The returned id is the shared folder's own entry. Later checks show it differs from team and
    // refers back to it.
    const std::string shared = files::shareFolder(m_service, bea, team, m_userId);

    // Star two files.
    ST_NET_REQUEST_STAR_UPDATE stars;
    stars.entries.resize(2);
    stars.entries[0].fileId = plan24;
    stars.entries[0].star = "true";
    stars.entries[1].fileId = teamPlan;
    stars.entries[1].star = "true";
    // The file lies in Bea's folder, so the entry is marked isShared.
    stars.entries[1].isShared = true;
    EventPtr starred = run(NET_EVENT_STAR_UPDATE, &stars);
    ASSERT_EQ(resultCode(starred), 0);
    const auto& outcome = response<ST_NET_RESPONSE_STAR_UPDATE>(starred);
    // One result per entry, in the order sent, as the two fileId checks below confirm.
    ASSERT_EQ(outcome.resultList.size(), 2u);
    for (const ST_NET_SYNC_RESULT& r : outcome.resultList) {
        EXPECT_EQ(r.resultCode, 0);
        EXPECT_TRUE(r.star);
        EXPECT_GT(r.lastModified, 1600000000);  // seconds, read as 32-bit
    }
    EXPECT_EQ(outcome.resultList[0].fileId, plan24);
    EXPECT_EQ(outcome.resultList[1].fileId, teamPlan);
    // targetName is checked only for the file in the shared folder.
    EXPECT_EQ(outcome.resultList[1].targetName, "team-plan.xlsx");

    // List the stars.
    EventPtr listed = run(NET_EVENT_STAR_LIST);
    ASSERT_EQ(resultCode(listed), 0);
    const auto& starList = response<ST_NET_RESPONSE_STAR_LIST>(listed).list;
    // Compared as sets, so the order in which the service lists the stars does not matter.
    EXPECT_EQ(idsOf(starList), (std::set<std::string>{plan24, teamPlan}));
    for (const ST_NET_DRIVE_FILE& f : starList) {
        EXPECT_TRUE(f.starred);
        EXPECT_GT(f.starredTime, 0);
        // shared is true only for the file from Bea's folder.
        EXPECT_EQ(f.shared, f.fileId == teamPlan);
    }

    // Search by name: the user's own files, and with the shared ones those of the shared folder.
    ST_NET_REQUEST_SEARCH_FILE_NAME search;
    // The upper-case keyword matches both "Plan-2024.docx" and "plan-2025.docx", so the match
    // ignores case. notes.txt and all of Bea's files are left out while isIncludeSharedFile is
    // false.
    search.keyword = "PLAN";
    EventPtr own = run(NET_EVENT_SEARCH_FILE_NAME, &search);
    ASSERT_EQ(resultCode(own), 0);
    EXPECT_EQ(idsOf(response<ST_NET_RESPONSE_SEARCH_FILE_NAME>(own).list),
              (std::set<std::string>{plan24, plan25}));
    search.isIncludeSharedFile = true;
    // With shared files included, teamPlan is added but plan-private.docx is not, because it lies
    // outside the shared folder.
    EventPtr withShared = run(NET_EVENT_SEARCH_FILE_NAME, &search);
    const auto& found = response<ST_NET_RESPONSE_SEARCH_FILE_NAME>(withShared).list;
    EXPECT_EQ(idsOf(found), (std::set<std::string>{plan24, plan25, teamPlan}));
    for (const ST_NET_DRIVE_FILE& f : found) {
        // plan24 and teamPlan were starred above. plan25 was not.
        EXPECT_EQ(f.starred, f.fileId != plan25) << f.fileName;
        if (f.fileId == teamPlan) {
            EXPECT_EQ(f.ownerName, "Bea Owner");
            EXPECT_EQ(f.size, 6000000000LL);
        }
    }
    // isIncludeSharedFile is still true from before, yet with parentId set only the file under
    // Reports remains.
    search.parentId = reports;
    EventPtr inFolder = run(NET_EVENT_SEARCH_FILE_NAME, &search);
    EXPECT_EQ(idsOf(response<ST_NET_RESPONSE_SEARCH_FILE_NAME>(inFolder).list),
              (std::set<std::string>{plan24}));

    // File information of the file in the shared folder: the folder it comes from and the shared one.
    ST_NET_REQUEST_FILEINFO info;
    info.fileId = teamPlan;
    // The file in the shared folder: its record, plus the owner's folder it comes from and the
    // user's shared folder entry.
    EventPtr described = run(NET_EVENT_FILEINFO, &info);
    ASSERT_EQ(resultCode(described), 0);
    const auto& r = response<ST_NET_RESPONSE_FILEINFO>(described);
    EXPECT_EQ(r.file.fileId, teamPlan);
    EXPECT_EQ(r.file.fileName, "team-plan.xlsx");
    EXPECT_EQ(r.file.fileType, "FILE");
    EXPECT_EQ(r.file.parentId, team);
    EXPECT_EQ(r.file.size, 6000000000LL);
    EXPECT_TRUE(r.file.starred);
    EXPECT_TRUE(r.file.shared);
    // sourceFolder is Bea's own Team folder. sharedFolder is the share's entry, at /Team, whose
    // referenceId points back to it.
    EXPECT_EQ(r.sourceFolder.fileId, team);
    EXPECT_EQ(r.sourceFolder.fileName, "Team");
    EXPECT_EQ(r.sourceFolder.fileType, "DIR");
    EXPECT_EQ(r.sourceFolder.ownerName, "Bea Owner");
    EXPECT_TRUE(r.sourceFolder.shared);
    EXPECT_EQ(r.sharedFolder.fileId, shared);
    EXPECT_EQ(r.sharedFolder.fileName, "Team");
    EXPECT_EQ(r.sharedFolder.path, "/Team");
    EXPECT_EQ(r.sharedFolder.referenceId, team);
    EXPECT_TRUE(r.sharedFolder.shared);

    // The user's own file has no shared folder; the owner's private file is out of reach.
    info.fileId = notes;
    EventPtr ownInfo = run(NET_EVENT_FILEINFO, &info);
    EXPECT_EQ(response<ST_NET_RESPONSE_FILEINFO>(ownInfo).file.fileName, "notes.txt");
    EXPECT_TRUE(response<ST_NET_RESPONSE_FILEINFO>(ownInfo).sharedFolder.fileId.empty());
    // Bea's private file is found by name in her root. Asked about by the user, it gives
    // kFileNotFound instead of a record.
    info.fileId = drive::findChild(m_service, bea, drive::kRootId, "plan-private.docx");
    EXPECT_EQ(resultCode(run(NET_EVENT_FILEINFO, &info)), drive::kFileNotFound);

    // Clearing a star takes the file off the list.
    stars.entries.resize(1);
    stars.entries[0].star = "false";
    ASSERT_EQ(resultCode(run(NET_EVENT_STAR_UPDATE, &stars)), 0);
    // Read straight from the service's state, not through the star list event.
    EXPECT_EQ(files::stars(m_service, m_userId), std::vector<std::string>{teamPlan});
}

// The lookups the upload check relies on: by id, by folder path and name, and the type filter.
TEST_F(FileShareTest, FileInformationByIdPathAndName) {
    const std::string docs = create(m_userId, "", "Docs", "DIR");
    const std::string report = create(m_userId, docs, "report.txt", "FILE", 12);
    // code is the expected resultCode. fileId is the expected response fileId, left empty where
    // the lookup fails.
    struct Case {
        const char* name;
        ST_NET_REQUEST_FILEINFO request;
        int code;
        std::string fileId;
    };
    // Builds a request from id, path, name and type, in that order.
    auto req = [](std::string id, std::string path, std::string name, std::string type) {
        ST_NET_REQUEST_FILEINFO r;
        r.fileId = id;
        r.path = path;
        r.name = name;
        r.fileType = type;
        return r;
    };
    // path may name the folder or the file's full path, and a name alone is looked up in the root.
    // A fileType that does not match turns a hit by id into kFileNotFound. A request with no id,
    // path or name gets files::kNothingNamed.
    const Case cases[] = {
        {"by id", req(report, "", "", ""), 0, report},
        {"folder path and name", req("", "/Docs", "report.txt", "FILE"), 0, report},
        {"full path and name", req("", "/Docs/report.txt", "report.txt", ""), 0, report},
        {"full path", req("", "/Docs/report.txt", "", ""), 0, report},
        {"name in the root", req("", "", "Docs", "DIR"), 0, docs},
        {"type does not match", req(report, "", "", "DIR"), drive::kFileNotFound, ""},
        {"unknown name", req("", "/Docs", "other.txt", "FILE"), drive::kFileNotFound, ""},
        {"nothing named", req("", "", "", "FILE"), files::kNothingNamed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventPtr event = run(NET_EVENT_FILEINFO, &c.request);
        EXPECT_EQ(resultCode(event), c.code);
        // Where the lookup fails, the response's fileId is expected to be empty.
        EXPECT_EQ(response<ST_NET_RESPONSE_FILEINFO>(event).file.fileId, c.fileId);
    }
}

TEST_F(FileShareTest, SharedFoldersTheirListingAndTheirChanges) {
    const std::string bea = owner();
    const std::string team = create(bea, "", "Team", "DIR");
    const std::string elsewhere = create(bea, "", "Elsewhere", "DIR");
    const std::string shared = files::shareFolder(m_service, bea, team, m_userId, true);
    // Taken after sharing and before any change inside the folder. The listing reports this
    // revision, and the event query below starts from it.
    const int64_t since = drive::revision(m_service, bea);

    // Every folder shared with the user, then one by path and an unknown one.
    ST_NET_REQUEST_SHARED_DIR_GET_LIST listing;
    listing.fileType = "ALL";
    listing.fileStatus = "NORMAL";
    EventPtr all = run(NET_EVENT_SHARED_DIR_GET_LIST, &listing);
    ASSERT_EQ(resultCode(all), 0);
    const auto& folders = response<ST_NET_RESPONSE_SHARED_DIR_GET_LIST>(all);
    // userCapacity in the listing matches the service's constant.
    EXPECT_EQ(folders.userCapacity, drive::kUserCapacity);
    ASSERT_EQ(folders.list.size(), 1u);
    EXPECT_EQ(folders.list[0].folderInfo.fileId, shared);
    EXPECT_EQ(folders.list[0].folderInfo.fileName, "Team");
    EXPECT_EQ(folders.list[0].revision, since);
    // One folder is given by path only and one by an unknown id. The results come back in request
    // order, and the unknown one carries kFileNotFound.
    listing.folders.resize(2);
    listing.folders[0].path = "/Team";
    listing.folders[1].folderId = "SF-none";
    EventPtr named = run(NET_EVENT_SHARED_DIR_GET_LIST, &listing);
    const auto& namedList = response<ST_NET_RESPONSE_SHARED_DIR_GET_LIST>(named).list;
    ASSERT_EQ(namedList.size(), 2u);
    EXPECT_EQ(namedList[0].folderInfo.fileId, shared);
    EXPECT_EQ(namedList[1].resultCode, drive::kFileNotFound);

    // The owner works in the shared folder and elsewhere; the user sees the shared folder's changes.
    const std::string made = create(bea, team, "minutes.txt", "FILE", 11000000000LL);
    // This change is in Elsewhere, which is not shared with the user, so it must not appear among
    // the shared folder's events.
    create(bea, elsewhere, "private.txt");
    drive::Change rename;
    rename.eventType = "RENAME";
    rename.fileId = made;
    rename.name = "minutes-final.txt";
    ASSERT_EQ(drive::remoteChange(m_service, bea, rename)["resultCode"].asInt(), 0);
    ST_NET_REQUEST_SHARED_DIR_EVENT_LIST events;
    events.folders.resize(2);
    // Starting from since, the shared folder's events are exactly the CREATE and the RENAME of
    // minutes.txt, in that order. The revision returned is Bea's current one.
    events.folders[0].folderId = shared;
    events.folders[0].revision = since;
    events.folders[1].folderId = elsewhere;  // not shared with the user
    EventPtr changed = run(NET_EVENT_SHARED_DIR_EVENT_LIST, &events);
    ASSERT_EQ(resultCode(changed), 0);
    const auto& r = response<ST_NET_RESPONSE_SHARED_DIR_EVENT_LIST>(changed);
    ASSERT_EQ(r.list.size(), 2u);
    EXPECT_EQ(r.list[0].resultCode, 0);
    EXPECT_EQ(r.list[0].folderId, shared);
    EXPECT_EQ(r.list[0].referenceId, team);
    EXPECT_EQ(r.list[0].revision, drive::revision(m_service, bea));
    ASSERT_EQ(r.list[0].events.size(), 2u);
    EXPECT_EQ(r.list[0].events[0].eventType, "CREATE");
    EXPECT_EQ(r.list[0].events[0].size, 11000000000LL);
    EXPECT_EQ(r.list[0].events[1].eventType, "RENAME");
    EXPECT_EQ(r.list[0].events[1].name, "minutes-final.txt");
    EXPECT_EQ(r.list[1].resultCode, drive::kFileNotFound);

    // The folder's team information, and what the user may do with its files.
    ST_NET_REQUEST_SHARE_DIR_INFO dirInfo;
    // Elsewhere is not a shared folder, so only one team folder comes back.
    dirInfo.fileIds = {shared, elsewhere};
    EventPtr info = run(NET_EVENT_SHARE_DIR_INFO, &dirInfo);
    const auto& teamFolders = response<ST_NET_RESPONSE_SHARE_DIR_INFO>(info).teamShareFolders;
    ASSERT_EQ(teamFolders.size(), 1u);
    EXPECT_EQ(teamFolders[0].fileId, shared);
    EXPECT_EQ(teamFolders[0].name, "Team");
    EXPECT_EQ(teamFolders[0].createUser, "Bea Owner");
    EXPECT_EQ(teamFolders[0].createUserEmail, "bea@example.com");
    EXPECT_EQ(teamFolders[0].createUserId, bea);
    ST_NET_REQUEST_FILE_AUTHORITY authority;
    authority.fileId = made;
    const auto readOnly = run(NET_EVENT_FILE_AUTHORITY, &authority);
    EXPECT_FALSE(response<ST_NET_RESPONSE_FILE_AUTHORITY>(readOnly).isMyFile);
    EXPECT_TRUE(response<ST_NET_RESPONSE_FILE_AUTHORITY>(readOnly).isAccessableFile);
    EXPECT_TRUE(response<ST_NET_RESPONSE_FILE_AUTHORITY>(readOnly).isSharedReadOnlyFile);
    // Bea's private file: the answer still echoes its fileId but marks it as not accessible.
    authority.fileId = drive::findChild(m_service, bea, elsewhere, "private.txt");
    const auto outOfReach = run(NET_EVENT_FILE_AUTHORITY, &authority);
    EXPECT_EQ(response<ST_NET_RESPONSE_FILE_AUTHORITY>(outOfReach).fileId, authority.fileId);
    EXPECT_FALSE(response<ST_NET_RESPONSE_FILE_AUTHORITY>(outOfReach).isAccessableFile);

    // The owner's storage is over its capacity with the big file; the shared file tells whose.
    ST_NET_REQUEST_EXCEEDEDSTORAGE_INFO storage;
    storage.fileId = made;
    const auto full = run(NET_EVENT_EXCEEDEDSTORAGE_INFO, &storage);
    EXPECT_TRUE(response<ST_NET_RESPONSE_EXCEEDEDSTORAGE_INFO>(full).isExceeded);
    EXPECT_EQ(response<ST_NET_RESPONSE_EXCEEDEDSTORAGE_INFO>(full).exceededStorageType, 2);
}

TEST_F(FileShareTest, RecentFilesFollowTheReportedAccesses) {
    const std::string docs = create(m_userId, "", "Docs", "DIR");
    const std::string a = create(m_userId, docs, "a.txt");
    const std::string b = create(m_userId, "", "b.txt");
    const std::string bea = owner();
    const std::string team = create(bea, "", "Team", "DIR");
    const std::string theirs = create(bea, team, "theirs.txt");
    const std::string shared = files::shareFolder(m_service, bea, team, m_userId);

    // position and ignoreUpdatingViewCount keep their defaults. eliminate sets
    // eliminatedFromRecentList.
    auto access = [](const std::string& fileId, const std::string& taskId, int64_t time, bool eliminate) {
        ST_NET_RECENT_ACCESS item;
        item.fileId = fileId;
        item.taskId = taskId;
        item.accessTime = time;
        item.eliminatedFromRecentList = eliminate;
        return item;
    };
    ST_NET_REQUEST_SET_LASTACCESS report;
    report.maxRecentItemCount = 10;
    // Five accesses with rising times. T7 has only a task id, and F-unknown names no file.
    report.items = {access(a, "", 1700000001, false), access(b, "", 1700000002, false),
                    access(theirs, "", 1700000003, false), access("", "T7", 1700000004, false),
                    access("F-unknown", "", 1700000005, false)};
    EventPtr reported = run(NET_EVENT_SET_LASTACCESS, &report);
    ASSERT_EQ(resultCode(reported), 0);
    const auto& outcomes = response<ST_NET_RESPONSE_SET_LASTACCESS>(reported).resultResponseList;
    // One outcome per item, in the same order.
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_EQ(outcomes[0].fileId, a);
    EXPECT_EQ(outcomes[0].resultCode, 0);
    // The task-only item gets an empty fileId and code 0.
    EXPECT_EQ(outcomes[3].fileId, "");
    EXPECT_EQ(outcomes[3].resultCode, 0);
    EXPECT_EQ(outcomes[4].fileId, "F-unknown");
    // The unknown file is refused in its own item while the envelope code stays 0.
    EXPECT_EQ(outcomes[4].resultCode, drive::kFileNotFound);

    ST_NET_REQUEST_RECENT_LIST recent;
    recent.wendaris = true;
    EventPtr listed = run(NET_EVENT_RECENT_LIST, &recent);
    ASSERT_EQ(resultCode(listed), 0);
    const auto& r = response<ST_NET_RESPONSE_RECENT_LIST>(listed);
    // Four of the five items are listed, the unknown file being dropped, by falling accessTime: T7
    // (1700000004), theirs (…003), b (…002), a (…001).
    ASSERT_EQ(r.recentList.size(), 4u);  // newest first; the task too
    EXPECT_EQ(r.recentList[0].taskId, "T7");
    EXPECT_EQ(r.recentList[1].fileId, theirs);
    EXPECT_FALSE(r.recentList[1].myFile);
    // theirs is Bea's file, so myFile is false, shared is true, and firstName comes from her
    // account.
    EXPECT_TRUE(r.recentList[1].shared);
    EXPECT_EQ(r.recentList[1].firstName, "Bea");
    EXPECT_EQ(r.recentList[1].lastAccessTime, 1700000003);
    EXPECT_EQ(r.recentList[2].fileId, b);
    EXPECT_TRUE(r.recentList[2].myFile);
    EXPECT_EQ(r.recentList[2].file.fileName, "b.txt");
    EXPECT_EQ(r.recentList[3].fileId, a);
    ASSERT_EQ(r.sharedFolderInfos.size(), 1u);
    // The pair for Bea's Team folder: its source folder and the user's shared entry for it.
    EXPECT_EQ(r.sharedFolderInfos[0].sourceFolder.fileId, team);
    EXPECT_EQ(r.sharedFolderInfos[0].sharedFolder.fileId, shared);

    // One folder only; then b leaves the list.
    recent.parentId = docs;
    EventPtr inDocs = run(NET_EVENT_RECENT_LIST, &recent);
    ASSERT_EQ(response<ST_NET_RESPONSE_RECENT_LIST>(inDocs).recentList.size(), 1u);
    EXPECT_EQ(response<ST_NET_RESPONSE_RECENT_LIST>(inDocs).recentList[0].fileId, a);
    // b is reported again, now marked as eliminated from the list. maxRecentItemCount is still 10
    // from before.
    report.items = {access(b, "", 1700000009, true)};
    ASSERT_EQ(resultCode(run(NET_EVENT_SET_LASTACCESS, &report)), 0);
    recent.parentId.clear();
    // With wendaris false and no folder set, the expected list is theirs then a. T7 is not in it,
    // and neither is b after its elimination.
    recent.wendaris = false;
    EventPtr after = run(NET_EVENT_RECENT_LIST, &recent);
    std::vector<std::string> left;
    for (const ST_NET_RECENT_FILE& f : response<ST_NET_RESPONSE_RECENT_LIST>(after).recentList)
        left.push_back(f.fileId);
    EXPECT_EQ(left, (std::vector<std::string>{theirs, a}));
}

TEST_F(FileShareTest, SharesOfSingleFilesAndWebLinks) {
    const std::string bea = owner();
    const std::string first = create(bea, "", "first.txt", "FILE", 6000000000LL);
    const std::string second = create(bea, "", "second.txt");
    // The 3 given for the first share shows up later as its group's nmc. The second share is made
    // without it.
    const int64_t firstShare = files::shareFile(m_service, bea, first, m_userId, 3);
    const int64_t secondShare = files::shareFile(m_service, bea, second, m_userId);

    // Newest first, one a page.
    ST_NET_REQUEST_SHARE_LIST page;
    // Offset 0, page 1, one item per page. The newest share, secondShare, comes first, and hm
    // reports that more remain.
    page.o = 0;
    page.p = 1;
    page.c = 1;
    EventPtr one = run(NET_EVENT_SHARE_LIST, &page);
    ASSERT_EQ(resultCode(one), 0);
    const auto& r = response<ST_NET_RESPONSE_SHARE_LIST>(one);
    EXPECT_TRUE(r.hm);
    ASSERT_EQ(r.shares.size(), 1u);
    EXPECT_EQ(r.shares[0].id, secondShare);
    EXPECT_EQ(r.shares[0].file.n, "second.txt");
    EXPECT_EQ(r.shares[0].owner.an, "Bea Owner");
    EXPECT_EQ(r.shares[0].owner.e, "bea@example.com");
    // Page 1 does not list the first share, yet the top-level groups list holds that share's
    // group, as the id check on page 2 confirms.
    ASSERT_EQ(r.groups.size(), 1u);  // the group with new messages
    EXPECT_EQ(r.groups[0].nmc, 3);
    page.p = 2;
    EventPtr two = run(NET_EVENT_SHARE_LIST, &page);
    const auto& r2 = response<ST_NET_RESPONSE_SHARE_LIST>(two);
    EXPECT_FALSE(r2.hm);
    ASSERT_EQ(r2.shares.size(), 1u);
    EXPECT_EQ(r2.shares[0].id, firstShare);
    // The share id is above 2^32, so the list reads id as 64-bit. file.s of 6000000000 does as
    // well.
    EXPECT_GT(firstShare, int64_t(1) << 32);
    EXPECT_EQ(r2.shares[0].file.s, 6000000000LL);
    ASSERT_EQ(r2.shares[0].groups.size(), 1u);
    EXPECT_EQ(r2.shares[0].groups[0].id, r.groups[0].id);

    // Reading the share takes its messages as read.
    ST_NET_REQUEST_SHARE_FILE_INFO get;
    get.fid = first;
    get.id = firstShare;
    // The read still reports nmc 3. After it, the share list's top-level groups list is empty.
    EventPtr got = run(NET_EVENT_SHARE_FILE_INFO, &get);
    ASSERT_EQ(resultCode(got), 0);
    EXPECT_EQ(response<ST_NET_RESPONSE_SHARE_FILE_INFO>(got).s.file.id, first);
    EXPECT_EQ(response<ST_NET_RESPONSE_SHARE_FILE_INFO>(got).s.groups[0].nmc, 3);
    page.p = 1;
    EXPECT_TRUE(response<ST_NET_RESPONSE_SHARE_LIST>(run(NET_EVENT_SHARE_LIST, &page)).groups.empty());
    get.fid = second;  // another file than the share's
    // fid must belong to the share id. Pairing firstShare with the second file gives
    // files::kNoSuchShare.
    EXPECT_EQ(resultCode(run(NET_EVENT_SHARE_FILE_INFO, &get)), files::kNoSuchShare);

    // Web links: one per reachable file, the same one again; unknown files are left out.
    const std::string mine = create(m_userId, "", "mine.txt");
    ST_NET_REQUEST_WEBLINK_CREATE links;
    // F-unknown names no file and is left out of the answer, so one link comes back.
    links.fileIds = {mine, "F-unknown"};
    EventPtr made = run(NET_EVENT_WEBLINK_CREATE, &links);
    ASSERT_EQ(resultCode(made), 0);
    const auto& list = response<ST_NET_RESPONSE_WEBLINK_CREATE>(made).list;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].fileId, mine);
    // rfind from position 0 is a prefix test: the url must start with the service's base url
    // followed by "/link/".
    EXPECT_EQ(list[0].url.rfind(m_service.baseUrl() + "/link/", 0), 0u) << list[0].url;
    EventPtr again = run(NET_EVENT_WEBLINK_CREATE, &links);
    // A second request for the same file returns the same url.
    EXPECT_EQ(response<ST_NET_RESPONSE_WEBLINK_CREATE>(again).list.at(0).url, list[0].url);
    ST_NET_REQUEST_FILEINFO info;
    info.fileId = mine;
    // After the link is made, the file's information reports weblinkcreated.
    EXPECT_TRUE(response<ST_NET_RESPONSE_FILEINFO>(run(NET_EVENT_FILEINFO, &info)).file.weblinkcreated);
}
