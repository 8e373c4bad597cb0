// The request factory: the request object of an event's kind, made from the catalogue, and its
// choices that need more than the catalogue row.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HTTPRequest.h"

namespace requestfactory {

// A new request object of the event's kind, or *request unchanged for a kind the library does
// not serve; null when the allocation fails.
void createRequest(ST_NETWORK_EVENT* event, CHTTPRequest** request);

// Files larger than this go divided when the upload has an identifier.
constexpr int64_t kDividedUploadThreshold = 5242880;

// Kind 205: whether the upload goes divided (the file named by tempFilePath is strictly larger
// than 5 MiB and uploadId is non-empty). A file whose size cannot be read counts as 0.
template <class UploadRecord>
bool isDividedUpload(const ST_NETWORK_EVENT& event) {
    if (!event.pRequest) return false;
    const UploadRecord& record = *static_cast<const UploadRecord*>(event.pRequest);
    if (record.uploadId.empty()) return false;
    std::wstring error;
    const int64_t size = DataConvertor::getFileSize(DataConvertor::utf8ToWide(record.tempFilePath), error);
    return size > kDividedUploadThreshold;
}

// Kind 205's object: Divided or Single as isDividedUpload says; null when allocation fails.
template <class Single, class Divided, class UploadRecord>
CHTTPRequest* createUpload(ST_NETWORK_EVENT* event) {
    if (isDividedUpload<UploadRecord>(*event)) return new (std::nothrow) Divided(event);
    return new (std::nothrow) Single(event);
}

}  // namespace requestfactory
