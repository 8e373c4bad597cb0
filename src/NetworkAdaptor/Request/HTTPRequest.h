// CHTTPRequest: the base of every service request. It builds the header list from the host's
// hooks, runs one libcurl transfer per attempt with the retry policy, captures cookies and
// status, parses the result envelope and writes every outcome into the event's records.
//
// A request class supplies its body and its response parse; the URL, method, port, content
// type and whether failures reach the connectivity observer come from the kind's row of the
// catalogue unless the class overrides them. Bodies are segment lists (CBodySource: text and
// file ranges, one Content-Length); answers go to a capped memory sink, or to a file sink that a
// download class writes.
//
// Threads: the adaptor runs startRequest() and therefore every hook below on one worker thread,
// except cancel() and suspend(), which the host calls from any thread while that thread runs.
// An attempt produces one AttemptResult; the engine writes it into the event's error record in
// one place when the attempt ends.
//
// Call order (hooks a class may override marked *):
//   startRequest()                          the attempt loop, once
//     prepareRequest()*                     once: makeRequestBody*, makeURL*, getPort*,
//                                           getContentType*, the header list, addExtraHeaders*
//     loop:
//       onStart()*                          one attempt:
//         the attempt's state reset (lowSpeedLimit*), then prepareTransfer()*
//         cancelled: no transfer; else the body rewound, a pooled handle, setMethod()*,
//           the options (getHttpVersion, getTimeout*, isTimeoutInactivity*, TLS), the proxy,
//           setReadCallback
//         the wait while suspended, then the transfer, whose callbacks are
//           getRequestData*  onHeaderData  onResponseData*  progress -> onProgress*
//         end of attempt: the sinks closed, local failures noted, then
//         makeResponseData()*               the request log (describeRequest*), cookies, status,
//           parseResponseBody               the envelope, then parseResponse*;
//                                           the response log (describeResponse*)
//         commitAttempt()                   the AttemptResult into the event's error record
//       isCanceled() ends the loop; a libcurl code above 4 calls reportNetworkFailure()*
//       isFinished()*                       the retry policy: true ends the loop
//     no server result yet: -3 "Network Error"
#pragma once

#include <curl/curl.h>
#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NetworkAdaptor/Request/BodySource.h"
#include "NetworkAdaptor/Request/EndpointPath.h"
#include "NetworkAdaptor/Request/HandlePool.h"
#include "NetworkAdaptor/Request/HeaderParse.h"
#include "NetworkAdaptor/Request/ResponseSink.h"
#include "core/Catalogue.h"
#include "drivenet/HTTPDataStruct.h"

// Owner of libcurl's header list (the handle's owner comes with the pool).
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlListFree>;

// What one attempt came to; the event's ST_NET_SESSION_ERROR is written from it.
struct AttemptResult {
    int32_t curlCode = 0;      // libcurl's result; 93 when a callback or parser failed
    std::string curlError;     // libcurl's text for it
    int32_t responseCode = 0;  // status of the final header block; 0 when none arrived
    int32_t syncFailType = 0;  // 1 when an upload's local file is missing
    std::string errorMsg;      // a local reason ("" when none)
    // The library's own side failed (a body file that cannot be read, an answer that cannot be
    // stored): the network is not to blame and another attempt would fail the same way, so the
    // loop ends and the connectivity observer is not told.
    bool localFailure = false;
};

class CHTTPRequest {
public:
    // The records this class reads and writes; the factory checks them against the kind's row.
    using RequestRecord = NoRecord;
    using ResponseRecord = NoRecord;

    explicit CHTTPRequest(ST_NETWORK_EVENT* event);
    virtual ~CHTTPRequest();

    CHTTPRequest(const CHTTPRequest&) = delete;
    CHTTPRequest& operator=(const CHTTPRequest&) = delete;

