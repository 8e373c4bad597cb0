// Divided uploads over a slow link: a file sent in 5 MiB chunks to the reference service on
// loopback, which handles every request a fixed latency after it arrived (as a link with that
// delay per exchange), with 1, 2 and 4 chunks on their way at once; the speed-up of each against
// one at a time, measured in the same run.
//
//   parallel_chunks [--mib N] [--latency MS]   (defaults: 100 MiB, 50 ms)
//
// Each row is one upload event (a sync change issues its upload identifier first, untimed), timed
// from its start until it completed; the drive's copy is checked against the file's MD5.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "BenchSession.h"
#include "DriveSim.h"
#include "TransferService.h"
#include "drivenet/drivenet.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int runEvent(NetEventType kind, void* request, ST_NETWORK_EVENT& event) {
    return benchsession::runEvent(kind, request, event, "parallel-chunks-bench");
}

// A new drive file of `size` bytes in the top folder through a sync change: its id, revision and
// upload identifier; false when the service refused.
bool newEntry(const std::string& name, int64_t size, const std::string& md5, ST_NET_SYNC_RESULT& out) {
    ST_NETWORK_EVENT event;
    auto* sync = new ST_NET_REQUEST_SYNC();
    sync->events.resize(1);
    sync->events[0].eventId = "e-" + name;
    sync->events[0].eventType = "CREATE";
    sync->events[0].fileType = "FILE";
    sync->events[0].name = name;
    sync->events[0].size = size;
    sync->events[0].md5 = md5;
    if (runEvent(NET_EVENT_SYNC, sync, event) != 0 || !event.pResponse) return false;
    const auto& results = static_cast<ST_NET_RESPONSE_SYNC*>(event.pResponse)->results;
    if (results.empty() || results[0].resultCode != 0 || results[0].uploadId.empty()) return false;
    out = results[0];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t mib = 100;
    int latency = 50;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
            mib = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--latency") == 0 && i + 1 < argc) {
            latency = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: parallel_chunks [--mib N] [--latency MS]\n");
            return 2;
        }
    }
    if (mib < 6 || mib > 4096 || latency < 0 || latency > 10000) {
        std::fprintf(stderr, "parallel_chunks: --mib 6 to 4096, --latency 0 to 10000\n");
        return 2;
    }
    drivesim::Service service;
    if (!service.start()) {
        std::fprintf(stderr, "parallel_chunks: the reference service does not start\n");
        return 1;
    }
    if (!benchsession::signIn(service, "parallel_chunks")) return 1;

    char pattern[] = "/tmp/parallel_chunks.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string path = dir + "/source.bin";
    const int64_t size = mib * 1048576;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string block(1048576, '\0');
        uint32_t x = 2463534242u;
        for (int64_t m = 0; m < mib; ++m) {
            for (char& c : block) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string md5 = CNetworkInterface::getFileMD5(path, false);
    service.setLatency(latency);

    std::printf("%lld MiB in 5 MiB chunks, %d ms latency per exchange, loopback, drivesim\n\n",
                static_cast<long long>(mib), latency);
    std::printf("%-22s %9s %10s %9s  %s\n", "chunks at once", "seconds", "MiB/s", "speed-up", "outcome");
    int failures = 0;
    double baseline = 0;
    for (int parallel : {1, 2, 4}) {
        const std::string name = "p" + std::to_string(parallel) + ".bin";
        ST_NET_SYNC_RESULT entry;
        bool ok = newEntry(name, size, md5, entry);
        double seconds = 0;
        if (ok) {
            ST_NETWORK_EVENT event;
            auto* req = new ST_NET_REQUEST_UPLOAD();
            req->fileName = name;
            req->fileId = entry.fileId;
            req->eventId = "ev-" + name;
            req->uploadId = entry.uploadId;
            req->tempFilePath = path;
            req->md5 = md5;
            req->lastRevision = entry.revision;
            req->parallelChunks = parallel;
            const auto start = Clock::now();
            ok = runEvent(NET_EVENT_UPLOAD, req, event) == 0;
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::string stored;
            ok = ok &&
                 drivesim::transfer::storedContent(service,
                                                   drivesim::account::userIdOf(service, "bench@example.test"),
                                                   entry.fileId, 0, &stored) &&
                 CNetworkInterface::getMD5(stored) == md5;
        }
        if (parallel == 1) baseline = seconds;
        std::printf("%-22d %9.2f %10.2f %8.2fx  %s\n", parallel, seconds,
                    seconds > 0 ? static_cast<double>(mib) / seconds : 0.0,
                    seconds > 0 && baseline > 0 ? baseline / seconds : 0.0, ok ? "ok" : "FAILED");
        if (!ok) ++failures;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    CNetworkInterface::finishNetwork();
    service.stop();
    return failures == 0 ? 0 : 1;
}
