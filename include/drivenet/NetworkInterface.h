// Library-wide configuration: the server farm with its hosts and ports, the host's hooks,
// TLS settings, digests, the connectivity flag and shutdown.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "drivenet/HTTPDataStruct.h"
#include "drivenet/export.h"

// Server farms.
enum Server_Type : int32_t {
    SERVER_TYPE_NONE = 0,
    SERVER_TYPE_GLOBAL = 1,
    SERVER_TYPE_CHINA = 2,
    SERVER_TYPE_KOREA = 3,
    SERVER_TYPE_VERIFY = 4,
    SERVER_TYPE_VERIFY_CA = 5,
    SERVER_TYPE_VERIFY_CHINA = 6,
    SERVER_TYPE_DEV = 7,
    SERVER_TYPE_STAGING = 8,
    SERVER_TYPE_INHOUSE = 9,
    SERVER_TYPE_TESTBED = 10,
    SERVER_TYPE_DEV_IP = 11,
};

// The kinds of host a farm defines. URL kinds hold "https://host" or "http://host";
// the polling, second polling and push kinds hold a bare host.
enum HostKind : int32_t {
    HOST_KIND_MAIN = 0,
    HOST_KIND_API,
    HOST_KIND_UPLOAD,
    HOST_KIND_DOWNLOAD,
    HOST_KIND_ANALYSIS,
    HOST_KIND_CONTENTS,
    HOST_KIND_UPDATE,
    HOST_KIND_POLLING,
    HOST_KIND_POLLING2,
    HOST_KIND_PUSH,
    HOST_KIND_LOG_CONFIG,
    HOST_KIND_LOG,
    HOST_KIND_CS,
    HOST_KIND_PARTNER_HTTPS,  // the partner sign-in service, https base URL
    HOST_KIND_PARTNER_HTTP,   // the partner sign-in service, http base URL
    HOST_KIND_COUNT
};

// The ports a farm defines.
enum PortKind : int32_t {
    PORT_KIND_DEFAULT = 0,
    PORT_KIND_LOG,
    PORT_KIND_UPDATE,
    PORT_KIND_CS,
    PORT_KIND_POLLING,
    PORT_KIND_POLLING_HTTP,
    PORT_KIND_PUSH,
    PORT_KIND_PARTNER_HTTPS,  // the partner sign-in service over https (443 in every farm)
    PORT_KIND_PARTNER_HTTP,   // the partner sign-in service over http (80 in every farm)
    PORT_KIND_COUNT
};

// Hook types.
typedef void (*NetLogFunc)(const char* file, int line, const char* function, std::string message);
typedef void (*GetStringFunc)(std::string& value);
typedef void (*GetProxyInfoFunc)(ST_PROXY_INFO* info);

class DRIVENET_API CNetworkInterface {
public:
    // Farm selection; fills the host and port tables and initialises libcurl once.
    static void setServerType(Server_Type type);
    static Server_Type getServerType();
    // Finishes the connectivity observer and releases libcurl's global state.
    static void finishNetwork();
    // True while the last connectivity test failed.
    static bool isDisableNetwork();

    static void registerNetLOG(NetLogFunc func);
    static void registerGetSID(GetStringFunc func);
    static void registerGetAID(GetStringFunc func);
    static void registerGetBID(GetStringFunc func);
    static void registerGetUserAgent(GetStringFunc func);
    static void registerGetProxyInfo(GetProxyInfoFunc func);

    // Hosts of the selected farm.
    static std::string getMainServerHostURL();
    static std::string getAPIHostURL();
    static std::string getUploadHostURL();
    static std::string getDownloadHostURL();
    static std::string getAnalysisHostURL();
    static std::string getContentsHostURL();
    static std::string getUpdateHostURL();
    static std::string getPollingHost();
    static std::string getPolling2Host();
    static std::string getPushHost();
    static std::string getLogConfigHostURL();
    static std::string getLogHostURL();
    static std::string getCSHostURL();
    static std::string getPartnerHttpsHostURL();
    static std::string getPartnerHttpHostURL();

    // Ports of the selected farm.
    static uint16_t getDefaultPort();
    static uint16_t getLogPort();
    static uint16_t getUpdatePort();
    static uint16_t getCSPort();
    static uint16_t getPollingPort();
    static uint16_t getPollingHTTPPort();
    static uint16_t getPushPort();
    static uint16_t getPartnerHttpsPort();
    static uint16_t getPartnerHttpPort();

    // Overrides of single entries after setServerType (an on-premises farm, tests, demos).
    static void setHostURL(HostKind kind, const std::string& value);
    static std::string getHostURL(HostKind kind);
    static void setPort(PortKind kind, uint16_t value);
    static uint16_t getPort(PortKind kind);

    // TLS: peers are verified against the system's store, or against this bundle when set.
    static void setCABundlePath(const std::string& path);
    static std::string getCABundlePath();
    // Turns peer and host verification off (a development farm only); every attempt that
    // uses it logs a warning.
    static void setTLSVerificationDisabled(bool disabled);
    static bool isTLSVerificationDisabled();

    // Digests.
    static std::string getMD5(const std::string& text);
    static std::string getSHA256(const std::string& text);
    static std::wstring getFileMD5(const std::wstring& path, bool base64);
    static std::wstring getFileMD5(const std::wstring& path, int64_t first, int64_t last, bool base64);
    static std::string getFileMD5(const std::string& path, bool base64);
    static std::string getFileMD5(const std::string& path, int64_t first, int64_t last, bool base64);

    // Hook slots (read by the library; set through the register calls).
    static NetLogFunc m_pNetLog;
    static GetStringFunc m_pGetSID;
    static GetStringFunc m_pGetAID;
    static GetStringFunc m_pGetBID;
    static GetStringFunc m_pGetUserAgent;
    static GetProxyInfoFunc m_pGetProxyInfo;

private:
    static Server_Type m_eServerType;
    static bool m_bIsInitCurl;
    static std::mutex m_oNetInterfaceMutex;
};
