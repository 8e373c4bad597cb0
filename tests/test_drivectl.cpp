// drivectl end to end: the built program runs as a child process against the reference
// service on loopback, through the real library and libcurl.
#include <AccountService.h>
#include <DriveService.h>
#include <DriveSim.h>
#include <TransferService.h>
#include <drivenet/drivenet.h>
#include <gtest/gtest.h>
#include <json/json.h>

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "LocalFiles.h"
#include "support/ChildProcess.h"
#include "support/FileAccess.h"
#include "support/JsonText.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace {

using testsupport::ChildProcess;
using testsupport::TempDir;
namespace fs = std::filesystem;

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::u8path(path), ec);
}

std::string drivectlPath() {
#ifdef DRIVECTL_PATH
    return DRIVECTL_PATH;
#else
    char self[4096] = {};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../tools/drivectl/drivectl";
#endif
}

using testsupport::parseJson;

struct CtlResult {
    int status = -1;
    std::string out;
    std::string err;
};

class DrivectlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ChildProcess::runnable(drivectlPath())) << "no drivectl at " << drivectlPath();
        ASSERT_TRUE(m_service.start());
    }
    void TearDown() override { m_service.stop(); }

    // Options that point every host kind and port at the local service.
    std::vector<std::string> localArgs() const {
        return {"--host",    "all=" + m_service.hostUrlWithoutPort(),
                "--port",    "all=" + std::to_string(m_service.port()),
                "--session", sessionPath(),
                "--retry",   "1"};
    }
    std::string sessionPath() const { return m_dir.file("config/drivectl/session.json"); }
    // A session file with exactly this text (readable by its owner only), as if an earlier
    // login had left it.
    void writeSession(const std::string& text) const {
        std::error_code ec;
        fs::create_directories(fs::u8path(m_dir.file("config/drivectl")), ec);
        m_dir.writeFile("config/drivectl/session.json", text);
        testsupport::makeOwnerOnly(sessionPath());
    }

    // Runs drivectl with the local options and `args`; `during` runs while the child is alive.
    CtlResult run(const std::vector<std::string>& args, const std::string& input = "",
                  const std::function<void(ChildProcess&)>& during = nullptr) {
        std::vector<std::string> all = {drivectlPath()};
        for (const std::string& a : localArgs()) all.push_back(a);
        for (const std::string& a : args) all.push_back(a);
        return spawn(all, input, during);
    }

    // The child's environment is clean: the session file and the state under the test's directory, no proxy
    // settings; sanitizer options pass through to a sanitizer build of drivectl.
    std::vector<std::string> environment() const {
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + m_dir.file("config"),
                                        "XDG_STATE_HOME=" + m_dir.file("state"), "PATH=/usr/bin:/bin"};
#if defined(_WIN32)
        // Built for Windows, drivectl keeps its state (the upload journals) under LOCALAPPDATA.
        env.push_back("LOCALAPPDATA=" + m_dir.file("state"));
#endif
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = ::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        return env;
    }
#if !defined(_WIN32)
    // argv and envp for execve (a child on a pseudo-terminal).
    struct Exec {
        std::vector<std::string> env;
        std::vector<char*> argv, envp;
    };
    void prepareExec(const std::vector<std::string>& args, Exec& exec) const {
        exec.env = environment();
        for (const std::string& a : args) exec.argv.push_back(const_cast<char*>(a.c_str()));
        exec.argv.push_back(nullptr);
        for (const std::string& e : exec.env) exec.envp.push_back(const_cast<char*>(e.c_str()));
        exec.envp.push_back(nullptr);
    }

    // Waits (bounded) for the child and fills the status.
    static int waitFor(pid_t pid) {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "drivectl did not finish";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

#endif
    CtlResult spawn(const std::vector<std::string>& args, const std::string& input,
                    const std::function<void(ChildProcess&)>& during) {
        std::string inPath = m_dir.writeFile("stdin", input);
        std::string outPath = m_dir.file("stdout"), errPath = m_dir.file("stderr");
        CtlResult result;
        ChildProcess child;
        if (!child.start(args, environment(), inPath, outPath, errPath, m_childDir)) {
            ADD_FAILURE() << "cannot start " << args[0];
            return result;
        }
        if (during) during(child);
        result.status = child.wait(120);
        if (result.status == -1) ADD_FAILURE() << "drivectl did not finish";
        result.out = TempDir::readFile(outPath);
        result.err = TempDir::readFile(errPath);
        // A sanitizer build of drivectl reports its findings on standard error.
        EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        return result;
    }

    // A verified account with a session of its own; returns the SID (and the AID).
    std::string signedInUser(std::string* aid) {
        std::string userId = drivesim::account::addAccount(m_service, "ann@example.test",
                                                           CNetworkInterface::getSHA256("pw-ann"));
        return m_service.createSession(userId, aid);
    }

    // A new verified account signed in through drivectl; returns its user id.
    std::string loginNew(const std::string& email) {
        const std::string userId =
            drivesim::account::addAccount(m_service, email, CNetworkInterface::getSHA256("pw"));
        EXPECT_EQ(run({"login", email, "--password-stdin"}, "pw\n").status, 0);
        return userId;
    }
    // Uploads `bytes` as `name` to the top folder through drivectl; returns the drive's record.
    Json::Value uploaded(const std::string& userId, const std::string& name, const std::string& bytes) {
        CtlResult r = run({"upload", m_dir.writeFile(name, bytes)});
        EXPECT_EQ(r.status, 0) << r.err;
        return drivesim::drive::file(
            m_service, userId, drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, name));
    }
    static drivesim::Reply fileInfo(const Json::Value& file) {
        Json::Value extra;
        extra["file"] = file;
        return drivesim::Reply::result(0, "success", extra);
    }
    static std::string downloadPath(const Json::Value& file) {
        return "/api/1/drive/download/" + file["fileId"].asString() + "/" +
               std::to_string(file["lastRevision"].asInt64());
    }

    drivesim::Service m_service;
    TempDir m_dir;
    std::string m_childDir;  // the folder drivectl runs in ("" for this process's)
};

// Text a terminal shows as it is: no control character but line feeds (and tabs when allowed),
// no C1 control.
bool inertText(const std::string& text, bool tabs = false) {
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && !(tabs && c == '\t')) || u == 0x7f) return false;
    }
    return text.find("\xc2\x9b") == std::string::npos && text.find("\xc2\x85") == std::string::npos;
}

