// The bandwidth limits against the reference service on loopback: the rate one and three
// concurrent uploads, and one and three concurrent downloads, achieve together under a total
// limit, and how soon a download follows a limit raised while it runs.
//
//   rate_limit [--limit BYTES_PER_SECOND] [--seconds S]
//
// Each row moves limit x S bytes in all (split evenly among the transfers, each its own event on
// its own thread through the library) and is timed from the first transfer's start until the
// last body byte moved: the last upload's body sent (its whole multipart body, from the progress
// records), or the last download's event complete; the achieved rate is the bytes over that time. Without a
// limit the same transfers take a small fraction of that time on loopback, so the limit is what the row
// measures.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSession.h"
#include "DriveSim.h"
#include "drivenet/drivenet.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string bytesOf(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = 2463534242u + seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one event on this thread; its result code (-999 without a result record).
int runEvent(NetEventType kind, void* request, ST_NETWORK_EVENT& event) {
    return benchsession::runEvent(kind, request, event, "rate-limit-bench");
}

int addFile(const std::string& path, const std::string& name, const std::string& bytes, std::string* fileId) {
    ST_NETWORK_EVENT event;
    auto* req = new ST_NET_REQUEST_ADD_FILE();
    req->tempFilePath = path;
    req->name = name;
    req->md5 = CNetworkInterface::getMD5(bytes);
    const int code = runEvent(NET_EVENT_ADD_FILE, req, event);
    if (code == 0 && fileId && event.pResponse)
        *fileId = static_cast<ST_NET_RESPONSE_ADD_FILE*>(event.pResponse)->file.fileId;
    return code;
}

struct Row {
    double seconds = 0;
    double rate = 0;
    bool ok = true;
};

// Runs `count` transfers at once; the achieved total rate: the bytes of the bodies over the time
// from the first transfer's start until the last body byte moved (polled every 2 ms; the
// service's work on a complete upload is not the limit's).
Row runConcurrent(int count, int64_t totalBytes, bool upload, const std::string& dir,
                  const std::vector<std::string>& fileIds, const std::vector<std::string>& contents) {
    const int64_t each = totalBytes / count;
    std::vector<std::string> paths(count);
    std::vector<std::unique_ptr<ST_NETWORK_EVENT>> events;
    for (int i = 0; i < count; ++i) {
        const std::string tag = std::to_string(count) + "-" + std::to_string(i);
        paths[i] = dir + "/t" + tag + (upload ? ".up" : ".down");
        std::unique_ptr<ST_NETWORK_EVENT> event(new ST_NETWORK_EVENT());
        event->uEventID = "rate-limit-bench";
        event->retryCount = 1;
        event->pProgressInfo = new ST_NET_PROGRESS_INFO();
        if (upload) {
            const std::string bytes =
                bytesOf(static_cast<size_t>(each), static_cast<unsigned>(count * 10 + i));
            writeFile(paths[i], bytes);
            auto* req = new ST_NET_REQUEST_ADD_FILE();
            req->tempFilePath = paths[i];
            req->name = "u" + tag + ".bin";
            req->md5 = CNetworkInterface::getMD5(bytes);
            event->NetEventType = NET_EVENT_ADD_FILE;
            event->pRequest = req;
        } else {
            auto* req = new ST_NET_REQUEST_DOWNLOAD();
            req->fileId = fileIds[i];
            req->lastRevision = 0;
            req->fileRevision = 1;
            req->tempFilePath = paths[i];
            event->NetEventType = NET_EVENT_DOWNLOAD;
            event->pRequest = req;
        }
        events.push_back(std::move(event));
    }
    std::atomic<int> running{count};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            CNetworkAdaptor adaptor(events[i].get());
            adaptor.request();
            --running;
        });
    }
    auto moved = [&] {
        for (const auto& e : events) {
            const int64_t total = e->pProgressInfo->total.load();
            if (total <= 0 || e->pProgressInfo->transferred.load() < total) return false;
        }
        return true;
    };
    // An upload ends when its last body byte is sent; a download when its file is complete (its
    // progress counts the bytes libcurl received, ahead of the limit by the piece it holds).
    while (running > 0 && !(upload && moved())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto end = Clock::now();
    for (std::thread& t : threads) t.join();
    Row row;
    row.seconds = std::chrono::duration<double>(end - start).count();
    int64_t bytes = 0;
    for (const auto& e : events) bytes += e->pProgressInfo->total.load();
    row.rate = static_cast<double>(bytes) / row.seconds;
    for (int i = 0; i < count; ++i) {
        row.ok = row.ok && events[i]->pServerResult && events[i]->pServerResult->resultCode == 0;
        if (!upload) row.ok = row.ok && readFile(paths[i]) == contents[i];
    }
    return row;
}

