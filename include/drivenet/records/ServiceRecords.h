/// @file
/// ServiceRecords: the records of the service information, logging and support kinds: server
/// status, announcements, versions, promotions, reviews, usage, business-model policy, client
/// logging, log collection, analysis and the partner sign-in. Fields carry the names of the
/// service's JSON keys, capitals included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"

// ---- service information ------------------------------------------------------------------

/// Kind 19: the service's maintenance window.
/// The response record of NET_EVENT_GET_SERVER_STATUS.
struct DRIVENET_API ST_NET_RESPONSE_GET_SERVER_STATUS
    : drivenet::NetRecord<ST_NET_RESPONSE_GET_SERVER_STATUS> {
    ///@{
    int32_t startTime = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t endTime = 0;
    ///@}
    DN_FIELDS(startTime, endTime)
};

/// One announcement of the service.
struct DRIVENET_API ST_NET_ANNOUNCEMENT : drivenet::NetRecord<ST_NET_ANNOUNCEMENT> {
    ///@{
    std::string startDate;  ///< The field of this name (its key in the record's JSON view).
    std::string endDate;
    std::string startTime;
    std::string endTime;
    std::string announcement;
    std::string title;
    int32_t id = 0;
    int32_t type = 0;
    ///@}
    DN_FIELDS(startDate, endDate, startTime, endTime, announcement, title, id, type)
};

/// Kind 29: the announcements for a client on a date.
/// The request record of NET_EVENT_ANNOUNCEMENT_LIST.
struct DRIVENET_API ST_NET_REQUEST_ANNOUNCEMENT_LIST : drivenet::NetRecord<ST_NET_REQUEST_ANNOUNCEMENT_LIST> {
    ///@{
    std::string date;  ///< The field of this name (its key in the record's JSON view).
    std::string language;
    std::string clientType;
    std::string osType;
    int32_t version = 0;
    bool isPush = false;
    ///@}
    DN_FIELDS(date, language, clientType, osType, version, isPush)
};

/// The response record of NET_EVENT_ANNOUNCEMENT_LIST.
struct DRIVENET_API ST_NET_RESPONSE_ANNOUNCEMENT_LIST
    : drivenet::NetRecord<ST_NET_RESPONSE_ANNOUNCEMENT_LIST> {
    ///@{
    std::vector<ST_NET_ANNOUNCEMENT> list;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(list)
};

/// The versions of an application and its release notes per language.
struct DRIVENET_API ST_NET_VERSION_INFO : drivenet::NetRecord<ST_NET_VERSION_INFO> {
    ///@{
    std::string currentVersion;  ///< The field of this name (its key in the record's JSON view).
    std::string appmarketURL;
    std::string appmarketVersion;
    std::string minimumVersion;
    std::string releaseNoteAR;
    std::string releaseNoteDE;
    std::string releaseNoteEN;
    std::string releaseNoteES;
    std::string releaseNoteFR;
    std::string releaseNoteID;
    std::string releaseNoteIT;
    std::string releaseNoteJA;
    std::string releaseNoteKO;
    std::string releaseNotePL;
    std::string releaseNotePT;
    std::string releaseNoteRU;
    std::string releaseNoteptBR;
    std::string releaseNotezhCN;
    std::string releaseNotezhTW;
    ///@}
    DN_FIELDS(currentVersion, appmarketURL, appmarketVersion, minimumVersion, releaseNoteAR, releaseNoteDE,
              releaseNoteEN, releaseNoteES, releaseNoteFR, releaseNoteID, releaseNoteIT, releaseNoteJA,
              releaseNoteKO, releaseNotePL, releaseNotePT, releaseNoteRU, releaseNoteptBR, releaseNotezhCN,
              releaseNotezhTW)
};

/// Kind 120: whether this version of an application must or may be updated (update host and
/// port).
/// The request record of NET_EVENT_VERSION_GET.
struct DRIVENET_API ST_NET_REQUEST_VERSION_GET : drivenet::NetRecord<ST_NET_REQUEST_VERSION_GET> {
    ///@{
    std::string applicationType;  ///< The field of this name (its key in the record's JSON view).
    std::string version;
    ///@}
    DN_FIELDS(applicationType, version)
};

/// Two separate flags of the answer; "version" is read only when it holds members.
/// The response record of NET_EVENT_VERSION_GET.
struct DRIVENET_API ST_NET_RESPONSE_VERSION_GET : drivenet::NetRecord<ST_NET_RESPONSE_VERSION_GET> {
    ///@{
    bool updateRequired = false;  ///< The field of this name (its key in the record's JSON view).
    bool isUpdateRequired = false;
    ST_NET_VERSION_INFO version;
    ///@}
    DN_FIELDS(updateRequired, isUpdateRequired, version)
};

