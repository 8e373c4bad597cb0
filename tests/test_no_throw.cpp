// No exception leaves the library: every function the shared library exports is driven with
// hostile input (null and unknown kinds, out-of-range enumerators, damaged, deep and huge JSON,
// missing and odd files, extreme numbers) and with host hooks that themselves throw, and none of
// the calls may throw. The exported functions are read from the shared library's dynamic symbol
// table (on Windows, the DLL's export table), so a function exported later without a row here
// fails the test until it has one.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>

#include "drivenet/drivenet.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/TempDir.h"

#if defined(_WIN32)
#include <cxxabi.h>

#include <cstdlib>
#include <vector>
#endif

namespace {

// Exported functions driven so far, by qualified name.
std::set<std::string>& driven() {
    static std::set<std::string> names;
    return names;
}

// Runs the calls of one exported function; none may throw.
void drive(const std::string& name, const std::function<void()>& calls) {
    SCOPED_TRACE(name);
    driven().insert(name);
    EXPECT_NO_THROW(calls());
}

// "Class::name" of a demangled symbol ("" for what is not a function of ours).
std::string qualifiedName(std::string symbol) {
    for (size_t at; (at = symbol.find("[abi:cxx11]")) != std::string::npos;) symbol.erase(at, 11);
    const size_t paren = symbol.find('(');
    if (paren == std::string::npos) return std::string();
    return symbol.substr(0, paren);
}

#if defined(_WIN32)
// The functions the DLL exports: the names of its export table (read from the file's PE export
// directory) whose addresses lie in an executable section, demangled.
std::set<std::string> exportedFunctions() {
    std::set<std::string> names;
    const std::string image = testsupport::TempDir::readFile(DRIVENET_SHARED_LIBRARY);
    bool bad = false;
    auto read = [&](size_t at, size_t width) -> uint32_t {
        if (at + width > image.size()) {
            bad = true;
            return 0;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value |= uint32_t(static_cast<unsigned char>(image[at + i])) << (8 * i);
        return value;
    };
    if (image.compare(0, 2, "MZ") != 0) return names;
    const size_t pe = read(0x3c, 4);
    if (image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return names;
    const size_t coff = pe + 4, optional = coff + 20;
    const size_t sectionCount = read(coff + 2, 2), optionalSize = read(coff + 16, 2);
    if (read(optional, 2) != 0x20b) return names;  // PE32+
    const uint32_t exportRva = read(optional + 112, 4);
    struct Section {
        uint32_t address, size, raw;
        bool code;
    };
    std::vector<Section> sections;
    for (size_t i = 0; i < sectionCount; ++i) {
        const size_t at = optional + optionalSize + 40 * i;
        const uint32_t virtualSize = read(at + 8, 4), rawSize = read(at + 16, 4);
        sections.push_back({read(at + 12, 4), virtualSize > rawSize ? virtualSize : rawSize, read(at + 20, 4),
                            (read(at + 36, 4) & 0x20000000u) != 0});  // IMAGE_SCN_MEM_EXECUTE
    }
    auto sectionOf = [&](uint32_t rva) -> const Section* {
        for (const Section& s : sections)
            if (rva >= s.address && rva - s.address < s.size) return &s;
        return nullptr;
    };
    auto offsetOf = [&](uint32_t rva) -> size_t {
        const Section* s = sectionOf(rva);
        if (!s) {
            bad = true;
            return 0;
        }
        return s->raw + (rva - s->address);
    };
    const size_t directory = offsetOf(exportRva);
    const uint32_t nameCount = read(directory + 24, 4);
    const size_t functions = offsetOf(read(directory + 28, 4));
    const size_t nameTable = offsetOf(read(directory + 32, 4));
    const size_t ordinals = offsetOf(read(directory + 36, 4));
    for (uint32_t i = 0; i < nameCount && !bad; ++i) {
        const size_t nameAt = offsetOf(read(nameTable + 4 * i, 4));
        const uint32_t address = read(functions + 4 * read(ordinals + 2 * i, 2), 4);
        if (bad || nameAt >= image.size()) break;
        const Section* s = sectionOf(address);
        if (!s || !s->code) continue;
        const std::string mangled = image.c_str() + nameAt;
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        const std::string name = qualifiedName(status == 0 && demangled ? demangled : mangled);
        std::free(demangled);
        if (!name.empty() && name.compare(0, 5, "std::") != 0) names.insert(name);
    }
    if (bad) names.clear();
    return names;
}
#else
// The functions the shared library exports (text symbols of its dynamic table).
std::set<std::string> exportedFunctions() {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only -C '") + DRIVENET_SHARED_LIBRARY + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // "ADDRESS T name(args)"
        const size_t type = text.find(' ');
        if (type == std::string::npos || type + 2 >= text.size() || text[type + 1] != 'T') continue;
        const std::string name = qualifiedName(text.substr(type + 3));
        if (!name.empty() && name.compare(0, 5, "std::") != 0) names.insert(name);
    }
    pclose(pipe);
    return names;
}
#endif

// Every host kind at a loopback port where nothing listens: requests and probes fail at once.
void pointHostsAtNothing() {
    const uint16_t port = testsupport::unusedLoopbackPort();
    for (int kind = 0; kind < HOST_KIND_COUNT; ++kind) {
        const HostKind k = static_cast<HostKind>(kind);
        const bool bare = k == HOST_KIND_POLLING || k == HOST_KIND_POLLING2 || k == HOST_KIND_PUSH;
        CNetworkInterface::setHostURL(k, bare ? "127.0.0.1" : "http://127.0.0.1");
    }
    for (int kind = 0; kind < PORT_KIND_COUNT; ++kind)
        CNetworkInterface::setPort(static_cast<PortKind>(kind), port);
}

// Hooks that throw.
void throwingLog(const char*, int, const char*, std::string) { throw std::runtime_error("log sink broke"); }
void throwingString(std::string&) { throw std::runtime_error("hook broke"); }
void throwingProxy(ST_PROXY_INFO*) { throw 42; }

std::string deep(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// JSON texts no record is made of.
std::vector<std::string> hostileJson() {
    return {"",
            "null",
            "{",
            "[1, 2]",
            "\"text\"",
            std::string("{\"a\":\"\0\",\"b\":1}", 15),
            "{\"x\": \xff\xfe}",
            "{\"uEventID\": \"\xc3\x28\"}",
            "{\"curlCode\": 1e400, \"retryCount\": -99999999999999999999999}",
            "{\"resultCode\": 9223372036854775808, \"startTime\": -9223372036854775809}",
            "{\"list\": {\"not\": \"a list\"}, \"parentId\": [], \"recursive\": \"maybe\"}",
            "{\"list\": [{\"fileId\": {}}, 7, null, [[]]], \"entries\": [\"x\"], \"actionList\": 5}"};
}

// Large ones, tried on a few kinds only.
std::vector<std::string> heavyJson() {
    return {"{\"a\": " + deep(100000) + "}", deep(5000), "{\"big\": \"" + std::string(4 << 20, 'x') + "\"}"};
}

class NoThrowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CNetworkInterface::setServerType(SERVER_TYPE_DEV);
        pointHostsAtNothing();
    }
};

TEST_F(NoThrowTest, NoExportedFunctionThrowsWhateverItIsGiven) {
    testsupport::TempDir dir;
    const std::string file = dir.writeSizedFile("data.bin", 1000);

    // ---- configuration ------------------------------------------------------------------
    drive("CNetworkInterface::setServerType", [] {
        for (int type : {-1, 0, 12, INT_MAX, INT_MIN})
            CNetworkInterface::setServerType(static_cast<Server_Type>(type));
        CNetworkInterface::setServerType(SERVER_TYPE_DEV);
        pointHostsAtNothing();
    });
    drive("CNetworkInterface::getServerType", [] { CNetworkInterface::getServerType(); });
    drive("CNetworkInterface::isDisableNetwork", [] { CNetworkInterface::isDisableNetwork(); });
    drive("CNetworkInterface::setHostURL", [] {
        for (int kind : {-1, int(HOST_KIND_COUNT), INT_MAX, INT_MIN})
            CNetworkInterface::setHostURL(static_cast<HostKind>(kind), std::string("http://\0\r\nx", 11));
        pointHostsAtNothing();
    });
    drive("CNetworkInterface::getHostURL", [] {
        for (int kind : {-1, int(HOST_KIND_COUNT), INT_MAX, INT_MIN})
            CNetworkInterface::getHostURL(static_cast<HostKind>(kind));
    });
    drive("CNetworkInterface::setPort", [] {
        for (int kind : {-1, int(PORT_KIND_COUNT), INT_MAX, INT_MIN})
            CNetworkInterface::setPort(static_cast<PortKind>(kind), 65535);
    });
    drive("CNetworkInterface::getPort", [] {
        for (int kind : {-1, int(PORT_KIND_COUNT), INT_MAX, INT_MIN})
            CNetworkInterface::getPort(static_cast<PortKind>(kind));
    });
    using Getter = std::string (*)();
    const std::pair<const char*, Getter> hosts[] = {
        {"getMainServerHostURL", &CNetworkInterface::getMainServerHostURL},
        {"getAPIHostURL", &CNetworkInterface::getAPIHostURL},
        {"getUploadHostURL", &CNetworkInterface::getUploadHostURL},
        {"getDownloadHostURL", &CNetworkInterface::getDownloadHostURL},
        {"getAnalysisHostURL", &CNetworkInterface::getAnalysisHostURL},
        {"getContentsHostURL", &CNetworkInterface::getContentsHostURL},
        {"getUpdateHostURL", &CNetworkInterface::getUpdateHostURL},
        {"getPollingHost", &CNetworkInterface::getPollingHost},
        {"getPolling2Host", &CNetworkInterface::getPolling2Host},
        {"getPushHost", &CNetworkInterface::getPushHost},
        {"getLogConfigHostURL", &CNetworkInterface::getLogConfigHostURL},
        {"getLogHostURL", &CNetworkInterface::getLogHostURL},
        {"getCSHostURL", &CNetworkInterface::getCSHostURL},
        {"getPartnerHttpsHostURL", &CNetworkInterface::getPartnerHttpsHostURL},
        {"getPartnerHttpHostURL", &CNetworkInterface::getPartnerHttpHostURL},
    };
    for (const auto& h : hosts) drive(std::string("CNetworkInterface::") + h.first, [&] { h.second(); });
    using PortGetter = uint16_t (*)();
    const std::pair<const char*, PortGetter> ports[] = {
        {"getDefaultPort", &CNetworkInterface::getDefaultPort},
        {"getLogPort", &CNetworkInterface::getLogPort},
        {"getUpdatePort", &CNetworkInterface::getUpdatePort},
        {"getCSPort", &CNetworkInterface::getCSPort},
        {"getPollingPort", &CNetworkInterface::getPollingPort},
        {"getPollingHTTPPort", &CNetworkInterface::getPollingHTTPPort},
        {"getPushPort", &CNetworkInterface::getPushPort},
        {"getPartnerHttpsPort", &CNetworkInterface::getPartnerHttpsPort},
        {"getPartnerHttpPort", &CNetworkInterface::getPartnerHttpPort},
    };
    for (const auto& p : ports) drive(std::string("CNetworkInterface::") + p.first, [&] { p.second(); });
    drive("CNetworkInterface::setCABundlePath",
          [] { CNetworkInterface::setCABundlePath("/no/such/bundle.pem"); });
    drive("CNetworkInterface::getCABundlePath", [] { CNetworkInterface::getCABundlePath(); });
    drive("CNetworkInterface::setTLSVerificationDisabled",
          [] { CNetworkInterface::setTLSVerificationDisabled(false); });
    drive("CNetworkInterface::isTLSVerificationDisabled",
          [] { CNetworkInterface::isTLSVerificationDisabled(); });
    const int64_t rates[] = {INT64_MIN, -1, 0, 1, INT64_MAX, 0};
    drive("CNetworkInterface::setUploadRateLimit", [&] {
        for (int64_t rate : rates) CNetworkInterface::setUploadRateLimit(rate);
    });
    drive("CNetworkInterface::getUploadRateLimit", [] { CNetworkInterface::getUploadRateLimit(); });
    drive("CNetworkInterface::setDownloadRateLimit", [&] {
        for (int64_t rate : rates) CNetworkInterface::setDownloadRateLimit(rate);
    });
    drive("CNetworkInterface::getDownloadRateLimit", [] { CNetworkInterface::getDownloadRateLimit(); });

    // ---- digests ------------------------------------------------------------------------
    drive("CNetworkInterface::getMD5", [] {
        CNetworkInterface::getMD5(std::string());
        CNetworkInterface::getMD5(std::string("\0\xff\xfe", 3));
        CNetworkInterface::getMD5(std::string(8 << 20, '\x80'));
    });
    drive("CNetworkInterface::getSHA256", [] {
        CNetworkInterface::getSHA256(std::string());
        CNetworkInterface::getSHA256(std::string("\0\xff\xfe", 3));
    });
    drive("CNetworkInterface::getFileMD5", [&] {
        const int64_t extremes[][2] = {
            {0, 0},         {999, 0},       {-5, 10},    {0, -1},     {INT64_MAX, INT64_MAX},
            {INT64_MIN, 5}, {0, INT64_MAX}, {500, 2000}, {1000, 1000}};
        for (const std::string& path : {file, dir.path(), std::string("/no/such/file"), std::string(),
                                        std::string("/dev/null"), std::string("\xff\xfe/x")}) {
            for (bool base64 : {false, true}) {
                CNetworkInterface::getFileMD5(path, base64);
                for (const auto& range : extremes)
                    CNetworkInterface::getFileMD5(path, range[0], range[1], base64);
            }
        }
        for (const std::wstring& path :
             {std::wstring(L"/no/such"), std::wstring(1, static_cast<wchar_t>(0xD800)),
              std::wstring(L"/dev/null")}) {
            CNetworkInterface::getFileMD5(path, true);
            CNetworkInterface::getFileMD5(path, INT64_MIN, INT64_MAX, false);
        }
    });

    // ---- the JSON view and the catalogue --------------------------------------------------
    size_t kindCount = 0;
    const drivenet::NetEventKindInfo* kinds = nullptr;
    drive("drivenet::netEventKinds", [&] {
        drivenet::netEventKinds(nullptr);
        kinds = drivenet::netEventKinds(&kindCount);
    });
    ASSERT_NE(kinds, nullptr);
    std::vector<int32_t> values{-1, 5, 214, 9999, INT_MAX, INT_MIN};
    for (size_t i = 0; i < kindCount; ++i) values.push_back(kinds[i].value);
    drive("drivenet::findNetEventKind", [&] {
        for (int32_t v : values) drivenet::findNetEventKind(v);
    });
    const drivenet::RecordSide sides[] = {drivenet::RecordSide::Request, drivenet::RecordSide::Response,
                                          static_cast<drivenet::RecordSide>(7)};
    std::vector<std::string> texts = hostileJson();
    const std::vector<std::string> heavy = heavyJson();
    drive("drivenet::recordFromJson", [&] {
        for (size_t i = 0; i < values.size(); ++i) {
            const int32_t v = values[i];
            std::vector<std::string> tried = texts;
            if (i < 10) tried.insert(tried.end(), heavy.begin(), heavy.end());
            for (drivenet::RecordSide side : sides) {
                for (const std::string& text : tried) {
                    std::string error;
                    void* record = drivenet::recordFromJson(static_cast<NetEventType>(v), side, text, error);
                    driven().insert("drivenet::recordToJson");
                    drivenet::recordToJson(static_cast<NetEventType>(v), side, record);
                    driven().insert("drivenet::deleteRecord");
                    drivenet::deleteRecord(static_cast<NetEventType>(v), side, record);
                }
                // A record at its defaults, when the kind has one.
                std::string error;
                void* record = drivenet::recordFromJson(static_cast<NetEventType>(v), side, "{}", error);
                drivenet::recordToJson(static_cast<NetEventType>(v), side, record);
                drivenet::deleteRecord(static_cast<NetEventType>(v), side, record);
            }
        }
    });
    drive("drivenet::recordToJson", [&] {
        for (int32_t v : values)
            for (drivenet::RecordSide side : sides)
                drivenet::recordToJson(static_cast<NetEventType>(v), side, nullptr);
    });
    drive("drivenet::deleteRecord", [&] {
        for (int32_t v : values)
            for (drivenet::RecordSide side : sides)
                drivenet::deleteRecord(static_cast<NetEventType>(v), side, nullptr);
    });
    texts.insert(texts.end(), heavy.begin(), heavy.end());
    drive("drivenet::fromJson", [&] {
        for (const std::string& text : texts) {
            std::string error;
            ST_NET_SESSION_ERROR a;
            ST_NET_SERVER_RESULT b;
            ST_NETWORK_SESSION_ID c;
            ST_NET_PROGRESS_INFO d;
            ST_NET_APP_CRASH_DATA e;
            ST_PROXY_INFO f;
            drivenet::fromJson(text, a, error);
            drivenet::fromJson(text, b, error);
            drivenet::fromJson(text, c, error);
            drivenet::fromJson(text, d, error);
            drivenet::fromJson(text, e, error);
            drivenet::fromJson(text, f, error);
        }
    });
    drive("drivenet::toJson", [] {
        const std::string odd("\xff\xfe\0\x1b[31m\"\\", 9);
        ST_NET_SESSION_ERROR a;
        a.curlError = odd;
        a.curlCode = INT32_MIN;
        ST_NET_SERVER_RESULT b;
        b.resultMsg = odd;
        b.startTime = INT64_MIN;
        ST_NETWORK_SESSION_ID c;
        c.SID = odd;
        ST_NET_PROGRESS_INFO d;
        ST_NET_APP_CRASH_DATA e;
        ST_PROXY_INFO f;
        f.proxyPassword = odd;
        f.proxyPort = INT32_MAX;
        drivenet::toJson(a);
        drivenet::toJson(b);
        drivenet::toJson(c);
        drivenet::toJson(d);
        drivenet::toJson(e);
        drivenet::toJson(f);
    });

    // ---- events ---------------------------------------------------------------------------
    drive("ST_NETWORK_EVENT::copy", [&] {
        for (int32_t v : values) {
            ST_NETWORK_EVENT event;
            event.NetEventType = static_cast<NetEventType>(v);
            event.pServerResult = new ST_NET_SERVER_RESULT();
            event.pSessionError = new ST_NET_SESSION_ERROR();
            driven().insert("ST_NETWORK_EVENT::~ST_NETWORK_EVENT");
            delete static_cast<ST_NETWORK_EVENT*>(event.copy());
        }
    });
    drive("CNetworkAdaptor::CNetworkAdaptor", [] {
        // No event at all: every call is a no-op.
        CNetworkAdaptor adaptor(nullptr);
        driven().insert("CNetworkAdaptor::~CNetworkAdaptor");
        adaptor.request();
        adaptor.requestAsync();
        adaptor.cancel();
        adaptor.suspend(true);
        adaptor.suspend(false);
        adaptor.isCanceled();
        adaptor.getNetEvent();
        adaptor.onCompleted();
    });
    // Events of unknown kinds, of kinds without their request record, cancelled and suspended
    // ones, all failing against a closed port, with every hook throwing.
    CNetworkInterface::registerGetSID(&throwingString);
    drive("CNetworkInterface::registerNetLOG", [] { CNetworkInterface::registerNetLOG(&throwingLog); });
    drive("CNetworkInterface::registerGetSID", [] { CNetworkInterface::registerGetSID(&throwingString); });
    drive("CNetworkInterface::registerGetAID", [] { CNetworkInterface::registerGetAID(&throwingString); });
    drive("CNetworkInterface::registerGetBID", [] { CNetworkInterface::registerGetBID(&throwingString); });
    drive("CNetworkInterface::registerGetUserAgent",
          [] { CNetworkInterface::registerGetUserAgent(&throwingString); });
    drive("CNetworkInterface::registerGetProxyInfo",
          [] { CNetworkInterface::registerGetProxyInfo(&throwingProxy); });
    struct Completion : CNetworkAdaptor {
        using CNetworkAdaptor::CNetworkAdaptor;
        std::atomic<bool> done{false};
        void onCompleted() override { done = true; }
    };
    auto runEvents = [&](bool identityHooks) {
        if (!identityHooks) {
            CNetworkInterface::registerGetSID(nullptr);
            CNetworkInterface::registerGetAID(nullptr);
            CNetworkInterface::registerGetBID(nullptr);
            CNetworkInterface::registerGetUserAgent(nullptr);
        }
        for (int32_t v :
             {int32_t(NET_EVENT_LOGIN), int32_t(NET_EVENT_LIST), int32_t(NET_EVENT_AUTHORIZE_TAMBLE),
              int32_t(NET_EVENT_CLIENT_LOGGING), int32_t(NET_EVENT_UPLOAD), 9999, -1}) {
            SCOPED_TRACE(v);
            for (int mode = 0; mode < 4; ++mode) {
                ST_NETWORK_EVENT event;
                event.NetEventType = static_cast<NetEventType>(v);
                event.retryCount = 1;
                Completion adaptor(&event);
                if (mode == 1) adaptor.cancel();
                if (mode == 2) adaptor.suspend(true);
                if (mode < 3) {
                    driven().insert("CNetworkAdaptor::request");
                    adaptor.request();
                } else {
                    driven().insert("CNetworkAdaptor::requestAsync");
                    adaptor.requestAsync();
                    adaptor.suspend(true);
                    adaptor.suspend(false);
                    adaptor.cancel();
                    for (int i = 0; i < 6000 && !adaptor.done; ++i) usleep(5000);
                }
                EXPECT_TRUE(adaptor.done);
                EXPECT_NE(event.pServerResult, nullptr);
            }
        }
    };
    drive("CNetworkAdaptor::request", [&] { runEvents(true); });
    drive("CNetworkAdaptor::requestAsync", [&] { runEvents(false); });
    drive("CNetworkAdaptor::cancel", [] {
        ST_NETWORK_EVENT event;
        CNetworkAdaptor adaptor(&event);
        adaptor.cancel();
        adaptor.cancel();
    });
    drive("CNetworkAdaptor::suspend", [] {
        ST_NETWORK_EVENT event;
        CNetworkAdaptor adaptor(&event);
        adaptor.suspend(false);
        adaptor.suspend(true);
        adaptor.suspend(true);
    });
    drive("CNetworkAdaptor::isCanceled", [] { CNetworkAdaptor(nullptr).isCanceled(); });
    drive("CNetworkAdaptor::getNetEvent", [] { CNetworkAdaptor(nullptr).getNetEvent(); });
    drive("CNetworkAdaptor::onCompleted", [] { CNetworkAdaptor(nullptr).onCompleted(); });
    drive("CNetworkAdaptor::dispatch", [] {
        // Protected: reached through request() above; here through a subclass.
        struct Open : CNetworkAdaptor {
            using CNetworkAdaptor::CNetworkAdaptor;
            void make() { dispatch(); }
        };
        ST_NETWORK_EVENT event;
        event.NetEventType = static_cast<NetEventType>(INT_MIN);
        Open(&event).make();
    });

    // ---- the raw socket ---------------------------------------------------------------------
    drive("CNetworkSocket::CNetworkSocket", [] {
        CNetworkSocket socket;
        driven().insert("CNetworkSocket::~CNetworkSocket");
    });
    const uint16_t nothing = testsupport::unusedLoopbackPort();
    auto socketCalls = [nothing] {
        CNetworkSocket socket;
        NetworkErrorType type = NETWORK_ERROR_NONE;
        std::string text;
        char buffer[8] = {};
        socket.send(nullptr, 100, type, text);
        socket.send(buffer, sizeof buffer, type, text);
        socket.recieve(buffer, 0, type, text);
        socket.recieve(buffer, sizeof buffer - 1, type, text);
        socket.connect("", 0, type, text);
        socket.connect(std::string("127.0.0.1\0evil", 14), nothing, type, text);
        socket.connect("127.0.0.1", nothing, type, text);
        socket.send(buffer, sizeof buffer, type, text);
        socket.close();
        socket.close();
    };
    drive("CNetworkSocket::connect", socketCalls);
    drive("CNetworkSocket::send", socketCalls);
    drive("CNetworkSocket::recieve", socketCalls);
    drive("CNetworkSocket::close", socketCalls);

    // ---- shutdown (last: the connectivity observer is finished for good) ---------------------
    drive("CNetworkInterface::finishNetwork", [] {
        CNetworkInterface::finishNetwork();
        CNetworkInterface::finishNetwork();
    });
    CNetworkInterface::registerNetLOG(nullptr);
    CNetworkInterface::registerGetSID(nullptr);
    CNetworkInterface::registerGetAID(nullptr);
    CNetworkInterface::registerGetBID(nullptr);
    CNetworkInterface::registerGetUserAgent(nullptr);
    CNetworkInterface::registerGetProxyInfo(nullptr);

    // Every exported function was driven.
    const std::set<std::string> exported = exportedFunctions();
    ASSERT_GT(exported.size(), 50u) << "cannot read the exports of " << DRIVENET_SHARED_LIBRARY;
    for (const std::string& name : exported)
        EXPECT_TRUE(driven().count(name)) << name << " is exported but not driven with hostile input here";
}

// A log sink that throws loses its line; the exchange goes on and is recorded.
TEST_F(NoThrowTest, ThrowingHooksNeitherEscapeNorStopTheRecords) {
    CNetworkInterface::registerNetLOG(&throwingLog);
    CNetworkInterface::registerGetUserAgent(&throwingString);
    ST_NETWORK_EVENT event;
    event.NetEventType = NET_EVENT_GET_SERVER_STATUS;
    event.retryCount = 1;
    CNetworkAdaptor adaptor(&event);
    EXPECT_NO_THROW(adaptor.request());
    ASSERT_NE(event.pSessionError, nullptr);
    ASSERT_NE(event.pServerResult, nullptr);
    // The throwing hook ended the request before anything was sent.
    EXPECT_EQ(event.pSessionError->curlCode, 93);
    EXPECT_EQ(event.pServerResult->resultCode, -3);

    CNetworkInterface::registerGetUserAgent(nullptr);
    ST_NETWORK_EVENT second;
    second.NetEventType = NET_EVENT_GET_SERVER_STATUS;
    second.retryCount = 1;
    CNetworkAdaptor again(&second);
    EXPECT_NO_THROW(again.request());
    ASSERT_NE(second.pSessionError, nullptr);
    EXPECT_EQ(second.pSessionError->curlCode, CURLE_COULDNT_CONNECT);
    CNetworkInterface::registerNetLOG(nullptr);
}

}  // namespace
