#include "NetworkAdaptor/Request/AddFileRequest.h"

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/DriveFileParse.h"
#include "core/RecordJson.h"

void CAddFileRequest::startBody(const std::string& name) {
    makeBoundary();
    std::string head = opener();
    head += "\"multipartFile\"; filename=\"" + escapeFileName(name) +
            "\"\r\nContent-Type: " + DataConvertor::getMimeType(name) + "\r\n\r\n";
    addHeadText(std::move(head));
}

void CAddFileRequest::finishBody(const std::string& filePath, std::string fields,
                                 const std::string& thumbnailPath) {
    m_llFileSize = addFileBytes(filePath);
    addLoggedText(std::move(fields));
    m_llThumbnailLength = 0;
    if (!thumbnailPath.empty()) {
        std::string header = opener();
        header += "\"thumbnail\"; filename=\"thumbnail.png\"\r\nContent-Type: image/png\r\n\r\n";
        m_llThumbnailLength = static_cast<int64_t>(header.size());
        addLoggedText(std::move(header));
        m_llThumbnailLength += addFileBytes(thumbnailPath);
    }
    addLoggedText(closing());
}

void CAddFileRequest::makeRequestBody() {
    const ST_NET_REQUEST_ADD_FILE& r = requestRecord<ST_NET_REQUEST_ADD_FILE>();
    startBody(r.name);
    std::string fields;
    if (r.isVantrelDocument) {
        addField(fields, "vantrelDocument", "true");
        addField(fields, "originExt", r.originExt);
    }
    if (!r.parentId.empty()) addField(fields, "parentId", r.parentId);
    if (!r.path.empty()) addField(fields, "path", r.path);
    if (!r.name.empty()) addField(fields, "name", r.name);
    if (!r.eventId.empty()) addField(fields, "eventId", r.eventId);
    if (!r.md5.empty()) addField(fields, "md5", r.md5);
    if (!r.driveId.empty()) addField(fields, "driveId", r.driveId);
    if (r.lastModified > 0) addField(fields, "lastModified", std::to_string(r.lastModified));
    if (!r.inflowRoute.empty()) addField(fields, "inflowRoute", r.inflowRoute);
    addField(fields, "date", today());
    finishBody(getUploadFilePath(), std::move(fields), getThumbnailFilePath());
}

std::string CAddFileRequest::describeRequest() {
    return describeFields("FileInfo", recordjson::toJson(requestRecord<ST_NET_REQUEST_ADD_FILE>()));
}

std::string CAddFileRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_ADD_FILE>().tempFilePath;
}

std::string CAddFileRequest::getThumbnailFilePath() {
    return requestRecord<ST_NET_REQUEST_ADD_FILE>().thumbnailFilePath;
}

bool CAddFileRequest::isFinished() { return baseIsFinished(); }

void CAddFileRequest::parseFileInfo(const Json::Value& object, ST_NET_DRIVE_FILE& file) {
    drivefile::parseFileInfo(object, file);
}

void CAddFileRequest::parseResponse(const Json::Value& root) { readAnswer<ST_NET_RESPONSE_ADD_FILE>(root); }