    // The attempt loop; called once, by the adaptor, on the worker thread.
    void startRequest();
    // Whether the request was cancelled (worker thread: marks the event's error record with
    // errorType 9).
    bool isCanceled();
    // Whether cancel() was called; safe from any thread, changes nothing.
    bool cancelRequested() const { return m_bIsCanceled; }

    // ---- hooks ---------------------------------------------------------------------------------
    // Each virtual hook says what an override does with the base: "replace" (the base is a
    // default that an override need not call) or "extend" (an override calls the base, first or
    // last as said). Steps that must always run (the attempt loop, cancellation and the
    // callbacks' own checks, the header block, the answer's parse) are not virtual.

    // Host thread, any time. Base: sets the cancel flag, wakes a paused or sleeping attempt; the
    // running transfer aborts at its next progress report. Extend: call the base (a class that
    // runs inner requests stops them and calls the base, before or after).
    virtual void cancel();
    // Host thread, any time. Base: stores the flag; a live transfer pauses and resumes itself
    // from its own thread, a coming attempt waits before its transfer. Extend: call the base
    // first.
    virtual void suspend(bool pause);
    // Worker, after an attempt whose libcurl code is above 4. Base: tells the connectivity
    // observer, unless the kind's row says the kind never does. Replace.
    virtual void reportNetworkFailure();
    // Worker, once before the first attempt. Base: makeRequestBody, the URL, port and header
    // list. Replace, only in a class that never runs a transfer of its own.
    virtual void prepareRequest();
    // Worker, once, from prepareRequest. Fills m_oBody (setJsonBody, setBodyText or segments);
    // base: no body. Replace.
    virtual void makeRequestBody();
    // libcurl's HTTP version for every attempt: HTTP/1.1.
    long getHttpVersion();
    // Worker, at the end of every attempt, for the request log block; returns masked text.
    // Base: "\nBody = \n" and the body's loggable text, masked by its structure and bounded.
    // Replace.
    virtual std::string describeRequest();
    // Worker, once. Base: the row's host base URL followed by its endpoint. Replace.
    virtual void makeURL(std::string& url);
    // Worker, once. Base: the port of the row's port kind. Replace.
    virtual uint16_t getPort();
    // Seconds: a limit on the whole transfer, or on inactivity (isTimeoutInactivity). Base: 180.
    // Replace.
    virtual long getTimeout();
    // true: getTimeout() is an inactivity limit (no byte moved for that long; suspended time does
    // not count); false: a limit on the whole transfer. Base: false. Replace.
    virtual bool isTimeoutInactivity();
    // A low-speed limit beside the time-out: when it returns true, an attempt that moves fewer
    // than `bytes` (sent and received together) in any window of `seconds` ends with libcurl's
    // time-out code and errorMsg "fewer than B bytes moved in S s". Windows are counted from the
    // first byte moved (the wait before it is the time-out's), and suspended time does not count
    // (a window that saw the transfer suspended starts again). Base: false (no such limit).
    // Replace.
    virtual bool lowSpeedLimit(int64_t& bytes, long& seconds);
    // Worker, once, after the standard header lines; append with appendHeader(). Base: nothing.
    // Replace.
    virtual void addExtraHeaders();
    // Worker, every attempt: the read, seek and buffer options of the body (m_oBody).
    void setReadCallback();
    // Worker, every attempt, on the new handle. Base: the row's method (useGet / usePost).
    // Replace.
    virtual void setMethod();
    // Worker, once. Appends the Content-Type value. Base: by the row's body shape. Replace.
    virtual void getContentType(std::string& type);
    // Worker: one attempt (the transfer and its finishing step); the engine commits its result.
    // Replace, only in a class that runs inner requests instead of a transfer of its own; such a
    // class fills m_oAttempt itself and calls commitAttempt().
    virtual void onStart();
    // Worker, every attempt, after the engine reset the attempt's state and before the body is
    // rewound. A class opens what it needs; it may cancel() to skip the transfer. Base: nothing.
    // Extend: call the base first.
    virtual void prepareTransfer();
    // libcurl's read callback (worker). Base: the next bytes of m_oBody. Replace.
    virtual size_t getRequestData(size_t size, size_t count, char* buffer);
    // libcurl's header callback (worker): collects the final header block, parses it when it
    // ends and sizes the memory sink by its Content-Length.
    size_t onHeaderData(size_t size, size_t count, const char* data);
    // libcurl's write callback (worker). Base: the memory sink. A download routes accepted bytes
    // to its file sink instead. Returning less than size * count ends the transfer. Replace.
    virtual size_t onResponseData(size_t size, size_t count, const char* data);
    // libcurl's progress report (worker). Follows the suspended flag, applies the inactivity and
    // low-speed limits, returns 1 (abort) when cancelled, and only then asks onProgress. An
    // override of onProgress can therefore never lose cancellation or the limits.
    int progress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    // Worker, after every transfer (the sinks already closed): logs the exchange, takes cookies
    // and status, and parses the answer (parseResponseBody). Extend: close what the class opened,
    // then call the base last.
    virtual void makeResponseData();
    // Worker, from makeResponseData: reads the JSON answer of a successful transfer, runs the
    // envelope parse and then parseResponse. An answer with more values than its length allows
    // (jsonread::valueBound) is not read: result -3 "Response is too large to read", errorMsg
    // naming the bound, no parse at all. The class may first read the answer in one pass
    // (readAnswerText); when it does not, the answer becomes a tree as above. root holds the
    // answer's tree when keepTree (the response log) or when the tree was read.
    void parseResponseBody(AttemptResult& result, Json::Value& root, bool keepTree = true);
    // Worker, from parseResponseBody with a complete 200 answer: reads the envelope into
    // envelope and the response record straight from the text, the same records the tree gives;
    // false: not read (the class reads through the tree, or the text is the tree's to read).
    // Base: false. Replace.
    virtual bool readAnswerText(const std::string& text, ST_NET_SERVER_RESULT& envelope);
    // Worker, after the attempt's result is in the event. true ends the loop. Base: the retry
    // policy (counts the attempt down, pauses 5 s and 10 s between attempts). Replace (a class
    // may call the base for the policy).
    virtual bool isFinished();
    // Worker, after the engine parsed the result envelope of the answer into the event's server
    // result (root is null unless a 200 answer parsed as JSON). A class with a response record
    // fills it here. Base: nothing. Replace.
    virtual void parseResponse(const Json::Value& root);
    // Worker, for the response log block; appended after the body; returns masked text.
    // Base: "". Replace.
    virtual std::string describeResponse();

