/// @file
/// Drive file, star and sharing records: file information and access rights, recent files,
/// search, stars, local actions, shared folders, shares and web links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"
#include "drivenet/records/CollabRecords.h"
#include "drivenet/records/DriveRecords.h"

// ---- file information -----------------------------------------------------------------------

/// The request record of NET_EVENT_FILEINFO.
struct DRIVENET_API ST_NET_REQUEST_FILEINFO : drivenet::NetRecord<ST_NET_REQUEST_FILEINFO> {
    std::string fileId;    ///< Left out of a body when empty.
    std::string path;      ///< Left out of a body when empty.
    std::string name;      ///< Left out of a body when empty.
    std::string fileType;  ///< Left out of a body when empty.
    DN_FIELDS((fileId, DN_OPTIONAL), (path, DN_OPTIONAL), (name, DN_OPTIONAL), (fileType, DN_OPTIONAL))
};

/// The file, and for a file inside a shared folder the folder it comes from and the shared one.
/// The response record of NET_EVENT_FILEINFO.
struct DRIVENET_API ST_NET_RESPONSE_FILEINFO : drivenet::NetRecord<ST_NET_RESPONSE_FILEINFO> {
    ///@{
    ST_NET_DRIVE_FILE file;          ///< The field of this name (its key in the record's JSON view).
    ST_NET_DRIVE_FILE sourceFolder;  ///< Held by the service's object "sharedFolderInfo".
    ST_NET_DRIVE_FILE sharedFolder;  ///< Held by the service's object "sharedFolderInfo".
    ///@}
    DN_FIELDS(file, (sourceFolder, DN_UNDER("sharedFolderInfo")),
              (sharedFolder, DN_UNDER("sharedFolderInfo")))
};

/// What the signed-in user may do with a file.
/// The request record of NET_EVENT_FILE_AUTHORITY.
struct DRIVENET_API ST_NET_REQUEST_FILE_AUTHORITY : drivenet::NetRecord<ST_NET_REQUEST_FILE_AUTHORITY> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(fileId)
};

/// The response record of NET_EVENT_FILE_AUTHORITY.
struct DRIVENET_API ST_NET_RESPONSE_FILE_AUTHORITY : drivenet::NetRecord<ST_NET_RESPONSE_FILE_AUTHORITY> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    bool isMyFile = false;
    bool isMyTeamFile = false;
    bool isAccessableFile = false;
    bool isSharedReadOnlyFile = false;
    ///@}
    DN_FIELDS(fileId, isMyFile, isMyTeamFile, isAccessableFile, isSharedReadOnlyFile)
};

/// Whether the storage that holds a file is over its capacity.
/// The request record of NET_EVENT_EXCEEDEDSTORAGE_INFO.
struct DRIVENET_API ST_NET_REQUEST_EXCEEDEDSTORAGE_INFO
    : drivenet::NetRecord<ST_NET_REQUEST_EXCEEDEDSTORAGE_INFO> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(fileId)
};

/// The response record of NET_EVENT_EXCEEDEDSTORAGE_INFO.
struct DRIVENET_API ST_NET_RESPONSE_EXCEEDEDSTORAGE_INFO
    : drivenet::NetRecord<ST_NET_RESPONSE_EXCEEDEDSTORAGE_INFO> {
    ///@{
    int32_t exceededStorageType = 0;  ///< The field of this name (its key in the record's JSON view).
    bool isExceeded = false;
    ///@}
    DN_FIELDS(exceededStorageType, isExceeded)
};

// ---- recent files ---------------------------------------------------------------------------

/// One use of a file or a task; an item without fileId names its task only.
struct DRIVENET_API ST_NET_RECENT_ACCESS : drivenet::NetRecord<ST_NET_RECENT_ACCESS> {
    std::string fileId;  ///< Sent only when non-empty.
    std::string taskId;  ///< Sent only when non-empty.
    ///@{
    int64_t accessTime = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t position = 0;
    bool eliminatedFromRecentList = false;
    bool ignoreUpdatingViewCount = false;
    ///@}
    DN_FIELDS((fileId, DN_OPTIONAL), (taskId, DN_OPTIONAL), accessTime, position, eliminatedFromRecentList,
              ignoreUpdatingViewCount)
};

/// The request record of NET_EVENT_SET_LASTACCESS.
struct DRIVENET_API ST_NET_REQUEST_SET_LASTACCESS : drivenet::NetRecord<ST_NET_REQUEST_SET_LASTACCESS> {
    ///@{
    int32_t maxRecentItemCount = 0;           ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_RECENT_ACCESS> items;  ///< The service's key is "recentItemList".
    ///@}
    DN_FIELDS(maxRecentItemCount, (items, DN_KEY("recentItemList")))
};

