// The library side by side with its baselines: the curl command line, plain libcurl, OpenSSL's
// digest command and Python's json module, on the same servers on loopback.
//
//   side_by_side [--rounds N] [--only TEXT] [--keep DIR] [--md5-mib N] [--serve]
//
// --only runs the workloads whose name holds TEXT; --keep keeps the data and the nginx prefix in
// DIR; --serve only starts nginx with the data and waits (for profiling a side by hand).
//
// It starts what it needs itself: an nginx instance of its own (own prefix and configuration in
// a temporary directory, HTTP and HTTPS on free loopback ports, the test PKI of the reference
// service) serving fixed answers, and the data files. Every workload is two command lines, the
// library's and the baseline's; each run is a fresh process whose wall time, CPU time and peak
// resident memory (wait4: the whole process, on both sides alike) are measured. Python is always
// /usr/bin/python3 (an interpreter found on PATH may be a version manager's slow shim). After one untimed
// warm-up of each side, the two sides run in alternation for N rounds and the table shows the medians. The
// library's sides are this program again (`side_by_side --run MODE ...`); they print key=value facts (errors,
// threads, memory) that a workload's own check reads.
//
// A workload whose kinds are not built yet is shown with what it needs instead of numbers; it is
// enabled by its declaration alone once they are (see declareTransfers).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DriveSim.h"
#include "drivenet/drivenet.h"
#include "support/HostTable.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- small helpers ------------------------------------------------------------------------

std::string selfPath() {
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string dirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool makeDirs(const std::string& path, mode_t mode = 0755) {
    std::string partial;
    std::stringstream ss(path);
    std::string part;
    if (!path.empty() && path[0] == '/') partial = "/";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        partial += part + "/";
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    ::chmod(path.c_str(), mode);
    return true;
}

uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

std::string findProgram(const std::string& name, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> dirs = extra;
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    std::string dir;
    while (std::getline(ss, dir, ':')) dirs.push_back(dir);
    for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) dirs.push_back(d);
    for (const std::string& d : dirs) {
        const std::string candidate = d + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
}

// Peak resident memory (VmHWM) and current resident memory (VmRSS) of this process, in KiB.
long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, keyLength, key) == 0) return std::atol(line.c_str() + keyLength + 1);
    return -1;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// key=value facts from a child's output ("errors=0 threads=12").