// The lines a terminal shows for this output: a carriage return moves back to the line's start,
// and what follows overwrites what stood there.
std::vector<std::string> shownLines(const std::string& output) {
    std::vector<std::string> lines;
    std::string line;
    size_t cursor = 0;
    for (char c : output) {
        if (c == '\r') {
            cursor = 0;
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
            cursor = 0;
        } else {
            if (cursor < line.size()) {
                line[cursor] = c;
            } else {
                line += c;
            }
            ++cursor;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Every path under `root` with its type (f file, d folder, l link, p anything else), sorted.
std::vector<std::string> tree(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    const fs::path top = fs::u8path(root);
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec) break;
        const char type = fs::is_regular_file(st) ? 'f'
                          : fs::is_directory(st)  ? 'd'
                          : fs::is_symlink(st)    ? 'l'
                                                  : 'p';
        found.push_back(std::string(1, type) + " /" + fs::relative(it->path(), top, ec).generic_u8string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The printed object carries every record key; `kind` is the number.
void expectOutcomeShape(const Json::Value& out, int kind) {
    ASSERT_TRUE(out.isObject());
    EXPECT_EQ(out["kind"].asInt(), kind);
    for (const char* key :
         {"retryCount", "response", "serverResult", "sessionError", "sessionId", "progress"}) {
        EXPECT_TRUE(out.isMember(key)) << key;
    }
}

TEST_F(DrivectlTest, CallRunsKindsOfEveryShapeAndPrintsTheirRecords) {
    std::string aid;
    std::string sid = signedInUser(&aid);
    struct Case {
        const char* kind;
        int number;
        const char* method;
        const char* path;
        const char* request;  // "" = no request file
        const char* responseKey;
    };
    const Case cases[] = {
        {"GET_SERVER_STATUS", 19, "POST", "/status/1/get", "", "startTime"},
        {"NET_EVENT_LIST", 200, "POST", "/api/1/drive/list", "{\"recursive\": false}", "files"},
        {"212", 212, "GET", "/api/1/drive/initializedriveinfo", "", "revision"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::vector<std::string> args = {"--sid", sid, "--aid", aid, "call", c.kind};
        if (*c.request) args.insert(args.end(), {"--request", m_dir.writeFile("request.json", c.request)});
        m_service.clearRequests();
        CtlResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        Json::Value out = parseJson(r.out);
        expectOutcomeShape(out, c.number);
        EXPECT_TRUE(out["response"].isMember(c.responseKey)) << r.out;
        EXPECT_EQ(out["sessionError"]["responseCode"].asInt(), 200);
        EXPECT_EQ(out["serverResult"]["resultCode"].asInt(), 0);
        EXPECT_TRUE(out["progress"].isNull());
        std::vector<drivesim::Request> seen = m_service.requestsTo(c.path);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].cookies["SID"], sid);
        EXPECT_EQ(seen[0].header("User-Agent").rfind("drivectl/", 0), 0u);
    }
    // The identity options reach the request through the hooks.
    m_service.clearRequests();
    ASSERT_EQ(run({"--bid", "client-7", "--user-agent", "probe/2", "--sid", "sid-x", "--aid", "aid-y", "call",
                   "19"})
                  .status,
              0);
    std::vector<drivesim::Request> seen = m_service.requestsTo("/status/1/get");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("User-Agent"), "probe/2");
    EXPECT_EQ(seen[0].cookies["BID"], "client-7");
    EXPECT_EQ(seen[0].cookies["SID"], "sid-x");
    EXPECT_EQ(seen[0].cookies["AID"], "aid-y");

    // --progress attaches a progress record, which is printed with the others.
    CtlResult r = run({"call", "GET_SERVER_STATUS", "--progress", "--async"});
    EXPECT_EQ(r.status, 0) << r.err;
    Json::Value progress = parseJson(r.out)["progress"];
    EXPECT_TRUE(progress.isObject() && progress.isMember("transferred")) << r.out;
}

TEST_F(DrivectlTest, BadRequestsUnknownKindsAndBadOptionsAreUsageErrors) {
    std::string wrongType = m_dir.writeFile("wrong-type.json", "{\"parentId\": 5}");
    std::string wrongFlag = m_dir.writeFile("wrong-flag.json", "{\"recursive\": \"yes\"}");
    std::string notJson = m_dir.writeFile("not-json.json", "{not json");
    std::string noRecord = m_dir.writeFile("no-record.json", "{\"email\": \"x\"}");
    struct Case {
        std::vector<std::string> args;
        const char* mentions;  // the message names what is wrong
    };
    const Case cases[] = {
        {{"call", "LIST", "--request", wrongType}, "parentId"},
        {{"call", "LIST", "--request", wrongFlag}, "recursive"},
        {{"call", "LIST", "--request", notJson}, "JSON"},
        {{"call", "LIST", "--request", m_dir.file("absent.json")}, "absent.json"},
        {{"call", "GET_SERVER_STATUS", "--request", noRecord}, "email"},  // a kind without a request record
        {{"call", "NOPE"}, "NOPE"},
        {{"call", "5"}, "5"},  // a gap in the numbering
        {{"call", "999"}, "999"},
        {{"template", "NOPE"}, "NOPE"},
        {{"call"}, "KIND"},
        {{"--farm", "mars", "kinds"}, "mars"},
        {{"--host", "moon=http://127.0.0.1", "kinds"}, "moon"},
        {{"--host", "api=127.0.0.1", "kinds"}, "http"},
        {{"--port", "default=70000", "kinds"}, "70000"},
        {{"--proxy", "127.0.0.1:1", "--proxy-type", "carrier-pigeon", "kinds"}, "proxy-type"},
        {{"frobnicate"}, "frobnicate"},
        {{"--limit-rate", "up=fast", "kinds"}, "\"fast\" is not a rate"},
        {{"--limit-rate", "up=1G", "kinds"}, "\"1G\" is not a rate"},
        {{"--limit-rate", "up=-5", "kinds"}, "\"-5\" is not a rate"},
        {{"--limit-rate", "up=1234567890123M", "kinds"}, "is not a rate"},
        {{"--limit-rate", "sideways=1k", "kinds"}, "unknown direction \"sideways\""},
        {{"--limit-rate", "up=", "kinds"}, "up=RATE,down=RATE"},
        {{"--limit-rate", "up=1k,,down=1k", "kinds"}, "up=RATE,down=RATE"},
        {{"--limit-rate", "up=1k,up=2k", "kinds"}, "up given twice"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        CtlResult r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_TRUE(m_service.requests().empty()) << "a usage error must not reach the service";
}

TEST_F(DrivectlTest, FailingServerExitsOneWithTheRecordsPrinted) {
    m_service.setReply("/status/1/get", drivesim::Reply::error(500, "down for maintenance"));
    CtlResult r = run({"call", "NET_EVENT_GET_SERVER_STATUS"});
    EXPECT_EQ(r.status, 1) << r.err;
    Json::Value out = parseJson(r.out);
    expectOutcomeShape(out, 19);
    EXPECT_EQ(out["sessionError"]["responseCode"].asInt(), 500);
    EXPECT_EQ(out["sessionError"]["curlCode"].asInt(), 0);
    EXPECT_EQ(m_service.countRequests("/status/1/get"), 1u) << "--retry 1 makes one attempt";

    // A result code other than 0 in a 200 answer is a failure too.
    m_service.setReply("/status/1/get", drivesim::Reply::result(1234, "not now"));
    r = run({"call", "19"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(parseJson(r.out)["serverResult"]["resultCode"].asInt(), 1234);

    // A kind the library does not serve yet still runs: the event completes with an error.
    size_t count = 0;
    const drivenet::NetEventKindInfo* rows = drivenet::netEventKinds(&count);
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].served) continue;
        SCOPED_TRACE(rows[i].name);
        r = run({"call", std::to_string(rows[i].value)});
        EXPECT_EQ(r.status, 1) << r.err;
        Json::Value out = parseJson(r.out);
        expectOutcomeShape(out, rows[i].value);
        EXPECT_NE(out["serverResult"]["resultCode"].asInt(), 0) << r.out;
        break;
    }
}

TEST_F(DrivectlTest, LoginStoresTheSessionAndLaterCallsSendIt) {
    drivesim::account::addAccount(m_service, "bob@example.test", CNetworkInterface::getSHA256("s3cret pw"));
    std::string logPath = m_dir.file("library.log");
    CtlResult r = run({"--log", logPath, "login", "bob@example.test", "--password-stdin"}, "s3cret pw\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;

#if defined(_WIN32)
    std::string access;
    EXPECT_TRUE(testsupport::isOwnerOnly(sessionPath(), &access)) << access;
#else
    struct stat st;
    ASSERT_EQ(::stat(sessionPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    Json::Value session = parseJson(TempDir::readFile(sessionPath()));
    std::string sid = session["sid"].asString(), aid = session["aid"].asString();
    ASSERT_FALSE(sid.empty());
    std::string userId;
    EXPECT_TRUE(m_service.sessionUser(sid, &userId));
    EXPECT_EQ(userId, drivesim::account::userIdOf(m_service, "bob@example.test"));

    std::string log = TempDir::readFile(logPath);
    EXPECT_FALSE(log.empty());
    for (const std::string& secret :
         {std::string("s3cret pw"), CNetworkInterface::getSHA256("s3cret pw"), sid}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
    }

    m_service.clearRequests();
    r = run({"call", "LIST"});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    std::vector<drivesim::Request> seen = m_service.requestsTo("/api/1/drive/list");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cookies["SID"], sid);
    EXPECT_EQ(seen[0].cookies["AID"], aid);

    r = run({"logout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(m_service.sessionUser(sid, nullptr));
    EXPECT_FALSE(exists(sessionPath())) << "logout removes the session file";
}

TEST_F(DrivectlTest, LoginAsksForThePasswordOnTheTerminalWithoutEcho) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a pseudo-terminal, which Windows has not (the console takes its place)";
#else
    drivesim::account::addAccount(m_service, "ed@example.test", CNetworkInterface::getSHA256("tty secret"));
    std::vector<std::string> args = {drivectlPath()};
    for (const std::string& a : localArgs()) args.push_back(a);
    args.insert(args.end(), {"login", "ed@example.test"});
    Exec exec;
    prepareExec(args, exec);
    int terminal = -1;
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Everything the terminal shows, until the program closes it (bounded).
    std::string screen;
    bool answered = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd fd = {terminal, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, static_cast<size_t>(n));
        if (!answered && screen.find("Password for ed@example.test") != std::string::npos) {
            // The prompt is written before echo goes off; wait until it is off, then answer.
            struct termios mode;
            while (::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ECHO) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            ASSERT_EQ(::write(terminal, "tty secret\n", 11), 11);
            answered = true;
        }
    }
    ::close(terminal);
    EXPECT_EQ(waitFor(pid), 0) << screen;
    EXPECT_TRUE(answered) << screen;
    EXPECT_NE(screen.find("Signed in as ed@example.test"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("tty secret"), std::string::npos) << "the password was echoed: " << screen;
#endif
}

TEST_F(DrivectlTest, LoginRefusesAWrongPasswordAndNeedsAPasswordSource) {
    drivesim::account::addAccount(m_service, "cy@example.test", CNetworkInterface::getSHA256("right"));
    CtlResult r = run({"login", "cy@example.test", "--password-stdin"}, "wrong\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(exists(sessionPath()));
    // Without --password-stdin the password comes from the terminal, and there is none here.
    r = run({"login", "cy@example.test"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--password-stdin"), std::string::npos) << r.err;
}

TEST_F(DrivectlTest, DriveCommandsListSyncAndShowChangesMadeElsewhere) {
    std::string userId =
        drivesim::account::addAccount(m_service, "dee@example.test", CNetworkInterface::getSHA256("pw"));
    ASSERT_EQ(run({"login", "dee@example.test", "--password-stdin"}, "pw\n").status, 0);

    std::string changes = m_dir.writeFile(
        "changes.json", R"([{"eventId": "e1", "eventType": "CREATE", "fileType": "DIR", "name": "Photos"}])");
    CtlResult r = run({"sync", changes});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string photosId = drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, "Photos");
    ASSERT_FALSE(photosId.empty()) << r.out;
    EXPECT_NE(r.out.find(photosId), std::string::npos) << r.out;

    drivesim::drive::Change remote;
    remote.eventType = "CREATE";
    remote.fileType = "FILE";
    remote.name = "notes.txt";
    remote.size = 2048;
    ASSERT_EQ(drivesim::drive::remoteChange(m_service, userId, remote)["resultCode"].asInt(), 0);

    r = run({"ls"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Photos"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("notes.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2.0 KiB"), std::string::npos) << r.out;
    r = run({"--json", "ls", photosId});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(parseJson(r.out)["files"].size(), 0u) << r.out;

    // The next sync brings the change made elsewhere, once: the session keeps the revision.
    std::string nothing = m_dir.writeFile("nothing.json", "[]");
    r = run({"--json", "sync", nothing});
    ASSERT_EQ(r.status, 0) << r.err;
    Json::Value events = parseJson(r.out)["events"];
    ASSERT_EQ(events.size(), 1u) << r.out;
    EXPECT_EQ(events[0]["name"].asString(), "notes.txt");
    r = run({"--json", "sync", nothing});
    EXPECT_EQ(parseJson(r.out)["events"].size(), 0u) << r.out;

    r = run({"whoami"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("dee@example.test"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(userId), std::string::npos) << r.out;

    // Signed out, the drive commands are refused by the service and say so.
    ASSERT_EQ(run({"logout"}).status, 0);
    r = run({"ls"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(run({"whoami"}).status, 1);
}

TEST_F(DrivectlTest, TlsIsVerifiedAgainstTheGivenAuthorityUnlessTurnedOff) {
    std::string error;
    ASSERT_TRUE(drivesim::makeTestPKI(m_dir.path(), &error)) << error;
    drivesim::Service::Options options;
    options.tls = true;
    options.certFile = m_dir.file("server.pem");
    options.keyFile = m_dir.file("server.key");
    drivesim::Service secure(options);
    ASSERT_TRUE(secure.start());
    auto callWith = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {drivectlPath(),
                                         "--host",
                                         "all=https://127.0.0.1",
                                         "--port",
                                         "all=" + std::to_string(secure.port()),
                                         "--session",
                                         sessionPath(),
                                         "--retry",
                                         "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"call", "GET_SERVER_STATUS"});
        return spawn(args, "", nullptr);
    };
    CtlResult trusted = callWith({"--ca-file", m_dir.file("ca.pem")});
    EXPECT_EQ(trusted.status, 0) << trusted.err << trusted.out;
    EXPECT_EQ(secure.countRequests("/status/1/get"), 1u);

    if (!testsupport::underWine()) {
        CtlResult untrusted = callWith({});
        EXPECT_EQ(untrusted.status, 1);
        EXPECT_NE(parseJson(untrusted.out)["sessionError"]["curlCode"].asInt(), 0) << untrusted.out;
        EXPECT_EQ(secure.countRequests("/status/1/get"), 1u) << "no request may pass an unverified peer";
    } else {
        testsupport::noteLeftOut("the system store refuses the test authority",
                                 "wine's Schannel accepts any certificate without an authority file");
    }

    CtlResult insecure = callWith({"--insecure"});
    EXPECT_EQ(insecure.status, 0) << insecure.err;
    EXPECT_NE(insecure.err.find("warning"), std::string::npos) << insecure.err;
    secure.stop();
}

TEST_F(DrivectlTest, ProxySettingsReachTheLibraryWithThePasswordFromAFile) {
    std::string passwordFile = m_dir.writeFile("proxy-password", "hunter2\n");
    ASSERT_TRUE(testsupport::makeOwnerOnly(passwordFile));
    std::vector<std::string> args = {drivectlPath(),
                                     "--host",
                                     "all=http://127.0.0.1",
                                     "--port",
                                     "all=80",
                                     "--proxy",
                                     "127.0.0.1:" + std::to_string(m_service.port()),
                                     "--proxy-user",
                                     "alice",
                                     "--proxy-password-file",
                                     passwordFile,
                                     "--retry",
                                     "1",
                                     "--log",
                                     m_dir.file("library.log"),
                                     "call",
                                     "GET_SERVER_STATUS"};
    spawn(args, "", nullptr);
    std::vector<drivesim::Request> seen = m_service.requests();
    ASSERT_EQ(seen.size(), 1u) << "the request goes to the proxy";
    EXPECT_NE(seen[0].rawHead.find("POST http://127.0.0.1/status/1/get"), std::string::npos)
        << seen[0].rawHead;
    EXPECT_NE(seen[0].rawHead.find("Basic YWxpY2U6aHVudGVyMg=="), std::string::npos) << seen[0].rawHead;
    EXPECT_EQ(TempDir::readFile(m_dir.file("library.log")).find("hunter2"), std::string::npos);
}

// Secrets never reach the log (here on standard error), nor the output of commands that do not
// print records, whatever surrounds them: a quote in the user agent, a header that decodes to a
// quote, several cookies on one line, credentials inside the proxy address.
TEST_F(DrivectlTest, NoSecretReachesTheLogOrTheOutput) {
    std::string aid;
    const std::string sid = signedInUser(&aid);
    drivesim::account::addAccount(m_service, "eve@example.test", CNetworkInterface::getSHA256("eve-pw-1"));
    const std::string port = std::to_string(m_service.port());
    auto reply = [&](const std::string& path, const std::string& body,
                     std::vector<std::pair<std::string, std::string>> headers) {
        drivesim::Reply r;
        r.body = body;
        r.headers = std::move(headers);
        m_service.setReply(path, r, 1);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        std::string input;
        bool outputMayShowRecords;  // call prints the records by design
        std::vector<std::string> secrets;
    };
    const Case cases[] = {
        {"sign-in with a quote in the user agent",
         [] {},
         {"--user-agent", "agent a\"b", "login", "eve@example.test", "--password-stdin"},
         "eve-pw-1\n",
         false,
         {"eve-pw-1", CNetworkInterface::getSHA256("eve-pw-1")}},
        {"a header that decodes to a quote before a security key",
         [&] {
             reply("/api/2/account/securitykey/generate",
                   R"({"resultCode":0,"resultMsg":"ok","securityKey":"key-secret-2"})",
                   {{"Content-Disposition", "attachment; filename*=UTF-8''a%22b.json"}});
         },
         {"--sid", sid, "--aid", aid, "call", "SECURITY_KEY_GENERATE"},
         "",
         true,
         {"key-secret-2"}},
        {"two cookies on one Set-Cookie line",
         [&] {
             reply("/api/1/drive/list", R"({"resultCode":0,"resultMsg":"ok","files":[]})",
                   {{"Set-Cookie", "SID=sid-secret-3; AID=aid-secret-4; Path=/"}});
         },
         {"--sid", sid, "--aid", aid, "ls"},
         "",
         false,
         {"sid-secret-3", "aid-secret-4", sid, aid}},
        {"proxy URL with a scheme",
         [] {},
         {"--proxy", "http://bob:proxy-secret-5@127.0.0.1:" + port, "call", "GET_SERVER_STATUS"},
         "",
         true,
         {"proxy-secret-5", "Ym9iOnByb3h5LXNlY3JldC01"}},
        {"socks5 proxy URL",
         [] {},
         {"--proxy-type", "socks5", "--proxy", "socks5://bob:proxy-secret-6@127.0.0.1:1", "call", "19"},
         "",
         true,
         {"proxy-secret-6"}},
        {"proxy URL without a scheme",
         [] {},
         {"--proxy-type", "socks5", "--proxy", "bob:proxy-secret-7@127.0.0.1:1", "call", "19"},
         "",
         true,
         {"proxy-secret-7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::vector<std::string> args = {"--log", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CtlResult r = run(args, c.input);
        EXPECT_NE(r.err.find("Request Data Begin"), std::string::npos) << "the log was written: " << r.err;
        for (const std::string& secret : c.secrets) {
            EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " in the log:\n" << r.err;
            if (!c.outputMayShowRecords) {
                EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
            }
        }
        m_service.clearFaults();
    }
}

TEST_F(DrivectlTest, ProxyCredentialsInsideTheUrlAreUsed) {
    const std::string port = std::to_string(m_service.port());
    for (const std::string& proxy :
         {"http://bob:s%40cret@127.0.0.1:" + port, "bob:s%40cret@127.0.0.1:" + port}) {
        SCOPED_TRACE(proxy);
        m_service.clearRequests();
        CtlResult r = spawn({drivectlPath(), "--host", "all=http://127.0.0.1", "--port", "all=80", "--proxy",
                             proxy, "--retry", "1", "call", "GET_SERVER_STATUS"},
                            "", nullptr);
        std::vector<drivesim::Request> seen = m_service.requests();
        ASSERT_EQ(seen.size(), 1u) << "the request goes to the proxy: " << r.err;
        EXPECT_NE(seen[0].rawHead.find("Proxy-Authorization: Basic Ym9iOnNAY3JldA=="), std::string::npos)
            << seen[0].rawHead;  // bob:s@cret
        EXPECT_NE(r.err.find("visible to other users"), std::string::npos) << r.err;
    }
    // Credentials given twice are a usage error.
    std::string passwordFile = m_dir.writeFile("proxy-password", "x\n");
    CtlResult r =
        run({"--proxy", "http://bob:pw@127.0.0.1:" + port, "--proxy-password-file", passwordFile, "kinds"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--proxy-user"), std::string::npos) << r.err;
}

// Identity values that would forge header lines never reach the service: options are usage
// errors naming the option; a session file holding one is damaged and ignored.
TEST_F(DrivectlTest, IdentityValuesThatWouldForgeHeaderLinesAreRefused) {
    for (const char* option : {"--sid", "--aid", "--bid", "--user-agent"}) {
        for (const char* value : {"x\rX-Evil: 1", "x\nX-Evil: 1", "x\x1b[2J"}) {
            SCOPED_TRACE(std::string(option) + " " + value);
            CtlResult r = run({option, value, "call", "GET_SERVER_STATUS"});
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(option), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
    }
    EXPECT_EQ(run({"--sid", "a; AID=forged", "call", "19"}).status, 2);
    EXPECT_TRUE(m_service.requests().empty()) << "nothing may reach the service";

    for (const char* sid : {"abc\r\nX-Evil: 1", "abc\nX: 1", "a; AID=forged"}) {
        SCOPED_TRACE(sid);
        Json::Value session;
        session["sid"] = sid;
        session["aid"] = "aid-1";
        writeSession(Json::FastWriter().write(session));
        m_service.clearRequests();
        CtlResult r = run({"call", "GET_SERVER_STATUS"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
        std::vector<drivesim::Request> seen = m_service.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].cookies["SID"], "");
        EXPECT_FALSE(seen[0].hasHeader("X-Evil"));
        EXPECT_EQ(seen[0].rawHead.find("X-Evil"), std::string::npos);
    }
}

TEST_F(DrivectlTest, ASessionCookieThatDecodesToAControlCharacterIsNeitherAdoptedNorSaved) {
    drivesim::account::addAccount(m_service, "fay@example.test", CNetworkInterface::getSHA256("pw"));
    drivesim::Reply forged = drivesim::Reply::ok();
    forged.headers.push_back({"Set-Cookie", "SID=abc%0DX-Evil: 1; Path=/"});
    forged.headers.push_back({"Set-Cookie", "AID=def%0AX-Evil: 2; Path=/"});
    m_service.setReply("/api/1/account/login", forged, 1);
    CtlResult r = run({"login", "fay@example.test", "--password-stdin"}, "pw\n");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(exists(sessionPath())) << "no session file is written";
}

// Service text shown to a person cannot drive the terminal; --json stays JSON.
TEST_F(DrivectlTest, ServiceTextIsShownInert) {
    std::string userId = drivesim::account::addAccount(
        m_service, "gus@example.test", CNetworkInterface::getSHA256("pw"), "Gus\x1b]0;owned\x07", "\rRoot");
    ASSERT_EQ(run({"login", "gus@example.test", "--password-stdin"}, "pw\n").status, 0);
    const std::string hostile =
        "a\x1b[31mred\x1b[0m\rspoof\x7f\xc2\x9b"
        "2J.txt";
    drivesim::drive::Change change;
    change.eventType = "CREATE";
    change.fileType = "FILE";
    change.name = hostile;
    ASSERT_EQ(drivesim::drive::remoteChange(m_service, userId, change)["resultCode"].asInt(), 0);

    auto inert = [](const std::string& text) {
        for (char c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\n') || u == 0x7f) return false;
        }
        return text.find("\xc2\x9b") == std::string::npos;
    };
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"ls"}, {"sync", m_dir.writeFile("none.json", "[]")}, {"whoami"}}) {
        SCOPED_TRACE(args[0]);
        CtlResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(inert(r.out)) << r.out;
        EXPECT_TRUE(inert(r.err)) << r.err;
        const std::string shown = args[0] == "whoami" ? "Gus\\x1b]0;owned\\x07 \\rRoot"
                                                      : "a\\x1b[31mred\\x1b[0m\\rspoof\\x7f\\u009b2J.txt";
        EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    }
    CtlResult r = run({"--json", "ls"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(inert(r.out)) << r.out;
    const Json::Value files = parseJson(r.out)["files"];
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files[0]["fileName"].asString(), hostile);

    // A failure text from the service is shown inert too.
    m_service.setReply("/api/1/drive/list", drivesim::Reply::result(1, "bad\x1b]2;title\x07\r"), 1);
    r = run({"ls"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(inert(r.err)) << r.err;
    EXPECT_NE(r.err.find("bad\\x1b]2;title\\x07\\r"), std::string::npos) << r.err;
}

// Deep or damaged JSON in the files drivectl reads is a clean usage error or ignored damage.
TEST_F(DrivectlTest, DeepAndDamagedJsonFiles) {
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    CtlResult r =
        run({"call", "LIST", "--request", m_dir.writeFile("deep.json", "{\"parentId\": " + deep + "}")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("deeper than"), std::string::npos) << r.err;
    r = run({"sync", m_dir.writeFile("deep-changes.json", deep)});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(m_service.requests().empty());

    drivesim::account::addAccount(m_service, "hal@example.test", CNetworkInterface::getSHA256("pw"));
    const std::string damaged[] = {"{\"session\": " + deep + "}",
                                   R"({"sid": 123, "aid": {}})",
                                   R"({"email": ["x"], "sid": "s"})",
                                   R"({"sid": "s", "revision": "7"})",
                                   "[\"sid\"]",
                                   "{not json"};
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text.substr(0, 40));
        writeSession(text);
        r = run({"whoami"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("not signed in"), std::string::npos) << r.err;
        r = run({"call", "GET_SERVER_STATUS"});
        EXPECT_EQ(r.status, 0) << r.err;
        r = run({"login", "hal@example.test", "--password-stdin", "--device-id", "hal-pc"}, "pw\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(parseJson(TempDir::readFile(sessionPath()))["sid"].isString()) << "login replaced it";
        EXPECT_EQ(run({"whoami"}).status, 0);
    }
}

// What a sign-in and a registration say once the session is saved: a sentence and where the
// session file is, or with --json the account, its device and the file (the sign-in adds the
// names the service gave).
TEST_F(DrivectlTest, LoginAndRegisterSayWhereTheSessionIsSaved) {
    drivesim::account::addAccount(m_service, "kim@example.test", CNetworkInterface::getSHA256("kim pw"),
                                  "Kim", "Lee");
    const std::string kimId = drivesim::account::userIdOf(m_service, "kim@example.test");
    CtlResult r = run({"login", "kim@example.test", "--password-stdin", "--device-id", "kim-pc"}, "kim pw\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Signed in as kim@example.test (user " + kimId + ").\nSession saved to " +
                         sessionPath() + "\n");
    EXPECT_EQ(parseJson(TempDir::readFile(sessionPath()))["deviceId"], "kim-pc");

    r = run({"--json", "login", "kim@example.test", "--password-stdin", "--device-id", "kim-pc"}, "kim pw\n");
    ASSERT_EQ(r.status, 0) << r.err;
    Json::Value expected;
    expected["email"] = "kim@example.test";
    expected["userId"] = kimId;
    expected["firstName"] = "Kim";
    expected["lastName"] = "Lee";
    expected["deviceId"] = "kim-pc";
    expected["sessionFile"] = sessionPath();
    EXPECT_EQ(parseJson(r.out), expected) << r.out;
    ASSERT_EQ(run({"logout"}).status, 0);

    r = run({"register", "lou@example.test", "--password-stdin", "--device-id", "lou-pc"}, "lou pw\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string louId = drivesim::account::userIdOf(m_service, "lou@example.test");
    ASSERT_FALSE(louId.empty());
    EXPECT_EQ(r.out, "Registered lou@example.test (user " + louId + ") and signed in.\nSession saved to " +
                         sessionPath() + "\n");
    Json::Value saved = parseJson(TempDir::readFile(sessionPath()));
    EXPECT_EQ(saved["email"], "lou@example.test");
    EXPECT_EQ(saved["userId"], louId);
    EXPECT_EQ(saved["deviceId"], "lou-pc");
    ASSERT_EQ(run({"logout"}).status, 0);

    r = run({"--json", "register", "max@example.test", "--password-stdin", "--device-id", "max-pc"},
            "max pw\n");
    ASSERT_EQ(r.status, 0) << r.err;
    expected = Json::Value();
    expected["email"] = "max@example.test";
    expected["userId"] = drivesim::account::userIdOf(m_service, "max@example.test");
    expected["deviceId"] = "max-pc";
    expected["sessionFile"] = sessionPath();
    EXPECT_EQ(parseJson(r.out), expected) << r.out;

    // Without --device-id and without a session to take it from, a new random one.
    ASSERT_EQ(run({"logout"}).status, 0);
    r = run({"login", "kim@example.test", "--password-stdin"}, "kim pw\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string deviceId = parseJson(TempDir::readFile(sessionPath()))["deviceId"].asString();
    EXPECT_TRUE(std::regex_match(deviceId, std::regex("drivectl-[0-9a-f]{24}"))) << deviceId;
}

TEST_F(DrivectlTest, RegisterCreatesAnAccountThatSignsInWithItsPassword) {
    CtlResult r =
        run({"register", "ivy@example.test", "--first-name", "Ivy", "--last-name", "Ng", "--password-stdin"},
            "ivy secret\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::string userId = drivesim::account::userIdOf(m_service, "ivy@example.test");
    ASSERT_FALSE(userId.empty());
    EXPECT_NE(r.out.find("Registered ivy@example.test (user " + userId + ")"), std::string::npos) << r.out;
    const drivesim::account::Profile profile = drivesim::account::profile(m_service, userId);
    EXPECT_EQ(profile.firstName, "Ivy");
    EXPECT_EQ(profile.lastName, "Ng");
    EXPECT_FALSE(profile.guest);
    EXPECT_EQ(run({"whoami"}).status, 0) << "register signs in";
    ASSERT_EQ(run({"logout"}).status, 0);
    EXPECT_EQ(run({"login", "ivy@example.test", "--password-stdin"}, "wrong\n").status, 1);
    r = run({"login", "ivy@example.test", "--password-stdin"}, "ivy secret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The registration went through the registration kinds.
    EXPECT_EQ(m_service.countRequests("/api/1/account/regist"), 1u);
    EXPECT_GE(m_service.countRequests("/api/1/account/modifyinfo"), 1u);

    // An address in use, an empty password, no password source.
    ASSERT_EQ(run({"logout"}).status, 0);
    r = run({"register", "ivy@example.test", "--password-stdin"}, "other\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("2003"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(sessionPath()));
    EXPECT_EQ(run({"register", "jo@example.test", "--password-stdin"}, "\n").status, 2);
    r = run({"register", "jo@example.test"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--password-stdin"), std::string::npos) << r.err;
}

TEST_F(DrivectlTest, CancellingAWaitingCallEndsItCleanly) {
    drivesim::Fault slow;
    slow.kind = drivesim::Fault::Kind::Delay;
    slow.delayMs = 30000;
    slow.count = -1;
    m_service.injectFault("/status/1/get", slow);
    for (const char* mode : {"sync", "async"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"call", "GET_SERVER_STATUS", "--cancel-after", "50"};
        if (std::string(mode) == "async") args.push_back("--async");
        CtlResult r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        Json::Value out = parseJson(r.out);
        expectOutcomeShape(out, 19);
        EXPECT_EQ(out["sessionError"]["errorType"].asInt(), 9) << r.out;
    }
    // Ctrl-C once this run's request is at the service (a request of the runs above may still
    // arrive late: this one is told apart by its user agent).
    m_service.clearRequests();
#if defined(_WIN32)
    m_service.clearFaults();
    GTEST_SKIP() << "the Ctrl-C part sends SIGINT; on Windows Ctrl-C comes through the console, which "
                    "this test does not drive";
#endif
    CtlResult r =
        run({"--user-agent", "ctrl-c-run", "call", "GET_SERVER_STATUS"}, "", [&](ChildProcess& child) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool arrived = false;
            while (!arrived && std::chrono::steady_clock::now() < deadline) {
                for (const auto& request : m_service.requestsTo("/status/1/get"))
                    arrived = arrived || request.header("User-Agent") == "ctrl-c-run";
                if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(arrived);
            EXPECT_TRUE(child.interrupt());
        });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(parseJson(r.out)["sessionError"]["errorType"].asInt(), 9) << r.out;
    m_service.clearFaults();
}

TEST_F(DrivectlTest, TemplateAndKindsDescribeTheCatalogue) {
    CtlResult r = run({"template", "LOGIN"});
    ASSERT_EQ(r.status, 0);
    Json::Value login = parseJson(r.out);
    for (const char* key : {"email", "password", "deviceId", "deviceName", "autoLogin"}) {
        EXPECT_TRUE(login.isMember(key)) << key << " in " << r.out;
    }
    EXPECT_EQ(login["autoLogin"], Json::Value(false));
    // What template prints is a valid request file for its kind.
    std::string path = m_dir.writeFile("template.json", run({"template", "SYNC"}).out);
    r = run({"call", "SYNC", "--request", path});
    EXPECT_NE(r.status, 2) << r.err;

    r = run({"--json", "kinds"});
    ASSERT_EQ(r.status, 0);
    Json::Value kinds = parseJson(r.out);
    size_t count = 0;
    drivenet::netEventKinds(&count);
    ASSERT_EQ(kinds.size(), count);
    bool sawSync = false;
    for (const Json::Value& row : kinds) {
        if (row["number"].asInt() == 201) {
            sawSync = true;
            EXPECT_EQ(row["name"].asString(), "NET_EVENT_SYNC");
            EXPECT_EQ(row["endpoint"].asString(), "/api/1/drive/sync");
        }
    }
    EXPECT_TRUE(sawSync);
}

TEST_F(DrivectlTest, DemoRunsToTheEnd) {
    CtlResult r = spawn({drivectlPath(), "demo"}, "", nullptr);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("every step succeeded"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    // The large file goes divided, and both copies come back equal.
    EXPECT_NE(r.out.find("(12582912 bytes) in 3 chunks under upload id"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("both copies equal their local files"), std::string::npos) << r.out;

    r = spawn({drivectlPath(), "--json", "demo"}, "", nullptr);
    EXPECT_EQ(r.status, 0) << r.err;
    Json::Value report = parseJson(r.out);
    EXPECT_TRUE(report["ok"].asBool()) << r.out;
    EXPECT_GE(report["steps"].size(), 8u);
    for (const Json::Value& step : report["steps"]) EXPECT_TRUE(step["ok"].asBool()) << step["step"];
}

TEST_F(DrivectlTest, UploadAndDownloadFilesOfTheDrive) {
    std::string userId =
        drivesim::account::addAccount(m_service, "fay@example.test", CNetworkInterface::getSHA256("pw"));
    ASSERT_EQ(run({"login", "fay@example.test", "--password-stdin"}, "pw\n").status, 0);
    const std::string first = TempDir::patternBytes(0, 300000);
    const std::string local = m_dir.writeFile("report.bin", first);

    // A new name is added; the progress goes to standard error as plain lines (not a terminal).
    CtlResult r = run({"upload", local});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fileId =
        drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, "report.bin");
    ASSERT_FALSE(fileId.empty()) << r.out;
    EXPECT_NE(r.out.find("Added report.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fileId), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("upload: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(100%)"), std::string::npos) << r.err;
    EXPECT_EQ(m_service.countRequests("/api/1/drive/addfile"), 1u);

    // The same name again is an update, which raises the file's revision.
    const int64_t before = drivesim::drive::file(m_service, userId, fileId)["lastRevision"].asInt64();
    const std::string second = TempDir::patternBytes(7, 123457);
    m_dir.writeFile("report.bin", second);
    r = run({"--json", "upload", local});
    ASSERT_EQ(r.status, 0) << r.err;
    Json::Value out = parseJson(r.out);
    EXPECT_EQ(out["operation"].asString(), "update") << r.out;
    EXPECT_EQ(out["fileId"].asString(), fileId);
    EXPECT_EQ(out["md5"].asString(), CNetworkInterface::getMD5(second));
    EXPECT_GT(out["revision"].asInt64(), before);
    EXPECT_EQ(m_service.countRequests("/api/1/drive/updatefile"), 1u);

    // The sync engine's path: a sync change creates the entry, the upload kind sends the bytes.
    r = run({"--json", "upload", local, "--name", "synced.bin", "--sync"});
    ASSERT_EQ(r.status, 0) << r.err;
    out = parseJson(r.out);
    EXPECT_EQ(out["operation"].asString(), "upload") << r.out;
    std::string synced;
    ASSERT_TRUE(drivesim::transfer::storedContent(m_service, userId, out["fileId"].asString(), 0, &synced));
    EXPECT_TRUE(synced == second);
    EXPECT_EQ(m_service.countRequests("/api/1/drive/upload"), 1u);

    // Downloads by path and by id; the file is complete and nothing is left beside it.
    const std::string byPath = m_dir.file("by-path.bin");
    r = run({"--json", "download", "/report.bin", byPath});
    ASSERT_EQ(r.status, 0) << r.err;
    out = parseJson(r.out);
    EXPECT_TRUE(out["complete"].asBool()) << r.out;
    EXPECT_EQ(out["md5"].asString(), CNetworkInterface::getMD5(second));
    EXPECT_TRUE(TempDir::readFile(byPath) == second);
    EXPECT_FALSE(exists(byPath + ".part"));
    EXPECT_NE(r.err.find("download: "), std::string::npos) << r.err;
    ASSERT_TRUE(fs::create_directory(fs::u8path(m_dir.file("into"))));
    r = run({"download", fileId, m_dir.file("into")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Downloaded report.bin"), std::string::npos) << r.out;
    EXPECT_TRUE(TempDir::readFile(m_dir.file("into/report.bin")) == second);

    r = run({"download", "/no/such.bin", m_dir.file("x")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no file /no/such.bin"), std::string::npos) << r.err;
    r = run({"upload", m_dir.file("missing.bin")});
    EXPECT_EQ(r.status, 2);
}

TEST_F(DrivectlTest, TransfersUnderBandwidthLimitsMoveEveryByte) {
    std::string userId =
        drivesim::account::addAccount(m_service, "lim@example.test", CNetworkInterface::getSHA256("pw"));
    ASSERT_EQ(run({"login", "lim@example.test", "--password-stdin"}, "pw\n").status, 0);
    const std::string bytes = TempDir::patternBytes(3, 400000);
    const std::string local = m_dir.writeFile("limited.bin", bytes);
    const std::string log = m_dir.file("limited.log");
    CtlResult r = run({"--limit-rate", "up=2M,down=3072k", "--log", log, "upload", local});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fileId =
        drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, "limited.bin");
    std::string stored;
    ASSERT_TRUE(drivesim::transfer::storedContent(m_service, userId, fileId, 0, &stored));
    EXPECT_TRUE(stored == bytes);
    std::string text = TempDir::readFile(log);
    EXPECT_NE(text.find("upload limit: 2097152 bytes per second"), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("download limit: 3145728 bytes per second"), std::string::npos);

    // Either part alone; the other direction keeps its default of no limit.
    const std::string out = m_dir.file("limited-copy.bin");
    const std::string downLog = m_dir.file("limited-down.log");
    r = run({"--limit-rate", "down=1m", "--log", downLog, "download", fileId, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(TempDir::readFile(out) == bytes);
    text = TempDir::readFile(downLog);
    EXPECT_NE(text.find("download limit: 1048576 bytes per second"), std::string::npos)
        << text.substr(0, 2000);
    EXPECT_EQ(text.find("upload limit:"), std::string::npos);
}

TEST_F(DrivectlTest, AFileLargerThanFiveMebibytesGoesInChunks) {
    std::string userId =
        drivesim::account::addAccount(m_service, "ivy@example.test", CNetworkInterface::getSHA256("pw"));
    ASSERT_EQ(run({"login", "ivy@example.test", "--password-stdin"}, "pw\n").status, 0);
    std::string bytes(12 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string local = m_dir.writeFile("movie.bin", bytes);

    // A new file: the sync change gets an upload identifier and the file goes in three chunks.
    // Each chunk is answered late, so the progress lines (at most one a second) show the count
    // standing at every whole chunk.
    drivesim::Fault late;
    late.kind = drivesim::Fault::Kind::Delay;
    late.delayMs = 2000;
    late.count = 3;
    m_service.injectFault("/api/1/drive/uploadchunk", late);
    CtlResult r = run({"upload", local});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Uploaded movie.bin (12.0 MiB)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("in 3 chunks"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("upload: 5.0 MiB / 12.0 MiB"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("upload: 10.0 MiB / 12.0 MiB"), std::string::npos) << r.err;
    // The bar shows the file's bytes only, and ends full.
    EXPECT_NE(r.err.find("upload: 12.0 MiB / 12.0 MiB (100%)\n"), std::string::npos) << r.err;
    EXPECT_EQ(m_service.countRequests("/api/1/drive/uploadchunk"), 3u);
    EXPECT_EQ(m_service.countRequests("/api/1/drive/finalizeupload"), 1u);
    EXPECT_EQ(m_service.countRequests("/api/1/drive/addfile"), 0u);
    const std::string fileId =
        drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, "movie.bin");
    ASSERT_FALSE(fileId.empty());
    std::string stored;
    ASSERT_TRUE(drivesim::transfer::storedContent(m_service, userId, fileId, 0, &stored));
    EXPECT_TRUE(stored == bytes);

    // New content for it: an update change gets another identifier.
    bytes[7 * 1024 * 1024] ^= 0x5a;
    m_dir.writeFile("movie.bin", bytes);
    r = run({"--json", "upload", local});
    ASSERT_EQ(r.status, 0) << r.err;
    Json::Value out = parseJson(r.out);
    EXPECT_EQ(out["fileId"].asString(), fileId) << r.out;
    EXPECT_EQ(out["chunks"].asInt(), 3);
    EXPECT_EQ(out["md5"].asString(), CNetworkInterface::getMD5(bytes));
    ASSERT_TRUE(drivesim::transfer::storedContent(m_service, userId, fileId, 0, &stored));
    EXPECT_TRUE(stored == bytes);

    // An identifier given on the command line is used as it is.
    const std::string uploadId = drivesim::transfer::issueUploadId(m_service, userId, fileId);
    bytes.resize(bytes.size() - 3);
    m_dir.writeFile("movie.bin", bytes);
    m_service.clearRequests();
    r = run({"--json", "upload", local, "--upload-id", uploadId});
    ASSERT_EQ(r.status, 0) << r.err;
    out = parseJson(r.out);
    EXPECT_EQ(out["uploadId"].asString(), uploadId) << r.out;
    EXPECT_EQ(m_service.countRequests("/api/1/drive/sync"), 0u);
    const auto finalizes = m_service.requestsTo("/api/1/drive/finalizeupload");
    ASSERT_EQ(finalizes.size(), 1u);
    EXPECT_EQ(finalizes[0].json["uploadId"].asString(), uploadId);
    ASSERT_TRUE(drivesim::transfer::storedContent(m_service, userId, fileId, 0, &stored));
    EXPECT_TRUE(stored == bytes);
}

TEST_F(DrivectlTest, CtrlCDuringADownloadLeavesAReportedPartOnly) {
#if defined(_WIN32)
    GTEST_SKIP()
        << "sends SIGINT; on Windows Ctrl-C comes through the console, which this test does not drive";
#endif
    std::string userId =
        drivesim::account::addAccount(m_service, "gus@example.test", CNetworkInterface::getSHA256("pw"));
    ASSERT_EQ(run({"login", "gus@example.test", "--password-stdin"}, "pw\n").status, 0);
    ASSERT_EQ(run({"upload", m_dir.writeFile("big.bin", TempDir::patternBytes(0, 400000))}).status, 0);
    const Json::Value file = drivesim::drive::file(
        m_service, userId,
        drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, "big.bin"));
    drivesim::Fault stall;
    stall.kind = drivesim::Fault::Kind::StallMidBody;
    stall.delayMs = 120000;
    m_service.injectFault("/api/1/drive/download/" + file["fileId"].asString() + "/" +
                              std::to_string(file["lastRevision"].asInt64()),
                          stall);
    const std::string out = m_dir.file("big-copy.bin");
    CtlResult r = run({"download", "/big.bin", out}, "", [&](ChildProcess& child) {
        // Once half of the file has arrived, Ctrl-C.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto partHasBytes = [&] {
            std::error_code ec;
            const uintmax_t size = fs::file_size(fs::u8path(out + ".part"), ec);
            return !ec && size > 0;
        };
        while (std::chrono::steady_clock::now() < deadline && !partHasBytes())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(child.interrupt());
    });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cancelled by Ctrl-C"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(out + ".part holds an incomplete copy"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(out)) << "an incomplete download must not appear under its name";
    m_service.clearFaults();
}

TEST_F(DrivectlTest, TransfersDrawAProgressBarOnATerminal) {
#if defined(_WIN32)
    GTEST_SKIP() << "needs a pseudo-terminal, which Windows has not (the console takes its place)";
#else
    std::string userId =
        drivesim::account::addAccount(m_service, "hal@example.test", CNetworkInterface::getSHA256("pw"));
    ASSERT_EQ(run({"login", "hal@example.test", "--password-stdin"}, "pw\n").status, 0);
    ASSERT_EQ(run({"upload", m_dir.writeFile("slow.bin", TempDir::patternBytes(0, 256 * 1024))}).status, 0);
    const Json::Value file = drivesim::drive::file(
        m_service, userId,
        drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, "slow.bin"));
    drivesim::Fault slow;
    slow.kind = drivesim::Fault::Kind::SlowBody;
    slow.sliceBytes = 16 * 1024;
    slow.delayMs = 100;
    m_service.injectFault("/api/1/drive/download/" + file["fileId"].asString() + "/" +
                              std::to_string(file["lastRevision"].asInt64()),
                          slow);
    std::vector<std::string> args = {drivectlPath()};
    for (const std::string& a : localArgs()) args.push_back(a);
    args.insert(args.end(), {"download", "/slow.bin", m_dir.file("slow-copy.bin")});
    Exec exec;
    prepareExec(args, exec);
    int terminal = -1;
    pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string screen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd fd = {terminal, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, static_cast<size_t>(n));
    }
    ::close(terminal);
    EXPECT_EQ(waitFor(pid), 0) << screen;
    EXPECT_NE(screen.find("[#"), std::string::npos) << screen;
    EXPECT_NE(screen.find("256.0 KiB / 256.0 KiB"), std::string::npos) << screen;
    EXPECT_NE(screen.find("/s"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("download: "), std::string::npos) << "plain lines on a terminal: " << screen;
    EXPECT_NE(screen.find("Downloaded slow.bin"), std::string::npos) << screen;
    // The last drawing is a full bar with no time left, and nothing of a longer drawing before it
    // is left at its end.
    std::string last;
    for (const std::string& line : shownLines(screen)) {
        if (line.rfind("[", 0) == 0) last = line;
    }
    EXPECT_EQ(last.rfind("[########################]  256.0 KiB / 256.0 KiB", 0), 0u) << last;
    EXPECT_EQ(last.find("left"), std::string::npos) << last;
#endif
}

// ---- names, files and outcomes a hostile service cannot turn against the user -------------

// The drive's name for a file chooses at most a file name in the folder the user chose: only its
// last component, and never one that is empty, a folder or holds control characters.
TEST_F(DrivectlTest, ADownloadTakesOnlyAUsableLastComponentOfTheDrivesName) {
    const std::string userId = loginNew("kai@example.test");
    const std::string content = TempDir::patternBytes(3, 5000);
    const Json::Value file = uploaded(userId, "plain.bin", content);
    for (const char* dir : {"a", "a/b", "a/b/into"})
        ASSERT_TRUE(fs::create_directory(fs::u8path(m_dir.file(dir))));
    const std::string absolute = m_dir.file("absolute.txt");
    struct Case {
        std::string serviceName;
        const char* kept;     // the local name, or null when refused
        const char* problem;  // what the refusal says
    };
    const Case cases[] = {
        {"../../escape.txt", "escape.txt", ""},
        {absolute, "absolute.txt", ""},
        {"sub/../../deep.txt", "deep.txt", ""},
        {"", nullptr, "empty"},
        {"folder/", nullptr, "empty"},
        {".", nullptr, "names a folder"},
        {"..", nullptr, "names a folder"},
        {"../..", nullptr, "names a folder"},
        {"bell\x07.txt", nullptr, "control character"},
        {"esc\x1b]0;owned\x07.txt", nullptr, "control character"},
        {"cr\rspoof.txt", nullptr, "control character"},
        {"del\x7f.txt", nullptr, "control character"},
        {"csi\xc2\x9b"
         "2J.txt",
         nullptr, "control character"},
    };
    m_childDir = m_dir.file("a/b");
    const std::vector<std::string> before = tree(m_dir.path());
    for (const Case& c : cases) {
        for (bool intoFolder : {true, false}) {
            SCOPED_TRACE(Json::valueToQuotedString(c.serviceName.c_str()) +
                         (intoFolder ? " into a folder" : " without OUT"));
            Json::Value named = file;
            named["fileName"] = c.serviceName;
            // The same name whether the file is looked up by its id or found in a listing.
            m_service.setReply("/api/1/drive/fileinfo", fileInfo(named), 1);
            Json::Value listing;
            listing["list"].append(named);
            m_service.setReply("/api/1/drive/list", drivesim::Reply::ok(listing), 1);
            std::vector<std::string> args = {"download", file["fileId"].asString()};
            if (intoFolder) args.push_back("into");
            CtlResult r = run(args);
            const std::string folder = m_dir.file(intoFolder ? "a/b/into" : "a/b");
            if (c.kept) {
                EXPECT_EQ(r.status, 0) << r.err;
                const std::string local = folder + "/" + c.kept;
                EXPECT_TRUE(TempDir::readFile(local) == content);
                fs::remove(fs::u8path(local));
            } else {
                EXPECT_EQ(r.status, 2) << r.err;
                EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
                EXPECT_TRUE(inertText(r.err)) << r.err;
            }
            // Nothing was written anywhere else, not even a part.
            EXPECT_EQ(tree(m_dir.path()), before);
            m_service.clearFaults();
        }
    }
    m_childDir.clear();
}

// One rule with a switch for Windows' rules, both checked here on any system.
TEST(LocalFileName, TakesTheLastComponentAndRefusesUnusableNames) {
    struct Case {
        const char* given;
        const char* posix;    // the name kept, or null when refused
        const char* windows;  // the same under Windows' rules
    };
    const Case cases[] = {
        {"report.txt", "report.txt", "report.txt"},
        {".hidden", ".hidden", ".hidden"},
        {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {"a/b/c.txt", "c.txt", "c.txt"},
        {"/etc/passwd", "passwd", "passwd"},
        {"a\\b\\c.txt", "a\\b\\c.txt", "c.txt"},
        {"C:\\Windows\\win.ini", "C:\\Windows\\win.ini", "win.ini"},
        {"C:evil.txt", "C:evil.txt", nullptr},
        {"", nullptr, nullptr},
        {"dir/", nullptr, nullptr},
        {"dir\\", "dir\\", nullptr},
        {".", nullptr, nullptr},
        {"..", nullptr, nullptr},
        {"x/..", nullptr, nullptr},
        {"x\\..", "x\\..", nullptr},
        {"tab\there", nullptr, nullptr},
        {"nul\x01", nullptr, nullptr},
        {"del\x7f", nullptr, nullptr},
        {"next\xc2\x85line", nullptr, nullptr},
        {"CON", "CON", nullptr},
        {"con.txt", "con.txt", nullptr},
        {"Aux.tar.gz", "Aux.tar.gz", nullptr},
        {"nul", "nul", nullptr},
        {"PRN.", "PRN.", nullptr},
        {"NUL .txt", "NUL .txt", nullptr},
        {"com1", "com1", nullptr},
        {"COM9.log", "COM9.log", nullptr},
        {"lpt5", "lpt5", nullptr},
        {"COM0", "COM0", "COM0"},
        {"LPT10", "LPT10", "LPT10"},
        {"CONSOLE", "CONSOLE", "CONSOLE"},
        {"icon.txt", "icon.txt", "icon.txt"},
        {"a<b", "a<b", nullptr},
        {"a>b", "a>b", nullptr},
        {"a\"b", "a\"b", nullptr},
        {"a|b", "a|b", nullptr},
        {"a?b", "a?b", nullptr},
        {"a*b", "a*b", nullptr},
        {"trailing.", "trailing.", nullptr},
        {"trailing ", "trailing ", nullptr},
        {"...", "...", nullptr},
    };
    for (const Case& c : cases) {
        for (bool windows : {false, true}) {
            SCOPED_TRACE(Json::valueToQuotedString(c.given) + (windows ? " (Windows)" : " (POSIX)"));
            const char* expected = windows ? c.windows : c.posix;
            std::string problem = "unset";
            const std::string kept = drivectl::localFileName(c.given, windows, problem);
            if (expected) {
                EXPECT_EQ(kept, expected);
                EXPECT_TRUE(problem.empty()) << problem;
            } else {
                EXPECT_EQ(kept, "");
                EXPECT_FALSE(problem.empty());
                EXPECT_TRUE(inertText(problem)) << "the reason names the problem, not the bytes";
            }
        }
    }
}

// The part is a regular file drivectl makes itself; nothing at OUT or at the part but a regular
// file is written through or replaced, and OUT keeps its mode.
#if defined(_WIN32)
TEST_F(DrivectlTest, ADownloadNeverWritesThroughALinkOrIntoAnythingButARegularFile) {
    GTEST_SKIP()
        << "plants symbolic links, FIFOs and POSIX modes: links need a privilege on Windows and FIFOs "
           "do not exist there (the refusal itself is the tools' layer, checked here on POSIX)";
}
#else
TEST_F(DrivectlTest, ADownloadNeverWritesThroughALinkOrIntoAnythingButARegularFile) {
    const std::string userId = loginNew("lin@example.test");
    const std::string content = TempDir::patternBytes(5, 7000);
    const Json::Value file = uploaded(userId, "fresh.bin", content);
    const std::string victim = m_dir.writeFile("victim.txt", "the victim's own bytes");
    const std::string nowhere = m_dir.file("nowhere.txt");
    const std::string out = m_dir.file("copy.bin");
    const std::string part = out + ".part";
    struct Case {
        const char* name;
        std::function<int()> plant;  // 0 on success
        std::string at;
    };
    const Case cases[] = {
        {"a link at the part", [&] { return ::symlink(victim.c_str(), part.c_str()); }, part},
        {"a dangling link at the part", [&] { return ::symlink(nowhere.c_str(), part.c_str()); }, part},
        {"a pipe at the part", [&] { return ::mkfifo(part.c_str(), 0600); }, part},
        {"a folder at the part", [&] { return ::mkdir(part.c_str(), 0700); }, part},
        {"a link at OUT", [&] { return ::symlink(victim.c_str(), out.c_str()); }, out},
        {"a dangling link at OUT", [&] { return ::symlink(nowhere.c_str(), out.c_str()); }, out},
        {"a pipe at OUT", [&] { return ::mkfifo(out.c_str(), 0600); }, out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.plant(), 0);
        struct stat planted;
        ASSERT_EQ(::lstat(c.at.c_str(), &planted), 0);
        CtlResult r = run({"download", "/fresh.bin", out});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("is in the way"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("incomplete copy"), std::string::npos) << r.err;
        EXPECT_EQ(TempDir::readFile(victim), "the victim's own bytes");
        EXPECT_NE(::access(nowhere.c_str(), F_OK), 0) << "a dangling link was followed";
        struct stat after;
        ASSERT_EQ(::lstat(c.at.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, planted.st_mode & S_IFMT) << "what was planted is still there";
        EXPECT_EQ(after.st_ino, planted.st_ino);
        std::remove(c.at.c_str());
        ::unlink(out.c_str());
        ::unlink(part.c_str());
    }

    // A part an earlier download left is replaced; OUT keeps the mode of the file it replaces,
    // and a new OUT is for its owner only.
    ::umask(022);
    for (mode_t existing : {mode_t(0), mode_t(0600), mode_t(0640)}) {
        SCOPED_TRACE(existing);
        ::unlink(out.c_str());
        if (existing) {
            m_dir.writeFile("copy.bin", "older copy");
            ASSERT_EQ(::chmod(out.c_str(), existing), 0);
        }
        m_dir.writeFile("copy.bin.part", "stale bytes of an earlier download");
        ASSERT_EQ(::chmod(part.c_str(), 0644), 0);
        CtlResult r = run({"download", "/fresh.bin", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(TempDir::readFile(out) == content);
        EXPECT_NE(::access(part.c_str(), F_OK), 0);
        struct stat st;
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, existing ? existing : mode_t(0600));
    }
}

// Success is the event's outcome: an upload whose attempt failed but whose file the
// file-information check found on the drive succeeded, through call and through upload alike.
#endif

TEST_F(DrivectlTest, AVerifiedUploadSucceedsWhateverItsLastAttemptSaw) {
    const std::string userId = loginNew("max@example.test");
    const std::string bytes = TempDir::patternBytes(9, 4096);
    const std::string local = m_dir.writeFile("checked.bin", bytes);
    const std::string md5 = CNetworkInterface::getMD5(bytes);
    drivesim::Fault refused;
    refused.kind = drivesim::Fault::Kind::Status;
    refused.status = 500;
    refused.count = -1;
    Json::Value request;
    request["fileId"] = "F-77";
    request["fileName"] = "checked.bin";
    request["eventId"] = "ev-1";
    request["md5"] = md5;
    request["lastRevision"] = 40;
    request["tempFilePath"] = local;
    const std::string requestFile = m_dir.writeFile("upload.json", Json::FastWriter().write(request));
    struct Case {
        const char* name;
        std::string driveMd5;  // what the file-information check finds
        int status;
    };
    const Case cases[] = {{"the content arrived", md5, 0},
                          {"other content", CNetworkInterface::getMD5("x"), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value found;
        found["fileId"] = "F-77";
        found["fileName"] = "checked.bin";
        found["fileType"] = "FILE";
        found["md5"] = c.driveMd5;
        found["lastRevision"] = 4000;
        found["size"] = static_cast<Json::Int64>(bytes.size());
        m_service.clearFaults();
        m_service.injectFault("/api/1/drive/upload", refused);
        m_service.setReply("/api/1/drive/fileinfo", fileInfo(found));

        CtlResult r = run({"call", "NET_EVENT_UPLOAD", "--request", requestFile});
        EXPECT_EQ(r.status, c.status) << r.err << r.out;
        Json::Value out = parseJson(r.out);
        EXPECT_EQ(out["sessionError"]["responseCode"].asInt(), 500) << "the last attempt failed";
        EXPECT_EQ(out["serverResult"]["resultCode"].asInt() == 0, c.status == 0) << r.out;

        r = run({"upload", local, "--sync"});
        EXPECT_EQ(r.status, c.status) << r.err << r.out;
        if (c.status == 0) {
            EXPECT_NE(r.out.find("Uploaded checked.bin (4.0 KiB) as F-77, drive revision 4000"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.err.find("upload: 4.0 KiB / 4.0 KiB (100%)"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find("upload failed"), std::string::npos) << r.err;
        }
        EXPECT_GE(m_service.countRequests("/api/1/drive/fileinfo"), 2u);
    }
    m_service.clearFaults();
    // The rule is said where the exit status is described.
    CtlResult help = run({"help", "call"});
    EXPECT_NE(help.out.find("outcome"), std::string::npos) << help.out;
}

// A file named by its id is looked up by its id, not by listing the drive; a failed look-up or
// listing is reported as what it is, not as a file that is not there.
TEST_F(DrivectlTest, ADownloadLooksTheFileUpByIdAndReportsFailedLookUps) {
    const std::string userId = loginNew("ned@example.test");
    const std::string content = TempDir::patternBytes(1, 3000);
    const Json::Value file = uploaded(userId, "one.bin", content);
    m_service.clearRequests();
    CtlResult r = run({"download", file["fileId"].asString(), m_dir.file("one-copy.bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(TempDir::readFile(m_dir.file("one-copy.bin")) == content);
    EXPECT_EQ(m_service.countRequests("/api/1/drive/list"), 0u);
    const std::vector<drivesim::Request> asked = m_service.requestsTo("/api/1/drive/fileinfo");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].json["fileId"].asString(), file["fileId"].asString());

    struct Case {
        const char* path;
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {"/api/1/drive/list", {"download", "/one.bin", m_dir.file("x")}, "listing failed: result 1: denied"},
        {"/api/1/drive/fileinfo",
         {"download", file["fileId"].asString(), m_dir.file("x")},
         "failed: result 1: denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_service.setReply(c.path, drivesim::Reply::result(1, "denied"), 1);
        r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("no file"), std::string::npos) << r.err;
    }
}

// Progress shows the file's bytes: a failed download's error answer is not shown as progress.
TEST_F(DrivectlTest, AFailedDownloadShowsNoErrorAnswerAsProgress) {
    const std::string userId = loginNew("oz@example.test");
    const Json::Value file = uploaded(userId, "gone.bin", TempDir::patternBytes(2, 100));
    const std::string body(65, 'e');
    m_service.setReply(downloadPath(file), drivesim::Reply::error(500, body), 1);
    CtlResult r = run({"download", "/gone.bin", m_dir.file("gone-copy.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("HTTP 500"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("download: "), std::string::npos) << "nothing of the file moved: " << r.err;
    EXPECT_EQ(r.err.find("incomplete copy"), std::string::npos) << r.err;
    EXPECT_NE(::access(m_dir.file("gone-copy.bin.part").c_str(), F_OK), 0);
}

// Every text of the service drivectl shows a person is inert, and so is the log on standard error.
TEST_F(DrivectlTest, ServiceTextInTransferReportsAndTheLogIsShownInert) {
    const std::string userId = loginNew("pia@example.test");
    const Json::Value file = uploaded(userId, "doc.bin", TempDir::patternBytes(4, 500));
    const std::string hostile = "x\x1b]0;owned\x07\r\xc2\x9b";
    const std::string shown = "x\\x1b]0;owned\\x07\\r\\u009b";
    Json::Value named = file;
    named["fileName"] = "n" + hostile;
    Json::Value added;
    added["file"]["fileId"] = "F" + hostile;
    added["file"]["lastRevision"] = 9;
    Json::Value refusal;
    refusal["revision"] = 3;
    refusal["resultList"][0]["resultCode"] = 5;
    refusal["resultList"][0]["resultMsg"] = "no" + hostile;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        bool tabs;  // a log keeps its tabs
    };
    const Case cases[] = {
        {"a download's failure",
         [&] { m_service.setReply(downloadPath(file), drivesim::Reply::result(77, "denied" + hostile), 1); },
         {"download", "/doc.bin", m_dir.file("d1.bin")},
         false},
        {"a downloaded file's name",
         [&] { m_service.setReply("/api/1/drive/fileinfo", fileInfo(named), 1); },
         {"download", file["fileId"].asString(), m_dir.file("d2.bin")},
         false},
        {"an uploaded file's id",
         [&] { m_service.setReply("/api/1/drive/addfile", drivesim::Reply::ok(added), 1); },
         {"upload", m_dir.writeFile("new.bin", "new bytes")},
         false},
        {"a refused sync change",
         [&] { m_service.setReply("/api/1/drive/sync", drivesim::Reply::ok(refusal), 1); },
         {"upload", m_dir.writeFile("other.bin", "other bytes"), "--sync"},
         false},
        {"the log of an answer that is not JSON",
         [&] {
             m_service.setReply("/status/1/get", drivesim::Reply::error(500, "boom%1b]0;owned%07%0d%c2%9b"),
                                1);
         },
         {"--log", "-", "call", "GET_SERVER_STATUS"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        CtlResult r = run(c.args);
        EXPECT_TRUE(inertText(r.err, c.tabs)) << r.err;
        EXPECT_TRUE(inertText(r.out)) << r.out;
        EXPECT_NE((r.out + r.err).find(c.tabs ? "boom\\x1b]0;owned\\x07\\r\\u009b" : shown),
                  std::string::npos)
            << r.out << r.err;
        m_service.clearFaults();
    }
}

#if defined(_WIN32)
TEST_F(DrivectlTest, ARunningCommandNeverWritesAnOldSessionBack) {
    GTEST_SKIP() << "its held-answer peer is written on POSIX sockets";
}
#else
// A loopback peer that answers every request with one canned JSON body, holding the first answer
// until the test releases it: the test acts while a command waits for its answer.
class HeldAnswerPeer {
public:
    explicit HeldAnswerPeer(std::string body) : m_strBody(std::move(body)) {}
    ~HeldAnswerPeer() {
        release();
        m_bStop.store(true);
        if (m_nListener >= 0) ::shutdown(m_nListener, SHUT_RDWR);
        if (m_oThread.joinable()) m_oThread.join();
        if (m_nListener >= 0) ::close(m_nListener);
    }
    bool start() {
        m_nListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_nListener < 0 ||
            ::bind(m_nListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_nListener, 8) != 0 ||
            ::getsockname(m_nListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        m_nPort = ntohs(address.sin_port);
        m_oThread = std::thread([this] { serve(); });
        return true;
    }
    uint16_t port() const { return m_nPort; }
    // Waits (bounded) until the first request has arrived whole.
    bool waitForRequest() {
        std::unique_lock<std::mutex> lock(m_oMutex);
        return m_oChanged.wait_for(lock, std::chrono::seconds(60), [&] { return m_bArrived; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_bReleased = true;
        m_oChanged.notify_all();
    }

private:
    void serve() {
        while (!m_bStop.load()) {
            struct pollfd fd = {m_nListener, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0) continue;
            const int client = ::accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (readRequest(client)) {
                std::unique_lock<std::mutex> lock(m_oMutex);
                m_bArrived = true;
                m_oChanged.notify_all();
                m_oChanged.wait(lock, [&] { return m_bReleased; });
                lock.unlock();
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(m_strBody.size()) + "\r\nConnection: close\r\n\r\n" + m_strBody;
                size_t sent = 0;
                while (sent < answer.size()) {
                    const ssize_t n =
                        ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
            }
            ::close(client);
        }
    }
    // The head and Content-Length bytes of body; false when the peer went away first.
    static bool readRequest(int client) {
        std::string data;
        char buffer[4096];
        while (true) {
            const size_t head = data.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t length = 0;
                std::string lower = data.substr(0, head);
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                const size_t at = lower.find("content-length:");
                if (at != std::string::npos) length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
                if (data.size() >= head + 4 + length) return true;
            }
            struct pollfd fd = {client, POLLIN, 0};
            if (::poll(&fd, 1, 60000) <= 0) return false;
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string m_strBody;
    int m_nListener = -1;
    uint16_t m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    bool m_bArrived = false;
    bool m_bReleased = false;
    std::thread m_oThread;
};

// A command that ran while the session file changed (another account signed in, or a sign-out)
// never writes its own old session back; while the file still holds it, its revision is kept.
TEST_F(DrivectlTest, ARunningCommandNeverWritesAnOldSessionBack) {
    Json::Value a;
    a["email"] = "ann@example.test";
    a["sid"] = "sid-of-ann";
    a["aid"] = "aid-of-ann";
    a["revision"] = 1;
    Json::Value b;
    b["email"] = "bob@example.test";
    b["sid"] = "sid-of-bob";
    b["aid"] = "aid-of-bob";
    b["revision"] = 7;
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool present;
        std::string sid;
        int64_t revision;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, true, "sid-of-ann", 42},
        {"another account signed in", [&] { writeSession(Json::FastWriter().write(b)); }, true, "sid-of-bob",
         7},
        {"signed out", [&] { ::unlink(sessionPath().c_str()); }, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSession(Json::FastWriter().write(a));
        HeldAnswerPeer peer(
            R"({"resultCode":0,"resultMsg":"ok","revision":42,"resultList":[],"eventList":[]})");
        ASSERT_TRUE(peer.start());
        CtlResult r = spawn(
            {drivectlPath(), "--host", "all=http://127.0.0.1", "--port", "all=" + std::to_string(peer.port()),
             "--session", sessionPath(), "--retry", "1", "sync", m_dir.writeFile("none.json", "[]")},
            "", [&](ChildProcess&) {
                EXPECT_TRUE(peer.waitForRequest());
                c.meanwhile();
                peer.release();
            });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("drive revision 42"), std::string::npos) << r.out;
        EXPECT_EQ(::access(sessionPath().c_str(), F_OK) == 0, c.present);
        if (c.present) {
            const Json::Value kept = parseJson(TempDir::readFile(sessionPath()));
            EXPECT_EQ(kept["sid"].asString(), c.sid);
            EXPECT_EQ(kept["revision"].asInt64(), c.revision);
        }
    }
}

// Long listings and sync answers are written in batches of elements: the JSON is whole and in
// order across the batches' seams.
#endif

TEST_F(DrivectlTest, LongAnswersAreWrittenWholeAsJson) {
    std::string aid;
    const std::string sid = signedInUser(&aid);
    for (size_t count : {size_t(1), size_t(1000), size_t(2501)}) {
        SCOPED_TRACE(count);
        Json::Value listing;
        listing["revision"] = 3;
        Json::Value changes;
        changes["revision"] = 4;
        for (size_t i = 0; i < count; ++i) {
            Json::Value file;
            file["fileId"] = "F" + std::to_string(i);
            file["fileName"] = "name \x7f " + std::to_string(i);
            file["fileType"] = "FILE";
            listing["list"].append(file);
            Json::Value change;
            change["eventType"] = "CREATE";
            change["name"] = "change " + std::to_string(i);
            changes["eventList"].append(change);
        }
        m_service.setReply("/api/1/drive/list", drivesim::Reply::ok(listing), 1);
        m_service.setReply("/api/1/drive/sync", drivesim::Reply::ok(changes), 1);
        CtlResult list = run({"--sid", sid, "--aid", aid, "--json", "ls"});
        CtlResult sync =
            run({"--sid", sid, "--aid", aid, "--json", "sync", m_dir.writeFile("none.json", "[]")});
        ASSERT_EQ(list.status, 0) << list.err;
        ASSERT_EQ(sync.status, 0) << sync.err;
        EXPECT_TRUE(inertText(list.out)) << "DEL is escaped in every batch";
        const Json::Value files = parseJson(list.out)["files"];
        const Json::Value events = parseJson(sync.out)["events"];
        ASSERT_EQ(files.size(), count) << list.out.substr(0, 2000);
        ASSERT_EQ(events.size(), count) << sync.out.substr(0, 2000);
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            ASSERT_EQ(files[i]["fileName"].asString(), "name \x7f " + std::to_string(i));
            ASSERT_EQ(events[i]["name"].asString(), "change " + std::to_string(i));
        }
        EXPECT_EQ(parseJson(list.out)["revision"].asInt(), 3);
        EXPECT_EQ(parseJson(sync.out)["revision"].asInt(), 4);
    }
}

// A download continues the part an earlier run left (with the tag of its version beside it): the
// service receives a range request and serves only the rest; --no-resume, a part without its tag,
// a part of a version the drive no longer has and a service without ranges all give the whole file.
TEST_F(DrivectlTest, ADownloadContinuesThePartAnEarlierRunLeft) {
    const std::string userId = loginNew("ria@example.test");
    const std::string content = TempDir::patternBytes(3, 300000);
    const Json::Value file = uploaded(userId, "resume.bin", content);
    const std::string out = m_dir.file("resume-copy.bin");
    const std::string part = out + ".part";
    const std::string tagFile = part + ".etag";
    const std::string tag = "\"" + CNetworkInterface::getMD5(content) + "\"";
    const std::string head = content.substr(0, 100000);
    const struct {
        const char* name;
        const char* tagText;  // nullptr: no tag file; "-": the version's tag
        bool noResume;
        bool servesRanges;
        const char* range;  // the Range the service received
        int status;         // and its answer
    } cases[] = {
        {"a part and its tag: only the rest", "-", false, true, "bytes=100000-", 206},
        {"--no-resume starts over", "-", true, true, "", 200},
        {"a part without its tag starts over", nullptr, false, true, "", 200},
        {"a part of another version starts over", "\"0123456789abcdef0123456789abcdef\"", false, true, "",
         200},
        {"a service without ranges sends it whole", "-", false, false, "bytes=100000-", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::remove(out.c_str());
        ::remove(tagFile.c_str());
        m_dir.writeFile("resume-copy.bin.part", head);
        if (c.tagText)
            m_dir.writeFile("resume-copy.bin.part.etag", std::string(c.tagText) == "-" ? tag : c.tagText);
        drivesim::transfer::setServesRanges(m_service, c.servesRanges);
        std::vector<std::string> args = {"download", "/resume.bin", out};
        if (c.noResume) args.push_back("--no-resume");
        CtlResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const drivesim::Request got = m_service.requestsTo(downloadPath(file)).back();
        EXPECT_EQ(got.header("Range"), c.range);
        EXPECT_EQ(got.header("If-Range"), *c.range ? tag : "");
        EXPECT_EQ(got.status, c.status);
        EXPECT_TRUE(TempDir::readFile(out) == content);
        EXPECT_FALSE(exists(part));
        EXPECT_FALSE(exists(tagFile)) << "nothing is left to continue";
    }
    drivesim::transfer::setServesRanges(m_service, true);
}

// A drivectl killed in the middle of a download leaves a part that the next run continues; a part
// of a version the drive replaced since arrives whole.
TEST_F(DrivectlTest, ADownloadKilledMidwayContinuesOnTheNextRun) {
    const std::string userId = loginNew("kai@example.test");
    const std::string content = TempDir::patternBytes(5, 400000);
    const Json::Value file = uploaded(userId, "killed.bin", content);
    drivesim::Fault stall;
    stall.kind = drivesim::Fault::Kind::StallMidBody;
    stall.delayMs = 120000;
    m_service.injectFault(downloadPath(file), stall);
    const std::string out = m_dir.file("killed-copy.bin");
    const std::string part = out + ".part";
    CtlResult r = run({"download", "/killed.bin", out}, "", [&](ChildProcess& child) {
        // Once half the file has arrived (the stall holds the rest), the process is killed.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto partHalf = [&] {
            std::error_code ec;
            const uintmax_t size = fs::file_size(fs::u8path(part), ec);
            return !ec && size >= content.size() / 2;
        };
        while (std::chrono::steady_clock::now() < deadline && !partHalf())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(child.kill());
    });
    EXPECT_NE(r.status, 0);
    m_service.clearFaults();
    ASSERT_FALSE(exists(out));
    const std::string left = TempDir::readFile(part);
    ASSERT_EQ(left.size(), content.size() / 2);

    r = run({"download", "/killed.bin", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("continuing"), std::string::npos) << r.err;
    const drivesim::Request got = m_service.requestsTo(downloadPath(file)).back();
    EXPECT_EQ(got.header("Range"), "bytes=" + std::to_string(left.size()) + "-");
    EXPECT_EQ(got.status, 206);
    EXPECT_TRUE(TempDir::readFile(out) == content);

    // The part of the first version, then the drive gets a second: the next run fetches it whole.
    m_dir.writeFile("killed-copy.bin.part", left);
    m_dir.writeFile("killed-copy.bin.part.etag", "\"" + CNetworkInterface::getMD5(content) + "\"");
    const std::string second = TempDir::patternBytes(6, 350000);
    const Json::Value changed = uploaded(userId, "killed.bin", second);
    ASSERT_EQ(changed["fileId"].asString(), file["fileId"].asString());
    r = run({"download", "/killed.bin", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const drivesim::Request whole = m_service.requestsTo(downloadPath(changed)).back();
    EXPECT_EQ(whole.header("Range"), "");
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(TempDir::readFile(out) == second);
}

// The journals drivectl keeps of divided uploads (in the test's state folder): how many chunks
// each confirms, by file name; -1 for one that cannot be read.
std::map<std::string, int> uploadJournals(const TempDir& dir) {
    std::map<std::string, int> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::u8path(dir.file("state/drivectl/uploads")), ec)) {
        const std::string name = entry.path().filename().u8string();
        if (name.size() < 8 || name.compare(name.size() - 8, 8, ".journal") != 0) continue;
        const Json::Value journal = parseJson(TempDir::readFile(entry.path().u8string()));
        out[name] = journal.isObject() && journal["chunks"].isArray()
                        ? static_cast<int>(journal["chunks"].size())
                        : -1;
    }
    return out;
}

// A drivectl killed in the middle of a divided upload (held to 2 MiB/s so that it is caught with
// at least one chunk confirmed): the next run sends only the chunks the service has not
// confirmed, so the service receives each chunk once and assembles the file as it is, and the
// journal goes; killed again, --no-resume sends every chunk once more.
TEST_F(DrivectlTest, ADividedUploadKilledMidwayContinuesOnTheNextRun) {
    const std::string userId = loginNew("uma@example.test");
    const int64_t chunk = drivesim::transfer::kChunkBytes;
    const std::string source = m_dir.writeSizedFile("killed-up.bin", 2 * chunk + 4321);  // three chunks
    const std::string content = TempDir::readFile(source);
    auto killOnceAChunkIsConfirmed = [&](ChildProcess& child) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        auto confirmed = [&] {
            for (const auto& journal : uploadJournals(m_dir))
                if (journal.second >= 1) return true;
            return false;
        };
        while (std::chrono::steady_clock::now() < deadline && !confirmed())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(child.kill());
    };
    auto arrivals = [&] { return drivesim::transfer::chunkArrivals(m_service); };

    CtlResult r = run({"--limit-rate", "up=2M", "upload", source}, "", killOnceAChunkIsConfirmed);
    EXPECT_NE(r.status, 0);
    const std::map<int64_t, int> before = arrivals();
    ASSERT_FALSE(before.empty());
    ASSERT_LT(before.size(), 3u) << "the upload ended before it was killed";
    for (const auto& entry : before) EXPECT_EQ(entry.second, 1) << "chunk " << entry.first;
    ASSERT_EQ(uploadJournals(m_dir).size(), 1u);

    r = run({"upload", source});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<int64_t, int> once = {{1, 1}, {2, 1}, {3, 1}};
    EXPECT_EQ(arrivals(), once);
    const std::string fileId =
        drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, "killed-up.bin");
    std::string stored;
    ASSERT_TRUE(drivesim::transfer::storedContent(m_service, userId, fileId, 0, &stored));
    EXPECT_TRUE(stored == content) << "sizes " << stored.size() << " and " << content.size();
    EXPECT_TRUE(uploadJournals(m_dir).empty()) << "a finished upload leaves no journal";

    // Killed again; --no-resume sends every chunk, each once more.
    r = run({"--limit-rate", "up=2M", "upload", source}, "", killOnceAChunkIsConfirmed);
    EXPECT_NE(r.status, 0);
    const std::map<int64_t, int> killed = arrivals();
    r = run({"upload", source, "--no-resume"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<int64_t, int> expected = killed;
    for (int64_t index = 1; index <= 3; ++index) ++expected[index];
    EXPECT_EQ(arrivals(), expected);
    EXPECT_TRUE(uploadJournals(m_dir).empty());
}

// --parallel N keeps up to N chunks of a divided upload on their way at once: the drive gets the
// file whole, each chunk once; a count outside 1 to 8 is bad usage and sends nothing.
TEST_F(DrivectlTest, ADividedUploadWithChunksOnTheirWayAtOnce) {
    const std::string userId = loginNew("pia@example.test");
    const int64_t chunk = drivesim::transfer::kChunkBytes;
    const std::string source = m_dir.writeSizedFile("parallel-up.bin", 4 * chunk + 77);  // five chunks
    for (const char* bad : {"0", "9", "x"}) {
        SCOPED_TRACE(bad);
        CtlResult r = run({"upload", source, "--parallel", bad});
        EXPECT_EQ(r.status, 2) << r.err;
    }
    EXPECT_TRUE(drivesim::transfer::chunkArrivals(m_service).empty());
    CtlResult r = run({"upload", source, "--parallel", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<int64_t, int> once = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}};
    EXPECT_EQ(drivesim::transfer::chunkArrivals(m_service), once);
    const std::string fileId =
        drivesim::drive::findChild(m_service, userId, drivesim::drive::kRootId, "parallel-up.bin");
    std::string stored;
    ASSERT_TRUE(drivesim::transfer::storedContent(m_service, userId, fileId, 0, &stored));
    EXPECT_TRUE(stored == TempDir::readFile(source));
}

}  // namespace
