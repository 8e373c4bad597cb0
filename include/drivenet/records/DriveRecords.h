/// @file
/// Drive records: the drive file, the list and revision answers, and the sync exchange.
/// Fields carry the names of the service's JSON keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"

/// One file or folder of the drive. fileType "FILE" marks a file; folders carry other words.
struct DRIVENET_API ST_NET_DRIVE_FILE : drivenet::NetRecord<ST_NET_DRIVE_FILE> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string parentId;
    std::string fileName;
    std::string fileType;
    std::string taskId;
    std::string path;
    std::string md5;
    std::string ownerName;
    std::string referenceId;
    int64_t lastRevision = 0;
    int64_t lastModified = 0;
    int64_t lastModifiedRevision = 0;
    int64_t lastAccessTime = 0;
    int32_t pageCount = 0;
    int64_t deletedTime = 0;
    int64_t fileRevision = 0;
    int64_t starredTime = 0;
    int64_t size = 0;
    bool pinUp = false;
    bool hide = false;
    bool weblinkcreated = false;
    bool shared = false;
    bool starred = false;
    bool teamFile = false;
    ///@}
    DN_FIELDS(fileId, parentId, fileName, fileType, taskId, path, md5, ownerName, referenceId, lastRevision,
              lastModified, lastModifiedRevision, lastAccessTime, pageCount, deletedTime, fileRevision,
              starredTime, size, pinUp, hide, weblinkcreated, shared, starred, teamFile)
};

/// One change made on the service (the sync answer's and the shared folders' event lists).
struct DRIVENET_API ST_NET_DRIVE_EVENT : drivenet::NetRecord<ST_NET_DRIVE_EVENT> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string parentId;
    std::string eventId;
    std::string name;
    std::string fileType;
    std::string taskId;
    std::string path;
    std::string md5;
    std::string pinUp;
    std::string hide;
    std::string webLink;
    std::string share;
    std::string eventType;
    std::string sourceId;
    std::string fileStatus;
    std::string referenceId;
    std::string userId;
    std::string favorite;
    std::string originalFileId;
    std::string originalParentId;
    std::string originalName;
    std::string copiedFileId;
    std::string targetName;
    std::string uploadId;
    std::string copiedFileIdByMove;
    int32_t pageCount = 0;
    int64_t srcRevision = 0;
    int64_t lastRevision = 0;
    int64_t fileRevision = 0;
    int64_t size = 0;
    int64_t echoEventId = 0;
    int64_t parentUniqueId = 0;
    int64_t uniqueId = 0;
    int64_t lastModified = 0;
    int64_t lastAccessTime = 0;
    bool modified = false;
    bool recursive = false;
    ///@}
    DN_FIELDS(fileId, parentId, eventId, name, fileType, taskId, path, md5, pinUp, hide, webLink, share,
              eventType, sourceId, fileStatus, referenceId, userId, favorite, originalFileId,
              originalParentId, originalName, copiedFileId, targetName, uploadId, copiedFileIdByMove,
              pageCount, srcRevision, lastRevision, fileRevision, size, echoEventId, parentUniqueId, uniqueId,
              lastModified, lastAccessTime, modified, recursive)
};

// ---- list ---------------------------------------------------------------------------------

/// With every string empty the list asks for the drive's root as the service chooses it.
/// The request record of NET_EVENT_LIST.
struct DRIVENET_API ST_NET_REQUEST_LIST : drivenet::NetRecord<ST_NET_REQUEST_LIST> {
    ///@{
    std::string parentId;    ///< The field of this name (its key in the record's JSON view).
    std::string fileStatus;  ///< "NORMAL" when empty.
    std::string fileType;    ///< "ALL" when empty.
    std::string path;
    bool recursive = false;
    ///@}
    DN_FIELDS(parentId, fileStatus, fileType, path, recursive)
};

/// The response record of NET_EVENT_LIST.
struct DRIVENET_API ST_NET_RESPONSE_LIST : drivenet::NetRecord<ST_NET_RESPONSE_LIST> {
    ///@{
    std::string parentId;  ///< The field of this name (its key in the record's JSON view).
    int64_t teamUsage = 0;
    int64_t userCapacity = 0;
    int64_t revision = 0;  ///< Read from the service as a signed 32-bit number.
    int64_t driveUsage = 0;
    int64_t scannerUsage = 0;
    int64_t trashcanUsage = 0;
    int64_t currentUsage = 0;              ///< Held by the service's object "contentUsageInfo".
    int64_t limitUsage = 0;                ///< Held by the service's object "contentUsageInfo".
    int64_t nextResetTime = 0;             ///< Held by the service's object "contentUsageInfo".
    int32_t viewCount = 0;                 ///< Held by the service's object "contentUsageInfo".
    ST_NET_DRIVE_FILE directory;           ///< The service's key is "directoryInfo".
    std::vector<ST_NET_DRIVE_FILE> files;  ///< The service's key is "list".
    ///@}
    DN_FIELDS(parentId, teamUsage, userCapacity, (revision, DN_READ32), driveUsage, scannerUsage,
              trashcanUsage, (currentUsage, DN_UNDER("contentUsageInfo")),
              (limitUsage, DN_UNDER("contentUsageInfo")), (nextResetTime, DN_UNDER("contentUsageInfo")),
              (viewCount, DN_UNDER("contentUsageInfo")), (directory, DN_KEY("directoryInfo")),
              (files, DN_KEY("list")))
};

