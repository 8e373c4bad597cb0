#include "NetworkAdaptor/Request/AuthorizeTambleRequest.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "core/NetLog.h"
#include "core/Outcomes.h"

#define TAMBLE_SRC "NetworkAdaptor\\Request\\AuthorizeTambleRequest"

namespace {

const char kCodeMarker[] = "window.tamble.closeMessage(code:\"";
const char kMessageMarker[] = "message:\"";
const char kNameIdMarker[] = "nameId:\"";
const char kNameIdHeader[] = "x-zezazo-nameid: ";

// The text after marker up to the next double quote; "" when the marker is absent or its value
// has no closing quote (the page is cut short there).
std::string valueAfter(const std::string& page, const char* marker) {
    const size_t at = page.find(marker);
    if (at == std::string::npos) return std::string();
    const size_t start = at + std::char_traits<char>::length(marker);
    const size_t end = page.find('"', start);
    return end == std::string::npos ? std::string() : page.substr(start, end - start);
}

// A decimal number (an optional sign, then digits only) in 32-bit range.
bool decimal32(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 12) return false;
    const size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (text.size() == digits) return false;
    for (size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(n);
    return true;
}

// A header value may not carry line breaks or other control bytes: they would end the line and
// start header lines of their own.
bool fitsOneHeaderLine(const std::string& value) {
    for (char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

}  // namespace

void CAuthorizeTambleRequest::makeURL(std::string& url) {
    url = catalogueURL() +
          "/?token=" + DataConvertor::percentEncode(requestRecord<ST_NET_REQUEST_AUTHORIZE_TAMBLE>().token);
}

void CAuthorizeTambleRequest::addExtraHeaders() {
    const std::string& nameId = requestRecord<ST_NET_REQUEST_AUTHORIZE_TAMBLE>().nameId;
    if (nameId.empty()) return;
    if (!fitsOneHeaderLine(nameId)) {
        netLog(TAMBLE_SRC, __LINE__, "CAuthorizeTambleRequest::addExtraHeaders",
               "name id left out: it holds control characters");
        return;
    }
    appendHeader(kNameIdHeader + nameId);
}

CAuthorizeTambleRequest::PageResult CAuthorizeTambleRequest::readPage(const std::string& page) {
    PageResult result;
    const std::string code = valueAfter(page, kCodeMarker);
    result.message = valueAfter(page, kMessageMarker);
    result.hasCode = !code.empty() && decimal32(code, result.code);
    if (result.hasCode) result.nameId = valueAfter(page, kNameIdMarker);
    return result;
}

void CAuthorizeTambleRequest::parseResponse(const Json::Value&) {
    ST_NET_RESPONSE_AUTHORIZE_TAMBLE& response = attachResponse<ST_NET_RESPONSE_AUTHORIZE_TAMBLE>();
    // Only a complete 200 answer is the partner's page; otherwise the engine's result stands.
    const AttemptResult& a = attempt();
    if (a.curlCode != CURLE_OK || a.responseCode != 200) return;
    const PageResult page = readPage(responseText());
    ST_NET_SERVER_RESULT* result = new ST_NET_SERVER_RESULT();
    if (page.hasCode) {
        result->resultCode = page.code;
        result->resultMsg = page.message;
    } else {
        result->resultCode = outcome::FAILED.value;
        result->resultMsg = page.message.empty() ? std::string(outcome::FAILED.text) : page.message;
    }
    delete m_pNetEvent->pServerResult;
    m_pNetEvent->pServerResult = result;
    response.nameId = page.nameId;
}
