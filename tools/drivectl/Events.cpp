/*
 * Builds library network events from JSON and reads their outcome back, using the drivenet record
 * catalogue to turn JSON text into request records and response records into JSON text. A kind is
 * first resolved by findKind, then makeEvent parses the request against that kind and wraps the
 * new record in a fresh event. responseText, responseJson and outcomeJson render what came back,
 * while succeeded and failureText judge the outcome from the session-error and server-result
 * records. Every JSON text written here passes through escapeDelete, and parseJson turns any
 * failure into a JSON null instead of throwing.
 */
#include "Events.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>

namespace drivectl {
namespace {

const int32_t kPartnerSuccess = 200;

// Each byte is passed to toupper as unsigned char, because a negative char value would be outside
// its allowed range.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

template <class Record>
Json::Value sharedJson(const Record* record) {
    // A missing record gives JSON null; otherwise the library's JSON text of the record is parsed
    // back into a tree.
    return record ? parseJson(drivenet::toJson(*record)) : Json::Value();
}

}  // namespace

// JSON writers escape every control character but DEL; a raw DEL can only stand inside a
// string, where its escape means the same. In place, in one pass.
void escapeDelete(std::string& text) {
    const size_t count = static_cast<size_t>(std::count(text.begin(), text.end(), '\x7f'));
    if (count == 0) return;
    size_t from = text.size();
    text.resize(text.size() + count * 5);
    size_t to = text.size();
    while (from > 0) {
        const char c = text[--from];
        if (c == '\x7f') {
            to -= 6;
            text.replace(to, 6, "\\u007f");
        } else {
            text[--to] = c;
        }
    }
}

std::string randomHex(int digits) {
    // The generator is seeded once per thread. Each digit uses the low four bits of one 64-bit
    // draw.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < digits; ++i) text += hex[rng() & 15];
    return text;
}

Json::Value parseJson(const std::string& text) {
    Json::Value root;
    try {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = 512;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        // A parse error also yields null, so a caller cannot tell it apart from the text "null".
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return Json::Value();
    } catch (const std::exception&) {
        return Json::Value();  // nested deeper than the limit
    }
    return root;
}

std::string writeJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    std::string text = Json::writeString(builder, value);
    escapeDelete(text);
    return text;
}

const drivenet::NetEventKindInfo* findKind(const std::string& name) {
    if (name.empty()) return nullptr;
    // An all-digit name is looked up as a number. Capping it at six digits keeps atoi within int
    // range; for example, "201" is looked up as kind 201.
    if (std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        if (name.size() > 6) return nullptr;
        return drivenet::findNetEventKind(std::atoi(name.c_str()));
    }
    std::string wanted = upper(name);
    // "sync" becomes "NET_EVENT_SYNC", while a name that already has the prefix is kept as it is.
    // The catalogue is then scanned for the first exact match.
    if (wanted.rfind("NET_EVENT_", 0) != 0) wanted = "NET_EVENT_" + wanted;
    size_t count = 0;
    const drivenet::NetEventKindInfo* rows = drivenet::netEventKinds(&count);
    for (size_t i = 0; i < count; ++i) {
        if (wanted == rows[i].name) return &rows[i];
    }
    return nullptr;
}

bool makeEvent(const drivenet::NetEventKindInfo& kind, const std::string& requestJson,
               std::unique_ptr<ST_NETWORK_EVENT>& event, std::string& error) {
    NetEventType type = static_cast<NetEventType>(kind.value);
    void* record = nullptr;
    if (kind.hasRequestRecord) {
        record = drivenet::recordFromJson(type, drivenet::RecordSide::Request,
                                          requestJson.empty() ? "{}" : requestJson, error);
        if (!record) return false;
    } else if (!requestJson.empty()) {
        // A kind without a request record accepts only an empty object. For example, {"a":1} is
        // refused with a message naming "a".
        Json::Value given = parseJson(requestJson);
        if (!given.isObject()) {
            error = "the request is not a JSON object";
            return false;
        }
        if (!given.empty()) {
            error = std::string(kind.name) + " takes no request record, but the request names \"" +
                    given.getMemberNames().front() + "\"";
            return false;
        }
    }
    // The event is created only after the request has been accepted, so on every false return the
    // caller's pointer stays as it was.
    event.reset(new ST_NETWORK_EVENT());
    event->uEventID = randomHex(32);
    event->NetEventType = type;
    event->pRequest = record;
    return true;
}

