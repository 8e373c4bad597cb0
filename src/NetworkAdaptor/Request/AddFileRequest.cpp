/*
 * Builds the multipart upload of a new drive file and reads its answer. makeRequestBody runs the
 * two-step body: startBody writes the boundary and the file part's header, the record's fields
 * (plus originExt and the date) are gathered into one text, and finishBody appends the file, that
 * text, an optional thumbnail part and the closing delimiter. The answer goes through readAnswer
 * into the add-file response record.
 */
#include "NetworkAdaptor/Request/AddFileRequest.h"

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/DriveFileParse.h"
#include "core/RecordJson.h"

void CAddFileRequest::startBody(const std::string& name) {
    makeBoundary();
    m_oForm.addHeadText(filePartHeader("multipartFile", name, DataConvertor::getMimeType(name)));
}

void CAddFileRequest::finishBody(const std::string& filePath, std::string fields,
                                 const std::string& thumbnailPath) {
    // m_llFileSize takes the length the file segment announces, which is 0 when the file could not
    // be examined.
    m_llFileSize = m_oForm.addFile(filePath);
    m_oForm.addLoggedText(std::move(fields));
    m_llThumbnailLength = 0;
    if (!thumbnailPath.empty()) {
        std::string header = filePartHeader("thumbnail", "thumbnail.png", "image/png");
        // The thumbnail length counts its part header as well as the picture, e.g. a 60-byte
        // header and a 1000-byte picture give 1060.
        m_llThumbnailLength = static_cast<int64_t>(header.size());
        m_oForm.addLoggedText(std::move(header));
        m_llThumbnailLength += m_oForm.addFile(thumbnailPath);
    }
    m_oForm.addLoggedText(m_oForm.closing());
}

void CAddFileRequest::makeRequestBody() {
    const ST_NET_REQUEST_ADD_FILE& r = requestRecord<ST_NET_REQUEST_ADD_FILE>();
    startBody(r.name);
    std::string fields;
    // originExt goes (even empty) with a document of the service's own format only; the body
    // carries the current date.
    m_oForm.addFields(
        fields, r,
        {{"originExt", r.isVantrelDocument ? std::optional<std::string>(r.originExt) : std::nullopt},
         {"date", CMultipartForm::today()}});
    // getUploadFilePath and getThumbnailFilePath are virtual, so a derived request that overrides
    // them changes which files this body carries.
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

void CAddFileRequest::parseFileInfo(const Json::Value& object, ST_NET_DRIVE_FILE& file) {
    drivefile::parseFileInfo(object, file);
}

void CAddFileRequest::parseResponse(const Json::Value& root) { readAnswer<ST_NET_RESPONSE_ADD_FILE>(root); }
