/// @file
/// Collaboration records: co-working sessions on a file with their attendees and notices, the
/// friend list, team queries, the new-message poll and the single sign-on lookup. Fields carry
/// the names of the service's JSON keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"

/// A message group with new messages: its id and the number of new messages ("nmc").
struct DRIVENET_API ST_NET_MESSAGE_GROUP : drivenet::NetRecord<ST_NET_MESSAGE_GROUP> {
    ///@{
    int64_t id = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t nmc = 0;
    ///@}
    DN_FIELDS(id, nmc)
};

// ---- co-working: shared records -------------------------------------------------------------

/// A person of a co-working session: its owner, a notice's author or one who attended.
struct DRIVENET_API ST_NET_COWORK_USER : drivenet::NetRecord<ST_NET_COWORK_USER> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    std::string name;
    std::string email;
    ///@}
    DN_FIELDS(id, name, email)
};

/// The file of a co-working session.
struct DRIVENET_API ST_NET_COWORK_FILE : drivenet::NetRecord<ST_NET_COWORK_FILE> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    std::string name;
    std::string originalId;
    std::string path;
    std::string parentId;
    std::string referenceId;
    int32_t lastModified = 0;
    int32_t revision = 0;
    int32_t countWebview = 0;
    int32_t countComments = 0;
    int64_t size = 0;
    ///@}
    DN_FIELDS(id, name, originalId, path, parentId, referenceId, lastModified, revision, countWebview,
              countComments, size)
};

/// The file a notice is about.
struct DRIVENET_API ST_NET_COWORK_NOTICE_FILE : drivenet::NetRecord<ST_NET_COWORK_NOTICE_FILE> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    std::string name;
    std::string ownerId;
    std::string referenceId;
    int32_t lastModified = 0;
    int32_t revision = 0;
    int32_t countWebview = 0;
    int64_t size = 0;
    ///@}
    DN_FIELDS(id, name, ownerId, referenceId, lastModified, revision, countWebview, size)
};

/// A co-working session.
struct DRIVENET_API ST_NET_COWORK_WORK : drivenet::NetRecord<ST_NET_COWORK_WORK> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    int32_t createTime = 0;
    int32_t updateTime = 0;
    int32_t attendeeCount = 0;
    int32_t publicAuthority = 0;
    int32_t shareDeniedReason = 0;
    bool isCustomMode = false;
    bool isFavorite = false;
    bool isShared = false;
    ST_NET_COWORK_USER owner;
    ST_NET_COWORK_FILE fileInfo;
    ///@}
    DN_FIELDS(id, createTime, updateTime, attendeeCount, publicAuthority, shareDeniedReason, isCustomMode,
              isFavorite, isShared, owner, fileInfo)
};

/// One attendee of a co-working session, with the authority it has there.
struct DRIVENET_API ST_NET_COWORK_ATTENDEE : drivenet::NetRecord<ST_NET_COWORK_ATTENDEE> {
    ///@{
    std::string userId;  ///< The field of this name (its key in the record's JSON view).
    std::string username;
    std::string email;
    int32_t authority = 0;
    bool member = false;
    ///@}
    DN_FIELDS(userId, username, email, authority, member)
};

/// An invitation to a session, and an invitation the service refused.
struct DRIVENET_API ST_NET_COWORK_MEMBER : drivenet::NetRecord<ST_NET_COWORK_MEMBER> {
    ///@{
    std::string userId;  ///< The field of this name (its key in the record's JSON view).
    std::string email;
    int32_t authority = 0;
    ///@}
    DN_FIELDS(userId, email, authority)
};

/// One notice of a co-working session (a comment or a change), with its author and file.
struct DRIVENET_API ST_NET_COWORK_NOTICE : drivenet::NetRecord<ST_NET_COWORK_NOTICE> {
    ///@{
    std::string type;  ///< The field of this name (its key in the record's JSON view).
    std::string idNotice;
    std::string workId;
    std::string comment;
    std::string idComment;
    int32_t time = 0;
    bool readNotice = false;
    ST_NET_COWORK_USER user;
    ST_NET_COWORK_NOTICE_FILE fileInfo;
    std::vector<ST_NET_COWORK_USER> attendance;
    ///@}
    DN_FIELDS(type, idNotice, workId, comment, idComment, time, readNotice, user, fileInfo, attendance)
};

// ---- co-working: kinds ----------------------------------------------------------------------

