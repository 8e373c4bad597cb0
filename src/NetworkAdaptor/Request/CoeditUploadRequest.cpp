#include "NetworkAdaptor/Request/CoeditUploadRequest.h"

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "core/RecordJson.h"

void CCoeditUploadRequest::makeRequestBody() {
    const ST_NET_REQUEST_COEDIT_UPLOAD& r = requestRecord<ST_NET_REQUEST_COEDIT_UPLOAD>();
    makeBoundary();
    std::string head = opener();
    head += "\"multipartFile\"; filename=\"" + escapeFileName(r.fileName) +
            "\"\r\nContent-Type: " + DataConvertor::getMimeType(r.fileName) + "\r\n\r\n";
    addHeadText(std::move(head));
    m_llFileSize = addFileBytes(getUploadFilePath());
    std::string tail;
    if (!r.coeditId.empty()) addField(tail, "coeditId", r.coeditId);
    if (!r.ext.empty()) addField(tail, "ext", r.ext);
    addField(tail, "contentType", std::to_string(r.contentType));
    if (!r.md5.empty()) addField(tail, "md5", r.md5);
    addField(tail, "date", today());
    tail += closing();
    addLoggedText(std::move(tail));
}

std::string CCoeditUploadRequest::describeRequest() {
    return describeFields("File Info", recordjson::toJson(requestRecord<ST_NET_REQUEST_COEDIT_UPLOAD>()));
}

std::string CCoeditUploadRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_COEDIT_UPLOAD>().tempFilePath;
}

bool CCoeditUploadRequest::isFinished() { return baseIsFinished(); }

void CCoeditUploadRequest::parseResponse(const Json::Value& root) {
    ST_NET_RESPONSE_COEDIT_UPLOAD& response = attachResponse<ST_NET_RESPONSE_COEDIT_UPLOAD>();
    recordjson::readWire(root, response);
}
