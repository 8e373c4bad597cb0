/*
 * Builds the update-file upload from its own record while reusing the add-file multipart body. The
 * record's name opens the body, and its fields plus today's date form the text part. The upload
 * file and the thumbnail paths are both read from the same update record.
 */
#include "NetworkAdaptor/Request/UpdateFileRequest.h"

#include "core/RecordJson.h"

void CUpdateFileRequest::makeRequestBody() {
    const ST_NET_REQUEST_UPDATE_FILE& r = requestRecord<ST_NET_REQUEST_UPDATE_FILE>();
    startBody(r.name);
    std::string fields;
    m_oForm.addFields(fields, r, {{"date", CMultipartForm::today()}});  // the current date
    finishBody(getUploadFilePath(), std::move(fields), getThumbnailFilePath());
}

std::string CUpdateFileRequest::describeRequest() {
    return describeFields("FileInfo", recordjson::toJson(requestRecord<ST_NET_REQUEST_UPDATE_FILE>()));
}

std::string CUpdateFileRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_UPDATE_FILE>().tempFilePath;
}

std::string CUpdateFileRequest::getThumbnailFilePath() {
    return requestRecord<ST_NET_REQUEST_UPDATE_FILE>().thumbnailFilePath;
}

// The answer is read as the update record, not the add record.
void CUpdateFileRequest::parseResponse(const Json::Value& root) {
    readAnswer<ST_NET_RESPONSE_UPDATE_FILE>(root);
}
