// The drive list and sync requests. Kinds whose records say everything are Plain rows of the
// catalogue; their class names are these aliases. The others have a unit of their own.
#pragma once

#include "NetworkAdaptor/Request/ListRequest.h"
#include "NetworkAdaptor/Request/RecordRequest.h"
#include "NetworkAdaptor/Request/SyncRequest.h"

// The drive's current revision.
using CLastRevisionRequest = PlainRequest<NET_EVENT_LAST_REVISION>;
// A folder's files for a client that rebuilds its local copy; the body names all criteria.
using CListRestoreRequest = PlainRequest<NET_EVENT_LIST_RESTORE>;
// The drive's revision and storage figures for a client that starts from nothing.
using CInitializedDriveInfoRequest = PlainRequest<NET_EVENT_INITIALIZED_DRIVE_INFO>;
