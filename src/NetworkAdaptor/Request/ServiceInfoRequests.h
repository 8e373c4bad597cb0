// The service information, logging and support requests. Kinds whose records say everything
// are Plain rows of the catalogue; their class names are these aliases. The others have a unit
// of their own.
#pragma once

#include "NetworkAdaptor/Request/AuthorizeTambleRequest.h"
#include "NetworkAdaptor/Request/ClientLoggingRequest.h"
#include "NetworkAdaptor/Request/RecordRequest.h"
#include "NetworkAdaptor/Request/ReviewRequest.h"

// The service's maintenance window.
using CGetServerStatusRequest = PlainRequest<NET_EVENT_GET_SERVER_STATUS>;
// The announcements for a client, language and date.
using CAnnouncementListRequest = PlainRequest<NET_EVENT_ANNOUNCEMENT_LIST>;
// Whether this version must or may be updated (update host and update port); the two flags of
// the answer are separate.
using CVersionGetRequest = PlainRequest<NET_EVENT_VERSION_GET>;
// The client version the service manages (no body).
using CClientVersionRequest = PlainRequest<NET_EVENT_CLIENT_VERSION_INFO>;
// A promotion of a type on a platform.
using CPromotionInfoRequest = PlainRequest<NET_EVENT_PROMOTION_INFO>;
// Reports document actions; the user's viewing usage (GET); the business models (GET).
using CUsageAddRequest = PlainRequest<NET_EVENT_USAGE_ADD>;
using CUsageGetRequest = PlainRequest<NET_EVENT_USAGE_GET>;
using CPolicyBMInfoRequest = PlainRequest<NET_EVENT_POLICY_BM_INFO>;
// Log collection set-up on the log-config host: where logs go, an identity for the session, the
// collector's clock (GET). Their failures never reach the connectivity observer.
using CLogCollectConfigRequest = PlainRequest<NET_EVENT_LOGCOLLECT_CONFIG>;
using CLogCollectCognitoidRequest = PlainRequest<NET_EVENT_LOGCOLLECT_COGNITOID>;
using CLogCollectTimeRequest = PlainRequest<NET_EVENT_LOGCOLLECT_TIME>;
// The analysis host: the client started; the sync engine's log. Quiet like log collection.
using CAnalysisLaunchedRequest = PlainRequest<NET_EVENT_ANALYSIS_LAUNCHED>;
using CAnalysisStoreSyncLogsRequest = PlainRequest<NET_EVENT_ANALYSIS_STORE_SYNCLOGS>;
// Whether the account may use the partner service (no body).
using CTambleAccessStatusRequest = PlainRequest<NET_EVENT_TAMBLE_ACCESS_STATUS>;
