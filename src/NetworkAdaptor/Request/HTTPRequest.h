// CHTTPRequest: the base of every service request. It builds the header list from the host's
// hooks, runs one libcurl transfer per attempt with the retry policy, captures cookies and
// status, parses the result envelope and writes every outcome into the event's records.
// A subclass supplies its body and its response parse; URL, method, port and content type
// come from the kind's row of the catalogue unless the class overrides them.
#pragma once

#include <curl/curl.h>
#include <json/json.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "drivenet/HTTPDataStruct.h"

class CHTTPRequest {
public:
    explicit CHTTPRequest(ST_NETWORK_EVENT* event);
    virtual ~CHTTPRequest();

    CHTTPRequest(const CHTTPRequest&) = delete;
    CHTTPRequest& operator=(const CHTTPRequest&) = delete;

    // The attempt loop; called once on the worker thread.
    void startRequest();
    // Whether the request was cancelled (marks the event's error record with errorType 9).
    bool isCanceled();
    // Whether cancel() was called; safe from any thread, changes nothing (the worker marks the
    // event's error record itself).
    bool cancelRequested() const { return m_bIsCanceled; }

    virtual void cancel();
    virtual void suspend(bool pause);
    virtual void reportNetworkFailure();
    virtual void prepareRequest();
    virtual void makeRequestBody();
    virtual long getHttpVersion();
    virtual std::string describeRequest();
    virtual void makeURL(std::string& url);
    virtual uint16_t getPort();
    virtual int32_t getLimit();
    virtual long getTimeout();
    virtual void addExtraHeaders();
    virtual void setReadCallback();
    virtual void setMethod();
    virtual void getContentType(std::string& type);
    virtual void onStart();
    virtual void prepareTransfer();
    virtual size_t getRequestData(size_t size, size_t count, char* buffer);
    virtual size_t onHeaderData(size_t size, size_t count, const char* data);
    virtual size_t onResponseData(size_t size, size_t count, const char* data);
    virtual int onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    virtual void makeResponseData();
    virtual void parseResponseBody(ST_NET_SESSION_ERROR* error, Json::Value& root);
    virtual bool isFinished();
    virtual void parseResponse(const Json::Value& root);
    virtual std::string describeResponse();
    // true: getTimeout() is an inactivity limit (no byte moved for that long, suspended time
    // not counted); false: a limit on the whole transfer.
    virtual bool isTimeoutInactivity();

    ST_NETWORK_EVENT* getNetEvent() const { return m_pNetEvent; }

    // Retry pause seam (not exported). When set, the retry policy calls it with the pause it
    // asks for (milliseconds) and waits the returned number of milliseconds instead; the wait
    // still ends at once on cancel. Tests set it to record the pauses and shorten them.
    using RetryPauseFunc = long (*)(long requestedMs);
    static std::atomic<RetryPauseFunc> s_pRetryPause;

protected:
    // An answer held in memory larger than this ends the transfer (write error, libcurl's 23);
    // classes that stream answers to files replace onResponseData.
    static constexpr size_t kMaxResponseBody = 64 * 1024 * 1024;

    // Helpers for subclasses.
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
    // Writes the JSON body with the styled writer and sets the content length.
    void setJsonBody(const Json::Value& body);
    // Sets a ready body text and the content length.
    void setBodyText(const std::string& body);
    // Method steps for setMethod overrides. Both send the body of m_llContentLength bytes
    // through the read callback with its size stated (no chunked encoding); a GET with a body
    // sends it too, a GET without one announces "Content-Length: 0".
    void useGet();
    void usePost();
    // The catalogue's host base URL and endpoint of this event's kind ("" for a kind outside
    // the catalogue).
    std::string catalogueURL() const;

    CURL* m_pCurl = nullptr;
    curl_slist* m_pHeaderList = nullptr;
    uint64_t m_llSendPosition = 0;
    ST_NETWORK_EVENT* m_pNetEvent = nullptr;
    std::atomic<bool> m_bIsSuspended{false};
    std::atomic<bool> m_bIsCanceled{false};
    bool m_bIsHTTPS = false;
    bool m_bIsHeaderDone = false;
    int32_t m_nLimit = 0;
    uint16_t m_nPort = 0;
    std::string m_strURL;
    std::string m_strRequestHeader;
    std::string m_strRequestBody;
    std::string m_strResponseHeader;
    std::string m_strResponseBody;
    Json::Value m_oResponseHeader;
    int64_t m_llContentLength = 0;
    std::condition_variable m_oSuspendCondition;
    std::mutex m_oSuspendMutex;
    ST_PROXY_INFO m_stProxyInfo;

private:
    // The one place where a transfer handle is made and released.
    void openHandle();
    void closeHandle();
    void applyTransferOptions();
    void applyTLS();
    void applyProxy();
    std::string describeProxy() const;
    void waitWhileSuspended();
    // Waits up to ms (or what the seam says); returns early when cancelled.
    void waitRetryPause(long ms);
    void recordTransferResult(CURLcode code);
    void trackActivity(curl_off_t moved);
    // Pauses or resumes the live transfer from its own thread, as the suspended flag says.
    void followSuspendFlag();
    ST_NET_SESSION_ERROR& errorRecord();
    void logBlock(const char* function, const std::string& text) const;

    static int curlDebug(CURL* handle, curl_infotype type, char* data, size_t size, void* self);
    static size_t curlHeader(char* data, size_t size, size_t count, void* self);
    static size_t curlWrite(char* data, size_t size, size_t count, void* self);
    static size_t curlRead(char* buffer, size_t size, size_t count, void* self);
    static int curlProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                            curl_off_t ulNow);

    // Transfer-thread state of the current attempt.
    bool m_bCallbackFailed = false;  // a callback threw or met a malformed answer
    bool m_bPausedTransfer = false;  // the transfer is paused by this request
    bool m_bInactivityExpired = false;
    curl_off_t m_llMovedBytes = -1;
    int64_t m_llLastActivityMs = 0;
    bool m_bIsGet = false;
    // True while a transfer handle exists (read by suspend from other threads).
    std::atomic<bool> m_bInTransfer{false};
};