/// The request record of NET_EVENT_COWORK_AVAILABLE.
struct DRIVENET_API ST_NET_REQUEST_COWORK_AVAILABLE : drivenet::NetRecord<ST_NET_REQUEST_COWORK_AVAILABLE> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(fileId)
};

/// The response record of NET_EVENT_COWORK_AVAILABLE.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_AVAILABLE : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_AVAILABLE> {
    ///@{
    bool available = false;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(available)
};

/// Copies a session's file into a folder of the drive.
/// The request record of NET_EVENT_COWORK_COPY_FILE.
struct DRIVENET_API ST_NET_REQUEST_COWORK_COPY_FILE : drivenet::NetRecord<ST_NET_REQUEST_COWORK_COPY_FILE> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    std::string fileId;
    std::string folderId;
    std::string fileName;
    ///@}
    DN_FIELDS(id, fileId, folderId, fileName)
};

/// The copy, from the answer's "fileInfo"; size and lastModified are read as 32-bit numbers.
/// The response record of NET_EVENT_COWORK_COPY_FILE.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_COPY_FILE : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_COPY_FILE> {
    std::string id;    ///< Held by the service's object "fileInfo".
    std::string name;  ///< Held by the service's object "fileInfo".
    int64_t size =
        0;  ///< Held by the service's object "fileInfo"; read from the service as a signed 32-bit number.
    int64_t lastModified =
        0;  ///< Held by the service's object "fileInfo"; read from the service as a signed 32-bit number.
    int64_t revision = 0;  ///< Held by the service's object "fileInfo".
    DN_FIELDS((id, DN_UNDER("fileInfo")), (name, DN_UNDER("fileInfo")),
              (size, DN_UNDER("fileInfo") | DN_READ32), (lastModified, DN_UNDER("fileInfo") | DN_READ32),
              (revision, DN_UNDER("fileInfo")))
};

/// The request record of NET_EVENT_COWORK_CREATE.
struct DRIVENET_API ST_NET_REQUEST_COWORK_CREATE : drivenet::NetRecord<ST_NET_REQUEST_COWORK_CREATE> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string message;
    int32_t publicAuthority = 0;
    bool isCustomMode = false;
    std::vector<ST_NET_COWORK_MEMBER> attendanceList;
    ///@}
    DN_FIELDS(fileId, message, publicAuthority, isCustomMode, attendanceList)
};

/// The response record of NET_EVENT_COWORK_CREATE.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_CREATE : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_CREATE> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    int32_t createTime = 0;
    int32_t deniedReason = 0;
    std::vector<ST_NET_COWORK_MEMBER> deniedList;
    ///@}
    DN_FIELDS(id, createTime, deniedReason, deniedList)
};

/// The request record of NET_EVENT_COWORK_GET.
struct DRIVENET_API ST_NET_REQUEST_COWORK_GET : drivenet::NetRecord<ST_NET_REQUEST_COWORK_GET> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string workId;
    ///@}
    DN_FIELDS(fileId, workId)
};

/// The response record of NET_EVENT_COWORK_GET.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_GET : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_GET> {
    ///@{
    ST_NET_COWORK_WORK work;  ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_COWORK_ATTENDEE> attendanceList;
    ///@}
    DN_FIELDS(work, attendanceList)
};

/// The request record of NET_EVENT_COWORK_GET_STATUS.
struct DRIVENET_API ST_NET_REQUEST_COWORK_GET_STATUS : drivenet::NetRecord<ST_NET_REQUEST_COWORK_GET_STATUS> {
    ///@{
    std::string noticeId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(noticeId)
};

/// The response record of NET_EVENT_COWORK_GET_STATUS.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_GET_STATUS
    : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_GET_STATUS> {
    ///@{
    ST_NET_COWORK_NOTICE notice;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(notice)
};

/// The request record of NET_EVENT_COWORK_LIST.
struct DRIVENET_API ST_NET_REQUEST_COWORK_LIST : drivenet::NetRecord<ST_NET_REQUEST_COWORK_LIST> {
    ///@{
    std::string sort;  ///< The field of this name (its key in the record's JSON view).
    int32_t page = 0;
    int32_t count = 0;
    int32_t earlyTime = 0;
    int32_t lateTime = 0;
    bool desc = false;
    ///@}
    DN_FIELDS(sort, page, count, earlyTime, lateTime, desc)
};

/// The response record of NET_EVENT_COWORK_LIST.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_LIST : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_LIST> {
    ///@{
    int32_t requestTime = 0;  ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_COWORK_WORK> workList;
    ///@}
    DN_FIELDS(requestTime, workList)
};

