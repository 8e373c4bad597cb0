/*
 * Builds the multipart body of a support report and reads the service's bare answer.
 * makeRequestBody writes the boundary, the record's fields and, when the record names a file, the
 * attachment part header into one head text, then adds the file itself and the closing delimiter.
 * readSupportAnswer turns the "200" answer into a server result and is shared with the question
 * request.
 */
#include "NetworkAdaptor/Request/CSFeedbackRequest.h"

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "core/Outcomes.h"
#include "core/RecordJson.h"

void CCSFeedbackRequest::makeRequestBody() {
    const ST_NET_REQUEST_CS_FEEDBACK& r = requestRecord<ST_NET_REQUEST_CS_FEEDBACK>();
    makeBoundary();
    std::string head;
    m_oForm.addFields(head, r);
    if (sendsFile()) {
        // This part's header has no blank after the semicolon nor after the colon.
        head += m_oForm.opener();
        head += "\"attachment\";filename=\"" + CMultipartForm::escapeFileName(r.fileName) +
                "\"\r\nContent-Type:" + DataConvertor::getMimeType(r.fileName) + "\r\n\r\n";
    }
    m_oForm.addHeadText(std::move(head));
    // The file is added under the same condition as its part header above, so header and content
    // always appear together.
    if (sendsFile()) m_llFileSize = m_oForm.addFile(getUploadFilePath());
    m_oForm.addLoggedText(m_oForm.closing());
}

bool CCSFeedbackRequest::sendsFile() { return !requestRecord<ST_NET_REQUEST_CS_FEEDBACK>().fileName.empty(); }

std::string CCSFeedbackRequest::describeRequest() {
    Json::Value fields = recordjson::toJson(requestRecord<ST_NET_REQUEST_CS_FEEDBACK>());
    // "os" is removed only from the logged description.
    fields.removeMember("os");
    return describeFields("CS Feedback Info", fields);
}

std::string CCSFeedbackRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_CS_FEEDBACK>().tempFilePath;
}

void CCSFeedbackRequest::readSupportAnswer(ST_NETWORK_EVENT& event, const Json::Value& root) {
    // The event's result is created when absent and otherwise reset in place, so no earlier code
    // or message survives.
    if (!event.pServerResult) event.pServerResult = new ST_NET_SERVER_RESULT();
    ST_NET_SERVER_RESULT& result = *event.pServerResult;
    result = ST_NET_SERVER_RESULT();
    // Both "200" and 200 pass, since asString of an integral value gives its decimal text; any
    // other value, including null or an object, gives invalid param.
    const bool ok = (root.isString() || root.isIntegral()) && root.asString() == "200";
    outcome::setResult(result, ok ? outcome::SUCCEEDED : outcome::INVALID_PARAM);
}

void CCSFeedbackRequest::parseResponse(const Json::Value& root) { readSupportAnswer(*m_pNetEvent, root); }
