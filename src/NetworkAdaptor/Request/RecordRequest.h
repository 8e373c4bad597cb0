// CRecordRequest: the shape most service requests share, driven by the records' field lists.
// The body is the request record as the JSON object the service receives (recordjson::toWire:
// each field under its wire key, omissions and text forms as its options say; no body when the
// kind has no request record or its row sends none). The answer fills a new response record
// (recordjson::readWire), attached to the event on every attempt that reaches the parse. A
// class whose answer is its response record's field list alone (the plain kinds, and a class
// that says so: readsByFieldList) reads it in one pass over the text without a tree
// (wireread::readAnswer), the same records (the response log, when on, still parses its tree).
//
// A kind whose records say everything is a DN_PLAIN row of the catalogue; its class is
// PlainRequest<kind> under the row's class name (PlainRequests.h). A class with a real rule of
// its own derives from CRecordRequest and overrides buildBody (worker thread, once, before the
// first attempt) or readMore (worker thread, after the generic read of each answer), or the
// CHTTPRequest hooks it needs. The URL is the row's endpoint with its "{member}" placeholders
// filled from the request record.
#pragma once

#include <json/json.h>

#include <typeinfo>

#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "core/Catalogue.h"
#include "core/JsonRead.h"
#include "core/RecordJson.h"
#include "core/WireRead.h"

template <class Req, class Resp>
class CRecordRequest : public CHTTPRequest {
public:
    using RequestRecord = Req;
    using ResponseRecord = Resp;
    using CHTTPRequest::CHTTPRequest;

    void makeRequestBody() override {
        if (row() && row()->body == catalogue::Body::NONE) return;
        if constexpr (catalogue::hasRecord<Req>()) setJsonBody(buildBody(requestRecord<Req>()));
    }

    // The row's endpoint, its "{member}" placeholders filled from the request record.
    void makeURL(std::string& url) override {
        if constexpr (catalogue::hasRecord<Req>()) {
            url = this->catalogueURL(requestRecord<Req>());
        } else {
            url = catalogueURL();
        }
    }

    void parseResponse(const Json::Value& root) override {
        if constexpr (catalogue::hasRecord<Resp>()) {
            Resp& response = attachResponse<Resp>();
            recordjson::readWire(root, response);
            readMore(root, response);
        }
    }

    bool readAnswerText(const std::string& text, ST_NET_SERVER_RESULT& envelope) override {
        if constexpr (catalogue::hasRecord<Resp>()) {
            if (!readsByFieldList()) return false;
            Resp& response = attachResponse<Resp>();
            // Given up: the tree's parse attaches a new record.
            return wireread::readAnswer(text, envelope, response);
        } else {
            (void)text;
            (void)envelope;
            return false;
        }
    }

protected:
    // Whether the answer is the response record's field list and nothing more (no readMore, no
    // parseResponse of its own): then it is read in one pass. Base: true for this class itself
    // (the plain kinds), false for a class derived from it. A derived class whose answer is only
    // its field list replaces it with true.
    virtual bool readsByFieldList() const { return typeid(*this) == typeid(CRecordRequest); }
    // The body object; base: the record as its field list puts it on the wire. Replace.
    virtual Json::Value buildBody(const Req& record) {
        if constexpr (catalogue::hasRecord<Req>()) {
            return recordjson::toWire(record);
        } else {
            (void)record;
            return Json::Value(Json::objectValue);
        }
    }
    // What the field list cannot say about the answer; base: nothing. Replace.
    virtual void readMore(const Json::Value& root, Resp& response) {
        (void)root;
        (void)response;
    }
};

// The request of a kind that its catalogue row marks plain (DN_PLAIN).
template <int32_t Kind>
using PlainRequest =
    CRecordRequest<typename catalogue::Records<Kind>::Request, typename catalogue::Records<Kind>::Response>;
