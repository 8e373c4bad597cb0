// Answers and inputs that a careless or hostile peer produces: JSON nested far too deep (in an
// answer and in the JSON view's input), an answer cut short before its announced length, and an
// answer small on the wire that would grow huge in memory.
// Each ends as a clean, recorded failure; nothing throws past the library's boundary.
#include <gtest/gtest.h>

#include "DriveSim.h"
#include "EngineFixture.h"
#include "drivenet/RecordView.h"

using namespace enginetest;

namespace {

std::string nested(size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::string answerHead(int status, size_t length) {
    return "HTTP/1.1 " + std::to_string(status) +
           " OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class HostileAnswerTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        ASSERT_TRUE(raw.start());
        pointHostsAt(raw.hostUrlWithoutPort(), "127.0.0.1", raw.port());
    }
    void TearDown() override {
        raw.stop();
        ServiceFixture::TearDown();
    }

    std::unique_ptr<ST_NETWORK_EVENT> run(uint32_t retries) {
        auto event = makeEvent(NET_EVENT_GET_SERVER_STATUS, retries);
        CNetworkAdaptor adaptor(event.get());
        adaptor.request();
        return event;
    }

    drivesim::RawServer raw;
};

TEST_F(HostileAnswerTest, AnAnswerNestedTooDeepIsACleanParseFailure) {
    const std::string body =
        "{\"resultCode\":0,\"resultMsg\":\"ok\",\"startTime\":17,\"deep\":" + nested(100000) + "}";
    raw.setScript({drivesim::RawServer::send(answerHead(200, body.size()) + body)});
    auto event = run(3);
    ASSERT_NE(event->pSessionError, nullptr);
    EXPECT_EQ(event->pSessionError->curlCode, 0) << event->pSessionError->curlError;
    EXPECT_EQ(event->pSessionError->responseCode, 200);
    ASSERT_NE(event->pServerResult, nullptr);
    EXPECT_EQ(event->pServerResult->resultCode, -3);
    EXPECT_EQ(event->pServerResult->resultMsg, "Response is not JSON type");
    ASSERT_NE(event->pResponse, nullptr);
    EXPECT_EQ(static_cast<ST_NET_RESPONSE_GET_SERVER_STATUS*>(event->pResponse)->startTime, 0);
    // The attempt ran to its end: the response block was logged and the policy counted it.
    EXPECT_EQ(log.findText("Response Data Begin").size(), 1u);
    EXPECT_EQ(event->retryCount, 2u);

    // A deep answer with an error status is retried like any failed attempt.
    raw.setScript({drivesim::RawServer::send(answerHead(500, 200001) + nested(100000))});
    const size_t before = raw.requests().size();
    log.clear();
    event = run(3);
    EXPECT_EQ(raw.requests().size() - before, 3u);
    EXPECT_EQ(event->pSessionError->responseCode, 500);
    EXPECT_EQ(log.findText("Response Data Begin").size(), 3u);
    EXPECT_EQ(RetryPauses::taken(), (std::vector<long>{5000, 10000}));
}

TEST_F(HostileAnswerTest, AnAnswerCutShortIsAFailedAttemptEvenWhenItsStartParses) {
    // 33 bytes of valid JSON of the 500 announced, then the connection closes.
    const std::string part = "{\"resultCode\":0,\"startTime\":17  }";
    ASSERT_EQ(part.size(), 33u);
    raw.setScript({drivesim::RawServer::send(answerHead(200, 500) + part), drivesim::RawServer::close()});
    auto event = run(3);
    ASSERT_NE(event->pSessionError, nullptr);
    EXPECT_EQ(event->pSessionError->curlCode, CURLE_PARTIAL_FILE);
    EXPECT_EQ(event->pSessionError->curlError, curl_easy_strerror(CURLE_PARTIAL_FILE));
    ASSERT_NE(event->pServerResult, nullptr);
    EXPECT_EQ(event->pServerResult->resultCode, -3);
    if (event->pResponse) {
        EXPECT_EQ(static_cast<ST_NET_RESPONSE_GET_SERVER_STATUS*>(event->pResponse)->startTime, 0)
            << "the cut answer filled the response record";
    }
    // The retry policy applies as for any failed attempt.
    EXPECT_EQ(raw.requests().size(), 3u);
    EXPECT_EQ(RetryPauses::taken(), (std::vector<long>{5000, 10000}));
    EXPECT_EQ(event->retryCount, 0u);
}

// An answer whose elements cost a few bytes each on the wire but a tree node and a record each in
// memory is refused before it is read; real answers of that length still read.
TEST_F(HostileAnswerTest, AnAnswerThatWouldExpandFarBeyondItsBytesIsRefused) {
    auto many = [](const char* key, const std::string& element, size_t count) {
        std::string body = std::string("{\"resultCode\":0,\"resultMsg\":\"ok\",\"") + key + "\":[";
        body.reserve(body.size() + count * (element.size() + 1) + 2);
        for (size_t i = 0; i < count; ++i) {
            if (i) body += ',';
            body += element;
        }
        return body + "]}";
    };
    const struct {
        const char* name;
        int32_t kind;
        std::string body;
    } refused[] = {
        {"a list of 1,000,000 empty objects", NET_EVENT_LIST, many("list", "{}", 1000000)},
        {"a sync answer of 1,000,000 empty changes", NET_EVENT_SYNC, many("eventList", "{}", 1000000)},
        {"a list of 300,000 empty arrays", NET_EVENT_LIST, many("list", "[]", 300000)},
        {"3,000,000 zeros under a key nobody reads", NET_EVENT_LIST, many("padding", "0", 3000000)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        raw.setScript({drivesim::RawServer::send(answerHead(200, c.body.size()) + c.body)});
        auto event = makeEvent(c.kind, 1);
        CNetworkAdaptor(event.get()).request();
        ASSERT_NE(event->pSessionError, nullptr);
        EXPECT_EQ(event->pSessionError->responseCode, 200);
        EXPECT_NE(event->pSessionError->errorMsg.find("the answer holds more than"), std::string::npos)
            << event->pSessionError->errorMsg;
        ASSERT_NE(event->pServerResult, nullptr);
        EXPECT_EQ(event->pServerResult->resultCode, -3);
        EXPECT_EQ(event->pServerResult->resultMsg, "Response is too large to read");
        if (event->pResponse && c.kind == NET_EVENT_LIST) {
            EXPECT_TRUE(static_cast<ST_NET_RESPONSE_LIST*>(event->pResponse)->files.empty());
        }
    }

    // 200,000 drive entries as the service writes them (about 75 bytes each, short names) read
    // whole, as does a dense list of small numbers within the free allowance.
    std::string entries = "{\"resultCode\":0,\"resultMsg\":\"ok\",\"list\":[";
    const size_t count = 200000;
    for (size_t i = 0; i < count; ++i) {
        if (i) entries += ',';
        entries += "{\"fileId\":\"F" + std::to_string(1000000 + i) + "\",\"fileName\":\"IMG_" +
                   std::to_string(i) + ".jpg\",\"fileType\":\"FILE\",\"size\":" + std::to_string(i * 7) + "}";
    }
    entries += "]}";
    raw.setScript({drivesim::RawServer::send(answerHead(200, entries.size()) + entries)});
    auto event = makeEvent(NET_EVENT_LIST, 1);
    CNetworkAdaptor(event.get()).request();
    ASSERT_NE(event->pServerResult, nullptr);
    EXPECT_EQ(event->pServerResult->resultCode, 0) << event->pSessionError->errorMsg;
    ASSERT_NE(event->pResponse, nullptr);
    const auto& files = static_cast<ST_NET_RESPONSE_LIST*>(event->pResponse)->files;
    ASSERT_EQ(files.size(), count);
    EXPECT_EQ(files.back().fileName, "IMG_" + std::to_string(count - 1) + ".jpg");
    EXPECT_EQ(files.back().size, static_cast<int64_t>((count - 1) * 7));

    const std::string dense = many("padding", "0", 60000);
    raw.setScript({drivesim::RawServer::send(answerHead(200, dense.size()) + dense)});
    event = makeEvent(NET_EVENT_LIST, 1);
    CNetworkAdaptor(event.get()).request();
    ASSERT_NE(event->pServerResult, nullptr);
    EXPECT_EQ(event->pServerResult->resultCode, 0) << event->pSessionError->errorMsg;
}

TEST(JsonViewInput, NestingTooDeepIsANamedErrorNotAnException) {
    const std::string deepObject = "{\"parentId\": " + nested(5000) + "}";
    const std::string inputs[] = {deepObject, nested(5000), std::string(100000, '{')};
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input.substr(0, 20));
        std::string error;
        void* record = nullptr;
        EXPECT_NO_THROW(
            record = drivenet::recordFromJson(NET_EVENT_LIST, drivenet::RecordSide::Request, input, error));
        EXPECT_EQ(record, nullptr);
        EXPECT_NE(error.find("not valid JSON"), std::string::npos) << error;
        ST_NETWORK_SESSION_ID session;
        session.SID = "kept";
        error.clear();
        bool ok = true;
        EXPECT_NO_THROW(ok = drivenet::fromJson(input, session, error));
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(session.SID, "kept");
    }
    std::string error;
    void* record = drivenet::recordFromJson(NET_EVENT_LIST, drivenet::RecordSide::Request, deepObject, error);
    EXPECT_NE(error.find("deeper than"), std::string::npos) << error;
    EXPECT_EQ(record, nullptr);
    // Nesting within reason still reads.
    record = drivenet::recordFromJson(NET_EVENT_LIST, drivenet::RecordSide::Request,
                                      "{\"parentId\": \"p1\", \"x\": " + nested(100) + "}", error);
    ASSERT_NE(record, nullptr) << error;
    drivenet::deleteRecord(NET_EVENT_LIST, drivenet::RecordSide::Request, record);
}

}  // namespace
