/*
 * Sends a log file for a support question as a multipart body: the record's fields, one attachment
 * part named after the file's base name with a generic binary type, the file and the closing
 * delimiter. The answer is read the same way as a support report's.
 */
#include "NetworkAdaptor/Request/CSQuestionRequest.h"

#include "NetworkAdaptor/Request/CSFeedbackRequest.h"
#include "core/RecordJson.h"

std::string CCSQuestionRequest::baseName(const std::string& path) {
    size_t cut = path.rfind('/');
    // A backslash is considered only when the path has no slash, so "C:\logs/a\b.txt" gives
    // "a\b.txt".
    if (cut == std::string::npos) cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

void CCSQuestionRequest::makeRequestBody() {
    const ST_NET_REQUEST_CS_QUESTION& r = requestRecord<ST_NET_REQUEST_CS_QUESTION>();
    makeBoundary();
    std::string head;
    m_oForm.addFields(head, r);
    head += filePartHeader("attachment", baseName(r.filePath), "application/octet-stream");
    m_oForm.addHeadText(std::move(head));
    // Unlike the report, the attachment is always sent, and its part name is cut from this same
    // path.
    m_llFileSize = m_oForm.addFile(getUploadFilePath());
    m_oForm.addLoggedText(m_oForm.closing());
}

std::string CCSQuestionRequest::describeRequest() {
    return describeFields("CS Question Info",
                          recordjson::toJson(requestRecord<ST_NET_REQUEST_CS_QUESTION>()));
}

std::string CCSQuestionRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_CS_QUESTION>().filePath;
}

void CCSQuestionRequest::parseResponse(const Json::Value& root) {
    CCSFeedbackRequest::readSupportAnswer(*m_pNetEvent, root);
}
