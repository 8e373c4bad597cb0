// CNetworkInterface: farm selection with its host and port tables, the host's hooks, TLS
// settings, libcurl's global state and shutdown. (The digests live in Digest.cpp.)
#include "drivenet/NetworkInterface.h"

#include <curl/curl.h>

#include <atomic>

#include "NetworkAdaptor/Request/HandlePool.h"
#include "NetworkUtils/NetworkStatusObserver.h"
#include "core/NetLog.h"
#include "core/RateLimit.h"
#include "core/WorkerPool.h"

namespace {

const char* const kFile = "NetworkInterface\\NetworkInterface";
const int kFarmCount = 11;

// Everything the selected farm and the overrides configure. Never destroyed, so that a
// detached checker thread can still read it while the process exits. Its own small lock lets
// the connectivity checker read the main host while the host application changes entries.
struct Settings {
    std::mutex mutex;
    std::string hosts[HOST_KIND_COUNT];
    uint16_t ports[PORT_KIND_COUNT] = {};
    std::string caBundlePath;
    std::atomic<bool> tlsVerificationDisabled{false};
};

Settings& settings() {
    static Settings* s = new Settings;
    return *s;
}

// Farm names, used to build this library's host names (all under the reserved .example
// domain; nothing ever connects to them).
const char* const kFarmNames[kFarmCount + 1] = {"",        "global",    "china",        "korea",
                                                "verify",  "verify-ca", "verify-china", "dev",
                                                "staging", "inhouse",   "testbed",      "dev-ip"};

// The form of each host kind per farm (index 0 is farm 1):
//   S https URL of a host of the farm     H http URL of a host of the farm
//   N bare host name of the farm          V http URL of a literal IPv4 address of the farm
//   M the farm's main host                m the farm's main host without its scheme
//   P the farm's polling host             G what farm 1 holds for the kind
//   A http URL of a private-network address
//   1, 2, 3 the shared literal log-config, log and CS addresses
//   E the empty string                    - not assigned (keeps the previous value)
struct HostRow {
    HostKind kind;
    const char* name;  // the kind's part of a host name
    const char* codes;
};
const HostRow kHostRows[] = {
    {HOST_KIND_MAIN, "www", "SSSSSSHHHSV"},
    {HOST_KIND_API, "api", "SSMSSSMMMMM"},
    {HOST_KIND_UPLOAD, "upload", "SSMSSSMMMMM"},
    {HOST_KIND_DOWNLOAD, "download", "SSMSSSMMMMM"},
    {HOST_KIND_ANALYSIS, "analysis", "SSGSSS-----"},
    {HOST_KIND_CONTENTS, "contents", "SSGSSS-----"},
    {HOST_KIND_UPDATE, "update", "HHGAHH-----"},
    {HOST_KIND_POLLING, "polling", "NNNNNNmmmmm"},
    {HOST_KIND_POLLING2, "polling2", "NPPNNPmmmmm"},
    {HOST_KIND_PUSH, "push", "NNNmNNmmmmm"},
    {HOST_KIND_LOG_CONFIG, "logconfig", "SGG11111111"},
    {HOST_KIND_LOG, "log", "SEG222EEEEE"},
    {HOST_KIND_CS, "cs", "SGG33333333"},
    // The partner's sign-in service, one host reached over https and over http.
    {HOST_KIND_PARTNER_HTTPS, "partner", "SSSSSSSSSSS"},
    {HOST_KIND_PARTNER_HTTP, "partner", "HHHHHHHHHHH"},
};

const char* const kDevIPMainHost = "http://198.51.100.11";
const char* const kPrivateUpdateHost = "http://10.20.30.40";
const char* const kLogConfigAddress = "http://203.0.113.10";
const char* const kLogAddress = "http://203.0.113.20";
const char* const kCSAddress = "http://203.0.113.30";

// Ports per farm; 0 = not assigned.
struct PortRow {
    PortKind kind;
    uint16_t ports[kFarmCount];
};
const PortRow kPortRows[] = {
    {PORT_KIND_DEFAULT, {443, 443, 443, 443, 443, 443, 8080, 8080, 80, 443, 8080}},
    {PORT_KIND_LOG, {443, 443, 443, 8080, 8080, 8080, 8080, 8080, 8080, 8080, 8080}},
    {PORT_KIND_UPDATE, {80, 80, 80, 80, 80, 80, 0, 0, 0, 0, 0}},
    {PORT_KIND_CS, {443, 443, 443, 9995, 9995, 9995, 9995, 9995, 9995, 9995, 9995}},
    {PORT_KIND_POLLING, {9923, 9923, 9923, 9923, 9923, 9923, 9923, 9923, 9923, 9923, 9923}},
    {PORT_KIND_POLLING_HTTP, {9930, 9930, 9930, 9930, 9930, 9930, 9930, 9930, 9930, 9930, 9930}},
    {PORT_KIND_PUSH, {8181, 8181, 8181, 8181, 8181, 8181, 8181, 8181, 8181, 8181, 8181}},
    {PORT_KIND_PARTNER_HTTPS, {443, 443, 443, 443, 443, 443, 443, 443, 443, 443, 443}},
    {PORT_KIND_PARTNER_HTTP, {80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 80}},
};

const HostRow& hostRow(HostKind kind) {
    for (const HostRow& row : kHostRows) {
        if (row.kind == kind) return row;
    }
    return kHostRows[0];
}

std::string withoutScheme(const std::string& url) {
    for (const char* scheme : {"https://", "http://"}) {
        const std::string prefix(scheme);
        if (url.compare(0, prefix.size(), prefix) == 0) return url.substr(prefix.size());
    }
    return url;
}

// The host string of a kind in a farm; false when the farm leaves the kind unassigned.
bool farmHost(HostKind kind, int farm, std::string& out) {
    const HostRow& row = hostRow(kind);
    const std::string bare = std::string(row.name) + "." + kFarmNames[farm] + ".drivenet.example";
    switch (row.codes[farm - 1]) {
        case 'S':
            out = "https://" + bare;
            return true;
        case 'H':
            out = "http://" + bare;
            return true;
        case 'N':
            out = bare;
            return true;
        case 'V':
            out = kDevIPMainHost;
            return true;
        case 'M':
            return farmHost(HOST_KIND_MAIN, farm, out);
        case 'm':
            farmHost(HOST_KIND_MAIN, farm, out);
            out = withoutScheme(out);
            return true;
        case 'P':
            return farmHost(HOST_KIND_POLLING, farm, out);
        case 'G':
            return farmHost(kind, 1, out);
        case 'A':
            out = kPrivateUpdateHost;
            return true;
        case '1':
            out = kLogConfigAddress;
            return true;
        case '2':
            out = kLogAddress;
            return true;
        case '3':
            out = kCSAddress;
            return true;
        case 'E':
            out.clear();
            return true;
        default:
            return false;
    }
}

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

template <class F>
void storeHook(F& slot, F func) {
    __atomic_store_n(&slot, func, __ATOMIC_RELEASE);
}

}  // namespace