/// The request record of NET_EVENT_COWORK_NOTICE_LIST.
struct DRIVENET_API ST_NET_REQUEST_COWORK_NOTICE_LIST
    : drivenet::NetRecord<ST_NET_REQUEST_COWORK_NOTICE_LIST> {
    ///@{
    int32_t page = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t count = 0;
    int32_t earlyTime = 0;
    int32_t lateTime = 0;
    ///@}
    DN_FIELDS(page, count, earlyTime, lateTime)
};

/// The response record of NET_EVENT_COWORK_NOTICE_LIST.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_NOTICE_LIST
    : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_NOTICE_LIST> {
    ///@{
    int32_t requestTime = 0;  ///< The field of this name (its key in the record's JSON view).
    bool hasMore = false;
    std::vector<ST_NET_COWORK_NOTICE> historyList;
    ///@}
    DN_FIELDS(requestTime, hasMore, historyList)
};

/// The request record of NET_EVENT_COWORK_NOTICE_CLEAR.
struct DRIVENET_API ST_NET_REQUEST_COWORK_NOTICE_CLEAR
    : drivenet::NetRecord<ST_NET_REQUEST_COWORK_NOTICE_CLEAR> {
    ///@{
    bool isClearAll = false;  ///< The field of this name (its key in the record's JSON view).
    std::vector<std::string> listNoticeId;
    ///@}
    DN_FIELDS(isClearAll, listNoticeId)
};

/// The answer of kind NET_EVENT_COWORK_NOTICE_CLEAR: nothing beyond the result envelope.
/// The response record of NET_EVENT_COWORK_NOTICE_CLEAR.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_CLEAR : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_CLEAR> {
    DN_NO_FIELDS()
};

/// The request record of NET_EVENT_COWORK_NOTICE_READMARK.
struct DRIVENET_API ST_NET_REQUEST_COWORK_NOTICE_READMARK
    : drivenet::NetRecord<ST_NET_REQUEST_COWORK_NOTICE_READMARK> {
    ///@{
    bool isReadAll = false;  ///< The field of this name (its key in the record's JSON view).
    std::vector<std::string> idList;
    ///@}
    DN_FIELDS(isReadAll, idList)
};

/// Nothing beyond the result envelope.
/// The response record of NET_EVENT_COWORK_NOTICE_READMARK.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_NOTICE_READMARK
    : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_NOTICE_READMARK> {
    DN_NO_FIELDS()
};

/// The request of kind NET_EVENT_COWORK_UNREAD_COUNT has no record: its body is always "{}".
/// The response record of NET_EVENT_COWORK_UNREAD_COUNT.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_UNREAD_COUNT
    : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_UNREAD_COUNT> {
    ///@{
    int32_t unreadCount = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t newMessageCount = 0;
    ///@}
    DN_FIELDS(unreadCount, newMessageCount)
};

/// A web link for a file's session.
/// The request record of NET_EVENT_COWORK_WEB_LINK.
struct DRIVENET_API ST_NET_REQUEST_COWORK_WEB_LINK : drivenet::NetRecord<ST_NET_REQUEST_COWORK_WEB_LINK> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    int32_t publicAuthority = 0;
    bool isCustomMode = false;
    bool removeAllUser = false;
    ///@}
    DN_FIELDS(fileId, publicAuthority, isCustomMode, removeAllUser)
};

/// The response record of NET_EVENT_COWORK_WEB_LINK.
struct DRIVENET_API ST_NET_RESPONSE_COWORK_WEB_LINK : drivenet::NetRecord<ST_NET_RESPONSE_COWORK_WEB_LINK> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    int32_t createTime = 0;
    ///@}
    DN_FIELDS(id, createTime)
};

// ---- friends (single-letter keys on the wire) -----------------------------------------------

/// A friend: name "n", e-mail "e", user id "uid", "sh" and "lst".
struct DRIVENET_API ST_NET_FRIEND : drivenet::NetRecord<ST_NET_FRIEND> {
    ///@{
    std::string n;  ///< The field of this name (its key in the record's JSON view).
    std::string e;
    std::string uid;
    bool sh = false;
    int32_t lst = 0;
    ///@}
    DN_FIELDS(n, e, uid, sh, lst)
};

