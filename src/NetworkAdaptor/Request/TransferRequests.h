// The transfer requests: multipart uploads (the sync engine's upload, whole or divided into
// chunks with its finalize and cancel, add and update file, co-edit upload, the support reports)
// and file downloads (drive files, portraits, shared files, documents, co-work files, templates
// and their thumbnails, co-edit contents). The finalize of a divided upload is a plain kind, whose
// class name PlainRequests.h generates from its DN_PLAIN row; the cancel removes the upload's
// journal once the service confirmed it.
#pragma once

#include "NetworkAdaptor/Request/AddFileRequest.h"
#include "NetworkAdaptor/Request/CSFeedbackRequest.h"
#include "NetworkAdaptor/Request/CSQuestionRequest.h"
#include "NetworkAdaptor/Request/CoeditUploadRequest.h"
#include "NetworkAdaptor/Request/DivideAndUploadRequest.h"
#include "NetworkAdaptor/Request/DownloadRequest.h"
#include "NetworkAdaptor/Request/PlainRequests.h"
#include "NetworkAdaptor/Request/UploadCancelRequest.h"
#include "NetworkAdaptor/Request/UpdateFileRequest.h"
#include "NetworkAdaptor/Request/UploadChunkRequest.h"
#include "NetworkAdaptor/Request/UploadRequest.h"