    ST_NETWORK_EVENT* getNetEvent() const { return m_pNetEvent; }

    // Retry pause seam (not exported). When set, the retry policy calls it with the pause it
    // asks for (milliseconds) and waits the returned number of milliseconds instead; the wait
    // still ends at once on cancel. Tests set it to record the pauses and shorten them.
    using RetryPauseFunc = long (*)(long requestedMs);
    static std::atomic<RetryPauseFunc> s_pRetryPause;

    // Time-out seam (not exported). When set, every attempt calls it with the limit its class
    // asks for (getTimeout(), seconds) and applies the returned number of milliseconds instead,
    // as a whole-transfer or an inactivity limit as the class says. Tests set it to reach a
    // time-out without waiting minutes.
    using TimeoutFunc = long (*)(long requestedSeconds);
    static std::atomic<TimeoutFunc> s_pTimeout;
    // Low-speed seam (not exported). When set, the window of every low-speed limit is the
    // returned number of milliseconds instead of its seconds. Tests set it to reach the limit
    // without waiting a minute.
    static std::atomic<TimeoutFunc> s_pLowSpeedWindow;

    // An answer held in memory larger than this ends the transfer (write error, libcurl's 23);
    // downloads write their files through a file sink instead.
    static constexpr size_t kMaxResponseBody = 64 * 1024 * 1024;
    // Bytes of a body shown in a log block; the rest is counted, not written.
    static constexpr size_t kLogBodyBytes = 16 * 1024;

protected:
    // libcurl's progress, asked by progress() while the request is not cancelled (worker). 0 goes
    // on, non-zero aborts the transfer. Base: 0 (1 when cancelled). Replace or extend: a
    // transfer class records the event's progress here.
    virtual int onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    // ---- helpers for request classes ----------------------------------------------------------

