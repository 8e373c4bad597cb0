// Farm selection, host and port tables, overrides, hooks, libcurl's global state and the
// log call.
#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <map>
#include <set>
#include <string>

#include "core/NetLog.h"
#include "drivenet/NetworkInterface.h"
#include "support/LogCapture.h"
#include "support/Sockets.h"

using testsupport::LogCapture;

namespace {

const HostKind kTableKinds[] = {HOST_KIND_MAIN,     HOST_KIND_API,           HOST_KIND_UPLOAD,
                                HOST_KIND_DOWNLOAD, HOST_KIND_ANALYSIS,      HOST_KIND_CONTENTS,
                                HOST_KIND_UPDATE,   HOST_KIND_POLLING,       HOST_KIND_POLLING2,
                                HOST_KIND_PUSH,     HOST_KIND_LOG_CONFIG,    HOST_KIND_LOG,
                                HOST_KIND_CS,       HOST_KIND_PARTNER_HTTPS, HOST_KIND_PARTNER_HTTP};

// What each farm puts in each host kind (farms 1..11 left to right):
//   S https URL of this farm   H http URL of this farm   N bare name of this farm
//   V http URL of a literal IPv4 address
//   M = main host   m = main host without scheme   P = polling host   G = farm 1's value
//   A http URL of a private-network IPv4 address   1/2/3 shared literal log-config/log/CS
//   E empty   - unassigned (keeps the previous farm's value)
// (The partner's sign-in service has a default in every farm, over https and over http.)
const std::map<HostKind, std::string> kExpectedCodes = {
    {HOST_KIND_MAIN, "SSSSSSHHHSV"},         {HOST_KIND_API, "SSMSSSMMMMM"},
    {HOST_KIND_UPLOAD, "SSMSSSMMMMM"},       {HOST_KIND_DOWNLOAD, "SSMSSSMMMMM"},
    {HOST_KIND_ANALYSIS, "SSGSSS-----"},     {HOST_KIND_CONTENTS, "SSGSSS-----"},
    {HOST_KIND_UPDATE, "HHGAHH-----"},       {HOST_KIND_POLLING, "NNNNNNmmmmm"},
    {HOST_KIND_POLLING2, "NPPNNPmmmmm"},     {HOST_KIND_PUSH, "NNNmNNmmmmm"},
    {HOST_KIND_LOG_CONFIG, "SGG11111111"},   {HOST_KIND_LOG, "SEG222EEEEE"},
    {HOST_KIND_CS, "SGG33333333"},           {HOST_KIND_PARTNER_HTTPS, "SSSSSSSSSSS"},
    {HOST_KIND_PARTNER_HTTP, "HHHHHHHHHHH"},
};

// Ports per farm; 0 = unassigned.
const std::map<PortKind, std::vector<uint16_t>> kExpectedPorts = {
    {PORT_KIND_DEFAULT, {443, 443, 443, 443, 443, 443, 8080, 8080, 80, 443, 8080}},
    {PORT_KIND_LOG, {443, 443, 443, 8080, 8080, 8080, 8080, 8080, 8080, 8080, 8080}},
    {PORT_KIND_UPDATE, {80, 80, 80, 80, 80, 80, 0, 0, 0, 0, 0}},
    {PORT_KIND_CS, {443, 443, 443, 9995, 9995, 9995, 9995, 9995, 9995, 9995, 9995}},
    {PORT_KIND_POLLING, std::vector<uint16_t>(11, 9923)},
    {PORT_KIND_POLLING_HTTP, std::vector<uint16_t>(11, 9930)},
    {PORT_KIND_PUSH, std::vector<uint16_t>(11, 8181)},
    {PORT_KIND_PARTNER_HTTPS, std::vector<uint16_t>(11, 443)},
    {PORT_KIND_PARTNER_HTTP, std::vector<uint16_t>(11, 80)},
};

std::string hostByGetter(HostKind kind) {
    switch (kind) {
        case HOST_KIND_MAIN:
            return CNetworkInterface::getMainServerHostURL();
        case HOST_KIND_API:
            return CNetworkInterface::getAPIHostURL();
        case HOST_KIND_UPLOAD:
            return CNetworkInterface::getUploadHostURL();
        case HOST_KIND_DOWNLOAD:
            return CNetworkInterface::getDownloadHostURL();
        case HOST_KIND_ANALYSIS:
            return CNetworkInterface::getAnalysisHostURL();
        case HOST_KIND_CONTENTS:
            return CNetworkInterface::getContentsHostURL();
        case HOST_KIND_UPDATE:
            return CNetworkInterface::getUpdateHostURL();
        case HOST_KIND_POLLING:
            return CNetworkInterface::getPollingHost();
        case HOST_KIND_POLLING2:
            return CNetworkInterface::getPolling2Host();
        case HOST_KIND_PUSH:
            return CNetworkInterface::getPushHost();
        case HOST_KIND_LOG_CONFIG:
            return CNetworkInterface::getLogConfigHostURL();
        case HOST_KIND_LOG:
            return CNetworkInterface::getLogHostURL();
        case HOST_KIND_CS:
            return CNetworkInterface::getCSHostURL();
        case HOST_KIND_PARTNER_HTTPS:
            return CNetworkInterface::getPartnerHttpsHostURL();
        case HOST_KIND_PARTNER_HTTP:
            return CNetworkInterface::getPartnerHttpHostURL();
        default:
            return "<no getter>";
    }
}

uint16_t portByGetter(PortKind kind) {
    switch (kind) {
        case PORT_KIND_DEFAULT:
            return CNetworkInterface::getDefaultPort();
        case PORT_KIND_LOG:
            return CNetworkInterface::getLogPort();
        case PORT_KIND_UPDATE:
            return CNetworkInterface::getUpdatePort();
        case PORT_KIND_CS:
            return CNetworkInterface::getCSPort();
        case PORT_KIND_POLLING:
            return CNetworkInterface::getPollingPort();
        case PORT_KIND_POLLING_HTTP:
            return CNetworkInterface::getPollingHTTPPort();
        case PORT_KIND_PUSH:
            return CNetworkInterface::getPushPort();
        case PORT_KIND_PARTNER_HTTPS:
            return CNetworkInterface::getPartnerHttpsPort();
        case PORT_KIND_PARTNER_HTTP:
            return CNetworkInterface::getPartnerHttpPort();
        default:
            return 1;
    }
}

struct Snapshot {
    std::map<HostKind, std::string> hosts;
    std::map<PortKind, uint16_t> ports;
};

Snapshot snapshot() {
    Snapshot s;
    for (int k = 0; k < HOST_KIND_COUNT; ++k) {
        HostKind kind = static_cast<HostKind>(k);
        s.hosts[kind] = hostByGetter(kind);
        EXPECT_EQ(s.hosts[kind], CNetworkInterface::getHostURL(kind)) << "kind " << k;
    }
    for (int k = 0; k < PORT_KIND_COUNT; ++k) {
        PortKind kind = static_cast<PortKind>(k);
        s.ports[kind] = portByGetter(kind);
        EXPECT_EQ(s.ports[kind], CNetworkInterface::getPort(kind)) << "port kind " << k;
    }
    return s;
}

// A value that is dotted-quad IPv4 text; fills the address.
bool parseIPv4(const std::string& text, uint32_t& address) {
    in_addr a;
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    address = ntohl(a.s_addr);
    return true;
}

bool inRange(uint32_t address, const char* network, int bits) {
    uint32_t base = 0;
    parseIPv4(network, base);
    uint32_t mask = bits == 0 ? 0 : ~uint32_t(0) << (32 - bits);
    return (address & mask) == (base & mask);
}

bool isDocumentationAddress(uint32_t a) {
    return inRange(a, "192.0.2.0", 24) || inRange(a, "198.51.100.0", 24) || inRange(a, "203.0.113.0", 24);
}

bool isPrivateAddress(uint32_t a) {
    return inRange(a, "10.0.0.0", 8) || inRange(a, "172.16.0.0", 12) || inRange(a, "192.168.0.0", 16);
}

std::string stripScheme(const std::string& url) {
    for (std::string scheme : {"https://", "http://"}) {
        if (url.rfind(scheme, 0) == 0) return url.substr(scheme.size());
    }
    return url;
}

// A host name of ours: under the reserved .example domain.
bool isExampleName(const std::string& host) {
    const std::string suffix = ".example";
    return host.size() > suffix.size() &&
           host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
           host.find('/') == std::string::npos && host.find(':') == std::string::npos;
}

}  // namespace

