/*
 * Implements the two upload checks. fileMissing reads the local file's status before an attempt.
 * After a failed attempt, CUploadServerCheck runs one file-information request on the calling
 * thread. It then either rewrites the outer event's answer as a finished upload or records why the
 * upload failed. For the length of the run, the stack-held inner adaptor is published in m_pInner
 * under m_oMutex, so cancel() from another thread reaches the running request.
 */
#include "NetworkAdaptor/Request/UploadCheck.h"

#include <memory>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "core/NetLog.h"
#include "core/Outcomes.h"
#include "drivenet/records/FileRecords.h"
#include "platform/Platform.h"

#define UPLOAD_SRC "NetworkAdaptor\\Request\\UploadRequest"

namespace {

// The adaptor of the file-information check: the request object is published before it runs,
// so a cancel that comes at any moment reaches it.
class CUploadCheckAdaptor : public CInnerNetworkAdaptor {
public:
    using CInnerNetworkAdaptor::CInnerNetworkAdaptor;
    // The flag is read only after dispatch has created the request, so a cancel that came before
    // then is still applied to it.
    void run(const std::atomic<bool>& cancelled) {
        CHTTPRequest* request = dispatch();
        if (cancelled) cancel();
        requestOnThread(this, request);
    }
};

}  // namespace

bool uploadcheck::fileMissing(const std::string& path, AttemptResult& attempt, const char* function,
                              platform::FileStatus* status) {
    platform::FileStatus own;
    // A caller that passes status receives the file's status; otherwise a local one takes it. A
    // file that exists is neither logged nor marked.
    if (platform::fileStatus(path, status ? *status : own)) return false;
    netLog(UPLOAD_SRC, __LINE__, function, "upload file missing: %s", path.c_str());
    attempt.syncFailType = outcome::FILE_MISSING.value;
    attempt.errorMsg = "the file to upload does not exist: " + path;
    return true;
}

void CUploadServerCheck::cancel() {
    std::lock_guard<std::mutex> lock(m_oMutex);
    if (m_pInner) m_pInner->cancel();
}

bool CUploadServerCheck::arrived(ST_NETWORK_EVENT& event, const ST_NET_REQUEST_UPLOAD& upload,
                                 PNetworkAdaptorProtocol* listener, const std::atomic<bool>& cancelled) {
    std::unique_ptr<ST_NETWORK_EVENT> inner(new ST_NETWORK_EVENT());
    ST_NET_REQUEST_FILEINFO* info = new ST_NET_REQUEST_FILEINFO();
    info->fileId = upload.fileId;
    info->path = upload.serverFilePath;
    info->name = upload.fileName;
    info->fileType = "FILE";
    inner->uEventID = DataConvertor::makeUUID();
    inner->NetEventType = NET_EVENT_FILEINFO;
    // The inner check has its own three retries, separate from the upload's retry count.
    inner->retryCount = 3;
    inner->pRequest = info;
    {
        CUploadCheckAdaptor adaptor(inner.get(), listener);
        {
            std::lock_guard<std::mutex> lock(m_oMutex);
            m_pInner = &adaptor;
        }
        adaptor.run(cancelled);
        // m_pInner is cleared under the mutex before the adaptor goes out of scope, so cancel()
        // never reaches an adaptor that no longer exists.
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_pInner = nullptr;
    }

    // A session-level error, or no server result at all, leaves the outer event untouched, so the
    // upload's own failure stands.
    if (inner->pSessionError && inner->pSessionError->errorType != 0) return false;
    const ST_NET_SERVER_RESULT* innerResult = inner->pServerResult;
    if (!innerResult) return false;  // the upload keeps its own result
    // The check's session id replaces the event's own copy.
    if (inner->pSessionID) {
        delete event.pSessionID;
        event.pSessionID = static_cast<ST_NETWORK_SESSION_ID*>(inner->pSessionID->copy());
    }
    if (!event.pServerResult) event.pServerResult = new ST_NET_SERVER_RESULT();
    ST_NET_SERVER_RESULT& result = *event.pServerResult;
    // The result is reset before it is filled, so no field of the failed attempt survives.
    result = ST_NET_SERVER_RESULT();

    const ST_NET_RESPONSE_FILEINFO* answer = static_cast<const ST_NET_RESPONSE_FILEINFO*>(inner->pResponse);
    // An MD5 is what shows that the file on the service holds these bytes: an upload without
    // one cannot be confirmed.
    const bool arrived = innerResult->resultCode == 0 && answer && answer->file.fileType == "FILE" &&
                         answer->file.lastRevision > upload.lastRevision && !upload.md5.empty() &&
                         answer->file.md5 == upload.md5;
    netLog(UPLOAD_SRC, __LINE__, "CUploadRequest::isFinished",
           "upload check of %s: resultCode:%d, arrived:%s", event.uEventID.c_str(), innerResult->resultCode,
           arrived ? "YES" : "NO");
    // Example: the upload's lastRevision is 7, and the service reports a FILE at revision 8 with
    // the same MD5, so the content arrived. At revision 7, or with a different MD5, it did not.
    if (arrived) {
        const ST_NET_DRIVE_FILE& file = answer->file;
        ST_NET_RESPONSE_UPLOAD* response = new ST_NET_RESPONSE_UPLOAD();
        delete static_cast<ST_NET_RESPONSE_UPLOAD*>(event.pResponse);
        event.pResponse = response;
        response->srcFileId = file.fileId;
        response->result.eventId = upload.eventId;
        response->result.fileId = file.fileId;
        response->result.parentId = file.parentId;
        response->result.targetName = file.fileName;
        response->result.fileType = file.fileType;
        response->result.lastModified = file.lastModified;
        response->result.revision = file.lastRevision;
        response->result.revisionLastModified = file.lastModifiedRevision;
        response->result.fileRevision = file.fileRevision;
        response->result.size = file.size;
        result.resultCode = innerResult->resultCode;
        result.resultMsg = innerResult->resultMsg;
        return true;
    }
    // A non-zero result from the check itself is passed on. A check that succeeded but could not
    // confirm the content becomes UPLOAD_FAIL.
    if (innerResult->resultCode != 0) {
        result.resultCode = innerResult->resultCode;
        result.resultMsg = innerResult->resultMsg;
    } else {
        outcome::setResult(result, outcome::UPLOAD_FAIL);
    }
    return false;
}
