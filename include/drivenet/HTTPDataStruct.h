/// @file
/// The network event envelope and the records shared by every kind.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "drivenet/NetEventType.h"
#include "drivenet/Record.h"
#include "drivenet/export.h"

/// Transport error record of the last attempt.
struct DRIVENET_API ST_NET_SESSION_ERROR : drivenet::NetRecord<ST_NET_SESSION_ERROR> {
    int32_t callerCode = 0;    ///< The host's; the library only clears it.
    int32_t syncFailType = 0;  ///< 1 when an upload's local file cannot be opened.
    int32_t errorType = 0;     ///< 9 once the request was cancelled.
    int32_t responseCode = 0;  ///< HTTP status of the last response, 0 when none arrived.
    int32_t curlCode = 0;      ///< The libcurl result of the last transfer.
    std::string curlError;     ///< The libcurl text for curlCode.
    std::string errorMsg;      ///< Printed in the attempt log.
    DN_FIELDS(callerCode, syncFailType, errorType, responseCode, curlCode, curlError, errorMsg)
};

/// The service's JSON result envelope.
struct DRIVENET_API ST_NET_SERVER_RESULT : drivenet::NetRecord<ST_NET_SERVER_RESULT> {
    ///@{
    int32_t resultCode = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string resultMsg;
    int32_t logoutType = 0;
    int64_t startTime = 0;
    int64_t endTime = 0;
    std::string msg;
    ///@}
    DN_FIELDS(resultCode, resultMsg, logoutType, startTime, endTime, msg)
};

/// Session identifiers set by the service's cookies.
struct DRIVENET_API ST_NETWORK_SESSION_ID : drivenet::NetRecord<ST_NETWORK_SESSION_ID> {
    std::string SID;  ///< The session identifier (cookie SID).
    std::string AID;  ///< The account identifier (cookie AID).
    DN_FIELDS(SID, AID)
};

/// Progress of a file transfer. The two counters are atomic: the host reads them while the
/// transfer thread writes them.
struct DRIVENET_API ST_NET_PROGRESS_INFO : drivenet::NetRecord<ST_NET_PROGRESS_INFO> {
    ///@{
    std::string label1;  ///< The field of this name (its key in the record's JSON view).
    std::string label2;
    int32_t direction = 0;                ///< 1 upload, 0 download.
    std::atomic<int64_t> transferred{0};  ///< Bytes moved so far.
    std::atomic<int64_t> total{0};        ///< Bytes to move in all.
    ///@}

    /// An empty progress.
    ST_NET_PROGRESS_INFO() = default;
    /// A copy; each counter is read once.
    ST_NET_PROGRESS_INFO(const ST_NET_PROGRESS_INFO& o)
        : label1(o.label1),
          label2(o.label2),
          direction(o.direction),
          transferred(o.transferred.load()),
          total(o.total.load()) {}
    /// Copies o; each counter is read once and stored once.
    ST_NET_PROGRESS_INFO& operator=(const ST_NET_PROGRESS_INFO& o) {
        if (this != &o) {
            label1 = o.label1;
            label2 = o.label2;
            direction = o.direction;
            transferred.store(o.transferred.load());
            total.store(o.total.load());
        }
        return *this;
    }
    DN_FIELDS(label1, label2, direction, transferred, total)
};

/// Exported for the host's own use; the library never reads or writes it.
struct DRIVENET_API ST_NET_APP_CRASH_DATA : drivenet::NetRecord<ST_NET_APP_CRASH_DATA> {
    ///@{
    int32_t nValue = 0;  ///< The field of this name (its key in the record's JSON view).
    int64_t llValue1 = 0;
    int64_t llValue2 = 0;
    int64_t llValue3 = 0;
    int64_t llValue4 = 0;
    bool bFlag1 = false;
    bool bFlag2 = false;
    std::string strText1;
    std::string strText2;
    std::string strText3;
    std::string strText4;
    ///@}
    DN_FIELDS(nValue, llValue1, llValue2, llValue3, llValue4, bFlag1, bFlag2, strText1, strText2, strText3,
              strText4)
};

/// Proxy settings, filled by the host's proxy hook.
struct DRIVENET_API ST_PROXY_INFO : drivenet::NetRecord<ST_PROXY_INFO> {
    int32_t proxyType = 0;  ///< 1 HTTP, 2 SOCKS4, 3 SOCKS5; anything else: no proxy.
    ///@{
    std::string proxyURL;  ///< The field of this name (its key in the record's JSON view).
    int32_t proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
    ///@}
    DN_FIELDS(proxyType, proxyURL, proxyPort, proxyUser, proxyPassword)
};

/// One network event: what the host asks for and everything the library reports back.
/// The event owns every record its pointers reach.
struct DRIVENET_API ST_NETWORK_EVENT {
    std::string uEventID;  ///< The host's name for the event, printed in the log.
    /// The kind: which request is made and which record types pRequest and pResponse point to.
    enum NetEventType NetEventType = static_cast<enum NetEventType>(0);
    uint32_t retryCount = 0;    ///< Attempts left; 0 means the default of 3.
    void* pRequest = nullptr;   ///< The kind's request record (null for a kind without one).
    void* pResponse = nullptr;  ///< The kind's response record, set by the library.
    uint32_t userData0 = 0;     ///< The host's own; the library never reads it.
    uint32_t userData1 = 0;     ///< The host's own; the library never reads it.
    ST_NET_PROGRESS_INFO* pProgressInfo = nullptr;  ///< A transfer's progress, when the kind has one.
    ST_NET_SERVER_RESULT* pServerResult =
        nullptr;  ///< The outcome (result code 0: success; the partner sign-in kinds: 200).
    ST_NETWORK_SESSION_ID* pSessionID = nullptr;    ///< The session cookies of the answer, if any.
    ST_NET_SESSION_ERROR* pSessionError = nullptr;  ///< The transport outcome of the last attempt.

    /// An empty event: set the kind and the request record, then run it with a CNetworkAdaptor.
    ST_NETWORK_EVENT() = default;
    /// Shallow: both events then point to the same records (clear one's pointers before
    /// destroying it). copy() is the deep copy.
    ST_NETWORK_EVENT(const ST_NETWORK_EVENT&) = default;
    /// Shallow, as the copy constructor.
    ST_NETWORK_EVENT& operator=(const ST_NETWORK_EVENT&) = default;
    /// Deletes every record, pRequest and pResponse as the kind's record types.
    ~ST_NETWORK_EVENT();
    /// A new event with deep copies of every record; the caller owns it.
    void* copy() const;
};