/// The request record of NET_EVENT_LIST_RESTORE.
struct DRIVENET_API ST_NET_REQUEST_LIST_RESTORE : drivenet::NetRecord<ST_NET_REQUEST_LIST_RESTORE> {
    ///@{
    std::string parentId;  ///< The field of this name (its key in the record's JSON view).
    std::string fileType;
    std::string path;
    std::string fileStatus;
    bool recursive = false;
    ///@}
    DN_FIELDS(parentId, fileType, path, fileStatus, recursive)
};

/// The response record of NET_EVENT_LIST_RESTORE.
struct DRIVENET_API ST_NET_RESPONSE_LIST_RESTORE : drivenet::NetRecord<ST_NET_RESPONSE_LIST_RESTORE> {
    ///@{
    std::string parentId;                  ///< The field of this name (its key in the record's JSON view).
    int64_t revision = 0;                  ///< Read from the service as a signed 32-bit number.
    std::vector<ST_NET_DRIVE_FILE> files;  ///< The service's key is "list".
    ///@}
    DN_FIELDS(parentId, (revision, DN_READ32), (files, DN_KEY("list")))
};

/// The response record of NET_EVENT_LAST_REVISION.
struct DRIVENET_API ST_NET_RESPONSE_LAST_REVISION : drivenet::NetRecord<ST_NET_RESPONSE_LAST_REVISION> {
    int64_t revision = 0;  ///< Read from the service as a signed 32-bit number.
    DN_FIELDS((revision, DN_READ32))
};

/// The response record of NET_EVENT_INITIALIZED_DRIVE_INFO.
struct DRIVENET_API ST_NET_RESPONSE_INITIALIZED_DRIVE_INFO
    : drivenet::NetRecord<ST_NET_RESPONSE_INITIALIZED_DRIVE_INFO> {
    int64_t revision = 0;  ///< Read from the service as a signed 32-bit number.
    ///@{
    int64_t userCapacity = 0;  ///< The field of this name (its key in the record's JSON view).
    int64_t driveUsage = 0;
    ///@}
    DN_FIELDS((revision, DN_READ32), userCapacity, driveUsage)
};

// ---- sync ---------------------------------------------------------------------------------

/// One local change sent to the service.
struct DRIVENET_API ST_NET_SYNC_EVENT : drivenet::NetRecord<ST_NET_SYNC_EVENT> {
    ///@{
    std::string eventId;    ///< The field of this name (its key in the record's JSON view).
    std::string fileId;     ///< Left out of a body when empty.
    std::string parentId;   ///< Left out of a body when empty.
    std::string name;       ///< Left out of a body when empty.
    std::string fileType;   ///< Left out of a body when empty.
    std::string hide;       ///< "RELEASE", ... Left out of a body when empty.
    std::string path;       ///< Left out of a body when empty.
    std::string eventType;  ///< "CREATE", "UPDATE", "RENAME", "FILEMOVE", "DIRMOVE", "SETMD5", "DELETE", ...
                            ///< Left out of a body when empty.
    std::string md5;        ///< Left out of a body when empty.
    int64_t lastRevision = 0;  ///< Left out of a body unless greater than 0; sent as a JSON string.
    int64_t lastModified = 0;  ///< Left out of a body unless greater than 0; sent as a JSON string.
    int64_t size = 0;          ///< Left out of a body unless greater than 0; sent as a JSON string.
    bool partial = false;      ///< Left out of a body when empty.
    bool modified = false;     ///< Sent as a JSON string.
    bool recursive = false;    ///< Sent as a JSON string.
    std::string localTag;      ///< The caller's own: never sent, never read from an answer.
    ///@}
    DN_FIELDS(eventId, (fileId, DN_OPTIONAL), (parentId, DN_OPTIONAL), (name, DN_OPTIONAL),
              (fileType, DN_OPTIONAL), (hide, DN_OPTIONAL), (path, DN_OPTIONAL), (eventType, DN_OPTIONAL),
              (md5, DN_OPTIONAL), (lastRevision, DN_POSITIVE | DN_TEXT),
              (lastModified, DN_POSITIVE | DN_TEXT), (size, DN_POSITIVE | DN_TEXT), (partial, DN_OPTIONAL),
              (modified, DN_TEXT), (recursive, DN_TEXT), (localTag, DN_LOCAL))
};