// One download at `limit`, raised to twice as much after `switchAt` seconds: how long after the
// change the received bytes first run at the new limit (the rate over each tenth of a second,
// from the progress record).
double reactionSeconds(int64_t limit, const std::string& fileId, const std::string& out, double switchAt) {
    CNetworkInterface::setDownloadRateLimit(limit);
    ST_NETWORK_EVENT event;
    auto* req = new ST_NET_REQUEST_DOWNLOAD();
    req->fileId = fileId;
    req->lastRevision = 0;
    req->fileRevision = 1;
    req->tempFilePath = out;
    event.uEventID = "rate-limit-reaction";
    event.NetEventType = NET_EVENT_DOWNLOAD;
    event.retryCount = 1;
    event.pRequest = req;
    event.pProgressInfo = new ST_NET_PROGRESS_INFO();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        CNetworkAdaptor adaptor(&event);
        adaptor.request();
        done = true;
    });
    const auto start = Clock::now();
    auto at = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    bool switched = false;
    double reaction = -1;
    // The rate over a sliding half second, sampled every 20 ms.
    std::vector<std::pair<double, int64_t>> samples;
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double t = at();
        samples.emplace_back(t, event.pProgressInfo->transferred.load());
        if (!switched && t >= switchAt) {
            CNetworkInterface::setDownloadRateLimit(2 * limit);
            switched = true;
        }
        if (switched && reaction < 0) {
            auto first = std::find_if(samples.begin(), samples.end(),
                                      [&](const auto& s) { return s.first >= t - 0.5; });
            if (first != samples.end() && t - first->first > 0.4) {
                const double rate = (samples.back().second - first->second) / (t - first->first);
                if (rate >= 1.5 * static_cast<double>(limit)) reaction = t - switchAt;
            }
        }
    }
    worker.join();
    CNetworkInterface::setDownloadRateLimit(0);
    return reaction;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t limit = 4 << 20;
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) {
            limit = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: rate_limit [--limit BYTES_PER_SECOND] [--seconds S]\n");
            return 2;
        }
    }
    if (limit <= 0 || seconds <= 0) return 2;

    drivesim::Service::Options options;
    drivesim::Service service(options);
    if (!service.start()) {
        std::fprintf(stderr, "rate_limit: the reference service does not start\n");
        return 1;
    }
    if (!benchsession::signIn(service, "rate_limit")) return 1;

    char pattern[] = "/tmp/rate_limit.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const int64_t total = static_cast<int64_t>(static_cast<double>(limit) * seconds);

    // The files the downloads fetch, added without a limit: one for one download, three for three.
    std::vector<std::string> ids1, ids3, contents1, contents3;
    for (int count : {1, 3}) {
        for (int i = 0; i < count; ++i) {
            const std::string bytes =
                bytesOf(static_cast<size_t>(total / count), static_cast<unsigned>(100 + count * 10 + i));
            const std::string path = dir + "/source-" + std::to_string(count) + "-" + std::to_string(i);
            writeFile(path, bytes);
            std::string id;
            if (addFile(path, "d" + std::to_string(count) + "-" + std::to_string(i) + ".bin", bytes, &id) !=
                0) {
                std::fprintf(stderr, "rate_limit: adding a file failed\n");
                return 1;
            }
            (count == 1 ? ids1 : ids3).push_back(id);
            (count == 1 ? contents1 : contents3).push_back(bytes);
        }
    }

    std::printf("limit %.2f MiB/s, %.1f MiB per row (about %.0f s at the limit), loopback, drivesim\n\n",
                limit / 1048576.0, total / 1048576.0, seconds);
    std::printf("%-26s %9s %12s %10s  %s\n", "row", "seconds", "MiB/s", "vs limit", "outcome");
    int failures = 0;
    for (bool upload : {true, false}) {
        for (int count : {1, 3}) {
            if (upload) {
                CNetworkInterface::setUploadRateLimit(limit);
            } else {
                CNetworkInterface::setDownloadRateLimit(limit);
            }
            const Row row = runConcurrent(count, total, upload, dir, count == 1 ? ids1 : ids3,
                                          count == 1 ? contents1 : contents3);
            CNetworkInterface::setUploadRateLimit(0);
            CNetworkInterface::setDownloadRateLimit(0);
            char name[64];
            std::snprintf(name, sizeof name, "%d %s%s", count, upload ? "upload" : "download",
                          count > 1 ? "s at once" : "");
            std::printf("%-26s %9.2f %12.3f %+9.1f%%  %s\n", name, row.seconds, row.rate / 1048576.0,
                        (row.rate / static_cast<double>(limit) - 1) * 100, row.ok ? "ok" : "FAILED");
            if (!row.ok) ++failures;
        }
    }
    const double reaction = reactionSeconds(limit, ids1[0], dir + "/reaction.down", seconds / 3);
    if (reaction >= 0) {
        std::printf(
            "\nlimit doubled during a download: the half-second rate passed 1.5x the old limit "
            "%.2f s after the change\n",
            reaction);
    } else {
        std::printf("\nlimit doubled during a download: the rate never passed 1.5x the old limit\n");
        ++failures;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    CNetworkInterface::finishNetwork();
    service.stop();
    return failures == 0 ? 0 : 1;
}
