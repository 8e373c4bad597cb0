#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "NetworkAdaptor/Request/HTTPRequestInternal.h"
#include "NetworkAdaptor/Request/HeaderValue.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "core/Hooks.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/NetLog.h"
#include "core/Redact.h"
#include "drivenet/NetworkInterface.h"

// CHTTPRequest's exchange log: the request and response blocks, every section masked by its own
// structure and bounded.

using namespace httprequest;

namespace {
// Masked text cut to the log's bound, saying how much was left out.
std::string bounded(std::string text, size_t max) {
    if (text.size() <= max) return text;
    const size_t left = text.size() - max;
    text.resize(max);
    return text + "\n... (" + std::to_string(left) + " more bytes not logged)";
}
}  // namespace

std::string CHTTPRequest::describeRequest() {
    // A single text body (JSON or a form) is masked whole, by its structure, before it is cut.
    if (const std::string* text = m_oBody.singleText())
        return "\nBody = \n" + bounded(redact::body(*text), kLogBodyBytes);
    return "\nBody = \n" + redact::text(m_oBody.describe(kLogBodyBytes));
}

// ---- finishing an attempt ---------------------------------------------------------------

void CHTTPRequest::logRequestBlock() {
    // Every section is masked by its own structure: the URL as a URL, header lines one by one,
    // the body by its own structure (describeRequest and describeResponse give masked text).
    const std::string kind = std::to_string(static_cast<int>(m_pNetEvent->NetEventType));
    netLogText(HTTP_SRC, __LINE__, "CHTTPRequest::makeResponseData",
               "\n\n~~~~~~~~~~~~~~~~~~~~ Request Data Begin ~~~~~~~~~~~~~~~~~~~~\nNetEventType = " + kind +
                   "\nURL = " + redact::url(m_strURL) + describeProxy() +
                   "\nEventID = " + m_pNetEvent->uEventID + "\nHeader = \n" +
                   redact::headerBlock(crlfToLf(m_strRequestHeader)) + describeRequest() +
                   "\n~~~~~~~~~~~~~~~~~~~~ Request Data End   ~~~~~~~~~~~~~~~~~~~~\n");
}

void CHTTPRequest::logResponseBlock(Json::Value root) {
    const std::string kind = std::to_string(static_cast<int>(m_pNetEvent->NetEventType));
    const std::string& text = m_oMemorySink.text();
    std::string body;
    const bool filled = root.isArray() || root.isObject() ? root.size() > 0 : !root.isNull();
    if (m_oAttempt.responseCode == 200 && filled) {
        // The parsed answer is masked in place (the tree is not needed any more) and written at
        // most up to the log's bound.
        body = text.size() <= kLogBodyBytes ? redact::json(std::move(root))
                                            : redact::json(std::move(root), kLogBodyBytes);
    } else if (!text.empty()) {
        const bool cut = text.size() > kLogBodyBytes;
        body = redact::body(DataConvertor::urlDecode(cut ? text.substr(0, kLogBodyBytes) : text));
        if (cut) body += "\n... (" + std::to_string(text.size() - kLogBodyBytes) + " more bytes not logged)";
    }
    netLogText(HTTP_SRC, __LINE__, "CHTTPRequest::makeResponseData",
               "\n\n~~~~~~~~~~~~~~~~~~~~ Response Data Begin ~~~~~~~~~~~~~~~~~~~~\nNetEventType = " + kind +
                   "\nURL = " + redact::url(m_strURL) + "\nEventID = " + m_pNetEvent->uEventID +
                   "\nHeader = \n" + redact::headerBlock(m_strResponseHeader) + "\nBody = \n" + body +
                   describeResponse() + "\n~~~~~~~~~~~~~~~~~~~~ Response Data End   ~~~~~~~~~~~~~~~~~~~~\n");
}

std::string CHTTPRequest::describeResponse() { return std::string(); }
