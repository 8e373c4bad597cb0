// Drive file, star and sharing records: file information and access rights, recent files,
// search, stars, local actions, shared folders, shares and web links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"
#include "drivenet/records/CollabRecords.h"
#include "drivenet/records/DriveRecords.h"

// ---- file information -----------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_FILEINFO : drivenet::NetRecord<ST_NET_REQUEST_FILEINFO> {
    std::string fileId;
    std::string path;
    std::string name;
    std::string fileType;
    DN_FIELDS((fileId, DN_OPTIONAL), (path, DN_OPTIONAL), (name, DN_OPTIONAL), (fileType, DN_OPTIONAL))
};

// The file, and for a file inside a shared folder the folder it comes from and the shared one.
struct DRIVENET_API ST_NET_RESPONSE_FILEINFO : drivenet::NetRecord<ST_NET_RESPONSE_FILEINFO> {
    ST_NET_DRIVE_FILE file;
    ST_NET_DRIVE_FILE sourceFolder;
    ST_NET_DRIVE_FILE sharedFolder;
    DN_FIELDS(file, (sourceFolder, DN_UNDER("sharedFolderInfo")),
              (sharedFolder, DN_UNDER("sharedFolderInfo")))
};

// What the signed-in user may do with a file.
struct DRIVENET_API ST_NET_REQUEST_FILE_AUTHORITY : drivenet::NetRecord<ST_NET_REQUEST_FILE_AUTHORITY> {
    std::string fileId;
    DN_FIELDS(fileId)
};

struct DRIVENET_API ST_NET_RESPONSE_FILE_AUTHORITY : drivenet::NetRecord<ST_NET_RESPONSE_FILE_AUTHORITY> {
    std::string fileId;
    bool isMyFile = false;
    bool isMyTeamFile = false;
    bool isAccessableFile = false;
    bool isSharedReadOnlyFile = false;
    DN_FIELDS(fileId, isMyFile, isMyTeamFile, isAccessableFile, isSharedReadOnlyFile)
};

// Whether the storage that holds a file is over its capacity.
struct DRIVENET_API ST_NET_REQUEST_EXCEEDEDSTORAGE_INFO
    : drivenet::NetRecord<ST_NET_REQUEST_EXCEEDEDSTORAGE_INFO> {
    std::string fileId;
    DN_FIELDS(fileId)
};

struct DRIVENET_API ST_NET_RESPONSE_EXCEEDEDSTORAGE_INFO
    : drivenet::NetRecord<ST_NET_RESPONSE_EXCEEDEDSTORAGE_INFO> {
    int32_t exceededStorageType = 0;
    bool isExceeded = false;
    DN_FIELDS(exceededStorageType, isExceeded)
};

// ---- recent files ---------------------------------------------------------------------------

// One use of a file or a task; an item without fileId names its task only.
struct DRIVENET_API ST_NET_RECENT_ACCESS : drivenet::NetRecord<ST_NET_RECENT_ACCESS> {
    std::string fileId;  // sent only when non-empty
    std::string taskId;  // sent only when non-empty
    int64_t accessTime = 0;
    int32_t position = 0;
    bool eliminatedFromRecentList = false;
    bool ignoreUpdatingViewCount = false;
    DN_FIELDS((fileId, DN_OPTIONAL), (taskId, DN_OPTIONAL), accessTime, position, eliminatedFromRecentList,
              ignoreUpdatingViewCount)
};

struct DRIVENET_API ST_NET_REQUEST_SET_LASTACCESS : drivenet::NetRecord<ST_NET_REQUEST_SET_LASTACCESS> {
    int32_t maxRecentItemCount = 0;
    std::vector<ST_NET_RECENT_ACCESS> items;
    DN_FIELDS(maxRecentItemCount, (items, DN_KEY("recentItemList")))
};

// The service's outcome for one file.
struct DRIVENET_API ST_NET_FILE_RESULT : drivenet::NetRecord<ST_NET_FILE_RESULT> {
    int32_t resultCode = 0;
    std::string resultMsg;
    std::string fileId;
    DN_FIELDS(resultCode, resultMsg, fileId)
};

struct DRIVENET_API ST_NET_RESPONSE_SET_LASTACCESS : drivenet::NetRecord<ST_NET_RESPONSE_SET_LASTACCESS> {
    std::vector<ST_NET_FILE_RESULT> resultResponseList;
    DN_FIELDS(resultResponseList)
};

