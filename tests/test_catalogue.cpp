// Every kind of the catalogue (NetEventKinds.def), one test each, run end to end through the real
// adaptor and engine against the reference service on loopback: the library serves the kind, the
// service has the kind's endpoint with the kind's method (it neither refuses the path as unknown
// nor the method as wrong), and the event's records carry the service's answer. A kind added to
// the catalogue without an endpoint in the service fails here on its own.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "FamilyFixture.h"
#include "drivenet/RecordView.h"
#include "support/TempDir.h"

using familytest::EventPtr;
using familytest::FamilyTest;

namespace {

// The kinds that need more than the default request record to reach the service: a local file
// to send or a place for the answer, or path segments taken from the record. "@FILE@" in the
// record stands for a small local file, "@OUT@" for a path in a temporary folder. Each names the
// path the service sees and the status it answers.
struct Arranged {
    const char* kind;
    const char* record;
    const char* path;
    int status;
};
const Arranged kArranged[] = {
    {"NET_EVENT_ACCOUNT_MERGE", R"({"provider":"github","scope":"read:user","deviceName":"PC"})",
     "/api/1/connect/regist/github/oauthurl", 200},
    {"NET_EVENT_ADD_FILE", R"({"tempFilePath":"@FILE@","name":"a.txt"})", "/api/1/drive/addfile", 200},
    {"NET_EVENT_UPDATE_FILE", R"({"tempFilePath":"@FILE@","fileId":"F-x","name":"a.txt"})",
     "/api/1/drive/updatefile", 200},
    {"NET_EVENT_VANTREL_DOC_GET", R"({"vantrelDocumentId":"D-x","seedId":1,"tempFilePath":"@OUT@"})",
     "/api/2/vantreldocument/get/D-x/1", 200},
    {"NET_EVENT_TEMPLATE_DOWNLOAD", R"({"templateId":"T-x","tempFilePath":"@OUT@"})",
     "/api/2/document/template/download/T-x", 200},
    {"NET_EVENT_TEMPLATE_THUMBNAIL", R"({"templateId":"T-x","tempFilePath":"@OUT@"})",
     "/api/2/document/template/thumbnail/download/T-x", 200},
    {"NET_EVENT_CS_QUESTION", R"({"filePath":"@FILE@","type":"question"})", "/api/pc/qnalogfile", 200},
    {"NET_EVENT_COEDIT_UPLOAD", R"({"coeditId":"C-x","filePath":"@FILE@","tempFilePath":"@FILE@"})",
     "/api/2/coedit/upload", 200},
    {"NET_EVENT_COEDIT_DOWNLOAD", R"({"coeditId":"C-x","contentId":"N-x","tempFilePath":"@OUT@"})",
     "/api/2/coedit/download/C-x/N-x", 200},
    {"NET_EVENT_UPLOAD", R"({"tempFilePath":"@FILE@","fileName":"a.txt"})", "/api/1/drive/upload", 200},
    {"NET_EVENT_UPLOAD_CHUNK", R"({"tempFilePath":"@FILE@","uploadId":"U-x","fileEndPos":2})",
     "/api/1/drive/uploadchunk", 400},
    // The partner's sign-in page: the token travels in the query, after the row's path and "/".
    {"NET_EVENT_AUTHORIZE_TAMBLE", R"({"token":"tok","nameId":"name"})",
     "/vantrel/openapi/local/authorize/login/tamble/", 200},
    {"NET_EVENT_AUTHORIZE_TAMBLE_HTTP", R"({"token":"tok","nameId":"name"})",
     "/openapi/local/authorize/login/tamble/", 200},
    // The download builds its own path (version 2, the file and its revision), not the row's.
    {"NET_EVENT_DOWNLOAD", R"({"fileId":"F-x","tempFilePath":"@OUT@"})", "/api/2/drive/download/F-x/0", 200},
    // GET kinds that name what they want in a JSON body, which the service's HTTP layer does not
    // read: it answers 501 at the kind's endpoint.
    {"NET_EVENT_SHARE_FILE_DOWNLOAD", R"({"fid":"F-x","id":1,"tempFilePath":"@OUT@"})", "/api/1/shares/file",
     501},
    {"NET_EVENT_VANTREL_DOC_RESTORE", R"({"tempFilePath":"@OUT@"})",
     "/api/2/vantreldocument/revision/restore", 501},
};

const Arranged* arrangedFor(const char* kind) {
    for (const Arranged& a : kArranged)
        if (std::string(a.kind) == kind) return &a;
    return nullptr;
}

std::vector<const drivenet::NetEventKindInfo*> catalogueRows() {
    size_t count = 0;
    const drivenet::NetEventKindInfo* rows = drivenet::netEventKinds(&count);
    std::vector<const drivenet::NetEventKindInfo*> all;
    for (size_t i = 0; i < count; ++i) all.push_back(&rows[i]);
    return all;
}

class CatalogueTest : public FamilyTest,
                      public ::testing::WithParamInterface<const drivenet::NetEventKindInfo*> {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        // A fresh account per kind: a kind that ends the session (sign-out, say) ends only its own.
        m_userId = signUpAndIn("catalogue@example.com");
    }
    std::string m_userId;
};