    // The request record of the event, or an empty one when the host attached none.
    template <class T>
    const T& requestRecord() const {
        static const T empty{};
        return m_pNetEvent && m_pNetEvent->pRequest ? *static_cast<const T*>(m_pNetEvent->pRequest) : empty;
    }
    // A new, cleared response record of type T stored as the event's pResponse (replacing
    // and deleting one an earlier attempt stored).
    template <class T>
    T& attachResponse() {
        T* record = new T();
        delete static_cast<T*>(m_pNetEvent->pResponse);
        m_pNetEvent->pResponse = record;
        return *record;
    }
    // The body: JSON written by the styled writer, or ready text; both set the content length.
    void setJsonBody(const Json::Value& body);
    void setBodyText(std::string body);
    // Method steps for setMethod overrides. Both send the body of m_llContentLength bytes
    // through the read callback with its size stated (no chunked encoding); a GET with a body
    // sends it too, a GET without one announces "Content-Length: 0".
    void useGet();
    void usePost();
    // Appends one header line (addExtraHeaders).
    void appendHeader(const std::string& line);
    // Header lines of this attempt only, sent after the request's own (a download's range); from
    // prepareTransfer. Every attempt starts without any.
    void setAttemptHeaders(const std::vector<std::string>& lines);
    // The catalogue's host base URL and endpoint of this event's kind ("" for a kind outside
    // the catalogue).
    std::string catalogueURL() const;
    // The same, with each "{member}" of the endpoint replaced by that field of `record` as one
    // percent-encoded path segment (EndpointPath.h).
    template <class Record>
    std::string catalogueURL(const Record& record) const {
        return m_pRow ? hostURL() + endpoint::expand(m_pRow->path, record) : std::string();
    }
    // The kind's row (null for a kind outside the catalogue).
    const catalogue::Row* row() const { return m_pRow; }
    // The answer kept in memory in this attempt.
    const std::string& responseText() const { return m_oMemorySink.text(); }
    // Lowers (or raises) the largest answer kept in memory (kMaxResponseBody by default).
    void limitAnswerInMemory(size_t bytes) { m_oMemorySink.setCap(bytes); }
    // Keeps the bytes as part of the in-memory answer (a download's answer that is not its file).
    bool keepInMemory(const char* data, size_t length) { return m_oMemorySink.write(data, length); }
    // A file sink the engine starts and closes with every attempt (downloads).
    void attachFileSink(std::unique_ptr<CFileSink> sink) { m_pFileSink = std::move(sink); }
    CFileSink* fileSink() const { return m_pFileSink.get(); }
    // The parsed header block of the answer: the status line's parts and one value per
    // lower-cased header name (headerparse::HeaderBlock; toJson() gives it as a JSON object).
    const headerparse::HeaderBlock& responseHeaders() const { return m_oResponseHeader; }
    // The outcome of the current attempt (a class may record a local failure in it).
    AttemptResult& attempt() { return m_oAttempt; }
    // Writes m_oAttempt into the event's error record (errorType 9 when cancelled). The engine
    // calls it at the end of its own attempt; a class that replaces onStart calls it once at the
    // end of its attempt.
    void commitAttempt();

