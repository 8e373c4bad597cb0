// Document, template, co-edit and external cloud requests end to end: the reference service's
// document state as the requests see and change it.
#include <gtest/gtest.h>

#include "AccountService.h"
#include "DocumentService.h"
#include "FamilyFixture.h"

using familytest::EventPtr;
using familytest::FamilyTest;
namespace document = drivesim::document;

namespace {

// Fixture for the document family: each test signs up and in as a new account first, and the
// seeding helpers attach documents and clouds to that account through m_userId.
class DocumentTest : public FamilyTest {
protected:
    // The base SetUp must run first because signUpAndIn relies on what it prepares; the id it
    // returns is the owner every addDocument and addCloud call names.
    void SetUp() override {
        FamilyTest::SetUp();
        m_userId = signUpAndIn("writer@example.com");
    }

    // Fetches the identifier the service gives a client key. The check is EXPECT rather than
    // ASSERT, so a failed request still returns whatever clientId the attached response holds and
    // the caller's own checks report the difference.
    std::string clientId(const std::string& key) {
        ST_NET_REQUEST_VANTREL_DOC_CLIENT_ID request;
        request.clientKey = key;
        EventPtr event = run(NET_EVENT_VANTREL_DOC_CLIENT_ID, &request);
        EXPECT_EQ(resultCode(event), 0);
        return response<ST_NET_RESPONSE_VANTREL_DOC_CLIENT_ID>(event).clientId;
    }

    std::string m_userId;
};

}  // namespace

TEST_F(DocumentTest, ClientIdentifiersAndTheirCoworkers) {
    const std::string first = clientId("key-1");
    ASSERT_FALSE(first.empty());
    // A repeated key must return the identifier already issued, not a new one; a second key must
    // get a distinct one.
    EXPECT_EQ(clientId("key-1"), first) << "one identifier per client key";
    const std::string second = clientId("key-2");
    EXPECT_NE(second, first);

    ST_NET_REQUEST_VANTREL_DOC_COWORKERS request;
    // The unknown identifier sits in the middle: the service drops it and keeps the asked order of
    // the rest, so {second, unknown, first} yields exactly [second, first].
    request.vantrelDocumentClientIds = {second, "VDC-unknown", first};
    EventPtr event = run(NET_EVENT_VANTREL_DOC_COWORKERS, &request);
    ASSERT_EQ(resultCode(event), 0);
    const auto& workers = response<ST_NET_RESPONSE_VANTREL_DOC_COWORKERS>(event).workers;
    ASSERT_EQ(workers.size(), 2u);
    EXPECT_EQ(workers[0].vantrelDocumentClientId, second);
    EXPECT_EQ(workers[1].vantrelDocumentClientId, first);
    // Both identifiers belong to the signed-in account, so the user and device names come from the
    // fixture's account.
    EXPECT_EQ(workers[0].username, "Test User");
    EXPECT_EQ(workers[0].deviceName, "device-1");

    // An empty list is not an error: the service still answers 200 with result 0 and no workers.
    request.vantrelDocumentClientIds.clear();
    event = run(NET_EVENT_VANTREL_DOC_COWORKERS, &request);
    EXPECT_EQ(last("/api/2/vantreldocument/coworkers").status, 200);
    EXPECT_EQ(resultCode(event), 0);
    EXPECT_TRUE(response<ST_NET_RESPONSE_VANTREL_DOC_COWORKERS>(event).workers.empty());
}