/// The service's outcome for one file.
struct DRIVENET_API ST_NET_FILE_RESULT : drivenet::NetRecord<ST_NET_FILE_RESULT> {
    ///@{
    int32_t resultCode = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string resultMsg;
    std::string fileId;
    ///@}
    DN_FIELDS(resultCode, resultMsg, fileId)
};

/// The response record of NET_EVENT_SET_LASTACCESS.
struct DRIVENET_API ST_NET_RESPONSE_SET_LASTACCESS : drivenet::NetRecord<ST_NET_RESPONSE_SET_LASTACCESS> {
    ///@{
    std::vector<ST_NET_FILE_RESULT>
        resultResponseList;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(resultResponseList)
};

/// The request record of NET_EVENT_RECENT_LIST.
struct DRIVENET_API ST_NET_REQUEST_RECENT_LIST : drivenet::NetRecord<ST_NET_REQUEST_RECENT_LIST> {
    std::string parentId;  ///< Sent only when non-empty.
    ///@{
    bool wendaris = false;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS((parentId, DN_OPTIONAL), wendaris)
};

/// One recently used file; the times are read as 32-bit numbers.
struct DRIVENET_API ST_NET_RECENT_FILE : drivenet::NetRecord<ST_NET_RECENT_FILE> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string taskId;
    std::string fileName;
    std::string parentId;
    std::string firstName;
    std::string lastName;
    int64_t lastAccessTime = 0;         ///< Read from the service as a signed 32-bit number.
    int64_t lastModified = 0;           ///< Read from the service as a signed 32-bit number.
    int64_t lastRevision = 0;           ///< Read from the service as a signed 32-bit number.
    int64_t thumbnailModifiedTime = 0;  ///< Read from the service as a signed 32-bit number.
    int64_t thumbnailSize = 0;
    bool pinup = false;
    bool shared = false;
    bool starred = false;
    bool myFile = false;
    ST_NET_DRIVE_FILE file;
    ///@}
    DN_FIELDS(fileId, taskId, fileName, parentId, firstName, lastName, (lastAccessTime, DN_READ32),
              (lastModified, DN_READ32), (lastRevision, DN_READ32), (thumbnailModifiedTime, DN_READ32),
              thumbnailSize, pinup, shared, starred, myFile, file)
};

/// A shared folder as it appears to the user, and the folder it comes from.
struct DRIVENET_API ST_NET_SHARED_FOLDER_INFO : drivenet::NetRecord<ST_NET_SHARED_FOLDER_INFO> {
    ///@{
    ST_NET_DRIVE_FILE sourceFolder;  ///< The field of this name (its key in the record's JSON view).
    ST_NET_DRIVE_FILE sharedFolder;
    ///@}
    DN_FIELDS(sourceFolder, sharedFolder)
};

/// The response record of NET_EVENT_RECENT_LIST.
struct DRIVENET_API ST_NET_RESPONSE_RECENT_LIST : drivenet::NetRecord<ST_NET_RESPONSE_RECENT_LIST> {
    ///@{
    std::vector<ST_NET_RECENT_FILE>
        recentList;  ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_SHARED_FOLDER_INFO> sharedFolderInfos;
    ///@}
    DN_FIELDS(recentList, sharedFolderInfos)
};

// ---- search and stars -----------------------------------------------------------------------

/// The request record of NET_EVENT_SEARCH_FILE_NAME.
struct DRIVENET_API ST_NET_REQUEST_SEARCH_FILE_NAME : drivenet::NetRecord<ST_NET_REQUEST_SEARCH_FILE_NAME> {
    ///@{
    std::string keyword;  ///< The field of this name (its key in the record's JSON view).
    std::string parentId;
    std::string fileType;
    bool isIncludeSharedFile = false;
    ///@}
    DN_FIELDS(keyword, parentId, fileType, isIncludeSharedFile)
};

/// The response record of NET_EVENT_SEARCH_FILE_NAME.
struct DRIVENET_API ST_NET_RESPONSE_SEARCH_FILE_NAME : drivenet::NetRecord<ST_NET_RESPONSE_SEARCH_FILE_NAME> {
    ///@{
    std::vector<ST_NET_DRIVE_FILE> list;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(list)
};