/// Kind 213: the client version the service manages (no request record).
/// The response record of NET_EVENT_CLIENT_VERSION_INFO.
struct DRIVENET_API ST_NET_RESPONSE_CLIENT_VERSION_INFO
    : drivenet::NetRecord<ST_NET_RESPONSE_CLIENT_VERSION_INFO> {
    ///@{
    std::string version;  ///< The field of this name (its key in the record's JSON view).
    std::string url;
    ///@}
    DN_FIELDS(version, url)
};

/// Kind 26: a promotion of a type on a platform.
/// The request record of NET_EVENT_PROMOTION_INFO.
struct DRIVENET_API ST_NET_REQUEST_PROMOTION_INFO : drivenet::NetRecord<ST_NET_REQUEST_PROMOTION_INFO> {
    ///@{
    std::string type;  ///< The field of this name (its key in the record's JSON view).
    std::string platform;
    ///@}
    DN_FIELDS(type, platform)
};

/// The response record of NET_EVENT_PROMOTION_INFO.
struct DRIVENET_API ST_NET_RESPONSE_PROMOTION_INFO : drivenet::NetRecord<ST_NET_RESPONSE_PROMOTION_INFO> {
    ///@{
    std::string status;  ///< The field of this name (its key in the record's JSON view).
    std::string eventType;
    std::string link;
    int32_t prize = 0;
    int32_t timeRegist = 0;
    int32_t timeUpdate = 0;
    int32_t totalAmount = 0;
    int32_t maxPrize = 0;
    bool agentLogin = false;
    ///@}
    DN_FIELDS(status, eventType, link, prize, timeRegist, timeUpdate, totalAmount, maxPrize, agentLogin)
};

/// One business model of the service's policy.
struct DRIVENET_API ST_NET_BUSINESS_MODEL : drivenet::NetRecord<ST_NET_BUSINESS_MODEL> {
    ///@{
    int32_t userLevel = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t totalDeviceLimit = 0;
    int32_t mobileDeviceLimit = 0;
    int32_t pcDeviceLimit = 0;
    int32_t maxViewCount = 0;
    int32_t userStatus = 0;
    int64_t maxUsageSize = 0;
    ///@}
    DN_FIELDS(userLevel, totalDeviceLimit, mobileDeviceLimit, pcDeviceLimit, maxViewCount, userStatus,
              maxUsageSize)
};

/// Kind 146: the business models of the policy (no request record).
/// The response record of NET_EVENT_POLICY_BM_INFO.
struct DRIVENET_API ST_NET_RESPONSE_POLICY_BM_INFO : drivenet::NetRecord<ST_NET_RESPONSE_POLICY_BM_INFO> {
    ///@{
    std::vector<ST_NET_BUSINESS_MODEL>
        businessModels;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(businessModels)
};

// ---- reports ------------------------------------------------------------------------------

/// Kind 117: a review with a point from 0 to 5 (any other point is sent as 5).
/// The request record of NET_EVENT_REVIEW.
struct DRIVENET_API ST_NET_REQUEST_REVIEW : drivenet::NetRecord<ST_NET_REQUEST_REVIEW> {
    ///@{
    std::string review;  ///< The field of this name (its key in the record's JSON view).
    float point = 0.0f;
    ///@}
    DN_FIELDS(review, point)
};

/// The response record of NET_EVENT_REVIEW.
struct DRIVENET_API ST_NET_RESPONSE_REVIEW : drivenet::NetRecord<ST_NET_RESPONSE_REVIEW> {
    DN_NO_FIELDS()
};

/// One action on a document, for the usage report.
struct DRIVENET_API ST_NET_USAGE_ACTION : drivenet::NetRecord<ST_NET_USAGE_ACTION> {
    ///@{
    std::string editorId;  ///< The field of this name (its key in the record's JSON view).
    std::string fileId;
    std::string ext;
    std::string actionType;
    std::string documentPosition;
    std::string externalCloudType;
    std::string fileName;
    int64_t size = 0;
    int64_t editTime = 0;
    bool offline = false;
    std::string userId;
    ///@}
    DN_FIELDS(editorId, fileId, ext, actionType, documentPosition, externalCloudType, fileName, size,
              editTime, offline, userId)
};

/// Kind 145: reports document actions.
/// The request record of NET_EVENT_USAGE_ADD.
struct DRIVENET_API ST_NET_REQUEST_USAGE_ADD : drivenet::NetRecord<ST_NET_REQUEST_USAGE_ADD> {
    std::string reserved;  ///< The caller's own: never sent, never read from an answer.
    ///@{
    int64_t requestTime = 0;  ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_USAGE_ACTION> actionList;
    ///@}
    DN_FIELDS((reserved, DN_LOCAL), requestTime, actionList)
};

