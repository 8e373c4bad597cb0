/*
 * Runs arbitrary fuzzer bytes through the library's header parser, session cookie scan, percent
 * decoder and per-kind response handling, with no network. Each target turns the bytes into text
 * and calls the library code directly. It then checks invariants with FUZZ_CHECK, which aborts the
 * process so the fuzzer records the input. The response target is the one that touches global
 * state: it sets the log hook for the run and clears it again before returning.
 */
#include "FuzzTargets.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "NetworkAdaptor/Request/HeaderParse.h"
#include "NetworkAdaptor/Request/RequestFactory.h"
#include "core/Redact.h"
#include "drivenet/drivenet.h"

// The condition is printed as written, along with file and line. The do/while wrapper makes the
// macro one statement, so it is safe after a brace-less if, as the session check below uses it.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzztargets {
namespace {

// Builds the string from the size, not a terminator, so zero bytes inside the input are kept.
std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A value safe to send back in a Cookie line: no byte that ends a line or is another control
// character (a TAB is header text), no ";" and no ",".
bool safeCookieValue(const std::string& value) {
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        // TAB (0x09) is the one control byte allowed. For example, "a\tb" passes, while "a\rb" and
        // "a;b" fail.
        if ((u < 0x20 && c != '\t') || u == 0x7f || c == ';' || c == ',') return false;
    }
    return true;
}

void checkSession(const ST_NETWORK_SESSION_ID* session) {
    if (!session) return;
    // A null record means no cookie was adopted; a record that does exist must carry at least one
    // identifier.
    FUZZ_CHECK(!session->SID.empty() || !session->AID.empty());
    FUZZ_CHECK(safeCookieValue(session->SID));
    FUZZ_CHECK(safeCookieValue(session->AID));
}

void discardLog(const char*, int, const char*, std::string) {}

// The kinds the factory makes an object for, in order.
const std::vector<int32_t>& servedKinds() {
    // Built once, on the first call. It is sorted so that the lower_bound in response() can pick a
    // kind.
    static const std::vector<int32_t> kinds = [] {
        std::vector<int32_t> out;
        size_t count = 0;
        const drivenet::NetEventKindInfo* rows = drivenet::netEventKinds(&count);
        for (size_t i = 0; i < count; ++i)
            if (rows[i].served) out.push_back(rows[i].value);
        std::sort(out.begin(), out.end());
        return out;
    }();
    return kinds;
}

}  // namespace

int headerBlock(const uint8_t* data, size_t size) {
    const std::string block = text(data, size);
    Json::Value header;
    // The status result is kept so the engine form can be compared with it below.
    const bool statusOk = headerparse::parseResponseHeader(block, header);
    // Must hold even when the status line fails to parse.
    FUZZ_CHECK(header.isObject());
    ST_NETWORK_SESSION_ID* session = nullptr;
    headerparse::parseSessionCookies(header, &session);
    checkSession(session);
    // The engine's form of the block holds what the object holds, and gives the same cookies.
    headerparse::HeaderBlock engine;
    FUZZ_CHECK(headerparse::parseResponseHeader(block, engine) == statusOk);
    FUZZ_CHECK(engine.toJson() == header);
    ST_NETWORK_SESSION_ID* fromEngine = nullptr;
    headerparse::parseSessionCookies(engine, &fromEngine);
    FUZZ_CHECK((session == nullptr) == (fromEngine == nullptr));
    if (session) FUZZ_CHECK(session->SID == fromEngine->SID && session->AID == fromEngine->AID);
    delete fromEngine;
    delete session;
    // The masked results are discarded; these calls only have to survive arbitrary input.
    redact::headerBlock(block);
    redact::text(block);
    return 0;
}

int cookieScan(const uint8_t* data, size_t size) {
    Json::Value header(Json::objectValue);
    header["set-cookie"] = text(data, size);
    // A record the scan either keeps or replaces with what it adopted.
    ST_NETWORK_SESSION_ID* session = new ST_NETWORK_SESSION_ID();
    session->SID = "kept";
    headerparse::parseSessionCookies(header, &session);
    // The scan may replace the record but must never leave it null, even when the input has no
    // session cookie.
    FUZZ_CHECK(session != nullptr);
    checkSession(session);
    delete session;
    redact::headerBlock("Set-Cookie: " + header["set-cookie"].asString() + "\r\n");
    return 0;
}