    CurlEasyHandle m_pCurl;
    CurlHeaderList m_pHeaderList;
    ST_NETWORK_EVENT* m_pNetEvent = nullptr;
    std::atomic<bool> m_bIsSuspended{false};
    std::atomic<bool> m_bIsCanceled{false};
    bool m_bIsHTTPS = false;
    bool m_bIsHeaderDone = false;
    uint16_t m_nPort = 0;
    std::string m_strURL;
    std::string m_strRequestHeader;
    CBodySource m_oBody;
    std::string m_strResponseHeader;
    headerparse::HeaderBlock m_oResponseHeader;
    int64_t m_llContentLength = 0;
    std::condition_variable m_oSuspendCondition;
    std::mutex m_oSuspendMutex;
    ST_PROXY_INFO m_stProxyInfo;
    AttemptResult m_oAttempt;

private:
    CurlHeaderList m_pAttemptHeaderList;  // the request's lines and this attempt's; null: none

    // One attempt of the base class: the transfer and its finishing step.
    void runTransfer();
    void resetAttempt();
    bool openHandle();
    void applyTransferOptions();
    void applyTLS();
    void applyProxy();
    std::string describeProxy() const;
    // The base URL of the row's host kind (the row must exist).
    std::string hostURL() const;
    void waitWhileSuspended();
    // Waits up to ms (or what the seam says); returns early when cancelled.
    void waitRetryPause(long ms);
    void trackActivity(curl_off_t moved);
    // The low-speed limit's check, at every progress report.
    void trackSpeed(curl_off_t moved);
    // The attempt's time-out in milliseconds: getTimeout(), or what the seam says.
    long timeoutMs();
    // Pauses or resumes the live transfer from its own thread, as the suspended flag says.
    void followSuspendFlag();
    // The process's bandwidth limits, applied on the transfer's own thread: a body read takes
    // the upload limit's allowance first (at most a tenth of a second's worth per read), an
    // answer's bytes the download limit's. Both wait while the limit holds the transfer back and
    // stop waiting on a cancel or a suspend (the read then aborts or pauses; the write pauses and
    // the progress report resumes or ends the transfer).
    size_t limitedRequestData(size_t size, size_t count, char* buffer);
    bool holdForDownloadLimit(size_t bytes);  // false: pause the transfer
    bool limitStops() const;
    void noteLimitHold();
    // The result envelope of an answer into the event's server result.
    void parseEnvelope(const Json::Value& root);
    ST_NET_SESSION_ERROR& errorRecord();
    void logRequestBlock();
    void logResponseBlock(Json::Value root);

    static int curlDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
    static size_t curlHeader(char* data, size_t size, size_t count, void* self);
    static size_t curlWrite(char* data, size_t size, size_t count, void* self);
    static size_t curlRead(char* buffer, size_t size, size_t count, void* self);
    static int curlSeek(void* self, curl_off_t offset, int origin);
    static int curlProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                            curl_off_t ulNow);

    const catalogue::Row* m_pRow = nullptr;
    CMemorySink m_oMemorySink{kMaxResponseBody};
    std::unique_ptr<CFileSink> m_pFileSink;

    // Transfer-thread state of the current attempt.
    bool m_bCallbackFailed = false;  // a callback threw or met a malformed answer
    bool m_bPausedTransfer = false;  // the transfer is paused by this request
    bool m_bInactivityExpired = false;
    bool m_bTooSlow = false;        // the low-speed limit ended the attempt
    int64_t m_llLowSpeedBytes = 0;  // the attempt's low-speed limit (0: none)
    long m_nLowSpeedSeconds = 0;
    int64_t m_llLowSpeedWindowMs = 0;
    curl_off_t m_llWindowStartBytes = 0;
    int64_t m_llWindowStartMs = 0;
    bool m_bRestartWindow = false;  // the transfer was resumed: a new window begins
    int64_t m_llLastReportMs = 0;   // the last progress report to the kind
    static constexpr int64_t kLimitReportMs = 100;
    bool m_bInTrailers = false;  // header lines after the body: trailer fields
    std::string m_strBodyError;  // why the body could not be sent
    curl_off_t m_llMovedBytes = -1;
    int64_t m_llLastActivityMs = 0;
    bool m_bIsGet = false;
    // True while a transfer handle exists (read by suspend from other threads).
    std::atomic<bool> m_bInTransfer{false};
};
