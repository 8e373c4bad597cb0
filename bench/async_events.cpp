// What requestAsync costs per event: 1,000 small requests (the service status: a POST without a
// body and a short JSON answer), 8 in flight, against the reference service on loopback, beside
// the same requests through the curl command line (`--parallel --parallel-max 8`) and through
// plain libcurl (one multi handle, 8 easy handles, one thread), both measured in the same run.
//
//   async_events [--rounds N] [--events N] [--width N]
//   async_events --serve SECONDS   (the service alone, its URL printed, for measuring by hand)
//
// Every side is a fresh process timed from its start to its exit; its CPU time (user + system)
// and its context switches (voluntary + involuntary, over all its threads) come from wait4. The
// reference service runs in this process, so none of its work counts to either side. After one
// untimed warm-up of each side the sides run in turn (the order rotating every round); the table
// shows the medians, and for each side the ratios to the curl command line (its time over the
// side's: above 1 the side is cheaper). The baselines are pinned by absolute path: /usr/bin/curl
// and the plain_libcurl built beside this program.
//
// The library's sides run as `async_events --run MODE PORT COUNT WIDTH`:
//   async    a host thread keeps WIDTH events in flight, starting the next when one completes;
//   chain    WIDTH events started at once, each completion (onCompleted) starting the next;
//   threads  WIDTH host threads each running its share with request() (no requestAsync).
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DriveSim.h"
#include "drivenet/drivenet.h"
#include "support/HostTable.h"

extern char** environ;

