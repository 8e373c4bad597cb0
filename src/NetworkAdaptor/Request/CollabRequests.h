// The collaboration requests: co-working sessions and notices, friends, team queries, the
// new-message poll and the single sign-on lookup. Kinds whose records say everything are Plain
// rows of the catalogue; their class names are these aliases. The others have a unit of their own.
#pragma once

#include "NetworkAdaptor/Request/CoworkUnreadCountRequest.h"
#include "NetworkAdaptor/Request/FriendAddRequest.h"
#include "NetworkAdaptor/Request/NewMessageRequest.h"
#include "NetworkAdaptor/Request/RecordRequest.h"

// Whether a co-working session can be opened on a file.
using CCoworkAvailableRequest = PlainRequest<NET_EVENT_COWORK_AVAILABLE>;
// Copies a session's file into a folder of the drive.
using CCoworkCopyFileRequest = PlainRequest<NET_EVENT_COWORK_COPY_FILE>;
// Opens a session on a file and invites attendees; the answer lists the refused invitations.
using CCoworkCreateRequest = PlainRequest<NET_EVENT_COWORK_CREATE>;
// One session (by id, or by its file) and its attendees.
using CCoworkGetRequest = PlainRequest<NET_EVENT_COWORK_GET>;
// One notice by its id.
using CCoworkGetStatusRequest = PlainRequest<NET_EVENT_COWORK_GET_STATUS>;
// The sessions the user owns or attends, a page at a time.
using CCoworkListRequest = PlainRequest<NET_EVENT_COWORK_LIST>;
// The notices, newest first, a page at a time.
using CCoworkNoticeListRequest = PlainRequest<NET_EVENT_COWORK_NOTICE_LIST>;
// Removes notices (all, or those listed); marks notices read (all, or those listed).
using CCoworkNoticeClearRequest = PlainRequest<NET_EVENT_COWORK_NOTICE_CLEAR>;
using CCoworkNoticeReadMarkRequest = PlainRequest<NET_EVENT_COWORK_NOTICE_READMARK>;
// The web link of a file's session.
using CCoworkWebLinkRequest = PlainRequest<NET_EVENT_COWORK_WEB_LINK>;
// The friend list's revision and size (no body); the friends changed after a revision; the
// limits of the friend list (no body).
using CFriendLastRevisionRequest = PlainRequest<NET_EVENT_FRIEND_LAST_REVISION>;
using CFriendListRequest = PlainRequest<NET_EVENT_FRIEND_LIST>;
using CFriendAttributeRequest = PlainRequest<NET_EVENT_FRIEND_ATTRIBUTE>;
// Whether files may be shared; the team sides of a file shared from outside the team; the team
// the user left (no body).
using CTeamAvailableShareRequest = PlainRequest<NET_EVENT_TEAM_AVAILABLE_SHARE>;
using CTeamExternalShareInfoRequest = PlainRequest<NET_EVENT_TEAM_EXTERNAL_SHARE_INFO>;
using CTeamLeaveInfoRequest = PlainRequest<NET_EVENT_TEAM_LEAVE_INFO>;
// The single sign-on metadata id of an e-mail address's domain.
using CSSOMetaDataIDRequest = PlainRequest<NET_EVENT_SSO_METADATA_ID>;