struct DRIVENET_API ST_NET_REQUEST_RECENT_LIST : drivenet::NetRecord<ST_NET_REQUEST_RECENT_LIST> {
    std::string parentId;  // sent only when non-empty
    bool wendaris = false;
    DN_FIELDS((parentId, DN_OPTIONAL), wendaris)
};

// One recently used file; the times are read as 32-bit numbers.
struct DRIVENET_API ST_NET_RECENT_FILE : drivenet::NetRecord<ST_NET_RECENT_FILE> {
    std::string fileId;
    std::string taskId;
    std::string fileName;
    std::string parentId;
    std::string firstName;
    std::string lastName;
    int64_t lastAccessTime = 0;
    int64_t lastModified = 0;
    int64_t lastRevision = 0;
    int64_t thumbnailModifiedTime = 0;
    int64_t thumbnailSize = 0;
    bool pinup = false;
    bool shared = false;
    bool starred = false;
    bool myFile = false;
    ST_NET_DRIVE_FILE file;
    DN_FIELDS(fileId, taskId, fileName, parentId, firstName, lastName, (lastAccessTime, DN_READ32),
              (lastModified, DN_READ32), (lastRevision, DN_READ32), (thumbnailModifiedTime, DN_READ32),
              thumbnailSize, pinup, shared, starred, myFile, file)
};

// A shared folder as it appears to the user, and the folder it comes from.
struct DRIVENET_API ST_NET_SHARED_FOLDER_INFO : drivenet::NetRecord<ST_NET_SHARED_FOLDER_INFO> {
    ST_NET_DRIVE_FILE sourceFolder;
    ST_NET_DRIVE_FILE sharedFolder;
    DN_FIELDS(sourceFolder, sharedFolder)
};

struct DRIVENET_API ST_NET_RESPONSE_RECENT_LIST : drivenet::NetRecord<ST_NET_RESPONSE_RECENT_LIST> {
    std::vector<ST_NET_RECENT_FILE> recentList;
    std::vector<ST_NET_SHARED_FOLDER_INFO> sharedFolderInfos;
    DN_FIELDS(recentList, sharedFolderInfos)
};

// ---- search and stars -----------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_SEARCH_FILE_NAME : drivenet::NetRecord<ST_NET_REQUEST_SEARCH_FILE_NAME> {
    std::string keyword;
    std::string parentId;
    std::string fileType;
    bool isIncludeSharedFile = false;
    DN_FIELDS(keyword, parentId, fileType, isIncludeSharedFile)
};

struct DRIVENET_API ST_NET_RESPONSE_SEARCH_FILE_NAME : drivenet::NetRecord<ST_NET_RESPONSE_SEARCH_FILE_NAME> {
    std::vector<ST_NET_DRIVE_FILE> list;
    DN_FIELDS(list)
};

struct DRIVENET_API ST_NET_RESPONSE_STAR_LIST : drivenet::NetRecord<ST_NET_RESPONSE_STAR_LIST> {
    std::vector<ST_NET_DRIVE_FILE> list;
    DN_FIELDS(list)
};

// One star to set or clear; star is "true" or "false".
struct DRIVENET_API ST_NET_STAR_ENTRY : drivenet::NetRecord<ST_NET_STAR_ENTRY> {
    std::string fileId;
    std::string star;
    bool isShared = false;
    DN_FIELDS(fileId, star, isShared)
};

struct DRIVENET_API ST_NET_REQUEST_STAR_UPDATE : drivenet::NetRecord<ST_NET_REQUEST_STAR_UPDATE> {
    std::vector<ST_NET_STAR_ENTRY> entries;
    DN_FIELDS((entries, DN_KEY("updateList")))
};

// One outcome per entry; "lastModified" of each is read as a 32-bit number here.
struct DRIVENET_API ST_NET_RESPONSE_STAR_UPDATE : drivenet::NetRecord<ST_NET_RESPONSE_STAR_UPDATE> {
    std::vector<ST_NET_SYNC_RESULT> resultList;
    DN_FIELDS(resultList)
};

// ---- local actions --------------------------------------------------------------------------

namespace drivenet {
// A file viewed, edited or saved under another name on this computer.
template <class Self>
struct LocalActionReport : NetRecord<Self> {
    std::string ext;
    int32_t operatedTime = 0;
    int64_t size = 0;
    DN_FIELDS(ext, operatedTime, size)
};
}  // namespace drivenet

struct DRIVENET_API ST_NET_REQUEST_ACTION_LOCAL_VIEW
    : drivenet::LocalActionReport<ST_NET_REQUEST_ACTION_LOCAL_VIEW> {};
