/*
 * Builds and reads a co-editing content upload. `makeRequestBody` first makes the boundary, then
 * adds the file part's header and the file's bytes, read from the path that `getUploadFilePath`
 * returns. It then builds one trailing text of the record's fields, a "date" field and the closing
 * boundary. `parseResponse` attaches the response record to the request and fills it from the JSON
 * answer.
 */
#include "NetworkAdaptor/Request/CoeditUploadRequest.h"

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "core/RecordJson.h"

void CCoeditUploadRequest::makeRequestBody() {
    const ST_NET_REQUEST_COEDIT_UPLOAD& r = requestRecord<ST_NET_REQUEST_COEDIT_UPLOAD>();
    makeBoundary();
    m_oForm.addHeadText(filePartHeader("multipartFile", r.fileName, DataConvertor::getMimeType(r.fileName)));
    // The size returned by `addFile` for that path is kept as the upload's byte count.
    m_llFileSize = m_oForm.addFile(getUploadFilePath());
    std::string tail;
    // The fields, the date and the closing are gathered into one text after the file part and
    // added as logged text, unlike the file's own bytes.
    m_oForm.addFields(tail, r);
    m_oForm.addField(tail, "date", CMultipartForm::today());
    tail += m_oForm.closing();
    m_oForm.addLoggedText(std::move(tail));
}

std::string CCoeditUploadRequest::describeRequest() {
    return describeFields("File Info", recordjson::toJson(requestRecord<ST_NET_REQUEST_COEDIT_UPLOAD>()));
}

std::string CCoeditUploadRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_COEDIT_UPLOAD>().tempFilePath;
}

void CCoeditUploadRequest::parseResponse(const Json::Value& root) {
    ST_NET_RESPONSE_COEDIT_UPLOAD& response = attachResponse<ST_NET_RESPONSE_COEDIT_UPLOAD>();
    recordjson::readWire(root, response);
}