namespace {

const char* const kCurl = "/usr/bin/curl";
const char* const kPath = "/status/1/get";

// ---- the library's sides (child processes) ------------------------------------------------

bool succeeded(const ST_NETWORK_EVENT& event) {
    return event.pSessionError && event.pSessionError->curlCode == 0 &&
           event.pSessionError->responseCode == 200 && event.pServerResult &&
           event.pServerResult->resultCode == 0;
}

ST_NETWORK_EVENT* statusEvent() {
    ST_NETWORK_EVENT* event = new ST_NETWORK_EVENT();
    event->uEventID = "bench-async";
    event->NetEventType = NET_EVENT_GET_SERVER_STATUS;
    event->retryCount = 1;
    return event;
}

struct Tally {
    std::mutex mutex;
    std::condition_variable done;
    long running = 0;
    long errors = 0;
    std::atomic<long> remaining{0};  // chain: events still to start from a completion
};

void startAsync(Tally& tally);

// Counts the outcome and frees itself and its event.
class AsyncAdaptor : public CNetworkAdaptor {
public:
    AsyncAdaptor(ST_NETWORK_EVENT* event, Tally& tally) : CNetworkAdaptor(event), m_tally(tally) {}
    void onCompleted() override {
        const bool ok = succeeded(*getNetEvent());
        Tally& tally = m_tally;
        delete getNetEvent();
        delete this;
        if (tally.remaining.fetch_sub(1) > 0) {
            startAsync(tally);  // on this worker, from its completion
            if (!ok) {
                std::lock_guard<std::mutex> lock(tally.mutex);
                ++tally.errors;
            }
            return;
        }
        std::lock_guard<std::mutex> lock(tally.mutex);
        if (!ok) ++tally.errors;
        --tally.running;
        tally.done.notify_all();
    }

private:
    Tally& m_tally;
};

void startAsync(Tally& tally) { (new AsyncAdaptor(statusEvent(), tally))->requestAsync(); }

int runSide(const std::string& mode, uint16_t port, long count, long width) {
    CNetworkInterface::setServerType(SERVER_TYPE_DEV);
    testsupport::pointHostsAt("http://127.0.0.1", "127.0.0.1", port);
    long errors = 0;
    if (mode == "async" || mode == "chain") {
        Tally& tally = *new Tally;  // never freed: the last hook may still be unlocking its mutex
        std::unique_lock<std::mutex> lock(tally.mutex);
        if (mode == "async") {
            for (long i = 0; i < count; ++i) {
                tally.done.wait(lock, [&] { return tally.running < width; });
                ++tally.running;
                lock.unlock();
                startAsync(tally);
                lock.lock();
            }
        } else {
            tally.remaining = count - width;
            tally.running = std::min(width, count);
            lock.unlock();
            for (long i = 0; i < width && i < count; ++i) startAsync(tally);
            lock.lock();
        }
        tally.done.wait(lock, [&] { return tally.running == 0; });
        errors = tally.errors;
    } else if (mode == "threads") {
        std::atomic<long> failed{0};
        std::vector<std::thread> threads;
        for (long t = 0; t < width; ++t) {
            const long share = count / width + (t < count % width ? 1 : 0);
            threads.emplace_back([share, &failed] {
                for (long i = 0; i < share; ++i) {
                    ST_NETWORK_EVENT event;
                    event.uEventID = "bench-threads";
                    event.NetEventType = NET_EVENT_GET_SERVER_STATUS;
                    event.retryCount = 1;
                    CNetworkAdaptor adaptor(&event);
                    adaptor.request();
                    if (!succeeded(event)) ++failed;
                }
            });
        }
        for (std::thread& t : threads) t.join();
        errors = failed;
    } else {
        return 2;
    }
    CNetworkInterface::finishNetwork();
    return errors ? 1 : 0;
}

// ---- the parent: sides, runs, table ---------------------------------------------------------

struct Side {
    std::string label;
    std::vector<std::string> argv;
    bool library = false;
};

struct Run {
    double wallMs = 0, cpuMs = 0, switches = 0, voluntary = 0;
    bool ok = false;
};

std::string selfDir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

std::string selfPath() { return selfDir() + "/async_events"; }

Run runOnce(const Side& side) {
    std::vector<char*> args;
    for (const std::string& a : side.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.voluntary = static_cast<double>(usage.ru_nvcsw);
    run.switches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The service's HTTP layer listens with a backlog of 5: eight connections opened at once overflow
// it, and the one refused waits for its SYN to be sent again, a second later. The listening
// socket's backlog is widened (listen again on it) so that no side's run pays that second.
void widenBacklog(uint16_t port) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        int listening = 0;
        socklen_t size = sizeof listening;
        if (fd <= 2 || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
            continue;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port)
            listen(fd, SOMAXCONN);
    }
    closedir(dir);
}

std::string localTime() {
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "--run") == 0)
        return runSide(argv[2], static_cast<uint16_t>(std::atoi(argv[3])), std::atol(argv[4]),
                       std::atol(argv[5]));

    int rounds = 7;
    long events = 1000, width = 8;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[++i]));
        if (std::strcmp(argv[i], "--events") == 0) events = std::max(1L, std::atol(argv[++i]));
        if (std::strcmp(argv[i], "--width") == 0) width = std::max(1L, std::atol(argv[++i]));
    }
    if (access(kCurl, X_OK) != 0) {
        std::fprintf(stderr, "async_events: %s is missing (./dev.sh deps bench installs it)\n", kCurl);
        return 1;
    }
    drivesim::Service::Options options;
    options.benchmark = true;  // no delayed acknowledgement in each exchange, connections kept
    drivesim::Service service(options);
    if (!service.start()) {
        std::fprintf(stderr, "async_events: the reference service does not start\n");
        return 1;
    }
    widenBacklog(service.port());
    if (argc >= 3 && std::strcmp(argv[1], "--serve") == 0) {
        // The service alone for a while, for measuring a side by hand.
        std::printf("%s\n", service.baseUrl().c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
        return 0;
    }
    const std::string port = std::to_string(service.port());
    const std::string n = std::to_string(events), w = std::to_string(width);
    const std::string url = service.baseUrl() + kPath;
    // The lines the service requires of every request (the library sends them too).
    const std::string cookie = "Cookie: SID=; AID=; BID=;";
    const std::string time = "x-quanterra-pca-info: " + localTime();

    std::vector<Side> sides = {
        {"curl --parallel --parallel-max " + w,
         {kCurl, "-s", "-f", "-d", "", "-H", cookie, "-H", time, "--parallel", "--parallel-max", w,
          url + "?n=[1-" + n + "]"}},
        {"plain libcurl, multi handle, " + w + " in flight",
         {selfDir() + "/plain_libcurl", url, n, "--header", cookie, "--header", time, "--parallel", w}},
        {"requestAsync, " + w + " in flight, host starts the next",
         {selfPath(), "--run", "async", port, n, w},
         true},
        {"requestAsync, " + w + " in flight, onCompleted starts the next",
         {selfPath(), "--run", "chain", port, n, w},
         true},
        {w + " host threads x request", {selfPath(), "--run", "threads", port, n, w}, true},
    };

    std::vector<std::vector<Run>> runs(sides.size());
    bool clean = true;
    auto once = [&](size_t i, bool keep) {
        service.clearRequests();
        Run r = runOnce(sides[i]);
        // Every request answered 200 by the service, no more and no fewer.
        const std::vector<drivesim::Request> seen = service.requestsTo(kPath);
        const bool all200 =
            std::all_of(seen.begin(), seen.end(), [](const auto& q) { return q.status == 200; });
        r.ok = r.ok && all200 && static_cast<long>(seen.size()) == events;
        if (!r.ok) {
            clean = false;
            std::fprintf(stderr, "async_events: %s failed (%zu requests seen)\n", sides[i].label.c_str(),
                         seen.size());
        }
        if (keep) runs[i].push_back(r);
    };
    for (size_t i = 0; i < sides.size(); ++i) once(i, false);
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < sides.size(); ++k) once((k + static_cast<size_t>(r)) % sides.size(), true);
    service.stop();

    auto med = [&](size_t i, double Run::*field) {
        std::vector<double> v;
        for (const Run& r : runs[i]) v.push_back(r.*field);
        return median(v);
    };
    const double perK = 1000.0 / static_cast<double>(events);
    std::printf(
        "%ld small requests, %ld in flight, %d rounds (medians; ratios: curl's over the side's, "
        "above 1 the side is cheaper)\n\n",
        events, width, rounds);
    std::printf("| side | wall | CPU | switches / 1,000 events (voluntary) | wall ratio | CPU ratio |\n");
    std::printf("|---|---|---|---|---|---|\n");
    const double curlWall = med(0, &Run::wallMs), curlCpu = med(0, &Run::cpuMs);
    for (size_t i = 0; i < sides.size(); ++i) {
        const double wall = med(i, &Run::wallMs), cpu = med(i, &Run::cpuMs);
        std::printf("| %s | %.0f ms | %.0f ms | %.0f (%.0f) | %.2f | %.2f |\n", sides[i].label.c_str(), wall,
                    cpu, med(i, &Run::switches) * perK, med(i, &Run::voluntary) * perK, curlWall / wall,
                    curlCpu / cpu);
    }
    std::printf("\ngoal: requestAsync at or above 1.0 in wall and CPU against the curl command line\n");
    return clean ? 0 : 1;
}
