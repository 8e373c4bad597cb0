// The drive file, star and sharing requests. Kinds whose records say everything are Plain rows
// of the catalogue; their class names are these aliases. The others have a unit of their own.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"
#include "NetworkAdaptor/Request/StarUpdateRequest.h"

// A file's information; for a file in a shared folder also that folder and its source.
using CFileInfoRequest = PlainRequest<NET_EVENT_FILEINFO>;
// What the signed-in user may do with a file (own, team, accessible, read-only shared).
using CFileAuthorityRequest = PlainRequest<NET_EVENT_FILE_AUTHORITY>;
// Whether the storage holding a file is over its capacity, and whose.
using CExceededStorageInfoRequest = PlainRequest<NET_EVENT_EXCEEDEDSTORAGE_INFO>;
// Reports uses of files and tasks; one outcome per file.
using CSetLastAccessRequest = PlainRequest<NET_EVENT_SET_LASTACCESS>;
// The recently used files (of one folder when parentId is set) and the shared folders they lie in.
using CRecentListRequest = PlainRequest<NET_EVENT_RECENT_LIST>;
// The files whose names contain a keyword.
using CSearchFileNameRequest = PlainRequest<NET_EVENT_SEARCH_FILE_NAME>;
// The starred files (GET, no body).
using CStarListRequest = PlainRequest<NET_EVENT_STAR_LIST>;
// Reports a file viewed, edited or saved under another name on this computer.
using CActionLocalViewRequest = PlainRequest<NET_EVENT_ACTION_LOCAL_VIEW>;
using CActionLocalEditRequest = PlainRequest<NET_EVENT_ACTION_LOCAL_EDIT>;
using CActionLocalSaveAsRequest = PlainRequest<NET_EVENT_ACTION_LOCAL_SAVE_AS>;
// The changes made in shared folders since the revisions the client names.
using CSharedDirEventListRequest = PlainRequest<NET_EVENT_SHARED_DIR_EVENT_LIST>;
// The shared folders the user follows ("recursive" travels as the string "true" or "false").
using CSharedDirGetListRequest = PlainRequest<NET_EVENT_SHARED_DIR_GET_LIST>;
// The team information of shared folders.
using CShareDirInfoRequest = PlainRequest<NET_EVENT_SHARE_DIR_INFO>;
// Web links for files.
using CWebLinkCreateRequest = PlainRequest<NET_EVENT_WEBLINK_CREATE>;
// The shares of single files the user received, with their message groups (compact keys).
using CShareListRequest = PlainRequest<NET_EVENT_SHARE_LIST>;
// One share of a file.
using CShareFileInfoRequest = PlainRequest<NET_EVENT_SHARE_FILE_INFO>;