TEST_F(DocumentTest, EncryptionKeyDecryptionAndHistory) {
    EventPtr key = run(NET_EVENT_VANTREL_DOC_ENCRYPT);
    ASSERT_EQ(resultCode(key), 0);
    // The key handed out is the reference service's fixed public key, so any two calls agree.
    EXPECT_EQ(response<ST_NET_RESPONSE_VANTREL_DOC_ENCRYPT>(key).encryptPublickey, document::publicKey());

    // D1's second history entry has a millisecond time too large for 32 bits and an empty client
    // name, to show both come back unchanged.
    document::addDocument(m_service, m_userId, "D1", "pw-1",
                          {{1, 1700000000123LL, "Writer's PC"}, {2, 6000000000000LL, ""}});
    document::addDocument(m_service, m_userId, "D2", "pw-2", {{9, 1, "other"}});
    struct Case {
        const char* document;
        const char* password;
        int result;
    };
    // Case order matters: the successful D1 decrypt is last, and the history request below reads
    // the document opened last.
    const Case cases[] = {
        {"D1", "wrong", document::kWrongDocumentPassword},
        {"D9", "pw-1", document::kUnknownDocument},
        {"D1", "pw-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.document) + "/" + c.password);
        ST_NET_REQUEST_VANTREL_DOC_DECRYPT request;
        request.vantrelDocumentId = c.document;
        request.password = c.password;
        EventPtr event = run(NET_EVENT_VANTREL_DOC_DECRYPT, &request);
        EXPECT_EQ(resultCode(event), c.result);
        // Failed decrypts still carry an attached, empty response record, never a null one.
        EXPECT_NE(event->pResponse, nullptr) << "the empty record is attached";
    }

    // The history of the document opened last (D1), asked for with a GET that carries its body.
    ST_NET_REQUEST_VANTREL_DOC_HISTORY request;
    request.vantrelDocumentId = "D1";
    EventPtr history = run(NET_EVENT_VANTREL_DOC_HISTORY, &request);
    // last() gives the most recent request the service recorded for that path, including how it
    // read the GET body.
    const drivesim::Request got = last("/api/2/vantreldocument/history");
    EXPECT_EQ(got.method, "GET");
    // On a non-200 status the refusal text says why the service turned the request down.
    EXPECT_EQ(got.status, 200) << got.refusal;
    ASSERT_EQ(resultCode(history), 0);
    const auto& list = response<ST_NET_RESPONSE_VANTREL_DOC_HISTORY>(history).list;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].seedId, 1);
    EXPECT_EQ(list[0].time, 1700000000123LL);
    EXPECT_EQ(list[0].clientName, "Writer's PC");
    EXPECT_EQ(list[1].seedId, 2);
    EXPECT_EQ(list[1].time, 6000000000000LL);
    EXPECT_EQ(list[1].clientName, "");
}

TEST_F(DocumentTest, TemplatesOfATypeAndLanguage) {
    // Clears the service's own templates so only the three added below can match the filters.
    document::clearTemplates(m_service);
    // Letter has a revision beyond 32 bits, id 11 and the opened flag set; its thumbnail MD5 is
    // "t1". These are the values checked below.
    document::addTemplate(m_service, {"Letter", "DOC", "m1", "t1", "en", 6000000000LL, 11, true});
    document::addTemplate(m_service, {"Budget", "SHEET", "m2", "t2", "en", 2, 12, false});
    document::addTemplate(m_service, {"Brief", "DOC", "m3", "t3", "ko", 3, 13, false});
    struct Case {
        const char* type;
        const char* language;
        std::vector<std::string> names;
    };
    // An empty type or language filters nothing. Results keep the order the templates were added.
    // A type with no templates answers an empty list with result 0.
    const Case cases[] = {
        {"DOC", "en", {"Letter"}},
        {"DOC", "", {"Letter", "Brief"}},
        {"", "en", {"Letter", "Budget"}},
        {"SLIDE", "en", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.language);
        ST_NET_REQUEST_TEMPLATE_LIST request;
        request.type = c.type;
        request.language = c.language;
        EventPtr event = run(NET_EVENT_TEMPLATE_LIST, &request);
        ASSERT_EQ(resultCode(event), 0);
        const auto& templates = response<ST_NET_RESPONSE_TEMPLATE_LIST>(event).templates;
        std::vector<std::string> names;
        for (const ST_NET_TEMPLATE& t : templates) names.push_back(t.name);
        EXPECT_EQ(names, c.names);
        // Letter's full record is checked wherever it heads the list, which is true of the first
        // three cases.
        if (!templates.empty() && templates[0].name == "Letter") {
            EXPECT_EQ(templates[0].revision, 6000000000LL);
            EXPECT_EQ(templates[0].id, 11);
            EXPECT_TRUE(templates[0].opened);
            EXPECT_EQ(templates[0].thumbnailMd5, "t1");
        }
    }
}