/// The response record of NET_EVENT_STAR_LIST.
struct DRIVENET_API ST_NET_RESPONSE_STAR_LIST : drivenet::NetRecord<ST_NET_RESPONSE_STAR_LIST> {
    ///@{
    std::vector<ST_NET_DRIVE_FILE> list;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(list)
};

/// One star to set or clear; star is "true" or "false".
struct DRIVENET_API ST_NET_STAR_ENTRY : drivenet::NetRecord<ST_NET_STAR_ENTRY> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string star;
    bool isShared = false;
    ///@}
    DN_FIELDS(fileId, star, isShared)
};

/// The request record of NET_EVENT_STAR_UPDATE.
struct DRIVENET_API ST_NET_REQUEST_STAR_UPDATE : drivenet::NetRecord<ST_NET_REQUEST_STAR_UPDATE> {
    std::vector<ST_NET_STAR_ENTRY> entries;  ///< The service's key is "updateList".
    DN_FIELDS((entries, DN_KEY("updateList")))
};

/// One outcome per entry; "lastModified" of each is read as a 32-bit number here.
/// The response record of NET_EVENT_STAR_UPDATE.
struct DRIVENET_API ST_NET_RESPONSE_STAR_UPDATE : drivenet::NetRecord<ST_NET_RESPONSE_STAR_UPDATE> {
    ///@{
    std::vector<ST_NET_SYNC_RESULT>
        resultList;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(resultList)
};

// ---- local actions --------------------------------------------------------------------------

namespace drivenet {
/// A file viewed, edited or saved under another name on this computer.
template <class Self>
struct LocalActionReport : NetRecord<Self> {
    std::string ext;           ///< The file's extension.
    int32_t operatedTime = 0;  ///< When the action happened.
    int64_t size = 0;          ///< The file's size in bytes.
    DN_FIELDS(ext, operatedTime, size)
};
}  // namespace drivenet

/// The request record of NET_EVENT_ACTION_LOCAL_VIEW.
struct DRIVENET_API ST_NET_REQUEST_ACTION_LOCAL_VIEW
    : drivenet::LocalActionReport<ST_NET_REQUEST_ACTION_LOCAL_VIEW> {};
/// The request record of NET_EVENT_ACTION_LOCAL_EDIT.
struct DRIVENET_API ST_NET_REQUEST_ACTION_LOCAL_EDIT
    : drivenet::LocalActionReport<ST_NET_REQUEST_ACTION_LOCAL_EDIT> {};
/// The request record of NET_EVENT_ACTION_LOCAL_SAVE_AS.
struct DRIVENET_API ST_NET_REQUEST_ACTION_LOCAL_SAVE_AS
    : drivenet::LocalActionReport<ST_NET_REQUEST_ACTION_LOCAL_SAVE_AS> {};

// ---- shared folders -------------------------------------------------------------------------

/// A shared folder and the last revision of it the client has seen.
struct DRIVENET_API ST_NET_SHARED_DIR_REVISION : drivenet::NetRecord<ST_NET_SHARED_DIR_REVISION> {
    ///@{
    std::string folderId;  ///< The field of this name (its key in the record's JSON view).
    int64_t revision = 0;
    ///@}
    DN_FIELDS(folderId, revision)
};

/// The request record of NET_EVENT_SHARED_DIR_EVENT_LIST.
struct DRIVENET_API ST_NET_REQUEST_SHARED_DIR_EVENT_LIST
    : drivenet::NetRecord<ST_NET_REQUEST_SHARED_DIR_EVENT_LIST> {
    std::vector<ST_NET_SHARED_DIR_REVISION> folders;  ///< The service's key is "folderList".
    DN_FIELDS((folders, DN_KEY("folderList")))
};

/// The changes made in one shared folder since the revision the client named.
struct DRIVENET_API ST_NET_SHARED_DIR_EVENTS : drivenet::NetRecord<ST_NET_SHARED_DIR_EVENTS> {
    ///@{
    int32_t resultCode = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string resultMsg;
    std::string folderId;
    std::string referenceId;
    int64_t revision = 0;                    ///< Read from the service as a signed 32-bit number.
    std::vector<ST_NET_DRIVE_EVENT> events;  ///< The service's key is "eventList".
    ///@}
    DN_FIELDS(resultCode, resultMsg, folderId, referenceId, (revision, DN_READ32),
              (events, DN_KEY("eventList")))
};

