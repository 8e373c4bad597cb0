/// @file
/// The JSON view of records for hosts and tools: any kind's request or response record, and
/// the shared records, written as JSON objects and filled from them (fields named by their
/// member names; a missing key keeps the default). Also the catalogue of kinds.
#pragma once

#include <cstddef>
#include <string>

#include "drivenet/HTTPDataStruct.h"
#include "drivenet/NetEventType.h"
#include "drivenet/export.h"

/// The library's namespace: records' bases, the wire options, the JSON view and the catalogue.
namespace drivenet {

/// Which of a kind's two records.
enum class RecordSide {
    Request,  ///< the request record (ST_NET_REQUEST_...)
    Response  ///< the response record (ST_NET_RESPONSE_...)
};

/// One row of the catalogue.
struct NetEventKindInfo {
    int32_t value;           ///< the kind's number (its NetEventType value)
    const char* name;        ///< "NET_EVENT_SYNC"
    const char* method;      ///< "GET" or "POST"
    const char* host;        ///< host kind: "API", "UPLOAD", ...
    const char* endpoint;    ///< path after the host's base URL ("" when the class builds it)
    const char* body;        ///< "NONE", "JSON", "FORM", "MULTIPART" or "CHUNK"
    bool served;             ///< the library has a request class for it
    bool hasRequestRecord;   ///< the kind has a request record
    bool hasResponseRecord;  ///< the kind has a response record
    const char* port;        ///< port kind: "DEFAULT", "LOG", "UPDATE", "CS", ...
    bool reportsFailure;     ///< a failed transfer tells the connectivity observer
};

/// All rows in catalogue order.
DRIVENET_API const NetEventKindInfo* netEventKinds(size_t* count);
/// The row of a kind, or null when the value names no kind.
DRIVENET_API const NetEventKindInfo* findNetEventKind(int32_t value);

/// The record as a styled JSON object; "null" for a null pointer or a kind without such record.
DRIVENET_API std::string recordToJson(NetEventType kind, RecordSide side, const void* record);
/// A new record of the kind filled from a JSON object text, owned by the caller (delete it with
/// deleteRecord or hand it to an event). Null with error set when the text does not parse, a
/// member has the wrong type (the error names it) or the kind has no such record.
DRIVENET_API void* recordFromJson(NetEventType kind, RecordSide side, const std::string& json,
                                  std::string& error);
/// Deletes a record made by recordFromJson (or any record of the kind) as its real type.
DRIVENET_API void deleteRecord(NetEventType kind, RecordSide side, void* record);

// The shared records' JSON view.
///@{
/// The record as a styled JSON object.
DRIVENET_API std::string toJson(const ST_NET_SESSION_ERROR& record);
DRIVENET_API std::string toJson(const ST_NET_SERVER_RESULT& record);
DRIVENET_API std::string toJson(const ST_NETWORK_SESSION_ID& record);
DRIVENET_API std::string toJson(const ST_NET_PROGRESS_INFO& record);
DRIVENET_API std::string toJson(const ST_NET_APP_CRASH_DATA& record);
DRIVENET_API std::string toJson(const ST_PROXY_INFO& record);
///@}
///@{
/// Fills record from a JSON object text (a missing key keeps the record's value); false with
/// error set when the text does not parse or a member has the wrong type.
DRIVENET_API bool fromJson(const std::string& json, ST_NET_SESSION_ERROR& record, std::string& error);
DRIVENET_API bool fromJson(const std::string& json, ST_NET_SERVER_RESULT& record, std::string& error);
DRIVENET_API bool fromJson(const std::string& json, ST_NETWORK_SESSION_ID& record, std::string& error);
DRIVENET_API bool fromJson(const std::string& json, ST_NET_PROGRESS_INFO& record, std::string& error);
DRIVENET_API bool fromJson(const std::string& json, ST_NET_APP_CRASH_DATA& record, std::string& error);
DRIVENET_API bool fromJson(const std::string& json, ST_PROXY_INFO& record, std::string& error);
///@}

}  // namespace drivenet