/// The request of kind NET_EVENT_FRIEND_LAST_REVISION has no record and no body.
/// The response record of NET_EVENT_FRIEND_LAST_REVISION.
struct DRIVENET_API ST_NET_RESPONSE_FRIEND_LAST_REVISION
    : drivenet::NetRecord<ST_NET_RESPONSE_FRIEND_LAST_REVISION> {
    ///@{
    int32_t r = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t c = 0;
    ///@}
    DN_FIELDS(r, c)
};

/// The request record of NET_EVENT_FRIEND_LIST.
struct DRIVENET_API ST_NET_REQUEST_FRIEND_LIST : drivenet::NetRecord<ST_NET_REQUEST_FRIEND_LIST> {
    ///@{
    int64_t r = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t p = 0;
    int32_t c = 0;
    ///@}
    DN_FIELDS(r, p, c)
};

/// The response record of NET_EVENT_FRIEND_LIST.
struct DRIVENET_API ST_NET_RESPONSE_FRIEND_LIST : drivenet::NetRecord<ST_NET_RESPONSE_FRIEND_LIST> {
    ///@{
    std::vector<ST_NET_FRIEND> l;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(l)
};

/// Friends to add; only their names ("n") and e-mail addresses ("e") are sent.
/// The request record of NET_EVENT_FRIEND_ADD.
struct DRIVENET_API ST_NET_REQUEST_FRIEND_ADD : drivenet::NetRecord<ST_NET_REQUEST_FRIEND_ADD> {
    ///@{
    std::vector<ST_NET_FRIEND> l;  ///< The field of this name (its key in the record's JSON view).
    int32_t r = 0;
    ///@}
    DN_FIELDS(l, r)
};

/// The response record of NET_EVENT_FRIEND_ADD.
struct DRIVENET_API ST_NET_RESPONSE_FRIEND_ADD : drivenet::NetRecord<ST_NET_RESPONSE_FRIEND_ADD> {
    ///@{
    int32_t r = 0;  ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_FRIEND> l;
    ///@}
    DN_FIELDS(r, l)
};

/// The request of kind NET_EVENT_FRIEND_ATTRIBUTE has no record and no body.
/// The response record of NET_EVENT_FRIEND_ATTRIBUTE.
struct DRIVENET_API ST_NET_RESPONSE_FRIEND_ATTRIBUTE : drivenet::NetRecord<ST_NET_RESPONSE_FRIEND_ATTRIBUTE> {
    ///@{
    int32_t mc = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t mrd = 0;
    int32_t mcpp = 0;
    ///@}
    DN_FIELDS(mc, mrd, mcpp)
};

// ---- teams ----------------------------------------------------------------------------------

/// One member of a team, with its usage of the drive.
struct DRIVENET_API ST_NET_TEAM_MEMBER : drivenet::NetRecord<ST_NET_TEAM_MEMBER> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
    std::string fullName;
    int32_t level = 0;
    int64_t id = 0;
    int64_t userId = 0;
    int64_t driveUsage = 0;
    int64_t scannerUsage = 0;
    int64_t userCapacity = 0;
    int64_t timeLastLogin = 0;
    int64_t approvedTime = 0;
    int64_t invitedTime = 0;
    bool approved = false;
    bool deleted = false;
    ///@}
    DN_FIELDS(email, fullName, level, id, userId, driveUsage, scannerUsage, userCapacity, timeLastLogin,
              approvedTime, invitedTime, approved, deleted)
};

/// A team: its licences, capacity and members.
struct DRIVENET_API ST_NET_TEAM_INFO : drivenet::NetRecord<ST_NET_TEAM_INFO> {
    ///@{
    std::string teamName;  ///< The field of this name (its key in the record's JSON view).
    int32_t paidLicenseCount = 0;
    int32_t useLicenseCount = 0;
    int64_t teamId = 0;
    int64_t teamCapacity = 0;
    int64_t registTime = 0;
    bool isExternalShared = false;
    std::vector<ST_NET_TEAM_MEMBER> teamMembers;
    ///@}
    DN_FIELDS(teamName, paidLicenseCount, useLicenseCount, teamId, teamCapacity, registTime, isExternalShared,
              teamMembers)
};