/// The response record of NET_EVENT_SHARED_DIR_EVENT_LIST.
struct DRIVENET_API ST_NET_RESPONSE_SHARED_DIR_EVENT_LIST
    : drivenet::NetRecord<ST_NET_RESPONSE_SHARED_DIR_EVENT_LIST> {
    ///@{
    int64_t driveUsage = 0;  ///< The field of this name (its key in the record's JSON view).
    int64_t scannerUsage = 0;
    int64_t teamUsage = 0;
    int64_t userCapacity = 0;
    std::vector<ST_NET_SHARED_DIR_EVENTS> list;
    ///@}
    DN_FIELDS(driveUsage, scannerUsage, teamUsage, userCapacity, list)
};

/// A shared folder to list, by id or by path.
struct DRIVENET_API ST_NET_SHARED_DIR_QUERY : drivenet::NetRecord<ST_NET_SHARED_DIR_QUERY> {
    ///@{
    std::string folderId;  ///< The field of this name (its key in the record's JSON view).
    std::string path;
    ///@}
    DN_FIELDS(folderId, path)
};

/// "recursive" travels as the string "true" or "false".
/// The request record of NET_EVENT_SHARED_DIR_GET_LIST.
struct DRIVENET_API ST_NET_REQUEST_SHARED_DIR_GET_LIST
    : drivenet::NetRecord<ST_NET_REQUEST_SHARED_DIR_GET_LIST> {
    ///@{
    std::string fileType;  ///< The field of this name (its key in the record's JSON view).
    std::string fileStatus;
    bool recursive = false;                        ///< Sent as a JSON string.
    std::vector<ST_NET_SHARED_DIR_QUERY> folders;  ///< The service's key is "folderList".
    ///@}
    DN_FIELDS(fileType, fileStatus, (recursive, DN_TEXT), (folders, DN_KEY("folderList")))
};

/// One shared folder of the listing. The answer fills folderInfo; sourceFolder, sharedFolder and
/// files are the host's to fill (the listing never does).
struct DRIVENET_API ST_NET_SHARED_DIR_FOLDER : drivenet::NetRecord<ST_NET_SHARED_DIR_FOLDER> {
    ///@{
    int32_t resultCode = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string resultMsg;
    int64_t revision = 0;  ///< Read from the service as a signed 32-bit number.
    ST_NET_DRIVE_FILE folderInfo;
    ST_NET_DRIVE_FILE sourceFolder;        ///< The host's own: never sent, never read from an answer.
    ST_NET_DRIVE_FILE sharedFolder;        ///< The host's own: never sent, never read from an answer.
    std::vector<ST_NET_DRIVE_FILE> files;  ///< The host's own: never sent, never read from an answer.
    ///@}
    DN_FIELDS(resultCode, resultMsg, (revision, DN_READ32), folderInfo, (sourceFolder, DN_LOCAL),
              (sharedFolder, DN_LOCAL), (files, DN_LOCAL))
};

/// The response record of NET_EVENT_SHARED_DIR_GET_LIST.
struct DRIVENET_API ST_NET_RESPONSE_SHARED_DIR_GET_LIST
    : drivenet::NetRecord<ST_NET_RESPONSE_SHARED_DIR_GET_LIST> {
    ///@{
    int64_t driveUsage = 0;  ///< The field of this name (its key in the record's JSON view).
    int64_t scannerUsage = 0;
    int64_t teamUsage = 0;
    int64_t userCapacity = 0;
    std::vector<ST_NET_SHARED_DIR_FOLDER> list;
    ///@}
    DN_FIELDS(driveUsage, scannerUsage, teamUsage, userCapacity, list)
};

/// A team's shared folder.
struct DRIVENET_API ST_NET_TEAM_SHARE_FOLDER : drivenet::NetRecord<ST_NET_TEAM_SHARE_FOLDER> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string name;
    std::string createUser;
    std::string createUserEmail;
    std::string createUserId;
    bool isAllShare = false;
    ///@}
    DN_FIELDS(fileId, name, createUser, createUserEmail, createUserId, isAllShare)
};

/// The request record of NET_EVENT_SHARE_DIR_INFO.
struct DRIVENET_API ST_NET_REQUEST_SHARE_DIR_INFO : drivenet::NetRecord<ST_NET_REQUEST_SHARE_DIR_INFO> {
    ///@{
    std::vector<std::string> fileIds;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(fileIds)
};

/// The response record of NET_EVENT_SHARE_DIR_INFO.
struct DRIVENET_API ST_NET_RESPONSE_SHARE_DIR_INFO : drivenet::NetRecord<ST_NET_RESPONSE_SHARE_DIR_INFO> {
    ///@{
    std::vector<ST_NET_TEAM_SHARE_FOLDER>
        teamShareFolders;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(teamShareFolders)
};

