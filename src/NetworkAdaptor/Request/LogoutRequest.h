// CLogoutRequest: signs the session out; no body, no response record.
#pragma once

#include "NetworkAdaptor/Request/HTTPRequest.h"

class CLogoutRequest : public CHTTPRequest {
public:
    using CHTTPRequest::CHTTPRequest;
    ~CLogoutRequest() override;
};