// Runs the kind with its default request record as a host tool sends it (or with the record of
// kArranged): the service sees one request on the kind's endpoint with its method and accepts it
// (200) or refuses only its content (400); the event's transport record holds the status the
// service answered, and a 200 answer fills the kind's response record when it has one.
TEST_P(CatalogueTest, RoundTripsThroughTheService) {
    const drivenet::NetEventKindInfo& row = *GetParam();
    EXPECT_TRUE(row.served) << "the library has no request class for the kind";
    ASSERT_NE(std::string(row.endpoint), "") << "the row names no endpoint";
    const Arranged* arranged = arrangedFor(row.name);

    testsupport::TempDir dir;
    std::string json = arranged ? arranged->record : "{}";
    // Each mark stands inside quotes; the path goes in as a JSON string (a Windows path holds "\").
    for (const auto& [mark, path] :
         {std::pair<std::string, std::string>{"\"@FILE@\"", dir.writeFile("body.txt", "abc")},
          {"\"@OUT@\"", dir.file("answer.bin")}}) {
        const std::string quoted = Json::valueToQuotedString(path.c_str());
        for (size_t at; (at = json.find(mark)) != std::string::npos;) json.replace(at, mark.size(), quoted);
    }

    EventPtr event(new ST_NETWORK_EVENT());
    event->uEventID = "catalogue";
    event->NetEventType = static_cast<NetEventType>(row.value);
    event->retryCount = 1;
    std::string error;
    if (row.hasRequestRecord) {
        event->pRequest =
            drivenet::recordFromJson(event->NetEventType, drivenet::RecordSide::Request, json, error);
        ASSERT_NE(event->pRequest, nullptr) << error;
    }
    m_service.clearRequests();
    CNetworkAdaptor(event.get()).request();

    // The requests the service read; a GET's body, which its HTTP layer leaves unread on the
    // connection, may be read as a malformed request of its own after it.
    std::vector<drivesim::Request> seen;
    std::string all;
    for (const drivesim::Request& r : m_service.requests()) {
        all += r.method + " " + r.path + " " + std::to_string(r.status) + " " + r.refusal + "\n";
        if (!r.path.empty() && r.path[0] == '/') seen.push_back(r);
    }
    ASSERT_EQ(seen.size(), 1u) << "the kind's event reached the service once:\n" << all;
    EXPECT_EQ(seen[0].method, row.method);
    if (arranged) {
        EXPECT_EQ(seen[0].path, arranged->path);
        EXPECT_EQ(seen[0].status, arranged->status) << seen[0].refusal;
    } else {
        EXPECT_EQ(seen[0].path, row.endpoint);
        EXPECT_TRUE(seen[0].status == 200 || seen[0].status == 400)
            << seen[0].status << " " << seen[0].refusal;
    }
    ASSERT_NE(event->pSessionError, nullptr);
    EXPECT_EQ(event->pSessionError->responseCode, seen[0].status)
        << "the event's outcome is the service's answer";
    if (seen[0].status == 200) {
        EXPECT_EQ(event->pResponse != nullptr, row.hasResponseRecord);
    }
}

// Every kind of kArranged is a kind of the catalogue.
TEST(Catalogue, EveryArrangedKindIsAKind) {
    for (const Arranged& a : kArranged) {
        bool found = false;
        for (const drivenet::NetEventKindInfo* row : catalogueRows())
            found = found || std::string(row->name) == a.kind;
        EXPECT_TRUE(found) << a.kind;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CatalogueTest, ::testing::ValuesIn(catalogueRows()),
                         [](const ::testing::TestParamInfo<const drivenet::NetEventKindInfo*>& info) {
                             return std::string(info.param->name);
                         });

// The table the tests above run over is the whole catalogue.
TEST(Catalogue, TheTestsCoverEveryKind) {
    size_t count = 0;
    drivenet::netEventKinds(&count);
    size_t rows = 0;
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) ++rows;
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
    EXPECT_EQ(catalogueRows().size(), rows);
    EXPECT_EQ(count, rows);
    EXPECT_GT(rows, 100u);
}

}  // namespace
