// The checks of the file a drive upload (kind 205) sends, shared by the single upload
// (CUploadRequest) and the divided one (CDivideAndUploadRequest):
// - before an attempt, whether the local file is still there (fileMissing);
// - after a failed attempt, whether its content arrived anyway (CUploadServerCheck: one
//   file-information request on the calling thread).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "NetworkAdaptor/NetworkAdaptorInternal.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"
#include "drivenet/records/TransferRecords.h"
#include "platform/Platform.h"

namespace uploadcheck {

// true when `path` does not exist; the attempt is then marked (syncFailType 1, errorMsg naming
// the path) and the caller cancels the request before any exchange. `function` labels the log
// line. The file's status goes to `status` when one is given.
bool fileMissing(const std::string& path, AttemptResult& attempt, const char* function,
                 platform::FileStatus* status = nullptr);

}  // namespace uploadcheck

// Asks the service for the information of the uploaded file. A file with a newer revision than
// the upload's and the upload's MD5 means the content arrived: the event's answer
// (ST_NET_RESPONSE_UPLOAD) and server result are then filled from that information. Otherwise the
// server result is the check's own non-zero result, or 302 "upload fail".
class CUploadServerCheck {
public:
    // Worker thread. `listener` hears the inner adaptor's completion; `cancelled` is the upload's
    // cancel flag, read once the inner request is published (a later cancel comes through
    // cancel()). True when the content arrived.
    bool arrived(ST_NETWORK_EVENT& event, const ST_NET_REQUEST_UPLOAD& upload,
                 PNetworkAdaptorProtocol* listener, const std::atomic<bool>& cancelled);
    // Any thread: cancels a check that is running.
    void cancel();

private:
    std::mutex m_oMutex;
    CNetworkAdaptor* m_pInner = nullptr;  // the adaptor of a running check
};