NetLogFunc CNetworkInterface::m_pNetLog = nullptr;
GetStringFunc CNetworkInterface::m_pGetSID = nullptr;
GetStringFunc CNetworkInterface::m_pGetAID = nullptr;
GetStringFunc CNetworkInterface::m_pGetBID = nullptr;
GetStringFunc CNetworkInterface::m_pGetUserAgent = nullptr;
GetProxyInfoFunc CNetworkInterface::m_pGetProxyInfo = nullptr;
Server_Type CNetworkInterface::m_eServerType = SERVER_TYPE_NONE;
bool CNetworkInterface::m_bIsInitCurl = false;
std::mutex CNetworkInterface::m_oNetInterfaceMutex;

void CNetworkInterface::setServerType(Server_Type type) {
    m_eServerType = type;
    const int farm = static_cast<int>(type);
    if (farm >= 1 && farm <= kFarmCount) {
        Settings& s = settings();
        std::lock_guard<std::mutex> tableLock(s.mutex);
        for (const HostRow& row : kHostRows) {
            std::string value;
            if (farmHost(row.kind, farm, value)) s.hosts[row.kind] = value;
        }
        for (const PortRow& row : kPortRows) {
            if (row.ports[farm - 1] != 0) s.ports[row.kind] = row.ports[farm - 1];
        }
    }

    std::lock_guard<std::mutex> lock(m_oNetInterfaceMutex);
    netLog(kFile, __LINE__, "CNetworkInterface::setServerType", "is initialized Curl? : %s",
           yesNo(m_bIsInitCurl));
    if (!m_bIsInitCurl) {
        m_bIsInitCurl = true;
        curl_global_init(CURL_GLOBAL_ALL);
    }
}

Server_Type CNetworkInterface::getServerType() { return m_eServerType; }

void CNetworkInterface::finishNetwork() {
    // The request workers end first, outside the lock: an event they still run may complete
    // into host code that configures the library.
    workers::finish();
    std::lock_guard<std::mutex> lock(m_oNetInterfaceMutex);
    netLog(kFile, __LINE__, "CNetworkInterface::finishNetwork", "is initialized Curl? : %s",
           yesNo(m_bIsInitCurl));
    CNetworkStatusObserver::finishNetwork();
    handlepool::clear();
    if (m_bIsInitCurl) {
        m_bIsInitCurl = false;
        curl_global_cleanup();
    }
}

bool CNetworkInterface::isDisableNetwork() { return CNetworkStatusObserver::isDisableNetwork(); }

void CNetworkInterface::registerNetLOG(NetLogFunc func) { storeHook(m_pNetLog, func); }
void CNetworkInterface::registerGetSID(GetStringFunc func) { storeHook(m_pGetSID, func); }
void CNetworkInterface::registerGetAID(GetStringFunc func) { storeHook(m_pGetAID, func); }
void CNetworkInterface::registerGetBID(GetStringFunc func) { storeHook(m_pGetBID, func); }
void CNetworkInterface::registerGetUserAgent(GetStringFunc func) { storeHook(m_pGetUserAgent, func); }
void CNetworkInterface::registerGetProxyInfo(GetProxyInfoFunc func) { storeHook(m_pGetProxyInfo, func); }

