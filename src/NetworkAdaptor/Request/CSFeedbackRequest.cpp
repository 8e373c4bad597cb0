#include "NetworkAdaptor/Request/CSFeedbackRequest.h"

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "core/Outcomes.h"
#include "core/RecordJson.h"

void CCSFeedbackRequest::makeRequestBody() {
    const ST_NET_REQUEST_CS_FEEDBACK& r = requestRecord<ST_NET_REQUEST_CS_FEEDBACK>();
    makeBoundary();
    std::string head;
    addField(head, "questiontype", std::to_string(r.questiontype));
    if (!r.name.empty()) addField(head, "name", r.name);
    if (!r.email.empty()) addField(head, "email", r.email);
    if (!r.title.empty()) addField(head, "title", r.title);
    if (!r.content.empty()) addField(head, "content", r.content);
    if (!r.product.empty()) addField(head, "product", r.product);
    addField(head, "device", std::to_string(r.device));
    addField(head, "os", std::to_string(r.os));
    if (!r.os_version.empty()) addField(head, "os_version", r.os_version);
    if (!r.product_version.empty()) addField(head, "product_version", r.product_version);
    if (!r.contact_path.empty()) addField(head, "contact_path", r.contact_path);
    if (!r.ip_address.empty()) addField(head, "ip_address", r.ip_address);
    if (!r.lang.empty()) addField(head, "lang", r.lang);
    if (sendsFile()) {
        head += opener();
        head += "\"attachment\";filename=\"" + escapeFileName(r.fileName) +
                "\"\r\nContent-Type:" + DataConvertor::getMimeType(r.fileName) + "\r\n\r\n";
    }
    addHeadText(std::move(head));
    if (sendsFile()) m_llFileSize = addFileBytes(getUploadFilePath());
    addLoggedText(closing());
}

bool CCSFeedbackRequest::sendsFile() { return !requestRecord<ST_NET_REQUEST_CS_FEEDBACK>().fileName.empty(); }

std::string CCSFeedbackRequest::describeRequest() {
    Json::Value fields = recordjson::toJson(requestRecord<ST_NET_REQUEST_CS_FEEDBACK>());
    fields.removeMember("os");
    return describeFields("CS Feedback Info", fields);
}

std::string CCSFeedbackRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_CS_FEEDBACK>().tempFilePath;
}

bool CCSFeedbackRequest::isFinished() { return baseIsFinished(); }

void CCSFeedbackRequest::readSupportAnswer(ST_NETWORK_EVENT& event, const Json::Value& root) {
    if (!event.pServerResult) event.pServerResult = new ST_NET_SERVER_RESULT();
    ST_NET_SERVER_RESULT& result = *event.pServerResult;
    result = ST_NET_SERVER_RESULT();
    const bool ok = (root.isString() || root.isIntegral()) && root.asString() == "200";
    outcome::setResult(result, ok ? outcome::SUCCEEDED : outcome::INVALID_PARAM);
}

void CCSFeedbackRequest::parseResponse(const Json::Value& root) { readSupportAnswer(*m_pNetEvent, root); }