// Runs first in a fresh process (ctest runs every test in its own process).
TEST(NetworkInterface, EverythingEmptyAtLoadAndOutOfRangeSelectsNothing) {
    LogCapture log;
    const Snapshot empty = snapshot();
    for (const auto& host : empty.hosts) EXPECT_EQ(host.second, "") << host.first;
    for (const auto& port : empty.ports) EXPECT_EQ(port.second, 0) << port.first;
    EXPECT_EQ(CNetworkInterface::getServerType(), SERVER_TYPE_NONE);
    EXPECT_FALSE(CNetworkInterface::isDisableNetwork());

    CNetworkInterface::setServerType(static_cast<Server_Type>(0));
    EXPECT_EQ(log.count("CNetworkInterface::setServerType", "is initialized Curl? : No"), 1u) << log.dump();
    for (int value : {0, 12, -1, INT32_MAX, INT32_MIN}) {
        CNetworkInterface::setServerType(static_cast<Server_Type>(value));
        EXPECT_EQ(CNetworkInterface::getServerType(), value);
        const Snapshot after = snapshot();
        EXPECT_EQ(after.hosts, empty.hosts) << "value " << value;
        EXPECT_EQ(after.ports, empty.ports) << "value " << value;
    }
    // Every farm gives the partner sign-in kinds a base URL of their own scheme.
    for (int farm = 1; farm <= 11; ++farm) {
        CNetworkInterface::setServerType(static_cast<Server_Type>(farm));
        EXPECT_EQ(CNetworkInterface::getPartnerHttpsHostURL().rfind("https://", 0), 0u) << farm;
        EXPECT_EQ(CNetworkInterface::getPartnerHttpHostURL().rfind("http://", 0), 0u) << farm;
        EXPECT_NE(CNetworkInterface::getMainServerHostURL(), "") << farm;
    }
    // libcurl was initialised by the first call only.
    EXPECT_EQ(log.count("CNetworkInterface::setServerType", "is initialized Curl? : No"), 1u);
    EXPECT_EQ(log.count("CNetworkInterface::setServerType", "is initialized Curl? : Yes"), 16u);
}

