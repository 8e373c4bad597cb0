// Micro-benchmarks of the hot paths that do not touch the network: response header parsing,
// cookie capture, digests of file chunks, the JSON view of large records and event copies.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "drivenet/drivenet.h"

namespace {

void BM_ParseResponseHeader(benchmark::State& state) {
    const std::string block =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1234\r\n"
        "Set-Cookie: SID=0123456789abcdef; Path=/; HttpOnly\r\nSet-Cookie: AID=fedcba9876543210; Path=/\r\n"
        "Date: Sat, 12 Dec 2026 21:00:00 GMT\r\nServer: drivesim\r\nConnection: keep-alive\r\n";
    for (auto _ : state) {
        Json::Value header;
        DataConvertor::parseResponseHeader(block, header);
        ST_NETWORK_SESSION_ID* session = nullptr;
        DataConvertor::parseSessionCookies(header, &session);
        benchmark::DoNotOptimize(session);
        delete session;
    }
}
BENCHMARK(BM_ParseResponseHeader);

// One 5 MiB chunk digest, as the divided upload computes per chunk.
void BM_ChunkMD5(benchmark::State& state) {
    const std::string path = "/tmp/drivenet_bench_chunk.bin";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::string block(1 << 20, 'x');
        for (int i = 0; i < 6; ++i) std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(CNetworkInterface::getFileMD5(path, 0, 5242879, true));
    }
    state.SetBytesProcessed(state.iterations() * 5242880LL);
    std::remove(path.c_str());
}
BENCHMARK(BM_ChunkMD5)->Unit(benchmark::kMillisecond);

ST_NET_RESPONSE_SYNC makeSync(int events) {
    ST_NET_RESPONSE_SYNC sync;
    for (int i = 0; i < events; ++i) {
        ST_NET_DRIVE_EVENT e;
        e.fileId = "file-" + std::to_string(i);
        e.name = "document " + std::to_string(i) + ".docx";
        e.size = 1000 + i;
        sync.events.push_back(e);
    }
    return sync;
}

void BM_SyncRecordJsonRoundTrip(benchmark::State& state) {
    ST_NET_RESPONSE_SYNC sync = makeSync(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string text = drivenet::recordToJson(NET_EVENT_SYNC, drivenet::RecordSide::Response, &sync);
        std::string error;
        void* back = drivenet::recordFromJson(NET_EVENT_SYNC, drivenet::RecordSide::Response, text, error);
        drivenet::deleteRecord(NET_EVENT_SYNC, drivenet::RecordSide::Response, back);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SyncRecordJsonRoundTrip)->Arg(100)->Arg(1000);

void BM_EventDeepCopy(benchmark::State& state) {
    ST_NETWORK_EVENT event;
    event.NetEventType = NET_EVENT_SYNC;
    event.pResponse = new ST_NET_RESPONSE_SYNC(makeSync(1000));
    event.pServerResult = new ST_NET_SERVER_RESULT();
    for (auto _ : state) {
        delete static_cast<ST_NETWORK_EVENT*>(event.copy());
    }
}
BENCHMARK(BM_EventDeepCopy);

}  // namespace