int percentDecode(const uint8_t* data, size_t size) {
    const std::string input = text(data, size);
    const std::string decoded = DataConvertor::urlDecode(input);
    // The C form stops at the first zero byte, in place.
    const std::string head = input.substr(0, input.find('\0'));
    std::vector<char> buffer(head.begin(), head.end());
    buffer.push_back('\0');
    // Source and destination are the same buffer, so this decodes in place and returns the new
    // length.
    const size_t length = DataConvertor::urlDecode(buffer.data(), buffer.data());
    FUZZ_CHECK(length <= head.size());
    FUZZ_CHECK(buffer[length] == '\0');
    FUZZ_CHECK(std::string(buffer.data(), length) == DataConvertor::urlDecode(head));
    // A "%XY" escape turns three bytes into at most one, so decoding can only shrink the text.
    FUZZ_CHECK(decoded.size() <= input.size());
    if (head.find('%') == std::string::npos) FUZZ_CHECK(std::string(buffer.data(), length) == head);
    return 0;
}

int response(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<int32_t>& kinds = servedKinds();
    if (kinds.empty()) return 0;
    // With kinds {1,3,7}, a first byte of 2 picks 3. A first byte of 9 runs past the end and falls
    // back to 1.
    auto at = std::lower_bound(kinds.begin(), kinds.end(), static_cast<int32_t>(data[0]));
    const int32_t kind = at == kinds.end() ? kinds.front() : *at;
    const bool logging = data[1] & 1;
    // For example, a second byte of 3 turns logging on and sets status 500.
    const int status = data[1] & 2 ? 500 : 200;
    const std::string body = text(data + 2, size - 2);

    // A null sink when bit 0 is clear exercises both logging paths. The hook is cleared again
    // before returning.
    CNetworkInterface::registerNetLOG(logging ? &discardLog : nullptr);
    ST_NETWORK_EVENT event;
    event.uEventID = "fuzz";
    event.NetEventType = static_cast<NetEventType>(kind);
    // One attempt only; 0 would mean the default of three.
    event.retryCount = 1;
    CHTTPRequest* made = nullptr;
    requestfactory::createRequest(&event, &made);
    FUZZ_CHECK(made != nullptr);
    std::unique_ptr<CHTTPRequest> request(made);
    request->prepareRequest();
    const std::string lines[] = {"HTTP/1.1 " + std::to_string(status) + " Status\r\n",
                                 "Content-Type: application/json; charset=utf-8\r\n",
                                 "Content-Length: " + std::to_string(body.size()) + "\r\n", "\r\n"};
    // Each header line is fed separately. Every callback must report taking all the bytes it was
    // given.
    for (const std::string& line : lines)
        FUZZ_CHECK(request->onHeaderData(1, line.size(), line.data()) == line.size());
    // The body in two pieces, as the write callback may hand it over.
    const size_t half = body.size() / 2;
    FUZZ_CHECK(request->onResponseData(1, half, body.data()) == half);
    FUZZ_CHECK(request->onResponseData(1, body.size() - half, body.data() + half) == body.size() - half);
    // The finishing step parses what was collected and attaches the result records to the event.
    request->makeResponseData();

    // The event is a local, so its destructor deletes every record the parse attached.
    FUZZ_CHECK(event.pServerResult != nullptr);
    // A failed status is never a success (the JSON kinds say -3, the transfers their own code).
    if (status != 200) FUZZ_CHECK(event.pServerResult->resultCode != 0);
    // The JSON view of whatever the parse made.
    drivenet::recordToJson(event.NetEventType, drivenet::RecordSide::Response, event.pResponse);
    drivenet::toJson(*event.pServerResult);
    CNetworkInterface::registerNetLOG(nullptr);
    return 0;
}

}  // namespace fuzztargets
