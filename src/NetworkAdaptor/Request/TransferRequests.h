// The transfer requests: multipart uploads (the sync engine's upload, whole or divided into
// chunks with its finalize and cancel, add and update file, co-edit upload, the support reports)
// and file downloads (drive files, portraits, shared files, documents, co-work files, templates
// and their thumbnails, co-edit contents).
#pragma once

#include "NetworkAdaptor/Request/AddFileRequest.h"
#include "NetworkAdaptor/Request/CSFeedbackRequest.h"
#include "NetworkAdaptor/Request/CSQuestionRequest.h"
#include "NetworkAdaptor/Request/CoeditUploadRequest.h"
#include "NetworkAdaptor/Request/DivideAndUploadRequest.h"
#include "NetworkAdaptor/Request/DownloadRequest.h"
#include "NetworkAdaptor/Request/RecordRequest.h"
#include "NetworkAdaptor/Request/UpdateFileRequest.h"
#include "NetworkAdaptor/Request/UploadChunkRequest.h"
#include "NetworkAdaptor/Request/UploadRequest.h"

// The end of a divided upload: the confirmed chunks, in order, become the file's content; the
// answer carries the upload's result and the account's usage.
using CFinalizeUploadRequest = PlainRequest<NET_EVENT_FINALIZE_UPLOAD>;
// Drops the unfinished divided uploads of a file (a caller sends it on its own).
using CUploadCancelRequest = PlainRequest<NET_EVENT_CANCEL_UPLOAD>;