/// The request record of NET_EVENT_SYNC.
struct DRIVENET_API ST_NET_REQUEST_SYNC : drivenet::NetRecord<ST_NET_REQUEST_SYNC> {
    std::string
        revision;  ///< The last revision the client has seen; "" for none. Left out of a body when empty.
    std::string driveId;                    ///< Left out of a body when empty.
    std::vector<ST_NET_SYNC_EVENT> events;  ///< The service's key is "eventList".
    DN_FIELDS((revision, DN_OPTIONAL), (driveId, DN_OPTIONAL), (events, DN_KEY("eventList")))
};

/// A change set of one sent change: the file, its target and a document body.
struct DRIVENET_API ST_NET_SYNC_CHANGESET : drivenet::NetRecord<ST_NET_SYNC_CHANGESET> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string targetId;
    std::string vantrelDocumentBody;
    ///@}
    DN_FIELDS(fileId, targetId, vantrelDocumentBody)
};

/// The service's outcome of one sent change.
struct DRIVENET_API ST_NET_SYNC_RESULT : drivenet::NetRecord<ST_NET_SYNC_RESULT> {
    ///@{
    int32_t resultCode = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string resultMsg;
    std::string eventType;
    std::string eventId;
    std::string fileId;
    std::string parentId;
    std::string uploadId;
    std::string nameOriginal;
    std::string targetName;
    std::string fileType;
    std::string fileStatus;
    std::string md5;
    std::string referenceId;
    std::string copiedFileIdByMove;
    std::string vantrelDocumentBody;
    std::string copiedFileId;
    int64_t time = 0;  ///< Read from the service as a signed 32-bit number.
    int64_t lastModified = 0;
    int64_t revision = 0;              ///< Read from the service as a signed 32-bit number.
    int64_t srcRevision = 0;           ///< Read from the service as a signed 32-bit number.
    int64_t revisionLastModified = 0;  ///< Read from the service as a signed 32-bit number.
    int64_t fileRevision = 0;          ///< Read from the service as a signed 32-bit number.
    int64_t size = 0;
    bool recursive = false;
    bool doubtful = false;
    bool star = false;
    std::vector<ST_NET_SYNC_CHANGESET> changesets;
    ///@}
    DN_FIELDS(resultCode, resultMsg, eventType, eventId, fileId, parentId, uploadId, nameOriginal, targetName,
              fileType, fileStatus, md5, referenceId, copiedFileIdByMove, vantrelDocumentBody, copiedFileId,
              (time, DN_READ32), lastModified, (revision, DN_READ32), (srcRevision, DN_READ32),
              (revisionLastModified, DN_READ32), (fileRevision, DN_READ32), size, recursive, doubtful, star,
              changesets)
};

/// The response record of NET_EVENT_SYNC.
struct DRIVENET_API ST_NET_RESPONSE_SYNC : drivenet::NetRecord<ST_NET_RESPONSE_SYNC> {
    ///@{
    std::string lastName;  ///< The field of this name (its key in the record's JSON view).
    std::string firstName;
    std::string fullName;
    int64_t teamUsage = 0;
    int64_t revision = 0;  ///< Read from the service as a signed 32-bit number.
    int64_t userCapacity = 0;
    int64_t driveUsage = 0;
    int32_t deviceCount = 0;
    int64_t scannerUsage = 0;
    int32_t noticeCount = 0;
    int64_t trashcanUsage = 0;
    int64_t currentUsage = 0;                 ///< Held by the service's object "contentUsageInfo".
    int64_t limitUsage = 0;                   ///< Held by the service's object "contentUsageInfo".
    int64_t nextResetTime = 0;                ///< Held by the service's object "contentUsageInfo".
    int32_t viewCount = 0;                    ///< Held by the service's object "contentUsageInfo".
    std::vector<ST_NET_SYNC_RESULT> results;  ///< One per sent change. The service's key is "resultList".
    std::vector<ST_NET_DRIVE_EVENT> events;   ///< Changes made elsewhere. The service's key is "eventList".
    ///@}
    DN_FIELDS(lastName, firstName, fullName, teamUsage, (revision, DN_READ32), userCapacity, driveUsage,
              deviceCount, scannerUsage, noticeCount, trashcanUsage,
              (currentUsage, DN_UNDER("contentUsageInfo")), (limitUsage, DN_UNDER("contentUsageInfo")),
              (nextResetTime, DN_UNDER("contentUsageInfo")), (viewCount, DN_UNDER("contentUsageInfo")),
              (results, DN_KEY("resultList")), (events, DN_KEY("eventList")))
};