std::string CNetworkInterface::getHostURL(HostKind kind) {
    if (kind < 0 || kind >= HOST_KIND_COUNT) return std::string();
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().hosts[kind];
}

void CNetworkInterface::setHostURL(HostKind kind, const std::string& value) {
    if (kind < 0 || kind >= HOST_KIND_COUNT) return;
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().hosts[kind] = value;
}

uint16_t CNetworkInterface::getPort(PortKind kind) {
    if (kind < 0 || kind >= PORT_KIND_COUNT) return 0;
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().ports[kind];
}

void CNetworkInterface::setPort(PortKind kind, uint16_t value) {
    if (kind < 0 || kind >= PORT_KIND_COUNT) return;
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().ports[kind] = value;
}

std::string CNetworkInterface::getMainServerHostURL() { return getHostURL(HOST_KIND_MAIN); }
std::string CNetworkInterface::getAPIHostURL() { return getHostURL(HOST_KIND_API); }
std::string CNetworkInterface::getUploadHostURL() { return getHostURL(HOST_KIND_UPLOAD); }
std::string CNetworkInterface::getDownloadHostURL() { return getHostURL(HOST_KIND_DOWNLOAD); }
std::string CNetworkInterface::getAnalysisHostURL() { return getHostURL(HOST_KIND_ANALYSIS); }
std::string CNetworkInterface::getContentsHostURL() { return getHostURL(HOST_KIND_CONTENTS); }
std::string CNetworkInterface::getUpdateHostURL() { return getHostURL(HOST_KIND_UPDATE); }
std::string CNetworkInterface::getPollingHost() { return getHostURL(HOST_KIND_POLLING); }
std::string CNetworkInterface::getPolling2Host() { return getHostURL(HOST_KIND_POLLING2); }
std::string CNetworkInterface::getPushHost() { return getHostURL(HOST_KIND_PUSH); }
std::string CNetworkInterface::getLogConfigHostURL() { return getHostURL(HOST_KIND_LOG_CONFIG); }
std::string CNetworkInterface::getLogHostURL() { return getHostURL(HOST_KIND_LOG); }
std::string CNetworkInterface::getCSHostURL() { return getHostURL(HOST_KIND_CS); }
std::string CNetworkInterface::getPartnerHttpsHostURL() { return getHostURL(HOST_KIND_PARTNER_HTTPS); }
std::string CNetworkInterface::getPartnerHttpHostURL() { return getHostURL(HOST_KIND_PARTNER_HTTP); }

uint16_t CNetworkInterface::getDefaultPort() { return getPort(PORT_KIND_DEFAULT); }
uint16_t CNetworkInterface::getLogPort() { return getPort(PORT_KIND_LOG); }
uint16_t CNetworkInterface::getUpdatePort() { return getPort(PORT_KIND_UPDATE); }
uint16_t CNetworkInterface::getCSPort() { return getPort(PORT_KIND_CS); }
uint16_t CNetworkInterface::getPollingPort() { return getPort(PORT_KIND_POLLING); }
uint16_t CNetworkInterface::getPollingHTTPPort() { return getPort(PORT_KIND_POLLING_HTTP); }
uint16_t CNetworkInterface::getPushPort() { return getPort(PORT_KIND_PUSH); }
uint16_t CNetworkInterface::getPartnerHttpsPort() { return getPort(PORT_KIND_PARTNER_HTTPS); }
uint16_t CNetworkInterface::getPartnerHttpPort() { return getPort(PORT_KIND_PARTNER_HTTP); }

void CNetworkInterface::setCABundlePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(settings().mutex);
    settings().caBundlePath = path;
}

std::string CNetworkInterface::getCABundlePath() {
    std::lock_guard<std::mutex> lock(settings().mutex);
    return settings().caBundlePath;
}
void CNetworkInterface::setTLSVerificationDisabled(bool disabled) {
    settings().tlsVerificationDisabled.store(disabled);
}
bool CNetworkInterface::isTLSVerificationDisabled() { return settings().tlsVerificationDisabled.load(); }

namespace {

void setRateLimit(ratelimit::Limiter& limiter, const char* direction, int64_t bytesPerSecond) {
    limiter.setRate(bytesPerSecond);
    if (bytesPerSecond > 0) {
        netLog(kFile, __LINE__, "CNetworkInterface::setRateLimit", "%s limit: %lld bytes per second",
               direction, static_cast<long long>(bytesPerSecond));
    } else {
        netLog(kFile, __LINE__, "CNetworkInterface::setRateLimit", "%s limit: none", direction);
    }
}

}  // namespace

void CNetworkInterface::setUploadRateLimit(int64_t bytesPerSecond) {
    setRateLimit(ratelimit::upload(), "upload", bytesPerSecond);
}
int64_t CNetworkInterface::getUploadRateLimit() { return ratelimit::upload().rate(); }
void CNetworkInterface::setDownloadRateLimit(int64_t bytesPerSecond) {
    setRateLimit(ratelimit::download(), "download", bytesPerSecond);
}
int64_t CNetworkInterface::getDownloadRateLimit() { return ratelimit::download().rate(); }
