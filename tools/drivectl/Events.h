// Building network events from JSON and reading their outcome back as JSON, through the
// library's JSON view of the records.
#pragma once

#include <drivenet/drivenet.h>
#include <json/json.h>

#include <memory>
#include <string>

namespace drivectl {

// The catalogue row named by an enumerator ("NET_EVENT_SYNC"), its suffix ("SYNC", any case)
// or its number ("201"); null when nothing matches.
const drivenet::NetEventKindInfo* findKind(const std::string& name);

// A new event of the kind. `requestJson` is the request record as a JSON object text; empty
// means the record at its defaults (or none for a kind without a request record). False with
// `error` naming the bad field when the text does not fit the record.
bool makeEvent(const drivenet::NetEventKindInfo& kind, const std::string& requestJson,
               std::unique_ptr<ST_NETWORK_EVENT>& event, std::string& error);
bool makeEvent(NetEventType kind, const Json::Value& request, std::unique_ptr<ST_NETWORK_EVENT>& event,
               std::string& error);

// The kind's request record with every field at its default, as JSON ({} for a kind
// without a request record).
Json::Value requestTemplate(const drivenet::NetEventKindInfo& kind);

// {"kind", "retryCount", "response", "serverResult", "sessionError", "sessionId", "progress"}.
Json::Value outcomeJson(const ST_NETWORK_EVENT& event);
// The response record as the library writes it (JSON text, "null" when there is none), with DEL
// escaped like every other control character: printed as it is, without further copies.
std::string responseText(const ST_NETWORK_EVENT& event);
// JSON writers escape every control character but DEL; a raw DEL can only stand inside a
// string, where its escape means the same. In place.
void escapeDelete(std::string& text);
// The response record as JSON (null when there is none).
Json::Value responseJson(const ST_NETWORK_EVENT& event);

// The event's outcome was success: its result record says 0 (the partner's sign-in page: 200),
// whether the service wrote it or the library (a verified upload whose last attempt failed), and
// it was neither cancelled nor stopped by a missing local file. The same rule for every kind.
bool succeeded(const ST_NETWORK_EVENT& event);
// A short human text of what went wrong ("HTTP 500", "result 1001: no such user", ...).
std::string failureText(const ST_NETWORK_EVENT& event);

// The JSON value of a text; null when it is malformed or nested deeper than 512 levels (never
// throws).
Json::Value parseJson(const std::string& text);
std::string writeJson(const Json::Value& value);

// `digits` random lower-case hexadecimal digits (event and device identifiers).
std::string randomHex(int digits);

}  // namespace drivectl
