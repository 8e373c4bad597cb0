/// @file
/// Library-wide configuration: the server farm with its hosts and ports, the host's hooks,
/// TLS settings, digests, the connectivity flag and shutdown.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "drivenet/HTTPDataStruct.h"
#include "drivenet/export.h"

/// Server farms: each has its own table of hosts and ports (setServerType).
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

/// The kinds of host a farm defines. URL kinds hold "https://host" or "http://host";
/// the polling, second polling and push kinds hold a bare host.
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
    HOST_KIND_PARTNER_HTTPS,  ///< the partner sign-in service, https base URL
    HOST_KIND_PARTNER_HTTP,   ///< the partner sign-in service, http base URL
    HOST_KIND_COUNT           ///< the number of host kinds
};

/// The ports a farm defines.
enum PortKind : int32_t {
    PORT_KIND_DEFAULT = 0,
    PORT_KIND_LOG,
    PORT_KIND_UPDATE,
    PORT_KIND_CS,
    PORT_KIND_POLLING,
    PORT_KIND_POLLING_HTTP,
    PORT_KIND_PUSH,
    PORT_KIND_PARTNER_HTTPS,  ///< the partner sign-in service over https (443 in every farm)
    PORT_KIND_PARTNER_HTTP,   ///< the partner sign-in service over http (80 in every farm)
    PORT_KIND_COUNT           ///< the number of port kinds
};

/// The log sink: one call per log entry, with the library's source file, line and function.
/// Secrets in message are masked already. It may be called from any of the library's threads.
typedef void (*NetLogFunc)(const char* file, int line, const char* function, std::string message);
/// A getter of one value the host keeps (a session identifier, the user agent): the hook writes
/// it into value. Called on the thread that runs an event.
typedef void (*GetStringFunc)(std::string& value);
/// Fills info with the proxy to use (a proxyType other than 1, 2 or 3: none).
typedef void (*GetProxyInfoFunc)(ST_PROXY_INFO* info);

/// The library's settings, all static: the farm and its hosts and ports, the host's hooks, TLS,
/// digests, the connectivity flag and shutdown. Configure before the first event; the host
/// and port overrides come after setServerType, which fills the tables.
class DRIVENET_API CNetworkInterface {
public:
    /// Farm selection; fills the host and port tables and initialises libcurl once.
    static void setServerType(Server_Type type);
    /// The farm selected last.
    static Server_Type getServerType();
    /// Finishes the connectivity observer and releases libcurl's global state.
    static void finishNetwork();
    /// True while the last connectivity test failed.
    static bool isDisableNetwork();

    /// Sets the log sink (null: no log).
    static void registerNetLOG(NetLogFunc func);
    /// Sets the getter of the session identifier sent as the cookie SID.
    static void registerGetSID(GetStringFunc func);
    /// Sets the getter of the account identifier sent as the cookie AID.
    static void registerGetAID(GetStringFunc func);
    /// Sets the getter of the value sent as the cookie BID.
    static void registerGetBID(GetStringFunc func);
    /// Sets the getter of the User-Agent header's value.
    static void registerGetUserAgent(GetStringFunc func);
    /// Sets the hook that names the proxy for each attempt.
    static void registerGetProxyInfo(GetProxyInfoFunc func);

    /// @name Hosts of the selected farm
    /// Each returns the table's entry of one HostKind, as getHostURL does.
    ///@{
    static std::string getMainServerHostURL();    ///< HOST_KIND_MAIN
    static std::string getAPIHostURL();           ///< HOST_KIND_API
    static std::string getUploadHostURL();        ///< HOST_KIND_UPLOAD
    static std::string getDownloadHostURL();      ///< HOST_KIND_DOWNLOAD
    static std::string getAnalysisHostURL();      ///< HOST_KIND_ANALYSIS
    static std::string getContentsHostURL();      ///< HOST_KIND_CONTENTS
    static std::string getUpdateHostURL();        ///< HOST_KIND_UPDATE
    static std::string getPollingHost();          ///< HOST_KIND_POLLING (a bare host)
    static std::string getPolling2Host();         ///< HOST_KIND_POLLING2 (a bare host)
    static std::string getPushHost();             ///< HOST_KIND_PUSH (a bare host)
    static std::string getLogConfigHostURL();     ///< HOST_KIND_LOG_CONFIG
    static std::string getLogHostURL();           ///< HOST_KIND_LOG
    static std::string getCSHostURL();            ///< HOST_KIND_CS
    static std::string getPartnerHttpsHostURL();  ///< HOST_KIND_PARTNER_HTTPS
    static std::string getPartnerHttpHostURL();   ///< HOST_KIND_PARTNER_HTTP
    ///@}