/// The response record of NET_EVENT_USAGE_ADD.
struct DRIVENET_API ST_NET_RESPONSE_USAGE_ADD : drivenet::NetRecord<ST_NET_RESPONSE_USAGE_ADD> {
    DN_NO_FIELDS()
};

/// Kind 49: the user's viewing usage (no request record).
/// The response record of NET_EVENT_USAGE_GET.
struct DRIVENET_API ST_NET_RESPONSE_USAGE_GET : drivenet::NetRecord<ST_NET_RESPONSE_USAGE_GET> {
    ///@{
    std::string userId;  ///< The field of this name (its key in the record's JSON view).
    int32_t nextResetTime = 0;
    int32_t viewCount = 0;
    int64_t currentUsage = 0;
    int64_t limitUsage = 0;
    ///@}
    DN_FIELDS(userId, nextResetTime, viewCount, currentUsage, limitUsage)
};

/// One event of the client's log: its object layout on the wire is the client logging
/// request's (see ClientLoggingRequest).
struct DRIVENET_API ST_NET_CLIENT_LOG_ENTRY : drivenet::NetRecord<ST_NET_CLIENT_LOG_ENTRY> {
    ///@{
    std::string t;  ///< The field of this name (its key in the record's JSON view).
    std::string v;
    std::string ua;
    std::string uid;
    std::string ul;
    std::string ip;
    std::string dp;
    std::string dt;
    std::string di;
    std::string dc;
    std::string ec;
    std::string ea;
    std::string el;
    std::string ac;
    std::string aa;
    std::string ap;
    std::string cobj;  ///< JSON text, sent as the value it holds.
    int64_t ts = 0;
    int64_t tms = 0;
    std::string aid;
    std::string sid;
    std::string bid;
    std::string tid;
    std::string svc;
    ///@}
    DN_FIELDS(t, v, ua, uid, ul, ip, dp, dt, di, dc, ec, ea, el, ac, aa, ap, cobj, ts, tms, aid, sid, bid,
              tid, svc)
};

/// Kind 51: a batch of client log events (log host and log port).
/// The request record of NET_EVENT_CLIENT_LOGGING.
struct DRIVENET_API ST_NET_REQUEST_CLIENT_LOGGING : drivenet::NetRecord<ST_NET_REQUEST_CLIENT_LOGGING> {
    ///@{
    std::vector<ST_NET_CLIENT_LOG_ENTRY>
        entries;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(entries)
};

/// The response record of NET_EVENT_CLIENT_LOGGING.
struct DRIVENET_API ST_NET_RESPONSE_CLIENT_LOGGING : drivenet::NetRecord<ST_NET_RESPONSE_CLIENT_LOGGING> {
    DN_NO_FIELDS()
};

// ---- log collection (log-config host) ------------------------------------------------------

/// Kind 44: where collected logs go (no request record).
/// The response record of NET_EVENT_LOGCOLLECT_CONFIG.
struct DRIVENET_API ST_NET_RESPONSE_LOGCOLLECT_CONFIG
    : drivenet::NetRecord<ST_NET_RESPONSE_LOGCOLLECT_CONFIG> {
    ///@{
    std::string kinesisGuestRegion;  ///< The field of this name (its key in the record's JSON view).
    std::string kinesisGuestStreamName;
    std::string kinesisDeveloperAuthRegion;
    std::string KinesisDeveloperAuthStreamName;
    std::string cognitoRegion;
    std::string cognitoPoolID;
    std::string cognitoGuestAID;
    ///@}
    DN_FIELDS(kinesisGuestRegion, kinesisGuestStreamName, kinesisDeveloperAuthRegion,
              KinesisDeveloperAuthStreamName, cognitoRegion, cognitoPoolID, cognitoGuestAID)
};

/// Kind 45: an identity for the session's log collection.
/// The request record of NET_EVENT_LOGCOLLECT_COGNITOID.
struct DRIVENET_API ST_NET_REQUEST_LOGCOLLECT_COGNITOID
    : drivenet::NetRecord<ST_NET_REQUEST_LOGCOLLECT_COGNITOID> {
    ///@{
    std::string sid;  ///< The field of this name (its key in the record's JSON view).
    std::string developerProviderID;
    ///@}
    DN_FIELDS(sid, developerProviderID)
};