TEST(NetworkInterface, FarmTablesForEveryFarmAndOutOfRangeValue) {
    // Farm 1 first: its values are what 'G' refers to and what unassigned kinds keep.
    CNetworkInterface::setServerType(SERVER_TYPE_GLOBAL);
    const Snapshot global = snapshot();

    std::map<int, std::string> sharedAddress;  // '1', '2', '3' must be the same in every farm
    for (int farm = 1; farm <= 11; ++farm) {
        SCOPED_TRACE("farm " + std::to_string(farm));
        // Start from sentinel values, so that an entry the farm must leave alone shows.
        CNetworkInterface::setServerType(SERVER_TYPE_GLOBAL);
        for (int k = 0; k < HOST_KIND_COUNT; ++k) {
            CNetworkInterface::setHostURL(static_cast<HostKind>(k), "sentinel-" + std::to_string(k));
        }
        for (int k = 0; k < PORT_KIND_COUNT; ++k) {
            CNetworkInterface::setPort(static_cast<PortKind>(k), static_cast<uint16_t>(1000 + k));
        }
        const Snapshot before = snapshot();
        CNetworkInterface::setServerType(static_cast<Server_Type>(farm));
        EXPECT_EQ(CNetworkInterface::getServerType(), farm);
        const Snapshot now = snapshot();
        const std::string main = now.hosts.at(HOST_KIND_MAIN);
        std::set<std::string> ownHosts;  // S, H, N strings of this farm must all differ

        for (HostKind kind : kTableKinds) {
            SCOPED_TRACE("host kind " + std::to_string(kind));
            const char code = kExpectedCodes.at(kind)[farm - 1];
            const std::string value = now.hosts.at(kind);
            uint32_t address = 0;
            switch (code) {
                case 'S':
                    ASSERT_EQ(value.rfind("https://", 0), 0u) << value;
                    EXPECT_TRUE(isExampleName(stripScheme(value))) << value;
                    EXPECT_TRUE(ownHosts.insert(value).second) << "duplicate " << value;
                    break;
                case 'H':
                    ASSERT_EQ(value.rfind("http://", 0), 0u) << value;
                    EXPECT_TRUE(isExampleName(stripScheme(value))) << value;
                    EXPECT_TRUE(ownHosts.insert(value).second) << "duplicate " << value;
                    break;
                case 'N':
                    EXPECT_TRUE(isExampleName(value)) << value;
                    EXPECT_TRUE(ownHosts.insert(value).second) << "duplicate " << value;
                    break;
                case 'V':
                    ASSERT_EQ(value.rfind("http://", 0), 0u) << value;
                    ASSERT_TRUE(parseIPv4(stripScheme(value), address)) << value;
                    EXPECT_TRUE(isDocumentationAddress(address)) << value;
                    break;
                case 'M':
                    EXPECT_EQ(value, main);
                    break;
                case 'm':
                    EXPECT_EQ(value, stripScheme(main));
                    break;
                case 'P':
                    EXPECT_EQ(value, now.hosts.at(HOST_KIND_POLLING));
                    break;
                case 'G':
                    EXPECT_EQ(value, global.hosts.at(kind));
                    break;
                case 'A':
                    ASSERT_EQ(value.rfind("http://", 0), 0u) << value;
                    ASSERT_TRUE(parseIPv4(stripScheme(value), address)) << value;
                    EXPECT_TRUE(isPrivateAddress(address)) << value;
                    break;
                case '1':
                case '2':
                case '3':
                    ASSERT_EQ(value.rfind("http://", 0), 0u) << value;
                    ASSERT_TRUE(parseIPv4(stripScheme(value), address)) << value;
                    EXPECT_TRUE(isDocumentationAddress(address)) << value;
                    if (sharedAddress.count(code)) {
                        EXPECT_EQ(value, sharedAddress[code]);
                    }
                    sharedAddress[code] = value;
                    break;
                case 'E':
                    EXPECT_EQ(value, "");
                    break;
                case '-':
                    EXPECT_EQ(value, before.hosts.at(kind)) << "carried over";
                    break;
                default:
                    FAIL() << "bad code";
            }
        }
        for (const auto& row : kExpectedPorts) {
            const uint16_t expected = row.second[farm - 1];
            EXPECT_EQ(now.ports.at(row.first), expected ? expected : before.ports.at(row.first))
                << "port kind " << row.first;
        }

        // A value outside 1..11 is stored but changes nothing.
        for (int value : {0, 12, -5}) {
            CNetworkInterface::setServerType(static_cast<Server_Type>(value));
            EXPECT_EQ(CNetworkInterface::getServerType(), value);
            const Snapshot unchanged = snapshot();
            EXPECT_EQ(unchanged.hosts, now.hosts) << "value " << value;
            EXPECT_EQ(unchanged.ports, now.ports) << "value " << value;
        }
    }
    ASSERT_EQ(sharedAddress.size(), 3u);
    EXPECT_NE(sharedAddress['1'], sharedAddress['2']);
    EXPECT_NE(sharedAddress['2'], sharedAddress['3']);
    EXPECT_NE(sharedAddress['1'], sharedAddress['3']);
}

