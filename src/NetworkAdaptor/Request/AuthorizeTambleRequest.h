// CAuthorizeTambleRequest (kinds 154 and 155): signs the user in at the partner's web endpoint
// instead of the service's API. The row gives the partner host (https for 154, http for 155),
// its port and path; the class appends "/?token=" and the token, percent-encoded so that it
// stays one query value, and sends "x-zezazo-nameid: " with the name id when one is given.
//
// The answer is a script page, not JSON. Three values are cut out of it, each after its marker
// up to the next double quote: the result code after `window.tamble.closeMessage(code:"`, the
// message after `message:"` and the name id after `nameId:"` (an absent marker, or a value
// without its closing quote, leaves the value empty). The event's server result gets the code and message,
// the response record the name id. A code that is not a decimal number in 32-bit range (or an absent one)
// makes the result -1 with the page's message ("fail" when it has none) and an empty name id.
#pragma once

#include <string>

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "drivenet/records/ServiceRecords.h"

class CAuthorizeTambleRequest
    : public CRecordRequest<ST_NET_REQUEST_AUTHORIZE_TAMBLE, ST_NET_RESPONSE_AUTHORIZE_TAMBLE> {
public:
    using CRecordRequest::CRecordRequest;

    void makeURL(std::string& url) override;
    void addExtraHeaders() override;
    void parseResponse(const Json::Value& root) override;

    // What the partner's page says.
    struct PageResult {
        bool hasCode = false;  // the code is a decimal number in 32-bit range
        int32_t code = 0;
        std::string message;
        std::string nameId;
    };
    static PageResult readPage(const std::string& page);
};
