// CRecordRequest: the shape most service requests share. The body is the request record
// written as a JSON object (each field under its own name; no body when the kind has no
// request record) and the answer fills a new response record, each field from the key of
// its name. A class adjusts either side by overriding buildBody or readMore.
#pragma once

#include <json/json.h>

#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "NetworkInterface/Catalogue.h"
#include "NetworkInterface/JsonRead.h"
#include "NetworkInterface/RecordJson.h"

template <class Req, class Resp>
class CRecordRequest : public CHTTPRequest {
public:
    using CHTTPRequest::CHTTPRequest;

    void makeRequestBody() override {
        if constexpr (catalogue::hasRecord<Req>()) setJsonBody(buildBody(requestRecord<Req>()));
    }

    void parseResponse(const Json::Value& root) override {
        CHTTPRequest::parseResponse(root);
        if constexpr (catalogue::hasRecord<Resp>()) {
            Resp& response = attachResponse<Resp>();
            recordjson::readLenient(root, response);
            readMore(root, response);
        }
    }

protected:
    virtual Json::Value buildBody(const Req& record) {
        if constexpr (catalogue::hasRecord<Req>()) {
            return recordjson::toJson(record);
        } else {
            (void)record;
            return Json::Value(Json::objectValue);
        }
    }
    // Fields whose key or width differs from the plain reading.
    virtual void readMore(const Json::Value& root, Resp& response) {
        (void)root;
        (void)response;
    }
};
