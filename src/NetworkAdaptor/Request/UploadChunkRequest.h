// CUploadChunkRequest: one chunk of a divided upload, sent as a multipart body whose file part
// carries bytes fileBeginPos..fileEndPos (both included) of the local file, streamed from disk.
// The service answers with the chunk's eTag: an answer of result 0 without one, or with one longer
// than kMaxETagBytes, fails the chunk (result -3, the reason in the error record), and an answer
// longer than kMaxAnswerBytes is refused while it arrives (a chunk's answer is a few short
// members). A chunk is tried as often as its event's retry count
// allows, with the engine's pauses between tries; it reports no progress of its own (the divided
// upload counts whole chunks).
#pragma once

#include <json/json.h>

#include <string>

#include "NetworkAdaptor/Request/UploadRequest.h"
#include "drivenet/records/TransferRecords.h"

class CUploadChunkRequest : public CUploadRequest {
public:
    using RequestRecord = ST_NET_REQUEST_UPLOAD_CHUNK;
    using ResponseRecord = ST_NET_RESPONSE_UPLOAD_CHUNK;
    // The longest eTag kept (real ones are a digest in hex, a few dozen characters).
    static constexpr size_t kMaxETagBytes = 1024;
    // The largest chunk answer held in memory.
    static constexpr size_t kMaxAnswerBytes = 64 * 1024;

    explicit CUploadChunkRequest(ST_NETWORK_EVENT* event);

    void makeRequestBody() override;
    std::string describeRequest() override;
    std::string getUploadFilePath() override;
    void parseResponse(const Json::Value& root) override;

    // The chunk's length: fileEndPos - fileBeginPos + 1 (0 for an empty or inverted range).
    static int64_t chunkLength(const ST_NET_REQUEST_UPLOAD_CHUNK& record);

protected:
    // Only the cancel flag: a chunk leaves the event's progress to the divided upload.
    int onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) override;
    const char* streamLogFunction() const override { return "CUploadChunkRequest::getRequestData"; }
};