std::map<std::string, std::string> facts(const std::string& output) {
    std::map<std::string, std::string> out;
    std::stringstream ss(output);
    std::string word;
    while (ss >> word) {
        const size_t eq = word.find('=');
        if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return out;
}

// ---- the library's sides (child processes) ------------------------------------------------

void pointLibraryAt(const std::string& hostUrl, uint16_t port, const std::string& caFile) {
    CNetworkInterface::setServerType(SERVER_TYPE_DEV);
    const std::string bareHost = hostUrl.substr(hostUrl.find("://") + 3);
    testsupport::pointHostsAt(hostUrl, bareHost, port);
    if (!caFile.empty()) CNetworkInterface::setCABundlePath(caFile);
}

bool succeeded(const ST_NETWORK_EVENT& event) {
    return event.pSessionError && event.pSessionError->curlCode == 0 &&
           event.pSessionError->responseCode == 200 && event.pServerResult &&
           event.pServerResult->resultCode == 0;
}

// One small request (the service status: a POST without a body and a short JSON answer).
bool smallRequest() {
    ST_NETWORK_EVENT event;
    event.uEventID = "bench";
    event.NetEventType = NET_EVENT_GET_SERVER_STATUS;
    event.retryCount = 1;
    CNetworkAdaptor adaptor(&event);
    adaptor.request();
    return succeeded(event);
}

// Threads of this process now.
long threadCount() { return statusKiB("Threads:"); }

// requestAsync's adaptor: counts the outcome and frees itself and its event when done.
struct Tally {
    std::mutex mutex;
    std::condition_variable done;
    long running = 0;
    long errors = 0;
    long maxThreads = 0;
    bool sampleThreads = false;
    // Chained events: each completion starts the next until `remaining` runs out.
    std::atomic<long> remaining{0};
};

void startAsync(Tally& tally);

class AsyncAdaptor : public CNetworkAdaptor {
public:
    AsyncAdaptor(ST_NETWORK_EVENT* event, Tally& tally)
        : CNetworkAdaptor(event), m_event(event), m_tally(tally) {}
    void onCompleted() override {
        const bool ok = succeeded(*m_event);
        const long threads = m_tally.sampleThreads ? threadCount() : 0;
        Tally& tally = m_tally;
        delete m_event;
        delete this;
        if (tally.remaining.fetch_sub(1) > 0) {
            // The next event starts from this hook, on this worker; the count in flight stays.
            startAsync(tally);
            if (!ok) {
                std::lock_guard<std::mutex> lock(tally.mutex);
                ++tally.errors;
            }
            return;
        }
        {
            std::lock_guard<std::mutex> lock(tally.mutex);
            if (!ok) ++tally.errors;
            tally.maxThreads = std::max(tally.maxThreads, threads);
            --tally.running;
        }
        // The tally outlives every event: runLibrary waits for all of them.
        tally.done.notify_all();
    }

private:
    ST_NETWORK_EVENT* m_event;
    Tally& m_tally;
};

void startAsync(Tally& tally) {
    ST_NETWORK_EVENT* event = new ST_NETWORK_EVENT();
    event->uEventID = "bench-async";
    event->NetEventType = NET_EVENT_GET_SERVER_STATUS;
    event->retryCount = 1;
    (new AsyncAdaptor(event, tally))->requestAsync();
}

// The changes of the sync workload (the Python peer builds the same ones).
ST_NET_REQUEST_SYNC syncRequest(long count) {
    ST_NET_REQUEST_SYNC request;
    request.revision = "41";
    request.driveId = "D1";
    request.events.reserve(static_cast<size_t>(count));
    char md5[40];
    for (long i = 0; i < count; ++i) {
        ST_NET_SYNC_EVENT e;
        e.eventId = "e" + std::to_string(i);
        e.fileId = "F" + std::to_string(1000000 + i);
        e.parentId = "F1";
        e.name = "document " + std::to_string(i) + ".docx";
        e.fileType = "FILE";
        e.path = "/Documents/document " + std::to_string(i) + ".docx";
        e.eventType = "UPDATE";
        std::snprintf(md5, sizeof md5, "%032llx", static_cast<unsigned long long>(i) * 2654435761ULL);
        e.md5 = md5;
        e.lastRevision = 100 + i;
        e.lastModified = 1765000000000LL + i;
        e.size = 1000 + i;
        e.modified = true;
        request.events.push_back(e);
    }
    return request;
}

// The fixed answer of the sync workload: `count` drive events made elsewhere.
std::string syncAnswer(long count) {
    std::string body = "{\"resultCode\":0,\"resultMsg\":\"success\",\"revision\":20000,\"eventList\":[";
    char item[1024];
    for (long i = 0; i < count; ++i) {
        const int n = std::snprintf(
            item, sizeof item,
            "%s{\"fileId\":\"F%ld\",\"parentId\":\"F%ld\",\"eventId\":\"%ld\",\"name\":\"photo %ld.jpg\","
            "\"fileType\":\"FILE\",\"path\":\"/Photos/2026/photo %ld.jpg\",\"md5\":\"%032lx\","
            "\"eventType\":\"CREATE\",\"userId\":\"U1000001\",\"fileStatus\":\"NORMAL\",\"lastRevision\":%ld,"
            "\"fileRevision\":1,\"size\":%ld,\"lastModified\":%lld,\"uniqueId\":%ld,\"parentUniqueId\":7,"
            "\"modified\":false}",
            i ? "," : "", 2000000 + i, 1000 + i % 50, 500000 + i, i, i,
            static_cast<unsigned long>(i) * 40503UL, 10000 + i, 100000 + i * 7, 1765000000000LL + i,
            3000000 + i);
        body.append(item, static_cast<size_t>(n));
    }
    body += "]}";
    return body;
}

int runLibrary(int argc, char** argv) {
    // --run MODE HOSTURL PORT CAFILE ARGS...
    if (argc < 6) return 2;
    const std::string mode = argv[2];
    if (mode == "md5") {
        const std::string digest = CNetworkInterface::getFileMD5(std::string(argv[3]), false);
        std::printf("md5=%s\n", digest.c_str());
        return digest.size() == 32 ? 0 : 1;
    }
    const std::string hostUrl = argv[3];
    const uint16_t port = static_cast<uint16_t>(std::atoi(argv[4]));
    const std::string caFile = std::strcmp(argv[5], "-") == 0 ? std::string() : argv[5];
    const long count = argc > 6 ? std::atol(argv[6]) : 0;
    const long width = argc > 7 ? std::atol(argv[7]) : 1;
    pointLibraryAt(hostUrl, port, caFile);
    long errors = 0;
    std::string extra;

    if (mode == "small") {
        for (long i = 0; i < count; ++i)
            if (!smallRequest()) ++errors;
    } else if (mode == "threads") {
        std::atomic<long> failed{0};
        std::vector<std::thread> threads;
        for (long t = 0; t < width; ++t) {
            const long share = count / width + (t < count % width ? 1 : 0);
            threads.emplace_back([share, &failed] {
                for (long i = 0; i < share; ++i)
                    if (!smallRequest()) ++failed;
            });
        }
        for (std::thread& t : threads) t.join();
        errors = failed;
    } else if (mode == "async") {
        // `count` events, never more than `width` in flight.
        // Never freed: a completion hook may still notify it as this returns.
        Tally& tally = *new Tally;
        std::unique_lock<std::mutex> lock(tally.mutex);
        for (long i = 0; i < count; ++i) {
            tally.done.wait(lock, [&] { return tally.running < width; });
            ++tally.running;
            lock.unlock();
            startAsync(tally);
            lock.lock();
        }
        tally.done.wait(lock, [&] { return tally.running == 0; });
        errors = tally.errors;
    } else if (mode == "chain") {
        // `width` events started at once; each completion starts the next, `count` in all.
        Tally& tally = *new Tally;  // never freed, as above
        tally.remaining = count - width;
        {
            std::lock_guard<std::mutex> lock(tally.mutex);
            tally.running = width;
        }
        for (long i = 0; i < width && i < count; ++i) startAsync(tally);
        std::unique_lock<std::mutex> lock(tally.mutex);
        tally.done.wait(lock, [&] { return tally.running <= 0; });
        errors = tally.errors;
    } else if (mode == "burst") {
        // `count` batches of `width` events started at once; each batch completes before the next.
        // Never freed: a completion hook may still notify it as this returns.
        Tally& tally = *new Tally;
        tally.sampleThreads = true;
        for (long b = 0; b < count; ++b) {
            {
                std::lock_guard<std::mutex> lock(tally.mutex);
                tally.running += width;
            }
            for (long i = 0; i < width; ++i) startAsync(tally);
            std::unique_lock<std::mutex> lock(tally.mutex);
            tally.done.wait(lock, [&] { return tally.running == 0; });
        }
        errors = tally.errors;
        extra = " threads=" + std::to_string(tally.maxThreads) + " pool=" + std::to_string(32);
    } else if (mode == "sync") {
        // `count` local changes sent, an answer of `width` drive events (`answerBytes` long) read.
        const long answerBytes = argc > 8 ? std::atol(argv[8]) : 0;
        ST_NETWORK_EVENT event;
        event.uEventID = "bench-sync";
        event.NetEventType = NET_EVENT_SYNC;
        event.retryCount = 1;
        event.pRequest = new ST_NET_REQUEST_SYNC(syncRequest(count));
        {
            CNetworkAdaptor adaptor(&event);
            adaptor.request();
        }
        const ST_NET_RESPONSE_SYNC* response = static_cast<const ST_NET_RESPONSE_SYNC*>(event.pResponse);
        if (!succeeded(event) || !response || static_cast<long>(response->events.size()) != width) errors = 1;
        extra = " answer_kib=" + std::to_string(answerBytes / 1024) +
                " record_kib=" + std::to_string(static_cast<long>(width * sizeof(ST_NET_DRIVE_EVENT) / 1024));
    } else if (mode == "idle") {
        // What a sync run costs before any request: the process, the library, libcurl.
        curl_global_init(CURL_GLOBAL_DEFAULT);
    } else {
        return 2;
    }
    CNetworkInterface::finishNetwork();
    std::printf("errors=%ld%s\n", errors, extra.c_str());
    return errors ? 1 : 0;
}

// ---- measuring a child --------------------------------------------------------------------

struct Measured {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    long peakKiB = 0;
    std::string output;  // standard output (library sides)
    std::string errors;  // the head of standard error
};

Measured measure(const std::vector<std::string>& args, const std::string& scratch) {
    Measured m;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return m;
    const std::string errPath = scratch + "/child.err";
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) ::dup2(err, 2);
        ::close(pipeFds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        if (m.output.size() < 4096) m.output.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage = {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return m;
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!m.ok) m.errors = readFile(errPath).substr(0, 400);
    return m;
}

// ---- nginx --------------------------------------------------------------------------------

class Nginx {
public:
    // extraRoots: a further HTTP server for each, on a port of its own (extraPort) serving that
    // folder (the sync answers of other sizes at the same path).
    bool start(const std::string& prefix, const std::string& pkiDir, std::string* error,
               const std::vector<std::string>& extraRoots = {}) {
        m_prefix = prefix;
        const std::string program = findProgram("nginx");
        if (program.empty()) {
            *error = "nginx not found (./dev.sh deps installs it)";
            return false;
        }
        m_http = freePort();
        m_https = freePort();
        while (m_https == m_http) m_https = freePort();
        std::string extraServers;
        m_extra.clear();
        for (const std::string& root : extraRoots) {
            uint16_t port = freePort();
            while (port == m_http || port == m_https) port = freePort();
            m_extra.push_back(port);
            makeDirs(root, 0755);
            extraServers += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " +
                            root + ";\n    error_page 405 =200 $uri;\n" + syncLocation(prefix) + "  }\n";
        }
        // Worker processes of a root master run as an unprivileged user: what they read is
        // world-readable, where they write is theirs.
        for (const char* dir : {"logs", "tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi"})
            makeDirs(prefix + "/" + dir, 0777);
        const std::string conf =
            "worker_processes 1;\n"
            "daemon off;\n"
            "pid " +
            prefix +
            "/nginx.pid;\n"
            "error_log " +
            prefix +
            "/logs/error.log warn;\n"
            "events { worker_connections 1024; }\n"
            "http {\n"
            "  access_log off;\n"
            "  default_type application/json;\n"
            "  types { application/octet-stream bin; }\n"
            "  sendfile on;\n  tcp_nopush on;\n  tcp_nodelay on;\n"
            "  keepalive_requests 1000000;\n  keepalive_timeout 120s;\n"
            "  client_max_body_size 0;\n  client_body_buffer_size 1m;\n"
            "  client_body_temp_path " +
            prefix +
            "/tmp/body;\n"
            "  proxy_temp_path " +
            prefix +
            "/tmp/proxy;\n"
            "  fastcgi_temp_path " +
            prefix +
            "/tmp/fastcgi;\n"
            "  uwsgi_temp_path " +
            prefix +
            "/tmp/uwsgi;\n"
            "  scgi_temp_path " +
            prefix +
            "/tmp/scgi;\n"
            "  ssl_session_cache shared:bench:1m;\n"
            "  log_format bodybytes '$content_length';\n"
            "  server {\n"
            "    listen 127.0.0.1:" +
            std::to_string(m_http) +
            ";\n"
            "    listen 127.0.0.1:" +
            std::to_string(m_https) +
            " ssl;\n"
            "    server_name localhost;\n"
            "    ssl_certificate " +
            pkiDir +
            "/server.pem;\n"
            "    ssl_certificate_key " +
            pkiDir +
            "/server.key;\n"
            "    root " +
            prefix +
            "/www;\n"
            // Static answers to POST requests too (the body is read and dropped).
            "    error_page 405 =200 $uri;\n"
            "    location = /nginx_status { stub_status; }\n"
            "    location /api/1/drive/download/ { default_type application/octet-stream; }\n" +
            syncLocation(prefix) + "  }\n" + extraServers + "}\n";
        const std::string confPath = prefix + "/nginx.conf";
        if (!writeFile(confPath, conf)) {
            *error = "cannot write " + confPath;
            return false;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // nginx stops when this program ends, however it ends.
            ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
            const int err = ::open((prefix + "/logs/stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) ::dup2(err, 2);
            ::execl(program.c_str(), program.c_str(), "-p", prefix.c_str(), "-c", confPath.c_str(), "-e",
                    (prefix + "/logs/error.log").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready when it answers.
        for (int i = 0; i < 100; ++i) {
            if (accepts() >= 0) return true;
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        *error = "nginx did not start: " + readFile(prefix + "/logs/stderr.log") +
                 readFile(prefix + "/logs/error.log");
        stop();
        return false;
    }

    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGQUIT);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

    ~Nginx() { stop(); }

    // Connections nginx accepted so far (its status page), -1 when it does not answer.
    long accepts() const {
        CURL* h = curl_easy_init();
        if (!h) return -1;
        std::string body;
        const std::string url = "http://127.0.0.1:" + std::to_string(m_http) + "/nginx_status";
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT, 2L);
        curl_easy_setopt(
            h, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t c, void* u) -> size_t {
                static_cast<std::string*>(u)->append(d, s * c);
                return s * c;
            });
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        const CURLcode code = curl_easy_perform(h);
        curl_easy_cleanup(h);
        if (code != CURLE_OK) return -1;
        // "Active connections: 1 \nserver accepts handled requests\n 5 5 9 \n..."
        const size_t at = body.find("requests\n");
        if (at == std::string::npos) return -1;
        return std::atol(body.c_str() + at + 9);
    }

    uint16_t httpPort() const { return m_http; }
    uint16_t extraPort(size_t i) const { return i < m_extra.size() ? m_extra[i] : 0; }
    // The Content-Length of the last request to the sync path (-1: none logged yet).
    long lastSyncBodyBytes() const {
        std::ifstream in(m_prefix + "/logs/sync_bytes.log");
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        return last.empty() ? -1 : std::atol(last.c_str());
    }
    uint16_t httpsPort() const { return m_https; }
    std::string www() const { return m_prefix + "/www"; }

private:
    // The sync path logs the size of each request body (the Python side sends as many bytes).
    static std::string syncLocation(const std::string& prefix) {
        return "    location = /api/1/drive/sync { access_log " + prefix +
               "/logs/sync_bytes.log bodybytes; }\n";
    }

    std::string m_prefix;
    std::vector<uint16_t> m_extra;
    pid_t m_pid = -1;
    uint16_t m_http = 0;
    uint16_t m_https = 0;
};

// ---- workloads ----------------------------------------------------------------------------

// How the two sides compare: the library's rate against the baseline's (baseline time / library
// time, at least `target`), or the library's time against the baseline's (at most `target`).
// Info: the rate ratio is shown without a goal.
enum class Goal { Rate, Time, Info, None };

struct Side {
    std::string label;
    std::vector<std::string> argv;
};

struct Verdict {
    bool met = true;
    std::string note;
};

struct Workload {
    std::string name;
    Side library;
    Side baseline;  // no argv: the workload has no baseline
    // Further baselines run in the same round: the round's baseline time is the longest of all.
    std::vector<Side> alsoBaselines;
    Goal goal = Goal::Rate;
    double target = 1.0;
    std::string needs;              // non-empty: not run; what it waits for
    long maxPeakKiB = 0;            // > 0: the library's peak resident memory must stay below
    bool countConnections = false;  // show the connections nginx accepted per run
    // Further goals read from the library side's key=value facts.
    std::function<Verdict(const std::map<std::string, std::string>&)> check;
    // Data the workload needs, made before its first run; false when it cannot be made.
    std::function<bool()> prepare;
    // Answer rows: the answer's size and number of entries. With idle sides (each side's process
    // doing everything but the request), the memory an answer costs is each side's peak minus its
    // idle peak, both whole-process peaks of a child; it may be at most maxAnswerFactor x the answer.
    long answerBytes = 0;
    long answerEntries = 0;
    Side libraryIdle, baselineIdle;
    double maxAnswerFactor = 0;
};

struct Row {
    const Workload* w;
    bool ran = false;
    bool ok = true;
    std::string failure;
    double lib = 0, base = 0;
    double libCpu = 0, baseCpu = 0;
    long libPeak = 0, basePeak = 0;
    long libConns = -1, baseConns = -1;
    double ratio = 0;
    bool met = false;
    std::string note;
};

std::string fmtMs(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    return text;
}

std::string fmtMiB(long kib) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", kib / 1024.0);
    return text;
}

Row runWorkload(const Workload& w, int rounds, const std::string& scratch, const Nginx& nginx) {
    Row row;
    row.w = &w;
    if (!w.needs.empty()) return row;
    row.ran = true;
    if (w.prepare && !w.prepare()) {
        row.ok = false;
        row.failure = "cannot make its data files";
        return row;
    }
    const bool hasBase = !w.baseline.argv.empty();
    std::vector<double> libTimes, baseTimes, libCpus, baseCpus;
    std::vector<double> libConns, baseConns;
    std::string libOutput;
    auto once = [&](const Side& side, std::vector<double>* times, std::vector<double>* conns, long* peak,
                    std::string* output, std::vector<double>* cpus = nullptr) {
        const long before = w.countConnections ? nginx.accepts() : -1;
        const Measured m = measure(side.argv, scratch);
        const long after = w.countConnections ? nginx.accepts() : -1;
        if (!m.ok) {
            row.ok = false;
            if (row.failure.empty()) row.failure = side.label + " failed: " + m.errors + m.output;
            return;
        }
        if (times) times->push_back(m.seconds);
        if (cpus) cpus->push_back(m.cpuSeconds);
        // The status request that read `after` is one of them.
        if (conns && before >= 0 && after >= 0) conns->push_back(static_cast<double>(after - before - 1));
        *peak = std::max(*peak, m.peakKiB);
        if (output) *output = m.output;
    };
    long ignored = 0;
    // Warm-up: caches, nginx's workers, the TLS session cache.
    once(w.library, nullptr, nullptr, &ignored, nullptr);
    if (hasBase) once(w.baseline, nullptr, nullptr, &ignored, nullptr);
    for (const Side& also : w.alsoBaselines) once(also, nullptr, nullptr, &ignored, nullptr);
    // One baseline round: the longest of the baselines.
    auto baselineRound = [&] {
        std::vector<double> times;
        once(w.baseline, &times, &baseConns, &row.basePeak, nullptr, &baseCpus);
        for (const Side& also : w.alsoBaselines) once(also, &times, nullptr, &row.basePeak, nullptr);
        if (!times.empty()) baseTimes.push_back(*std::max_element(times.begin(), times.end()));
    };
    for (int r = 0; r < rounds && row.ok; ++r) {
        // Alternate which side goes first, so drifts of the machine hit both alike.
        if (r % 2 == 0 || !hasBase) {
            once(w.library, &libTimes, &libConns, &row.libPeak, &libOutput, &libCpus);
            if (hasBase) baselineRound();
        } else {
            baselineRound();
            once(w.library, &libTimes, &libConns, &row.libPeak, &libOutput, &libCpus);
        }
    }
    long libIdle = 0, baseIdle = 0;
    if (!w.libraryIdle.argv.empty()) once(w.libraryIdle, nullptr, nullptr, &libIdle, nullptr);
    if (!w.baselineIdle.argv.empty()) once(w.baselineIdle, nullptr, nullptr, &baseIdle, nullptr);
    if (!row.ok) return row;
    row.lib = median(libTimes);
    row.base = median(baseTimes);
    row.libCpu = median(libCpus);
    row.baseCpu = median(baseCpus);
    if (!libConns.empty()) row.libConns = static_cast<long>(median(libConns));
    if (!baseConns.empty()) row.baseConns = static_cast<long>(median(baseConns));
    row.met = true;
    if (hasBase && (w.goal == Goal::Rate || w.goal == Goal::Info)) {
        row.ratio = row.base / row.lib;
        row.met = row.ratio >= w.target;
    } else if (hasBase && w.goal == Goal::Time) {
        row.ratio = row.lib / row.base;
        row.met = row.ratio <= w.target;
    }
    if (w.maxPeakKiB > 0 && row.libPeak > w.maxPeakKiB) row.met = false;
    if (w.check) {
        const Verdict v = w.check(facts(libOutput));
        row.met = row.met && v.met;
        row.note = v.note;
    }
    if (w.answerBytes > 0 && libIdle > 0 && baseIdle > 0) {
        // Both sides alike: whole-process peak of the run minus whole-process peak of the idle run.
        const double answerKiB = w.answerBytes / 1024.0;
        const double libGrowth = static_cast<double>(row.libPeak - libIdle);
        const double baseGrowth = static_cast<double>(row.basePeak - baseIdle);
        const bool memoryMet = w.maxAnswerFactor <= 0 || libGrowth <= w.maxAnswerFactor * answerKiB;
        char text[400];
        std::snprintf(
            text, sizeof text,
            "answer %.1f MiB; memory (peak - idle peak) %.1f vs %.1f MiB = %.2f vs %.2f x the "
            "answer%s; %.2f vs %.2f us per entry",
            answerKiB / 1024, libGrowth / 1024, baseGrowth / 1024, libGrowth / answerKiB,
            baseGrowth / answerKiB,
            w.maxAnswerFactor > 0 ? (memoryMet ? " (goal <= 2x: met)" : " (goal <= 2x: NOT met)") : "",
            row.lib * 1e6 / static_cast<double>(w.answerEntries),
            row.base * 1e6 / static_cast<double>(w.answerEntries));
        row.note = std::string(text) + (row.note.empty() ? "" : "; " + row.note);
        row.met = row.met && memoryMet;
    }
    return row;
}

void printTable(const std::vector<Row>& rows, int rounds) {
    std::printf("\n%-48s %10s  %-26s %10s %7s %-13s %-4s %13s %9s  %s\n", "workload", "library", "baseline",
                "median", "ratio", "goal", "met", "peak RSS MiB", "CPU ratio", "notes");
    std::printf("%s\n", std::string(170, '-').c_str());
    for (const Row& r : rows) {
        const Workload& w = *r.w;
        const bool hasBase = !w.baseline.argv.empty();
        std::string goal = "-";
        if (hasBase && w.goal == Goal::Rate) goal = "rate >= " + std::to_string(w.target).substr(0, 4);
        if (hasBase && w.goal == Goal::Time) goal = "time <= " + std::to_string(w.target).substr(0, 4);
        if (hasBase && w.goal == Goal::Info) goal = "(no goal)";
        if (!r.ran) {
            std::printf("%-48s %10s  %-26s %10s %7s %-13s %-4s %13s %9s  %s\n", w.name.c_str(), "-",
                        w.baseline.label.c_str(), "-", "-", goal.c_str(), "-", "-", "-", w.needs.c_str());
            continue;
        }
        if (!r.ok) {
            std::printf("%-48s %10s  %-26s %10s %7s %-13s %-4s %13s %9s  %s\n", w.name.c_str(), "FAILED",
                        w.baseline.label.c_str(), "-", "-", goal.c_str(), "no", "-", "-", r.failure.c_str());
            continue;
        }
        char ratio[16] = "-";
        if (hasBase && w.goal != Goal::None) std::snprintf(ratio, sizeof ratio, "%.2f", r.ratio);
        std::string note = r.note;
        if (r.libConns >= 0)
            note = "connections " + std::to_string(r.libConns) +
                   (hasBase ? " vs " + std::to_string(r.baseConns) : "") + (note.empty() ? "" : "; " + note);
        if (w.maxPeakKiB > 0)
            note += std::string(note.empty() ? "" : "; ") + "peak goal " + fmtMiB(w.maxPeakKiB) + " MiB";
        const std::string peaks = fmtMiB(r.libPeak) + (hasBase ? " / " + fmtMiB(r.basePeak) : "");
        // The baseline's CPU time against the library's (> 1: the library spent less).
        char cpu[16] = "-";
        if (hasBase && r.libCpu > 0 && w.alsoBaselines.empty())
            std::snprintf(cpu, sizeof cpu, "%.2f", r.baseCpu / r.libCpu);
        std::printf("%-48s %10s  %-26s %10s %7s %-13s %-4s %13s %9s  %s\n", w.name.c_str(),
                    fmtMs(r.lib).c_str(), hasBase ? w.baseline.label.c_str() : "-",
                    hasBase ? fmtMs(r.base).c_str() : "-", ratio, goal.c_str(), r.met ? "yes" : "NO",
                    peaks.c_str(), cpu, note.c_str());
    }
    std::printf(
        "\nmedians of %d alternating rounds after one warm-up per side; every run is a fresh process, "
        "timed from fork to exit; peak RSS and CPU time of each run from wait4; Python is /usr/bin/python3\n",
        rounds);
}

// Writes `mib` MiB of patterned bytes to path (kept when it already has that size).
bool makeDataFile(const std::string& path, long mib) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size == static_cast<off_t>(mib) << 20) return true;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    bool ok = true;
    for (long i = 0; i < mib && ok; ++i) {
        block[0] = static_cast<char>(i);
        block[1] = static_cast<char>(i >> 8);
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    return std::fclose(f) == 0 && ok;
}

// Uploads and downloads through drivectl (one event of the kind, `drivectl call`) and through
// the curl command line, against nginx: downloads of a static file, uploads whose bodies nginx
// reads and drops before it answers with a fixed result. The rows run once drivectl knows the
// kinds (its `template` command has their request records); until then they say what they need.
struct TransferSetup {
    std::string drivectl, curl, openssl, scratch, www;
    uint16_t httpPort = 0;
};

std::vector<Workload> declareTransfers(const TransferSetup& t) {
    // Whether drivectl's request record of the kind has the field (an unbuilt kind has none).
    auto known = [&](const char* kind, const char* field) {
        if (t.drivectl.empty()) return false;
        std::FILE* pipe = ::popen((t.drivectl + " template " + kind + " 2>/dev/null").c_str(), "r");
        if (!pipe) return false;
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
        return text.find(std::string("\"") + field + "\"") != std::string::npos;
    };
    const std::string needs =
        known("UPLOAD", "tempFilePath") && known("DOWNLOAD", "fileId") ? "" : "needs the transfer kinds";
    const std::string needsDivided =
        known("UPLOAD", "uploadId") && known("UPLOAD_CHUNK", "uploadId") ? "" : "needs the divided upload";
    const std::string port = std::to_string(t.httpPort);
    const std::string base = "http://127.0.0.1:" + port;
    const std::vector<std::string> drivectl = {
        t.drivectl, "--host",      "all=http://127.0.0.1",
        "--port",   "all=" + port, "--retry",
        "1",        "--session",   t.scratch + "/transfer-session.json"};
    auto call = [&](const char* kind, const std::string& requestFile) {
        std::vector<std::string> a = drivectl;
        a.insert(a.end(), {"call", kind, "--request", requestFile});
        return a;
    };
    const long limitKiB = 16 * 1024;
    std::vector<Workload> rows;
    for (const long mib : {100L, 1024L}) {
        const std::string size =
            mib >= 1024 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
        const std::string tag = std::to_string(mib);
        const std::string source = t.scratch + "/upload-" + tag + ".bin";
        const std::string served = t.www + "/api/1/drive/download/F" + tag + "/1";
        const std::string out = t.scratch + "/downloaded.bin";

        Workload down;
        down.name = "download " + size + " to disk";
        down.library = {"drivectl call DOWNLOAD", call("DOWNLOAD", t.scratch + "/download-" + tag + ".json")};
        down.baseline = {"curl -o FILE",
                         {t.curl, "-s", "-f", "-o", out, base + "/api/1/drive/download/F" + tag + "/1"}};
        down.goal = Goal::Rate;
        down.target = 0.95;
        down.maxPeakKiB = limitKiB;
        down.needs = needs;
        down.prepare = [=] {
            makeDirs(t.www + "/api/1/drive/download/F" + tag, 0755);
            return makeDataFile(served, mib) &&
                   writeFile(t.scratch + "/download-" + tag + ".json",
                             "{\"fileId\": \"F" + tag +
                                 "\", \"lastRevision\": 1, \"fileSize\": " + std::to_string(mib << 20) +
                                 ", \"filePath\": \"" + out + "\", \"tempFilePath\": \"" + out + "\"}\n");
        };
        rows.push_back(down);

        Workload up;
        up.name = "multipart upload " + size;
        up.library = {"drivectl call UPLOAD", call("UPLOAD", t.scratch + "/upload-" + tag + ".json")};
        up.baseline = {"curl -F multipartFile=@FILE",
                       {t.curl, "-s", "-f", "-o", "/dev/null", "-F", "multipartFile=@" + source,
                        base + "/api/1/drive/upload"}};
        up.goal = Goal::Rate;
        up.target = 0.95;
        up.maxPeakKiB = limitKiB;
        up.needs = needs;
        up.prepare = [=] {
            return makeDataFile(source, mib) &&
                   writeFile(t.scratch + "/upload-" + tag + ".json",
                             "{\"fileName\": \"upload-" + tag + ".bin\", \"tempFilePath\": \"" + source +
                                 "\", \"eventId\": \"e1\"}\n");
        };
        rows.push_back(up);
    }
    // 100 MiB divided into chunks (an upload id given) against the same file as one body.
    Workload divided;
    const std::string source = t.scratch + "/upload-100.bin";
    // Its floor: the one-body upload, or the digest every chunk needs before it is sent, whichever
    // takes longer; both run in each round.
    divided.name = "divided upload 100 MiB vs one body / MD5";
    divided.library = {"drivectl call UPLOAD (chunks)", call("UPLOAD", t.scratch + "/upload-divided.json")};
    divided.baseline = {"max(one body, openssl md5)", call("UPLOAD", t.scratch + "/upload-100.json")};
    divided.alsoBaselines = {Side{"openssl dgst -md5", {t.openssl, "dgst", "-md5", source}}};
    divided.goal = Goal::Time;
    divided.target = 1.1;
    divided.maxPeakKiB = limitKiB;
    divided.needs = needs.empty() ? needsDivided : needs;
    divided.prepare = [=] {
        return makeDataFile(source, 100) &&
               writeFile(t.scratch + "/upload-100.json",
                         "{\"fileName\": \"upload-100.bin\", \"tempFilePath\": \"" + source +
                             "\", \"eventId\": \"e1\"}\n") &&
               writeFile(t.scratch + "/upload-divided.json",
                         "{\"fileName\": \"upload-100.bin\", \"tempFilePath\": \"" + source +
                             "\", \"eventId\": \"e1\", \"uploadId\": \"U1\"}\n");
    };
    rows.push_back(divided);
    return rows;
}

int runBench(int argc, char** argv) {
    int rounds = 5;
    std::string only, keep;
    long md5MiB = 256;
    bool serveOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else if (arg == "--serve") {
            serveOnly = true;
        } else if (arg == "--md5-mib" && i + 1 < argc) {
            md5MiB = std::max(1L, std::atol(argv[++i]));
        } else {
            std::fprintf(
                stderr,
                "usage: side_by_side [--rounds N] [--only TEXT] [--keep DIR] [--md5-mib N] [--serve]\n");
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::string scratch = keep;
    if (scratch.empty()) {
        char tmpl[] = "/tmp/drivenet-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            return 1;
        }
        scratch = tmpl;
    }
    makeDirs(scratch, 0755);
    const std::string pki = scratch + "/pki";
    std::string error;
    makeDirs(pki, 0755);
    if (!drivesim::makeTestPKI(pki, &error)) {
        std::fprintf(stderr, "side_by_side: test PKI: %s\n", error.c_str());
        return 1;
    }
    ::chmod((pki + "/server.key").c_str(), 0644);  // read by nginx's unprivileged workers

    // The answers nginx serves (to GET and POST alike).
    const long syncEvents = 10000;
    const std::string www = scratch + "/nginx/www";
    makeDirs(www + "/status/1", 0755);
    makeDirs(www + "/api/1/drive", 0755);
    writeFile(www + "/status/1/get",
              "{\"resultCode\":0,\"resultMsg\":\"success\",\"startTime\":1,\"endTime\":2}");
    const std::string answer = syncAnswer(syncEvents);
    writeFile(www + "/api/1/drive/sync", answer);
    // The scale rows: answers of other sizes, each from a server of its own at the same path.
    const std::vector<long> scaleEvents = {1000, 50000};
    std::vector<std::string> scaleRoots;
    std::vector<long> scaleAnswerBytes;
    for (const long events : scaleEvents) {
        scaleRoots.push_back(scratch + "/nginx/www-" + std::to_string(events));
        makeDirs(scaleRoots.back() + "/api/1/drive", 0755);
        const std::string text = syncAnswer(events);
        scaleAnswerBytes.push_back(static_cast<long>(text.size()));
        writeFile(scaleRoots.back() + "/api/1/drive/sync", text);
    }
    // Answers to uploads (nginx reads the body, drops it and answers with the file).
    const std::string uploaded =
        "{\"resultCode\":0,\"resultMsg\":\"success\",\"fileId\":\"F9\",\"revision\":1}";
    for (const char* path : {"upload", "addfile", "finalizeupload"})
        writeFile(www + "/api/1/drive/" + path, uploaded);
    // A chunk is confirmed by its eTag (the finalize names each chunk by it).
    writeFile(www + "/api/1/drive/uploadchunk",
              "{\"resultCode\":0,\"resultMsg\":\"success\",\"eTag\":\"e-chunk\",\"chunkIndex\":1}");

    // A file for the digests.
    const std::string dataFile = scratch + "/data.bin";
    {
        std::FILE* f = std::fopen(dataFile.c_str(), "wb");
        if (!f) {
            std::perror(dataFile.c_str());
            return 1;
        }
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
        for (long i = 0; i < md5MiB; ++i) {
            block[0] = static_cast<char>(i);
            std::fwrite(block.data(), 1, block.size(), f);
        }
        std::fclose(f);
    }

    Nginx nginx;
    if (!nginx.start(scratch + "/nginx", pki, &error, scaleRoots)) {
        std::fprintf(stderr, "side_by_side: %s\n", error.c_str());
        return 1;
    }
    if (serveOnly) {
        // For profiling by hand: the servers and data stay up until standard input closes.
        std::printf(
            "nginx on 127.0.0.1:%u (HTTP) and :%u (HTTPS), CA %s/ca.pem, data in %s; "
            "close standard input to stop\n",
            nginx.httpPort(), nginx.httpsPort(), pki.c_str(), scratch.c_str());
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        nginx.stop();
        return 0;
    }
    const std::string self = selfPath();
    const std::string binDir = dirOf(self);
    const std::string plain = binDir + "/plain_libcurl";
    const std::string drivectl = dirOf(binDir) + "/tools/drivectl/drivectl";
    const std::string curl = findProgram("curl");
    const std::string openssl = findProgram("openssl");
    // Never the first python3 on PATH: that may be a version manager's shim, slow to start.
    const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "";
    const std::string peer = std::string(DRIVENET_BENCH_SOURCE_DIR) + "/sync_peer.py";
    const std::string http = std::to_string(nginx.httpPort());
    const std::string https = std::to_string(nginx.httpsPort());
    const std::string ca = pki + "/ca.pem";
    const long n = 1000;
    const std::string N = std::to_string(n);

    auto lib = [&](const std::string& label, const std::string& mode, const std::string& host,
                   const std::string& port, const std::string& caFile, long count, long width) {
        return Side{label,
                    {self, "--run", mode, host, port, caFile.empty() ? "-" : caFile, std::to_string(count),
                     std::to_string(width)}};
    };
    // The curl command line: `n` POSTs without a body over one kept-alive connection (a URL glob).
    auto curlSmall = [&](const std::string& base, const std::string& caFile,
                         const std::vector<std::string>& more) {
        std::vector<std::string> a = {curl, "-s", "-f", "-d", "", "-o", "/dev/null"};
        if (!caFile.empty()) a.insert(a.end(), {"--cacert", caFile});
        a.insert(a.end(), more.begin(), more.end());
        a.push_back(base + "/status/1/get?n=[1-" + N + "]");
        return Side{"curl CLI, one connection", a};
    };
    // Plain libcurl sends the header lines the library sends with every small request (the same
    // bytes up; the time is the library's format, its value fixed).
    const std::vector<std::string> libraryLines = {
        "Content-Type: application/json", "Cookie: SID=; AID=; BID=;",
        "x-quanterra-pca-info: 2026-12-13 12:00:00", "Content-Length: 0", "Expect:"};
    auto plainSide = [&](const std::string& base, const std::string& caFile, long threads = 1) {
        std::vector<std::string> a = {plain, base + "/status/1/get", N};
        for (const std::string& line : libraryLines) a.insert(a.end(), {"--header", line});
        if (!caFile.empty()) a.insert(a.end(), {"--cacert", caFile});
        if (threads > 1) a.insert(a.end(), {"--threads", std::to_string(threads)});
        return Side{threads > 1 ? "libcurl, 8 threads x handle" : "libcurl, one reused handle", a};
    };
    auto noErrors = [](const std::map<std::string, std::string>& f) {
        Verdict v;
        v.met = f.count("errors") && f.at("errors") == "0";
        if (!v.met) v.note = "errors " + (f.count("errors") ? f.at("errors") : std::string("?"));
        return v;
    };

    const std::string h4 = "http://127.0.0.1", hn = "http://localhost";
    const std::string s4 = "https://127.0.0.1", sn = "https://localhost";
    std::vector<Workload> all;
    auto add = [&](std::string name, Side l, Side b, Goal g, double target, bool conns) {
        Workload w;
        w.name = std::move(name);
        w.library = std::move(l);
        w.baseline = std::move(b);
        w.goal = g;
        w.target = target;
        w.countConnections = conns;
        w.check = noErrors;
        all.push_back(std::move(w));
        return &all.back();
    };
    all.reserve(32);
    add("1000 small requests, HTTP 127.0.0.1", lib("request", "small", h4, http, "", n, 1),
        curlSmall(h4 + ":" + http, "", {}), Goal::Rate, 1.0, true);
    add("1000 small requests, HTTP 127.0.0.1", lib("request", "small", h4, http, "", n, 1),
        plainSide(h4 + ":" + http, ""), Goal::Rate, 0.97, true);
    add("1000 small requests, HTTP localhost", lib("request", "small", hn, http, "", n, 1),
        curlSmall(hn + ":" + http, "", {}), Goal::Rate, 1.0, true);
    add("1000 small requests, HTTPS 127.0.0.1", lib("request", "small", s4, https, ca, n, 1),
        curlSmall(s4 + ":" + https, ca, {}), Goal::Rate, 0.9, true);
    add("1000 small requests, HTTPS localhost", lib("request", "small", sn, https, ca, n, 1),
        curlSmall(sn + ":" + https, ca, {}), Goal::Rate, 0.9, true);
    add("1000 small requests, HTTPS 127.0.0.1", lib("request", "small", s4, https, ca, n, 1),
        plainSide(s4 + ":" + https, ca), Goal::Rate, 0.95, true);
    add("1000 small requests, HTTPS localhost", lib("request", "small", sn, https, ca, n, 1),
        plainSide(sn + ":" + https, ca), Goal::Info, 0, true);
    add("1000 small requests, 8 threads x request", lib("8 threads", "threads", h4, http, "", n, 8),
        plainSide(h4 + ":" + http, "", 8), Goal::Rate, 0.97, true);
    {
        Side parallel = curlSmall(h4 + ":" + http, "", {"--parallel", "--parallel-max", "8"});
        parallel.label = "curl --parallel-max 8";
        add("1000 small requests, 8 threads x request", lib("8 threads", "threads", h4, http, "", n, 8),
            parallel, Goal::Rate, 0.9, true);
    }
    add("1000 small requests, requestAsync 8, host waits", lib("async", "async", h4, http, "", n, 8),
        Side{"library, 8 threads x request", lib("", "threads", h4, http, "", n, 8).argv}, Goal::Rate, 0.9,
        true);
    add("1000 small requests, requestAsync 8, chained", lib("async", "chain", h4, http, "", n, 8),
        Side{"library, 8 threads x request", lib("", "threads", h4, http, "", n, 8).argv}, Goal::Rate, 0.9,
        true);
    {
        Workload* w = add("64 concurrent requestAsync x 20 batches",
                          lib("async", "burst", h4, http, "", 20, 64), Side{"-", {}}, Goal::None, 0, true);
        w->check = [](const std::map<std::string, std::string>& f) {
            Verdict v;
            const long threads = f.count("threads") ? std::atol(f.at("threads").c_str()) : -1;
            const bool clean = f.count("errors") && f.at("errors") == "0";
            // Workers, the main thread and nothing per event.
            v.met = clean && threads > 0 && threads <= 32 + 1;
            v.note = "max " + std::to_string(threads) + " threads (pool of 32 + main), errors " +
                     (f.count("errors") ? f.at("errors") : std::string("?"));
            return v;
        };
    }
    // Sync (kind 201): the Python side does the same work (the same request body bytes up, the
    // same answer down, both read into objects). The answer rows (100 local changes: the answer's
    // cost) at 1,000, 10,000 and 50,000 drive events show the time per event and the memory per
    // answer byte; one row of 10,000 changes shows the body's cost too.
    struct SyncRow {
        long changes, events, answerBytes;
        std::string port;
    };
    std::vector<SyncRow> syncRows = {
        {100, scaleEvents[0], scaleAnswerBytes[0], std::to_string(nginx.extraPort(0))},
        {100, syncEvents, static_cast<long>(answer.size()), http},
        {100, scaleEvents[1], scaleAnswerBytes[1], std::to_string(nginx.extraPort(1))},
        {syncEvents, syncEvents, static_cast<long>(answer.size()), http},
    };
    for (const SyncRow& r : syncRows) {
        const std::string name = "sync: " + std::to_string(r.changes) + " changes, answer of " +
                                 std::to_string(r.events) + " events";
        Side library = lib("sync", "sync", h4, r.port, "", r.changes, r.events);
        library.argv.push_back(std::to_string(r.answerBytes));
        const std::string sizeFile = scratch + "/sync_body_bytes_" + std::to_string(r.changes);
        Workload* w = add(name, library,
                          Side{python + " http.client+json",
                               {python, peer, h4 + ":" + r.port + "/api/1/drive/sync",
                                std::to_string(r.changes), std::to_string(r.events), sizeFile}},
                          Goal::Rate, 1.5, false);
        // The library's body size, for the Python side to send as many bytes.
        w->prepare = [&nginx, library, sizeFile, scratch] {
            const Measured m = measure(library.argv, scratch);
            const long bytes = nginx.lastSyncBodyBytes();
            return m.ok && bytes > 0 && writeFile(sizeFile, std::to_string(bytes));
        };
        w->answerBytes = r.answerBytes;
        w->answerEntries = r.events;
        w->libraryIdle = Side{"idle", {self, "--run", "idle", h4, r.port, "-"}};
        w->baselineIdle = Side{"idle", {python, "-c", "import http.client, json, sys, time, urllib.parse"}};
        w->maxAnswerFactor = r.changes == 100 ? 2.0 : 0;
    }
    {
        Workload* w =
            add("MD5 of a " + std::to_string(md5MiB) + " MiB file (getFileMD5)",
                Side{"getFileMD5", {self, "--run", "md5", dataFile, "-", "-"}},
                Side{"openssl dgst -md5", {openssl, "dgst", "-md5", dataFile}}, Goal::Rate, 0.95, false);
        w->check = nullptr;
    }
    TransferSetup transfers;
    transfers.drivectl = ::access(drivectl.c_str(), X_OK) == 0 ? drivectl : "";
    transfers.curl = curl;
    transfers.openssl = openssl;
    transfers.scratch = scratch;
    transfers.www = www;
    transfers.httpPort = nginx.httpPort();
    for (Workload& w : declareTransfers(transfers)) all.push_back(std::move(w));

    for (const auto& [what, path] : std::vector<std::pair<std::string, std::string>>{
             {"curl", curl}, {"openssl", openssl}, {"python3", python}}) {
        if (path.empty())
            std::fprintf(stderr, "side_by_side: %s not found; its rows will fail\n", what.c_str());
    }
    std::printf("side_by_side: nginx on 127.0.0.1:%s (HTTP) and :%s (HTTPS), data in %s, %d rounds\n",
                http.c_str(), https.c_str(), scratch.c_str(), rounds);
    std::vector<Row> rows;
    for (const Workload& w : all) {
        if (!only.empty() && w.name.find(only) == std::string::npos) continue;
        std::fprintf(stderr, "  %s vs %s ...\n", w.name.c_str(), w.baseline.label.c_str());
        rows.push_back(runWorkload(w, rounds, scratch, nginx));
    }
    nginx.stop();
    printTable(rows, rounds);
    if (keep.empty()) std::system(("rm -rf '" + scratch + "'").c_str());
    curl_global_cleanup();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--run") == 0) return runLibrary(argc, argv);
    return runBench(argc, argv);
}
