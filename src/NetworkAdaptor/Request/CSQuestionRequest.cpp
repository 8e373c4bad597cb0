#include "NetworkAdaptor/Request/CSQuestionRequest.h"

#include "NetworkAdaptor/Request/CSFeedbackRequest.h"
#include "core/RecordJson.h"

std::string CCSQuestionRequest::baseName(const std::string& path) {
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void CCSQuestionRequest::makeRequestBody() {
    const ST_NET_REQUEST_CS_QUESTION& r = requestRecord<ST_NET_REQUEST_CS_QUESTION>();
    makeBoundary();
    std::string head;
    addField(head, "reference_id", r.reference_id);
    addField(head, "type", r.type);
    head += opener();
    head += "\"attachment\"; filename=\"" + escapeFileName(baseName(r.filePath)) +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    addHeadText(std::move(head));
    m_llFileSize = addFileBytes(getUploadFilePath());
    addLoggedText(closing());
}

std::string CCSQuestionRequest::describeRequest() {
    return describeFields("CS Question Info",
                          recordjson::toJson(requestRecord<ST_NET_REQUEST_CS_QUESTION>()));
}

std::string CCSQuestionRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_CS_QUESTION>().filePath;
}

bool CCSQuestionRequest::isFinished() { return baseIsFinished(); }

void CCSQuestionRequest::parseResponse(const Json::Value& root) {
    CCSFeedbackRequest::readSupportAnswer(*m_pNetEvent, root);
}
