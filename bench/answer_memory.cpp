// Peak memory of one event whose answer is large and made of many small objects (by default
// about 55 MB in 1.5 million objects), without a log sink, with a sink that only counts what it
// is handed, with a sink that writes to a file, and (optionally) under `drivectl --log FILE`.
//
//   answer_memory [--objects N] [--drivectl PATH] [--keep-log DIR]
//
// The answer is served on loopback by a scripted server in this process; every measurement
// runs in a fresh child process (this program again, or drivectl) whose peak resident set is
// read from wait4, so the measurements do not see each other's memory or the server's.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DriveSim.h"
#include "drivenet/drivenet.h"
#include "support/HostTable.h"

namespace {

std::string selfPath() {
    char path[4096] = {};
    // readlink does not NUL-terminate and returns the byte count, so the string is built from that
    // length; on failure the empty path makes each library case's execv fail, and the child exits
    // with 127.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// {"resultCode":0,"resultMsg":"ok","items":[{"id":1000000,"name":"item-1000000"},...]}
std::string makeAnswer(long objects) {
    std::string body = "{\"resultCode\":0,\"resultMsg\":\"ok\",\"startTime\":1,\"items\":[";
    // Each item is 37 bytes (36 plus the comma) while ids keep seven digits, that is up to
    // 9,000,000 objects, so the reservation covers the whole body; the default 1,500,000 objects
    // come to about 55.5 MB.
    body.reserve(static_cast<size_t>(objects) * 38 + 64);
    char item[64];
    for (long i = 0; i < objects; ++i) {
        // The first item gets no leading comma; snprintf's return gives the exact length to
        // append, and 64 bytes hold any item with ids of long range.
        const int n = std::snprintf(item, sizeof item, "%s{\"id\":%ld,\"name\":\"item-%ld\"}", i ? "," : "",
                                    1000000 + i, 1000000 + i);
        body.append(item, static_cast<size_t>(n));
    }
    body += "]}";
    return body;
}

// ---- the child: one event through the library ---------------------------------------------

std::atomic<unsigned long long> g_sinkBytes{0};
FILE* g_sinkFile = nullptr;

// Only the message length is added and nothing is kept.
void countingSink(const char*, int, const char*, std::string message) { g_sinkBytes += message.size(); }
void fileSink(const char* file, int line, const char* function, std::string message) {
    g_sinkBytes += message.size();
    std::fprintf(g_sinkFile, "[%s:%d %s] %s\n", file, line, function, message.c_str());
}

// The child entered through `--client PORT MODE LOGPATH`: mode "none" registers no sink, and the
// log path is read only in "file" mode. It prints "curl result bytes" on standard output for the
// parent to parse.
int runClient(uint16_t port, const std::string& mode, const std::string& logPath) {
    CNetworkInterface::setServerType(SERVER_TYPE_DEV);
    testsupport::pointHostsAt("http://127.0.0.1", "127.0.0.1", port);
    if (mode == "count") CNetworkInterface::registerNetLOG(&countingSink);
    if (mode == "file") {
        g_sinkFile = std::fopen(logPath.c_str(), "w");
        // Exit code 3 when the log file cannot be opened; the parent then reports the case as
        // failed.
        if (!g_sinkFile) return 3;
        CNetworkInterface::registerNetLOG(&fileSink);
    }
    ST_NETWORK_EVENT event;
    event.uEventID = "answer-memory";
    event.NetEventType = NET_EVENT_GET_SERVER_STATUS;
    event.retryCount = 1;
    {
        CNetworkAdaptor adaptor(&event);
        adaptor.request();
    }
    CNetworkInterface::registerNetLOG(nullptr);
    if (g_sinkFile) std::fclose(g_sinkFile);
    // -1 marks an event with no session error record, and -999 one with no server result; both
    // make the exit code 1.
    const int curl = event.pSessionError ? event.pSessionError->curlCode : -1;
    const int result = event.pServerResult ? event.pServerResult->resultCode : -999;
    std::printf("%d %d %llu\n", curl, result, g_sinkBytes.load());
    CNetworkInterface::finishNetwork();
    return curl == 0 && result == 0 ? 0 : 1;
}

// ---- the parent: serve the answer, measure each child --------------------------------------

struct Measured {
    bool ok = false;
    long peakKiB = 0;
    double seconds = 0;
    std::string output;
};

// Forks and execs `args` with stdout on a pipe and stderr on /dev/null. Output is read until EOF,
// then wait4 collects the exit status and that child's own resource usage.
Measured measure(const std::vector<std::string>& args) {
    Measured m;
    int pipeFds[2];
    // A pipe that cannot be created yields ok == false with zero measurements.
    if (::pipe(pipeFds) != 0) return m;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        ::close(pipeFds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        // Whole chunks are kept while the text is under 4096 bytes, so at most 8191 bytes are
        // stored; the rest is drained so the child never blocks on a full pipe.
        if (m.output.size() < 4096) m.output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage = {};
    // A failed fork (pid < 0) also lands here: its write end is already closed, so the read loop
    // ended at once.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // On Linux ru_maxrss is in kilobytes, which is why it is divided by 1024 for the table.
    m.peakKiB = usage.ru_maxrss;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

long fileSize(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

}  // namespace

// With `--client` this program is the measured child; any other arguments run the parent.
int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--client") == 0) {
        return runClient(static_cast<uint16_t>(std::atoi(argv[2])), argv[3], argv[4]);
    }
    long objects = 1500000;
    std::string drivectl, logDir = "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag missing its value, or any unknown argument, falls through to the usage message
        // and exit code 2.
        if (arg == "--objects" && i + 1 < argc) {
            objects = std::atol(argv[++i]);
        } else if (arg == "--drivectl" && i + 1 < argc) {
            drivectl = argv[++i];
        } else if (arg == "--keep-log" && i + 1 < argc) {
            logDir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: answer_memory [--objects N] [--drivectl PATH] [--keep-log DIR]\n");
            return 2;
        }
    }

    const std::string body = makeAnswer(objects);
    drivesim::RawServer server;
    server.setScript(
        {drivesim::RawServer::send(drivesim::RawServer::answer(200, body)), drivesim::RawServer::close()});
    if (!server.start()) {
        std::fprintf(stderr, "answer_memory: cannot listen on loopback\n");
        return 1;
    }
    const std::string port = std::to_string(server.port());
    // The answer size is printed in millions of bytes.
    std::printf("answer: %.1f MB, %ld objects\n\n", body.size() / 1e6, objects);
    std::printf("%-34s %12s %12s %9s  %s\n", "case", "peak RSS", "log bytes", "seconds", "outcome");

    const std::string self = selfPath();
    const std::string logPath = logDir + "/answer_memory.log";
    // `writesFile` decides where the log figure comes from: the log file's size, or the third
    // number the child prints.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool writesFile;
    };
    std::vector<Case> cases = {
        {"library, no log sink", {self, "--client", port, "none", "-"}, false},
        {"library, sink counting bytes", {self, "--client", port, "count", "-"}, false},
        {"library, sink writing a file", {self, "--client", port, "file", logPath}, true},
    };
    // The drivectl cases are added only when `--drivectl` is given, and both keep their session
    // file in the log directory.
    if (!drivectl.empty()) {
        cases.push_back({"drivectl call (no --log)",
                         {drivectl, "--host", "all=http://127.0.0.1", "--port", "all=" + port, "--retry", "1",
                          "--session", logDir + "/answer_memory.session", "call", "GET_SERVER_STATUS"},
                         false});
        cases.push_back(
            {"drivectl --log FILE call",
             {drivectl, "--host", "all=http://127.0.0.1", "--port", "all=" + port, "--retry", "1",
              "--session", logDir + "/answer_memory.session", "--log", logPath, "call", "GET_SERVER_STATUS"},
             true});
    }
    int failures = 0;
    for (const Case& c : cases) {
        // The log is removed before each case so that its size reflects only this case's run.
        std::remove(logPath.c_str());
        const Measured m = measure(c.args);
        // -1 means no figure was obtained; it is printed as 0.0 MB.
        long long logged = -1;
        if (c.writesFile) {
            logged = fileSize(logPath);
        } else {
            unsigned long long counted = 0;
            int curl = 0, result = 0;
            // When the child's output does not start with three numbers, as may happen for
            // drivectl, the log figure stays unknown.
            if (std::sscanf(m.output.c_str(), "%d %d %llu", &curl, &result, &counted) == 3) logged = counted;
        }
        std::printf("%-34s %9.1f MB %9.1f MB %9.2f  %s\n", c.name, m.peakKiB / 1024.0,
                    logged < 0 ? 0.0 : logged / 1e6, m.seconds, m.ok ? "ok" : "FAILED");
        // Any failed case makes the exit code 1, but the remaining cases still run.
        if (!m.ok) ++failures;
        std::fflush(stdout);
    }
    std::remove(logPath.c_str());
    server.stop();
    return failures ? 1 : 0;
}