TEST(NetworkInterface, CarryOverFromTheFarmSelectedBefore) {
    CNetworkInterface::setServerType(SERVER_TYPE_GLOBAL);
    const Snapshot global = snapshot();
    CNetworkInterface::setServerType(SERVER_TYPE_DEV);
    EXPECT_EQ(CNetworkInterface::getAnalysisHostURL(), global.hosts.at(HOST_KIND_ANALYSIS));
    EXPECT_EQ(CNetworkInterface::getContentsHostURL(), global.hosts.at(HOST_KIND_CONTENTS));
    EXPECT_EQ(CNetworkInterface::getUpdateHostURL(), global.hosts.at(HOST_KIND_UPDATE));
    EXPECT_EQ(CNetworkInterface::getUpdatePort(), 80);
    EXPECT_EQ(CNetworkInterface::getLogHostURL(), "");
    EXPECT_EQ(CNetworkInterface::getDefaultPort(), 8080);

    // From farm 4 instead, farm 7 keeps farm 4's private-network update host.
    CNetworkInterface::setServerType(SERVER_TYPE_VERIFY);
    const std::string verifyUpdate = CNetworkInterface::getUpdateHostURL();
    EXPECT_NE(verifyUpdate, global.hosts.at(HOST_KIND_UPDATE));
    CNetworkInterface::setServerType(SERVER_TYPE_DEV);
    EXPECT_EQ(CNetworkInterface::getUpdateHostURL(), verifyUpdate);
}