/// A team's shared folder and who made it.
struct DRIVENET_API ST_NET_TEAM_FOLDER : drivenet::NetRecord<ST_NET_TEAM_FOLDER> {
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

/// Whether the files may be shared; "reason" says why not (0: they may).
/// The request record of NET_EVENT_TEAM_AVAILABLE_SHARE.
struct DRIVENET_API ST_NET_REQUEST_TEAM_AVAILABLE_SHARE
    : drivenet::NetRecord<ST_NET_REQUEST_TEAM_AVAILABLE_SHARE> {
    ///@{
    std::vector<std::string> fileIds;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(fileIds)
};

/// The response record of NET_EVENT_TEAM_AVAILABLE_SHARE.
struct DRIVENET_API ST_NET_RESPONSE_TEAM_AVAILABLE_SHARE
    : drivenet::NetRecord<ST_NET_RESPONSE_TEAM_AVAILABLE_SHARE> {
    ///@{
    int32_t reason = 0;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(reason)
};

/// The request record of NET_EVENT_TEAM_EXTERNAL_SHARE_INFO.
struct DRIVENET_API ST_NET_REQUEST_TEAM_EXTERNAL_SHARE_INFO
    : drivenet::NetRecord<ST_NET_REQUEST_TEAM_EXTERNAL_SHARE_INFO> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    bool includeMyTeamMembers = false;
    bool includeTeamFolderInfo = false;
    ///@}
    DN_FIELDS(fileId, includeMyTeamMembers, includeTeamFolderInfo)
};

/// Read from the answer's object "externalShareInfo".
/// The response record of NET_EVENT_TEAM_EXTERNAL_SHARE_INFO.
struct DRIVENET_API ST_NET_RESPONSE_TEAM_EXTERNAL_SHARE_INFO
    : drivenet::NetRecord<ST_NET_RESPONSE_TEAM_EXTERNAL_SHARE_INFO> {
    bool isTeamFile = false;         ///< Held by the service's object "externalShareInfo".
    ST_NET_TEAM_INFO fileOwnerTeam;  ///< Held by the service's object "externalShareInfo".
    ST_NET_TEAM_INFO myTeam;         ///< Held by the service's object "externalShareInfo".
    ST_NET_TEAM_FOLDER teamFolder;   ///< Held by the service's object "externalShareInfo".
    DN_FIELDS((isTeamFile, DN_UNDER("externalShareInfo")), (fileOwnerTeam, DN_UNDER("externalShareInfo")),
              (myTeam, DN_UNDER("externalShareInfo")), (teamFolder, DN_UNDER("externalShareInfo")))
};

/// The request of kind NET_EVENT_TEAM_LEAVE_INFO has no record and no body.
/// The response record of NET_EVENT_TEAM_LEAVE_INFO.
struct DRIVENET_API ST_NET_RESPONSE_TEAM_LEAVE_INFO : drivenet::NetRecord<ST_NET_RESPONSE_TEAM_LEAVE_INFO> {
    ///@{
    std::string teamName;  ///< The field of this name (its key in the record's JSON view).
    int32_t leaveTime = 0;
    int32_t type = 0;
    bool hasLeaveInfo = false;
    ///@}
    DN_FIELDS(teamName, leaveTime, type, hasLeaveInfo)
};

// ---- messages and single sign-on ------------------------------------------------------------

/// The poll for message groups with new messages: page "p", count "c", the time window "mint" to
/// "maxt" (a maxt of 0 or less is sent as 1) and "i".
/// The request record of NET_EVENT_NEW_MESSAGE.
struct DRIVENET_API ST_NET_REQUEST_NEW_MESSAGE : drivenet::NetRecord<ST_NET_REQUEST_NEW_MESSAGE> {
    ///@{
    int32_t p = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t c = 0;
    int64_t maxt = 0;
    int64_t mint = 0;
    bool i = false;
    ///@}
    DN_FIELDS(p, c, maxt, mint, i)
};

/// The response record of NET_EVENT_NEW_MESSAGE.
struct DRIVENET_API ST_NET_RESPONSE_NEW_MESSAGE : drivenet::NetRecord<ST_NET_RESPONSE_NEW_MESSAGE> {
    ///@{
    bool hm = false;  ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_MESSAGE_GROUP> gl;
    ///@}
    DN_FIELDS(hm, gl)
};

/// The request record of NET_EVENT_SSO_METADATA_ID.
struct DRIVENET_API ST_NET_REQUEST_SSO_METADATA_ID : drivenet::NetRecord<ST_NET_REQUEST_SSO_METADATA_ID> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(email)
};

/// The response record of NET_EVENT_SSO_METADATA_ID.
struct DRIVENET_API ST_NET_RESPONSE_SSO_METADATA_ID : drivenet::NetRecord<ST_NET_RESPONSE_SSO_METADATA_ID> {
    ///@{
    std::string metadataId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(metadataId)
};