struct DRIVENET_API ST_NET_REQUEST_ACTION_LOCAL_EDIT
    : drivenet::LocalActionReport<ST_NET_REQUEST_ACTION_LOCAL_EDIT> {};
struct DRIVENET_API ST_NET_REQUEST_ACTION_LOCAL_SAVE_AS
    : drivenet::LocalActionReport<ST_NET_REQUEST_ACTION_LOCAL_SAVE_AS> {};

// ---- shared folders -------------------------------------------------------------------------

// A shared folder and the last revision of it the client has seen.
struct DRIVENET_API ST_NET_SHARED_DIR_REVISION : drivenet::NetRecord<ST_NET_SHARED_DIR_REVISION> {
    std::string folderId;
    int64_t revision = 0;
    DN_FIELDS(folderId, revision)
};

struct DRIVENET_API ST_NET_REQUEST_SHARED_DIR_EVENT_LIST
    : drivenet::NetRecord<ST_NET_REQUEST_SHARED_DIR_EVENT_LIST> {
    std::vector<ST_NET_SHARED_DIR_REVISION> folders;
    DN_FIELDS((folders, DN_KEY("folderList")))
};

// The changes made in one shared folder since the revision the client named.
struct DRIVENET_API ST_NET_SHARED_DIR_EVENTS : drivenet::NetRecord<ST_NET_SHARED_DIR_EVENTS> {
    int32_t resultCode = 0;
    std::string resultMsg;
    std::string folderId;
    std::string referenceId;
    int64_t revision = 0;
    std::vector<ST_NET_DRIVE_EVENT> events;
    DN_FIELDS(resultCode, resultMsg, folderId, referenceId, (revision, DN_READ32),
              (events, DN_KEY("eventList")))
};

struct DRIVENET_API ST_NET_RESPONSE_SHARED_DIR_EVENT_LIST
    : drivenet::NetRecord<ST_NET_RESPONSE_SHARED_DIR_EVENT_LIST> {
    int64_t driveUsage = 0;
    int64_t scannerUsage = 0;
    int64_t teamUsage = 0;
    int64_t userCapacity = 0;
    std::vector<ST_NET_SHARED_DIR_EVENTS> list;
    DN_FIELDS(driveUsage, scannerUsage, teamUsage, userCapacity, list)
};

// A shared folder to list, by id or by path.
struct DRIVENET_API ST_NET_SHARED_DIR_QUERY : drivenet::NetRecord<ST_NET_SHARED_DIR_QUERY> {
    std::string folderId;
    std::string path;
    DN_FIELDS(folderId, path)
};

// "recursive" travels as the string "true" or "false".
struct DRIVENET_API ST_NET_REQUEST_SHARED_DIR_GET_LIST
    : drivenet::NetRecord<ST_NET_REQUEST_SHARED_DIR_GET_LIST> {
    std::string fileType;
    std::string fileStatus;
    bool recursive = false;
    std::vector<ST_NET_SHARED_DIR_QUERY> folders;
    DN_FIELDS(fileType, fileStatus, (recursive, DN_TEXT), (folders, DN_KEY("folderList")))
};

// One shared folder of the listing. The answer fills folderInfo; sourceFolder, sharedFolder and
// files are the host's to fill (the listing never does).
struct DRIVENET_API ST_NET_SHARED_DIR_FOLDER : drivenet::NetRecord<ST_NET_SHARED_DIR_FOLDER> {
    int32_t resultCode = 0;
    std::string resultMsg;
    int64_t revision = 0;
    ST_NET_DRIVE_FILE folderInfo;
    ST_NET_DRIVE_FILE sourceFolder;
    ST_NET_DRIVE_FILE sharedFolder;
    std::vector<ST_NET_DRIVE_FILE> files;
    DN_FIELDS(resultCode, resultMsg, (revision, DN_READ32), folderInfo, (sourceFolder, DN_LOCAL),
              (sharedFolder, DN_LOCAL), (files, DN_LOCAL))
};

struct DRIVENET_API ST_NET_RESPONSE_SHARED_DIR_GET_LIST
    : drivenet::NetRecord<ST_NET_RESPONSE_SHARED_DIR_GET_LIST> {
    int64_t driveUsage = 0;
    int64_t scannerUsage = 0;
    int64_t teamUsage = 0;
    int64_t userCapacity = 0;
    std::vector<ST_NET_SHARED_DIR_FOLDER> list;
    DN_FIELDS(driveUsage, scannerUsage, teamUsage, userCapacity, list)
};

