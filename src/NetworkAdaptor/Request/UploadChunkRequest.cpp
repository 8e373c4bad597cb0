/*
 * Sends one chunk of a divided upload. The body streams only the chunk's byte range from the
 * temporary file, followed by the record's fields, the chunk index and today's date. The answer is
 * accepted only when it carries a usable eTag. The constructor caps the answer held in memory at
 * kMaxAnswerBytes.
 */
#include "NetworkAdaptor/Request/UploadChunkRequest.h"

#include "core/Outcomes.h"
#include "core/RecordJson.h"

CUploadChunkRequest::CUploadChunkRequest(ST_NETWORK_EVENT* event) : CUploadRequest(event) {
    limitAnswerInMemory(kMaxAnswerBytes);
}

int64_t CUploadChunkRequest::chunkLength(const ST_NET_REQUEST_UPLOAD_CHUNK& record) {
    // Example: begin 0 and end 4194303 give 4194304 bytes. Begin 10 and end 9 give 0, and a
    // negative begin also gives 0.
    const int64_t length = record.fileEndPos - record.fileBeginPos + 1;
    return record.fileBeginPos >= 0 && length > 0 ? length : 0;
}

void CUploadChunkRequest::makeRequestBody() {
    const ST_NET_REQUEST_UPLOAD_CHUNK& r = requestRecord<ST_NET_REQUEST_UPLOAD_CHUNK>();
    makeBoundary();
    m_oForm.addHeadText(filePartHeader("chunk", r.fileName, "application/octet-stream"));
    // Exactly the chunk's range: a file that no longer holds it fails the attempt, and nothing is
    // sent in place of the missing bytes.
    const int64_t length = chunkLength(r);
    // A zero length adds no file bytes and sets m_llFileSize to 0, so only the part header and the
    // fields are sent.
    m_llFileSize = length > 0 ? m_oForm.addFile(getUploadFilePath(), r.fileBeginPos, length) : 0;
    std::string tail;
    // The index is written as an unsigned 32-bit number.
    m_oForm.addFields(tail, r, {{"chunkIndex", std::to_string(static_cast<uint32_t>(r.chunkIndex))}});
    m_oForm.addField(tail, "date", CMultipartForm::today());
    tail += m_oForm.closing();
    m_oForm.addLoggedText(std::move(tail));
}

std::string CUploadChunkRequest::describeRequest() {
    const ST_NET_REQUEST_UPLOAD_CHUNK& r = requestRecord<ST_NET_REQUEST_UPLOAD_CHUNK>();
    Json::Value fields(Json::objectValue);
    fields["fileId"] = r.fileId;
    fields["fileName"] = r.fileName;
    fields["eventId"] = r.eventId;
    fields["uploadId"] = r.uploadId;
    fields["chunkIndex"] = r.chunkIndex;
    fields["fileBeginPos"] = static_cast<Json::Int64>(r.fileBeginPos);
    fields["fileEndPos"] = static_cast<Json::Int64>(r.fileEndPos);
    fields["lastRevision"] = static_cast<Json::Int64>(r.lastRevision);
    fields["tempFilePath"] = r.tempFilePath;
    return describeFields("File Chunk Info", fields);
}

std::string CUploadChunkRequest::getUploadFilePath() {
    return requestRecord<ST_NET_REQUEST_UPLOAD_CHUNK>().tempFilePath;
}

int CUploadChunkRequest::onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                    curl_off_t ulNow) {
    // Skips CUploadRequest::onProgress, so the event's total and transferred counts are left alone
    // and only the base class's handling runs.
    return CHTTPRequest::onProgress(dlTotal, dlNow, ulTotal, ulNow);
}

void CUploadChunkRequest::parseResponse(const Json::Value& root) {
    ST_NET_RESPONSE_UPLOAD_CHUNK& response = attachResponse<ST_NET_RESPONSE_UPLOAD_CHUNK>();
    recordjson::readWire(root, response);
    ST_NET_SERVER_RESULT* result = m_pNetEvent->pServerResult;
    // A missing or failed server result is left as it is. Only an answer that otherwise succeeded
    // is checked for its eTag.
    if (!result || result->resultCode != 0) return;
    // A confirmed chunk is named by its eTag in the finalize: without a usable one it is not
    // confirmed.
    std::string reason;
    if (response.eTag.empty()) {
        reason = "the chunk answer carries no eTag";
    } else if (response.eTag.size() > kMaxETagBytes) {
        reason = "the chunk answer's eTag is longer than " + std::to_string(kMaxETagBytes) + " bytes";
    } else {
        return;
    }
    // The refused eTag is cleared and its memory released, so the answer carries no eTag onward.
    // The result code, its message and the attempt's error all then name the reason.
    response.eTag.clear();
    response.eTag.shrink_to_fit();
    result->resultCode = outcome::CHUNK_REFUSED.value;
    result->resultMsg = reason;
    attempt().errorMsg = reason;
}