TEST(NetworkInterface, OverridesReplaceSingleEntriesUntilTheNextSelection) {
    CNetworkInterface::setServerType(SERVER_TYPE_STAGING);
    const Snapshot staging = snapshot();
    CNetworkInterface::setHostURL(HOST_KIND_API, "http://127.0.0.1");
    CNetworkInterface::setHostURL(HOST_KIND_PARTNER_HTTPS, "https://partner.drivenet.example");
    CNetworkInterface::setHostURL(HOST_KIND_PARTNER_HTTP, "http://partner.drivenet.example");
    CNetworkInterface::setPort(PORT_KIND_DEFAULT, 18080);
    CNetworkInterface::setHostURL(static_cast<HostKind>(HOST_KIND_COUNT), "ignored");
    CNetworkInterface::setHostURL(static_cast<HostKind>(-1), "ignored");
    CNetworkInterface::setPort(static_cast<PortKind>(PORT_KIND_COUNT), 1);

    Snapshot expected = staging;
    expected.hosts[HOST_KIND_API] = "http://127.0.0.1";
    expected.hosts[HOST_KIND_PARTNER_HTTPS] = "https://partner.drivenet.example";
    expected.hosts[HOST_KIND_PARTNER_HTTP] = "http://partner.drivenet.example";
    expected.ports[PORT_KIND_DEFAULT] = 18080;
    const Snapshot now = snapshot();
    EXPECT_EQ(now.hosts, expected.hosts);
    EXPECT_EQ(now.ports, expected.ports);
    EXPECT_EQ(CNetworkInterface::getHostURL(static_cast<HostKind>(HOST_KIND_COUNT)), "");
    EXPECT_EQ(CNetworkInterface::getPort(static_cast<PortKind>(-1)), 0);

    // Selecting a farm refills what it assigns, the partner kinds included.
    CNetworkInterface::setServerType(SERVER_TYPE_STAGING);
    EXPECT_EQ(CNetworkInterface::getAPIHostURL(), staging.hosts.at(HOST_KIND_API));
    EXPECT_EQ(CNetworkInterface::getDefaultPort(), 8080);
    EXPECT_EQ(CNetworkInterface::getPartnerHttpsHostURL(), staging.hosts.at(HOST_KIND_PARTNER_HTTPS));
    EXPECT_EQ(CNetworkInterface::getPartnerHttpHostURL(), staging.hosts.at(HOST_KIND_PARTNER_HTTP));
}

TEST(NetworkInterface, TLSSettingsAreStored) {
    EXPECT_EQ(CNetworkInterface::getCABundlePath(), "");
    EXPECT_FALSE(CNetworkInterface::isTLSVerificationDisabled());
    CNetworkInterface::setCABundlePath("/tmp/bundle.pem");
    CNetworkInterface::setTLSVerificationDisabled(true);
    EXPECT_EQ(CNetworkInterface::getCABundlePath(), "/tmp/bundle.pem");
    EXPECT_TRUE(CNetworkInterface::isTLSVerificationDisabled());
    CNetworkInterface::setTLSVerificationDisabled(false);
    CNetworkInterface::setCABundlePath("");
    EXPECT_FALSE(CNetworkInterface::isTLSVerificationDisabled());
    EXPECT_EQ(CNetworkInterface::getCABundlePath(), "");
}

