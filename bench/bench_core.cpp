// Micro-benchmarks of the hot paths that do not touch the network: response header parsing,
// cookie capture, digests of file chunks, a large sync body written as the service receives it
// and a large sync answer read into its record, the JSON view of large records and event copies.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/HeaderParse.h"
#include "NetworkAdaptor/Request/SyncRequest.h"
#include "core/JsonRead.h"
#include "core/JsonWrite.h"
#include "core/RecordJson.h"
#include "core/WireRead.h"
#include "drivenet/drivenet.h"

namespace {

void BM_ParseResponseHeader(benchmark::State& state) {
    const std::string block =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1234\r\n"
        "Set-Cookie: SID=0123456789abcdef; Path=/; HttpOnly\r\nSet-Cookie: AID=fedcba9876543210; Path=/\r\n"
        "Date: Sat, 12 Dec 2026 21:00:00 GMT\r\nServer: drivesim\r\nConnection: keep-alive\r\n";
    for (auto _ : state) {
        Json::Value header;
        headerparse::parseResponseHeader(block, header);
        ST_NETWORK_SESSION_ID* session = nullptr;
        headerparse::parseSessionCookies(header, &session);
        benchmark::DoNotOptimize(session);
        delete session;
    }
}
BENCHMARK(BM_ParseResponseHeader);

// The same block as the engine reads it (no JSON tree).
void BM_ParseResponseHeaderBlock(benchmark::State& state) {
    const std::string block =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1234\r\n"
        "Set-Cookie: SID=0123456789abcdef; Path=/; HttpOnly\r\nSet-Cookie: AID=fedcba9876543210; Path=/\r\n"
        "Date: Sat, 12 Dec 2026 21:00:00 GMT\r\nServer: drivesim\r\nConnection: keep-alive\r\n";
    headerparse::HeaderBlock header;
    for (auto _ : state) {
        headerparse::parseResponseHeader(block, header);
        int64_t length = 0;
        headerparse::headerDecimal(header, "content-length", length);
        ST_NETWORK_SESSION_ID* session = nullptr;
        headerparse::parseSessionCookies(header, &session);
        benchmark::DoNotOptimize(session);
        benchmark::DoNotOptimize(length);
        delete session;
    }
}
BENCHMARK(BM_ParseResponseHeaderBlock);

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

// The body of a sync of N local changes: the record on the wire, in the styled writer's layout,
// written by the engine's writer (arg 1) or by Json::StyledWriter itself (arg 0).
void BM_SyncBodyBuild(benchmark::State& state) {
    std::vector<ST_NET_SYNC_EVENT> events;
    const bool engineWriter = state.range(1) != 0;
    for (int i = 0; i < state.range(0); ++i) {
        ST_NET_SYNC_EVENT e;
        e.eventId = "e" + std::to_string(i);
        e.fileId = "F" + std::to_string(1000000 + i);
        e.parentId = "F1";
        e.name = "document " + std::to_string(i) + ".docx";
        e.fileType = "FILE";
        e.path = "/Documents/" + e.name;
        e.eventType = "UPDATE";
        e.md5 = "0123456789abcdef0123456789abcdef";
        e.lastRevision = 100 + i;
        e.lastModified = 1765000000000LL + i;
        e.size = 1000 + i;
        e.modified = true;
        events.push_back(e);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        Json::Value body(Json::objectValue);
        Json::Value& list = body["eventList"];
        for (const ST_NET_SYNC_EVENT& e : events) list.append(CSyncRequest::eventJson(e));
        const std::string text = engineWriter ? jsonwrite::styled(body) : Json::StyledWriter().write(body);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SyncBodyBuild)->Args({10000, 1})->Args({10000, 0})->Unit(benchmark::kMillisecond);

// An answer of N drive events read as the engine reads it: through a tree (argument 1: the
// tree reader, then into the sync record) or in one pass straight into the record (0).
void BM_SyncAnswerParse(benchmark::State& state) {
    std::string text = "{\"resultCode\":0,\"resultMsg\":\"success\",\"revision\":20000,\"eventList\":[";
    char item[512];
    for (int i = 0; i < state.range(0); ++i) {
        std::snprintf(
            item, sizeof item,
            "%s{\"fileId\":\"F%d\",\"parentId\":\"F%d\",\"eventId\":\"%d\",\"name\":\"photo %d.jpg\","
            "\"fileType\":\"FILE\",\"path\":\"/Photos/photo %d.jpg\",\"md5\":\"%032x\","
            "\"eventType\":\"CREATE\",\"lastRevision\":%d,\"size\":%d,\"lastModified\":%lld}",
            i ? "," : "", 2000000 + i, 1000 + i % 50, 500000 + i, i, i, i * 40503u, 10000 + i, 100000 + i * 7,
            1765000000000LL + i);
        text += item;
    }
    text += "]}";
    const bool tree = state.range(1) != 0;
    for (auto _ : state) {
        ST_NET_RESPONSE_SYNC response;
        if (tree) {
            Json::Value root;
            jsonread::parse(text, root);
            recordjson::readWire(root, response);
        } else {
            ST_NET_SERVER_RESULT envelope;
            if (!wireread::readAnswer(text, envelope, response)) state.SkipWithError("not read in one pass");
        }
        benchmark::DoNotOptimize(response.events.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SyncAnswerParse)->Args({10000, 1})->Args({10000, 0})->Unit(benchmark::kMillisecond);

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
