// The transfer requests: multipart uploads (the sync engine's upload, add and update file,
// co-edit upload, the support reports) and file downloads (drive files, portraits, shared files,
// documents, co-work files, templates and their thumbnails, co-edit contents).
#pragma once

#include "NetworkAdaptor/Request/AddFileRequest.h"
#include "NetworkAdaptor/Request/CSFeedbackRequest.h"
#include "NetworkAdaptor/Request/CSQuestionRequest.h"
#include "NetworkAdaptor/Request/CoeditUploadRequest.h"
#include "NetworkAdaptor/Request/DownloadRequest.h"
#include "NetworkAdaptor/Request/UpdateFileRequest.h"
#include "NetworkAdaptor/Request/UploadRequest.h"
