// ClientLoggingRequest: a batch of client log events to the log host on the log port. The body
// is one styled JSON object per entry, in list order, with "\r\n" before every entry but the
// first; each object holds "ti", "ui", "obj", "cobj" (when the entry has one) and "ctx" (see
// entryObject). Its failures never reach the connectivity observer.
#pragma once

#include <string>

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/ServiceRecords.h"

class ClientLoggingRequest
    : public CRecordRequest<ST_NET_REQUEST_CLIENT_LOGGING, ST_NET_RESPONSE_CLIENT_LOGGING> {
public:
    using CRecordRequest::CRecordRequest;

    void makeRequestBody() override;

    // One entry as the collector reads it:
    //   "ti":   "t", "v";
    //   "ui":   "ua", then "uid" and "ul" ("1" when ul is empty) only for a non-empty uid, "ip";
    //   "obj":  each of "dp", "dt", "di", "dc", "ec", "ea", "el", "ac", "aa", "ap" that is not
    //           empty (an empty object when none is set);
    //   "cobj": the value the entry's JSON text holds, only when the text is not empty; a text
    //           that is not JSON goes as a JSON string, so the event keeps what it said;
    //   "ctx":  "ts", "tms" (numbers), "aid", "sid", "bid", "tid" (only when set), "svc".
    static Json::Value entryObject(const ST_NET_CLIENT_LOG_ENTRY& entry);
    // The whole batch ("" for no entries).
    static std::string batchText(const ST_NET_REQUEST_CLIENT_LOGGING& record);
};