TEST(NetworkInterface, CurlIsInitialisedOnceAndReleasedByFinish) {
    CNetworkInterface::finishNetwork();  // from whatever an earlier test in this process left
    LogCapture log;
    CNetworkInterface::setServerType(SERVER_TYPE_GLOBAL);
    CNetworkInterface::setServerType(SERVER_TYPE_DEV);
    CNetworkInterface::finishNetwork();
    CNetworkInterface::finishNetwork();
    CNetworkInterface::setServerType(SERVER_TYPE_GLOBAL);

    std::vector<std::string> lines;
    for (const auto& e : log.entries()) {
        if (e.message.rfind("is initialized Curl? : ", 0) == 0) lines.push_back(e.function + " " + e.message);
    }
    const std::vector<std::string> expected = {
        "CNetworkInterface::setServerType is initialized Curl? : No",
        "CNetworkInterface::setServerType is initialized Curl? : Yes",
        "CNetworkInterface::finishNetwork is initialized Curl? : Yes",
        "CNetworkInterface::finishNetwork is initialized Curl? : No",
        "CNetworkInterface::setServerType is initialized Curl? : No",
    };
    EXPECT_EQ(lines, expected) << log.dump();
    // finishNetwork also finishes the connectivity observer.
    EXPECT_EQ(log.count("CNetworkStatusObserver::finishNetwork"), 2u);
    for (const auto& e : log.find("CNetworkInterface::setServerType")) {
        EXPECT_EQ(e.file, "NetworkInterface\\NetworkInterface");
    }
}

namespace {
std::string g_lastSID;
void sidHook(std::string& value) { value = "sid-value"; }
}  // namespace

TEST(NetworkInterface, HooksAreStoredAndReplaced) {
    EXPECT_EQ(CNetworkInterface::m_pGetSID, nullptr);
    CNetworkInterface::registerGetSID(&sidHook);
    ASSERT_EQ(CNetworkInterface::m_pGetSID, &sidHook);
    CNetworkInterface::m_pGetSID(g_lastSID);
    EXPECT_EQ(g_lastSID, "sid-value");
    CNetworkInterface::registerGetSID(nullptr);
    EXPECT_EQ(CNetworkInterface::m_pGetSID, nullptr);
    CNetworkInterface::registerGetAID(&sidHook);
    CNetworkInterface::registerGetBID(&sidHook);
    CNetworkInterface::registerGetUserAgent(&sidHook);
    EXPECT_EQ(CNetworkInterface::m_pGetAID, &sidHook);
    EXPECT_EQ(CNetworkInterface::m_pGetBID, &sidHook);
    EXPECT_EQ(CNetworkInterface::m_pGetUserAgent, &sidHook);
    CNetworkInterface::registerGetAID(nullptr);
    CNetworkInterface::registerGetBID(nullptr);
    CNetworkInterface::registerGetUserAgent(nullptr);
    EXPECT_EQ(CNetworkInterface::m_pGetProxyInfo, nullptr);
}

TEST(NetLog, FormatsWholeNumbersAndPointersAndPassesTextThrough) {
    LogCapture log;
    int object = 0;
    void* pointer = &object;
    const int64_t big = INT64_C(-9007199254740993);
    netLog("NetworkInterface\\Test", 42, "Test::formats", "n=%d big=%" PRId64 " p=%p s=%s", 7, big, pointer,
           "txt");

    char expectedPointer[64];
    std::snprintf(expectedPointer, sizeof expectedPointer, "%p", pointer);
    auto entries = log.find("Test::formats");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, std::string("n=7 big=-9007199254740993 p=") + expectedPointer + " s=txt");
    EXPECT_EQ(entries[0].file, "NetworkInterface\\Test");
    EXPECT_EQ(entries[0].line, 42);
    // The whole pointer: its value parses back unchanged, high bits included.
    EXPECT_EQ(std::strtoull(expectedPointer, nullptr, 16), reinterpret_cast<uintptr_t>(pointer));

    // Long output is not cut.
    const std::string longText(10000, 'x');
    netLog("f", 1, "Test::long", "%s|", longText.c_str());
    ASSERT_EQ(log.find("Test::long").size(), 1u);
    EXPECT_EQ(log.find("Test::long")[0].message, longText + "|");

    // Ready text reaches the sink as it is, format characters included.
    netLogText("f", 2, "CHTTPRequest::makeResponseData", "100%s %d %n");
    ASSERT_EQ(log.find("CHTTPRequest::makeResponseData").size(), 1u);
    EXPECT_EQ(log.find("CHTTPRequest::makeResponseData")[0].message, "100%s %d %n");

    // Without a sink nothing reaches the former one.
    log.unregister();
    netLog("f", 3, "Test::silent", "%s", "x");
    netLogText("f", 4, "Test::silent", "x");
    EXPECT_EQ(log.count("Test::silent"), 0u);
}
