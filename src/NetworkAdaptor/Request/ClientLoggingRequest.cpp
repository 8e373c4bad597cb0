/*
 * Turns a batch of client log entries into the request's body text. batchText writes each entry
 * through entryObject with a styled writer and joins the entries with "\r\n". entryObject fills
 * the five groups from the entry's fields and leaves out empty optional ones. It parses the
 * entry's own JSON text with a strict reader, so only a complete JSON value is nested.
 */
#include "NetworkAdaptor/Request/ClientLoggingRequest.h"

#include <exception>
#include <memory>

namespace {

const char kEntrySeparator[] = "\r\n";
// A caller's JSON text nested deeper than this is not read as JSON (it goes as text).
const int kCobjDepthLimit = 512;

// The value a JSON text holds; false when it is not JSON.
bool parseJsonText(const std::string& text, Json::Value& value) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["failIfExtra"] = true;  // text after the value: not a JSON text
    // Caps the nesting the reader accepts at kCobjDepthLimit levels.
    builder["stackLimit"] = kCobjDepthLimit;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        // parse returns false on ordinary syntax errors; the catch covers those that throw, and
        // both paths end at the reset below.
        if (reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return true;
    } catch (const std::exception&) {
        // jsoncpp reports some malformed input (too deep) by throwing.
    }
    // The value is cleared so a partial parse never reaches the entry.
    value = Json::Value();
    return false;
}

void putIfSet(Json::Value& object, const char* key, const std::string& value) {
    if (!value.empty()) object[key] = value;
}

}  // namespace

Json::Value ClientLoggingRequest::entryObject(const ST_NET_CLIENT_LOG_ENTRY& e) {
    Json::Value entry(Json::objectValue);

    Json::Value& ti = entry["ti"] = Json::Value(Json::objectValue);
    ti["t"] = e.t;
    ti["v"] = e.v;

    Json::Value& ui = entry["ui"] = Json::Value(Json::objectValue);
    ui["ua"] = e.ua;
    if (!e.uid.empty()) {
        ui["uid"] = e.uid;
        // "ul" defaults to "1" only alongside a uid; without a uid neither key is written.
        ui["ul"] = e.ul.empty() ? std::string("1") : e.ul;
    }
    ui["ip"] = e.ip;

    Json::Value& obj = entry["obj"] = Json::Value(Json::objectValue);
    putIfSet(obj, "dp", e.dp);
    putIfSet(obj, "dt", e.dt);
    putIfSet(obj, "di", e.di);
    putIfSet(obj, "dc", e.dc);
    putIfSet(obj, "ec", e.ec);
    putIfSet(obj, "ea", e.ea);
    putIfSet(obj, "el", e.el);
    putIfSet(obj, "ac", e.ac);
    putIfSet(obj, "aa", e.aa);
    putIfSet(obj, "ap", e.ap);

    if (!e.cobj.empty()) {
        Json::Value cobj;
        // A cobj text of {"a":1} nests as an object, while abc or an unclosed { goes as that
        // string itself.
        entry["cobj"] = parseJsonText(e.cobj, cobj) ? cobj : Json::Value(e.cobj);
    }

    Json::Value& ctx = entry["ctx"] = Json::Value(Json::objectValue);
    // ts and tms are cast to Json::Int64 so they are written as 64-bit integers.
    ctx["ts"] = static_cast<Json::Int64>(e.ts);
    ctx["tms"] = static_cast<Json::Int64>(e.tms);
    ctx["aid"] = e.aid;
    ctx["sid"] = e.sid;
    ctx["bid"] = e.bid;
    putIfSet(ctx, "tid", e.tid);
    ctx["svc"] = e.svc;
    return entry;
}

std::string ClientLoggingRequest::batchText(const ST_NET_REQUEST_CLIENT_LOGGING& record) {
    Json::StyledWriter writer;
    std::string text;
    bool first = true;
    for (const ST_NET_CLIENT_LOG_ENTRY& entry : record.entries) {
        if (!first) text += kEntrySeparator;
        first = false;
        // StyledWriter ends each object with a newline, so two entries come out as the first
        // object, "\n\r\n", then the second.
        text += writer.write(entryObject(entry));
    }
    return text;
}

void ClientLoggingRequest::makeRequestBody() {
    // An empty entry list gives an empty body text.
    setBodyText(batchText(requestRecord<ST_NET_REQUEST_CLIENT_LOGGING>()));
}