TEST_F(DocumentTest, ExternalCloudsAndTheirTokens) {
    EventPtr none = run(NET_EVENT_EXTERNAL_CLOUD_LIST);
    ASSERT_EQ(resultCode(none), 0);
    EXPECT_TRUE(response<ST_NET_RESPONSE_EXTERNAL_CLOUD_LIST>(none).list.empty());
    // The cloud list request carries no body at all.
    EXPECT_TRUE(last("/api/2/externalservice/cloud/list").body.empty());

    document::addCloud(m_service, m_userId, {"X1", "Ann's Box", "BOX", "box-7", "token-box"});
    document::addCloud(m_service, m_userId, {"X2", "Ann's Drive", "GDRIVE", "gd-1", "token-gd"});
    EventPtr listed = run(NET_EVENT_EXTERNAL_CLOUD_LIST);
    const auto& list = response<ST_NET_RESPONSE_EXTERNAL_CLOUD_LIST>(listed).list;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, "X1");
    EXPECT_EQ(list[0].displayName, "Ann's Box");
    EXPECT_EQ(list[0].externalCloudType, "BOX");
    EXPECT_EQ(list[0].cloudId, "box-7");
    EXPECT_EQ(list[0].accessToken, "token-box");
    EXPECT_EQ(list[1].id, "X2");

    struct Case {
        const char* id;
        const char* type;
        int result;
        const char* token;
    };
    // A token is found only when both id and cloud type match: X2 with BOX yields kUnknownCloud,
    // an empty token and expireIn 0, while a match expires in 3600.
    const Case cases[] = {{"X2", "GDRIVE", 0, "token-gd"}, {"X2", "BOX", document::kUnknownCloud, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.type);
        ST_NET_REQUEST_EXTERNAL_CLOUD_TOKEN request;
        request.id = c.id;
        request.externalCloudType = c.type;
        EventPtr event = run(NET_EVENT_EXTERNAL_CLOUD_TOKEN, &request);
        EXPECT_EQ(resultCode(event), c.result);
        EXPECT_EQ(response<ST_NET_RESPONSE_EXTERNAL_CLOUD_TOKEN>(event).accessToken, c.token);
        EXPECT_EQ(response<ST_NET_RESPONSE_EXTERNAL_CLOUD_TOKEN>(event).expireIn, c.result == 0 ? 3600 : 0);
    }
}

TEST_F(DocumentTest, CoeditMetadataFromTheContentsHost) {
    // The file size, six billion, needs 64 bits; the response must carry it through without
    // truncation.
    document::addCoeditContent(m_service, {"CE1", "CT1", "0123456789abcdef", "xlsx", 3, 6000000000LL});
    ST_NET_REQUEST_COEDIT_METADATA request;
    request.coeditId = "CE1";
    request.contentId = "CT1";
    EventPtr event = run(NET_EVENT_COEDIT_METADATA, &request);
    ASSERT_EQ(resultCode(event), 0);
    const auto& r = response<ST_NET_RESPONSE_COEDIT_METADATA>(event);
    EXPECT_EQ(r.md5, "0123456789abcdef");
    EXPECT_EQ(r.ext, "xlsx");
    EXPECT_EQ(r.contentType, 3);
    EXPECT_EQ(r.fileSize, 6000000000LL);

    // The co-edit id stays valid; only the content id is unknown, and that alone yields
    // kUnknownContent with a zeroed record.
    request.contentId = "CT2";
    EventPtr unknown = run(NET_EVENT_COEDIT_METADATA, &request);
    EXPECT_EQ(resultCode(unknown), document::kUnknownContent);
    EXPECT_EQ(response<ST_NET_RESPONSE_COEDIT_METADATA>(unknown).fileSize, 0);
}

// The family answers signed-in sessions only.
TEST_F(DocumentTest, WithoutASessionTheServiceRefuses) {
    // Clearing the host session leaves the request without credentials. The 401 still produces an
    // attached, empty list response.
    familytest::HostSession::set("", "");
    EventPtr event = run(NET_EVENT_EXTERNAL_CLOUD_LIST);
    EXPECT_EQ(httpStatus(event), 401);
    EXPECT_NE(event->pResponse, nullptr);
    EXPECT_TRUE(response<ST_NET_RESPONSE_EXTERNAL_CLOUD_LIST>(event).list.empty());
}