// ---- web links ------------------------------------------------------------------------------

/// The request record of NET_EVENT_WEBLINK_CREATE.
struct DRIVENET_API ST_NET_REQUEST_WEBLINK_CREATE : drivenet::NetRecord<ST_NET_REQUEST_WEBLINK_CREATE> {
    std::vector<std::string> fileIds;  ///< The service's key is "fileIdList".
    DN_FIELDS((fileIds, DN_KEY("fileIdList")))
};

/// The web link of one file.
struct DRIVENET_API ST_NET_WEBLINK : drivenet::NetRecord<ST_NET_WEBLINK> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string url;
    ///@}
    DN_FIELDS(fileId, url)
};

/// The response record of NET_EVENT_WEBLINK_CREATE.
struct DRIVENET_API ST_NET_RESPONSE_WEBLINK_CREATE : drivenet::NetRecord<ST_NET_RESPONSE_WEBLINK_CREATE> {
    ///@{
    std::vector<ST_NET_WEBLINK> list;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(list)
};

// ---- shares of single files -----------------------------------------------------------------
// Shares travel with compact keys; the fields carry those names.

/// Who shared the file: "id", "an", "e", "it", "af".
struct DRIVENET_API ST_NET_SHARE_OWNER : drivenet::NetRecord<ST_NET_SHARE_OWNER> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    std::string an;
    std::string e;
    int32_t it = 0;
    bool af = false;
    ///@}
    DN_FIELDS(id, an, e, it, af)
};

/// The shared file: "id", "n", "on", "lr", "lm", "s", "sid".
struct DRIVENET_API ST_NET_SHARE_FILE : drivenet::NetRecord<ST_NET_SHARE_FILE> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    std::string n;
    std::string on;
    int32_t lr = 0;
    int32_t lm = 0;
    int64_t s = 0;
    int64_t sid = 0;
    ///@}
    DN_FIELDS(id, n, on, lr, lm, s, sid)
};

/// One share: its id, "ti", "p", the owner ("o"), the file ("f") and its message groups ("gl").
struct DRIVENET_API ST_NET_SHARE_ENTRY : drivenet::NetRecord<ST_NET_SHARE_ENTRY> {
    ///@{
    int64_t id = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t ti = 0;
    bool p = false;
    ST_NET_SHARE_OWNER owner;                  ///< The service's key is "o".
    ST_NET_SHARE_FILE file;                    ///< The service's key is "f".
    std::vector<ST_NET_MESSAGE_GROUP> groups;  ///< The service's key is "gl".
    ///@}
    DN_FIELDS(id, ti, p, (owner, DN_KEY("o")), (file, DN_KEY("f")), (groups, DN_KEY("gl")))
};

/// The request record of NET_EVENT_SHARE_LIST.
struct DRIVENET_API ST_NET_REQUEST_SHARE_LIST : drivenet::NetRecord<ST_NET_REQUEST_SHARE_LIST> {
    ///@{
    int32_t o = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t p = 0;
    int32_t c = 0;
    ///@}
    DN_FIELDS(o, p, c)
};

/// The response record of NET_EVENT_SHARE_LIST.
struct DRIVENET_API ST_NET_RESPONSE_SHARE_LIST : drivenet::NetRecord<ST_NET_RESPONSE_SHARE_LIST> {
    ///@{
    bool hm = false;                         ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_SHARE_ENTRY> shares;  ///< The service's key is "sl".
    std::vector<ST_NET_MESSAGE_GROUP> groups;  ///< The service's key is "gl".
    ///@}
    DN_FIELDS(hm, (shares, DN_KEY("sl")), (groups, DN_KEY("gl")))
};

/// The request record of NET_EVENT_SHARE_FILE_INFO.
struct DRIVENET_API ST_NET_REQUEST_SHARE_FILE_INFO : drivenet::NetRecord<ST_NET_REQUEST_SHARE_FILE_INFO> {
    ///@{
    std::string fid;  ///< The field of this name (its key in the record's JSON view).
    int64_t id = 0;
    ///@}
    DN_FIELDS(fid, id)
};

/// The response record of NET_EVENT_SHARE_FILE_INFO.
struct DRIVENET_API ST_NET_RESPONSE_SHARE_FILE_INFO : drivenet::NetRecord<ST_NET_RESPONSE_SHARE_FILE_INFO> {
    ///@{
    ST_NET_SHARE_ENTRY s;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(s)
};
