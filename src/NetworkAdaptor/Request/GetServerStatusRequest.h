// CGetServerStatusRequest: asks the service for its maintenance window.
#pragma once

#include "NetworkAdaptor/Request/HTTPRequest.h"

class CGetServerStatusRequest : public CHTTPRequest {
public:
    using CHTTPRequest::CHTTPRequest;
    void parseResponse(const Json::Value& root) override;
};