bool makeEvent(NetEventType kind, const Json::Value& request, std::unique_ptr<ST_NETWORK_EVENT>& event,
               std::string& error) {
    const drivenet::NetEventKindInfo* info = drivenet::findNetEventKind(kind);
    if (!info) {
        error = "unknown kind " + std::to_string(kind);
        return false;
    }
    return makeEvent(*info, request.isNull() ? std::string() : writeJson(request), event, error);
}

Json::Value requestTemplate(const drivenet::NetEventKindInfo& kind) {
    if (!kind.hasRequestRecord) return Json::Value(Json::objectValue);
    NetEventType type = static_cast<NetEventType>(kind.value);
    std::string error;
    // A defaults record is built, written as JSON, and then freed with the matching deleteRecord
    // call.
    void* record = drivenet::recordFromJson(type, drivenet::RecordSide::Request, "{}", error);
    if (!record) return Json::Value(Json::objectValue);
    Json::Value result = parseJson(drivenet::recordToJson(type, drivenet::RecordSide::Request, record));
    drivenet::deleteRecord(type, drivenet::RecordSide::Request, record);
    return result;
}

Json::Value responseJson(const ST_NETWORK_EVENT& event) {
    if (!event.pResponse) return Json::Value();
    return parseJson(
        drivenet::recordToJson(event.NetEventType, drivenet::RecordSide::Response, event.pResponse));
}

std::string responseText(const ST_NETWORK_EVENT& event) {
    std::string text =
        event.pResponse
            ? drivenet::recordToJson(event.NetEventType, drivenet::RecordSide::Response, event.pResponse)
            : std::string("null");
    escapeDelete(text);
    return text;
}

Json::Value outcomeJson(const ST_NETWORK_EVENT& event) {
    Json::Value out(Json::objectValue);
    out["kind"] = static_cast<int>(event.NetEventType);
    out["retryCount"] = event.retryCount;
    out["response"] = responseJson(event);
    out["serverResult"] = sharedJson(event.pServerResult);
    out["sessionError"] = sharedJson(event.pSessionError);
    out["sessionId"] = sharedJson(event.pSessionID);
    out["progress"] = sharedJson(event.pProgressInfo);
    return out;
}

bool succeeded(const ST_NETWORK_EVENT& event) {
    // The event's outcome, not its last attempt: the result record holds the service's result
    // or the library's own (a failed transfer, a verified upload whose last attempt failed).
    const ST_NET_SESSION_ERROR* error = event.pSessionError;
    // An error record with errorType 9 (reported by failureText as "cancelled") or with a nonzero
    // syncFailType fails the event, whatever the result code says.
    if (error && (error->errorType == 9 || error->syncFailType != 0)) return false;
    const ST_NET_SERVER_RESULT* result = event.pServerResult;
    if (!result) return false;
    // The partner's sign-in page reports success with the code 200, the service with 0.
    const bool partner = event.NetEventType == NET_EVENT_AUTHORIZE_TAMBLE ||
                         event.NetEventType == NET_EVENT_AUTHORIZE_TAMBLE_HTTP;
    return result->resultCode == (partner ? kPartnerSuccess : 0);
}

std::string failureText(const ST_NETWORK_EVENT& event) {
    const ST_NET_SESSION_ERROR* error = event.pSessionError;
    const ST_NET_SERVER_RESULT* result = event.pServerResult;
    std::string resultText =
        result ? "result " + std::to_string(result->resultCode) + ": " + result->resultMsg : std::string();
    // The first matching check wins. For example, responseCode 500 together with resultCode 1001
    // reports "HTTP 500", because the HTTP check comes before the result code.
    if (error && error->syncFailType != 0)
        return error->errorMsg.empty() ? std::string("the local file is missing") : error->errorMsg;
    if (error && error->errorType == 9) return "cancelled";
    if (error && error->curlCode != 0) {
        return "transfer failed (libcurl " + std::to_string(error->curlCode) + ": " + error->curlError + ")" +
               (error->errorMsg.empty() ? std::string() : ": " + error->errorMsg);
    }
    if (error && error->responseCode != 0 && error->responseCode != 200) {
        return "HTTP " + std::to_string(error->responseCode);
    }
    if (result && result->resultCode != 0) {
        return error && !error->errorMsg.empty() ? resultText + " (" + error->errorMsg + ")" : resultText;
    }
    // When there is an error record but no check above matched (for example, result code 0), the
    // text is "no answer".
    return error ? "no answer" : "the request did not run";
}

}  // namespace drivectl
