#include "NetworkAdaptor/Request/UpdateFileRequest.h"

#include "core/RecordJson.h"

void CUpdateFileRequest::makeRequestBody() {
    const ST_NET_REQUEST_UPDATE_FILE& r = requestRecord<ST_NET_REQUEST_UPDATE_FILE>();
    startBody(r.name);
    std::string fields;
    if (!r.fileId.empty()) addField(fields, "fileId", r.fileId);
    addField(fields, "lastRevision", std::to_string(r.lastRevision));
    if (r.lastModified > 0) addField(fields, "lastModified", std::to_string(r.lastModified));
    if (!r.eventId.empty()) addField(fields, "eventId", r.eventId);
    if (!r.md5.empty()) addField(fields, "md5", r.md5);
    addField(fields, "date", today());
    if (!r.driveId.empty()) addField(fields, "driveId", r.driveId);
    addField(fields, "needUpdatePush", r.needUpdatePush ? "true" : "false");
    if (!r.fileModificationType.empty()) addField(fields, "fileModificationType", r.fileModificationType);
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

void CUpdateFileRequest::parseResponse(const Json::Value& root) {
    readAnswer<ST_NET_RESPONSE_UPDATE_FILE>(root);
}