// A team's shared folder.
struct DRIVENET_API ST_NET_TEAM_SHARE_FOLDER : drivenet::NetRecord<ST_NET_TEAM_SHARE_FOLDER> {
    std::string fileId;
    std::string name;
    std::string createUser;
    std::string createUserEmail;
    std::string createUserId;
    bool isAllShare = false;
    DN_FIELDS(fileId, name, createUser, createUserEmail, createUserId, isAllShare)
};

struct DRIVENET_API ST_NET_REQUEST_SHARE_DIR_INFO : drivenet::NetRecord<ST_NET_REQUEST_SHARE_DIR_INFO> {
    std::vector<std::string> fileIds;
    DN_FIELDS(fileIds)
};

struct DRIVENET_API ST_NET_RESPONSE_SHARE_DIR_INFO : drivenet::NetRecord<ST_NET_RESPONSE_SHARE_DIR_INFO> {
    std::vector<ST_NET_TEAM_SHARE_FOLDER> teamShareFolders;
    DN_FIELDS(teamShareFolders)
};

// ---- web links ------------------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_WEBLINK_CREATE : drivenet::NetRecord<ST_NET_REQUEST_WEBLINK_CREATE> {
    std::vector<std::string> fileIds;
    DN_FIELDS((fileIds, DN_KEY("fileIdList")))
};

struct DRIVENET_API ST_NET_WEBLINK : drivenet::NetRecord<ST_NET_WEBLINK> {
    std::string fileId;
    std::string url;
    DN_FIELDS(fileId, url)
};

struct DRIVENET_API ST_NET_RESPONSE_WEBLINK_CREATE : drivenet::NetRecord<ST_NET_RESPONSE_WEBLINK_CREATE> {
    std::vector<ST_NET_WEBLINK> list;
    DN_FIELDS(list)
};

// ---- shares of single files -----------------------------------------------------------------
// Shares travel with compact keys; the fields carry those names.

// Who shared the file: "id", "an", "e", "it", "af".
struct DRIVENET_API ST_NET_SHARE_OWNER : drivenet::NetRecord<ST_NET_SHARE_OWNER> {
    std::string id;
    std::string an;
    std::string e;
    int32_t it = 0;
    bool af = false;
    DN_FIELDS(id, an, e, it, af)
};

// The shared file: "id", "n", "on", "lr", "lm", "s", "sid".
struct DRIVENET_API ST_NET_SHARE_FILE : drivenet::NetRecord<ST_NET_SHARE_FILE> {
    std::string id;
    std::string n;
    std::string on;
    int32_t lr = 0;
    int32_t lm = 0;
    int64_t s = 0;
    int64_t sid = 0;
    DN_FIELDS(id, n, on, lr, lm, s, sid)
};

// One share: its id, "ti", "p", the owner ("o"), the file ("f") and its message groups ("gl").
struct DRIVENET_API ST_NET_SHARE_ENTRY : drivenet::NetRecord<ST_NET_SHARE_ENTRY> {
    int64_t id = 0;
    int32_t ti = 0;
    bool p = false;
    ST_NET_SHARE_OWNER owner;
    ST_NET_SHARE_FILE file;
    std::vector<ST_NET_MESSAGE_GROUP> groups;
    DN_FIELDS(id, ti, p, (owner, DN_KEY("o")), (file, DN_KEY("f")), (groups, DN_KEY("gl")))
};

struct DRIVENET_API ST_NET_REQUEST_SHARE_LIST : drivenet::NetRecord<ST_NET_REQUEST_SHARE_LIST> {
    int32_t o = 0;
    int32_t p = 0;
    int32_t c = 0;
    DN_FIELDS(o, p, c)
};

struct DRIVENET_API ST_NET_RESPONSE_SHARE_LIST : drivenet::NetRecord<ST_NET_RESPONSE_SHARE_LIST> {
    bool hm = false;
    std::vector<ST_NET_SHARE_ENTRY> shares;
    std::vector<ST_NET_MESSAGE_GROUP> groups;
    DN_FIELDS(hm, (shares, DN_KEY("sl")), (groups, DN_KEY("gl")))
};

struct DRIVENET_API ST_NET_REQUEST_SHARE_FILE_INFO : drivenet::NetRecord<ST_NET_REQUEST_SHARE_FILE_INFO> {
    std::string fid;
    int64_t id = 0;
    DN_FIELDS(fid, id)
};

struct DRIVENET_API ST_NET_RESPONSE_SHARE_FILE_INFO : drivenet::NetRecord<ST_NET_RESPONSE_SHARE_FILE_INFO> {
    ST_NET_SHARE_ENTRY s;
    DN_FIELDS(s)
};