/// The response record of NET_EVENT_LOGCOLLECT_COGNITOID.
struct DRIVENET_API ST_NET_RESPONSE_LOGCOLLECT_COGNITOID
    : drivenet::NetRecord<ST_NET_RESPONSE_LOGCOLLECT_COGNITOID> {
    ///@{
    std::string IdentityId;  ///< The field of this name (its key in the record's JSON view).
    std::string Token;
    ///@}
    DN_FIELDS(IdentityId, Token)
};

/// Kind 46: the log collector's clock (no request record).
/// The response record of NET_EVENT_LOGCOLLECT_TIME.
struct DRIVENET_API ST_NET_RESPONSE_LOGCOLLECT_TIME : drivenet::NetRecord<ST_NET_RESPONSE_LOGCOLLECT_TIME> {
    ///@{
    int32_t serverTime = 0;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(serverTime)
};

// ---- analysis (analysis host) -------------------------------------------------------------

/// Kind 52: the client started (no request record).
/// The response record of NET_EVENT_ANALYSIS_LAUNCHED.
struct DRIVENET_API ST_NET_RESPONSE_ANALYSIS_LAUNCHED
    : drivenet::NetRecord<ST_NET_RESPONSE_ANALYSIS_LAUNCHED> {
    DN_NO_FIELDS()
};

/// One event of the sync engine's log.
struct DRIVENET_API ST_NET_SYNC_LOG : drivenet::NetRecord<ST_NET_SYNC_LOG> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string ext;
    std::string reason;
    std::string response;
    std::string networkInfo;
    std::string detail;
    int32_t position = 0;
    int64_t revision = 0;
    int64_t fileRevision = 0;
    int64_t time = 0;
    int64_t size = 0;
    bool crashed = false;
    bool userConfirmed = false;
    bool modified = false;
    ///@}
    DN_FIELDS(fileId, ext, reason, response, networkInfo, detail, position, revision, fileRevision, time,
              size, crashed, userConfirmed, modified)
};

/// Kind 50: the sync engine's log of a user.
/// The request record of NET_EVENT_ANALYSIS_STORE_SYNCLOGS.
struct DRIVENET_API ST_NET_REQUEST_ANALYSIS_STORE_SYNCLOGS
    : drivenet::NetRecord<ST_NET_REQUEST_ANALYSIS_STORE_SYNCLOGS> {
    ///@{
    std::string userId;  ///< The field of this name (its key in the record's JSON view).
    std::vector<ST_NET_SYNC_LOG> logList;
    ///@}
    DN_FIELDS(userId, logList)
};

/// The response record of NET_EVENT_ANALYSIS_STORE_SYNCLOGS.
struct DRIVENET_API ST_NET_RESPONSE_ANALYSIS_STORE_SYNCLOGS
    : drivenet::NetRecord<ST_NET_RESPONSE_ANALYSIS_STORE_SYNCLOGS> {
    DN_NO_FIELDS()
};

// ---- partner sign-in ------------------------------------------------------------------------

/// Kind 9: whether the account may use the partner service (no request record).
/// The response record of NET_EVENT_TAMBLE_ACCESS_STATUS.
struct DRIVENET_API ST_NET_RESPONSE_TAMBLE_ACCESS_STATUS
    : drivenet::NetRecord<ST_NET_RESPONSE_TAMBLE_ACCESS_STATUS> {
    ///@{
    std::string redirectUrl;  ///< The field of this name (its key in the record's JSON view).
    int32_t beforeLevel = 0;
    int32_t level = 0;
    ///@}
    DN_FIELDS(redirectUrl, beforeLevel, level)
};

/// Kinds 154 (https) and 155 (http): signs in at the partner's web endpoint with a token; the
/// name id, when given, travels in a header line.
/// The request record of NET_EVENT_AUTHORIZE_TAMBLE and NET_EVENT_AUTHORIZE_TAMBLE_HTTP.
struct DRIVENET_API ST_NET_REQUEST_AUTHORIZE_TAMBLE : drivenet::NetRecord<ST_NET_REQUEST_AUTHORIZE_TAMBLE> {
    ///@{
    std::string token;  ///< The field of this name (its key in the record's JSON view).
    std::string nameId;
    ///@}
    DN_FIELDS(token, nameId)
};

/// The name id the partner's page names; the page's code and message go to the event's server
/// result.
/// The response record of NET_EVENT_AUTHORIZE_TAMBLE and NET_EVENT_AUTHORIZE_TAMBLE_HTTP.
struct DRIVENET_API ST_NET_RESPONSE_AUTHORIZE_TAMBLE : drivenet::NetRecord<ST_NET_RESPONSE_AUTHORIZE_TAMBLE> {
    ///@{
    std::string nameId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(nameId)
};