    /// @name Ports of the selected farm
    /// Each returns the table's entry of one PortKind, as getPort does.
    ///@{
    static uint16_t getDefaultPort();       ///< PORT_KIND_DEFAULT
    static uint16_t getLogPort();           ///< PORT_KIND_LOG
    static uint16_t getUpdatePort();        ///< PORT_KIND_UPDATE
    static uint16_t getCSPort();            ///< PORT_KIND_CS
    static uint16_t getPollingPort();       ///< PORT_KIND_POLLING
    static uint16_t getPollingHTTPPort();   ///< PORT_KIND_POLLING_HTTP
    static uint16_t getPushPort();          ///< PORT_KIND_PUSH
    static uint16_t getPartnerHttpsPort();  ///< PORT_KIND_PARTNER_HTTPS
    static uint16_t getPartnerHttpPort();   ///< PORT_KIND_PARTNER_HTTP
    ///@}

    /// Overrides one host of the table after setServerType (an on-premises farm, tests, demos).
    static void setHostURL(HostKind kind, const std::string& value);
    /// The table's host of one kind.
    static std::string getHostURL(HostKind kind);
    /// Overrides one port of the table after setServerType.
    static void setPort(PortKind kind, uint16_t value);
    /// The table's port of one kind.
    static uint16_t getPort(PortKind kind);

    /// TLS: peers are verified against the system's store, or against this bundle when set.
    static void setCABundlePath(const std::string& path);
    /// The bundle set by setCABundlePath ("" when none).
    static std::string getCABundlePath();
    /// Turns peer and host verification off (a development farm only); every attempt that
    /// uses it logs a warning.
    static void setTLSVerificationDisabled(bool disabled);
    /// Whether setTLSVerificationDisabled turned verification off.
    static bool isTLSVerificationDisabled();

    /// @name Bandwidth limits
    /// Totals in bytes per second across every running transfer of the process (two uploads share
    /// the upload limit): request bodies count toward the upload limit, answer bodies toward the
    /// download limit. 0 (the default) or less: no limit. A change reaches running transfers at
    /// once; a transfer held back by a limit still ends promptly on a cancel or a suspend, and the
    /// time it is held counts neither as inactivity nor toward the low-speed limit.
    ///@{
    static void setUploadRateLimit(int64_t bytesPerSecond);    ///< the upload limit
    static int64_t getUploadRateLimit();                       ///< the upload limit (0: none)
    static void setDownloadRateLimit(int64_t bytesPerSecond);  ///< the download limit
    static int64_t getDownloadRateLimit();                     ///< the download limit (0: none)
    ///@}

    /// The MD5 digest of text in lower-case hex.
    static std::string getMD5(const std::string& text);
    /// The SHA-256 digest of text in lower-case hex.
    static std::string getSHA256(const std::string& text);
    /// The MD5 digest of a file (its name in wide characters), in lower-case hex or, with
    /// base64, in Base64; "" when the file cannot be opened.
    static std::wstring getFileMD5(const std::wstring& path, bool base64);
    /// The MD5 digest of the bytes first..last of a file (both included, last clipped to the
    /// file's end).
    static std::wstring getFileMD5(const std::wstring& path, int64_t first, int64_t last, bool base64);
    /// The MD5 digest of a file named in UTF-8, in hex or, with base64, in Base64.
    static std::string getFileMD5(const std::string& path, bool base64);
    /// The MD5 digest of the bytes first..last (both included) of a file named in UTF-8.
    static std::string getFileMD5(const std::string& path, int64_t first, int64_t last, bool base64);

    /// @name Hook slots
    /// Read by the library; set through the register calls.
    ///@{
    static NetLogFunc m_pNetLog;              ///< registerNetLOG
    static GetStringFunc m_pGetSID;           ///< registerGetSID
    static GetStringFunc m_pGetAID;           ///< registerGetAID
    static GetStringFunc m_pGetBID;           ///< registerGetBID
    static GetStringFunc m_pGetUserAgent;     ///< registerGetUserAgent
    static GetProxyInfoFunc m_pGetProxyInfo;  ///< registerGetProxyInfo
    ///@}

private:
    static Server_Type m_eServerType;
    static bool m_bIsInitCurl;
    static std::mutex m_oNetInterfaceMutex;
};
