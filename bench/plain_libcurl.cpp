// The baseline of the small-request workloads: plain libcurl with one easy handle reused for
// every request (so one kept-alive connection and one TLS session), the answer thrown away.
// This is the limit of the stack the library is built on.
//
//   plain_libcurl URL COUNT [--cacert FILE] [--header LINE]... [--parallel N | --threads N]
//
// Each request is a POST without a body, like the library's requests of the same workload.
// With --threads N, N threads share the COUNT requests, each with a handle of its own.
// With --parallel N, N easy handles (each reused, so N kept-alive connections) run on one multi
// handle driven by this one thread, N requests in flight until COUNT are done: the floor of
// concurrent small requests. Exit status 0 when every request got a 200 answer.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

struct Options {
    std::string url;
    std::string cacert;
    curl_slist* headers = nullptr;
};

CURL* makeHandle(const Options& o) {
    CURL* handle = curl_easy_init();
    if (!handle) return nullptr;
    curl_easy_setopt(handle, CURLOPT_URL, o.url.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (o.headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, o.headers);
    if (!o.cacert.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, o.cacert.c_str());
    return handle;
}

bool succeeded(CURL* handle, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return code == CURLE_OK && status == 200;
}

// One handle, one request after the other.
long runSequential(const Options& o, long count) {
    CURL* handle = makeHandle(o);
    if (!handle) return count;
    long failures = 0;
    for (long i = 0; i < count; ++i)
        if (!succeeded(handle, curl_easy_perform(handle))) ++failures;
    curl_easy_cleanup(handle);
    return failures;
}

// `width` handles on one multi handle; a handle that finishes starts the next request.
long runParallel(const Options& o, long count, long width) {
    CURLM* multi = curl_multi_init();
    if (!multi) return count;
    std::vector<CURL*> handles;
    long started = 0, failures = 0;
    for (long i = 0; i < width && started < count; ++i) {
        CURL* handle = makeHandle(o);
        if (!handle) break;
        handles.push_back(handle);
        curl_multi_add_handle(multi, handle);
        ++started;
    }
    long done = 0;
    while (done < started) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE) continue;
            CURL* handle = m->easy_handle;
            const CURLcode code = m->data.result;
            if (!succeeded(handle, code)) ++failures;
            ++done;
            curl_multi_remove_handle(multi, handle);
            if (started < count) {
                curl_multi_add_handle(multi, handle);  // reused: its connection stays open
                ++started;
            }
        }
        if (done < started) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    failures += count - done;
    for (CURL* handle : handles) {
        curl_multi_remove_handle(multi, handle);
        curl_easy_cleanup(handle);
    }
    curl_multi_cleanup(multi);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: plain_libcurl URL COUNT [--cacert FILE] [--header LINE]... [--parallel N | --threads N]\n");
        return 2;
    }
    Options o;
    o.url = argv[1];
    const long count = std::atol(argv[2]);
    long width = 0, threadCount = 1;
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cacert") == 0) {
            o.cacert = argv[++i];
        } else if (std::strcmp(argv[i], "--header") == 0) {
            o.headers = curl_slist_append(o.headers, argv[++i]);
        } else if (std::strcmp(argv[i], "--parallel") == 0) {
            width = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            threadCount = std::max(1L, std::atol(argv[++i]));
        }
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atomic<long> failures{0};
    if (width > 0) {
        failures = runParallel(o, count, width);
    } else {
        std::vector<std::thread> threads;
        for (long t = 0; t < threadCount; ++t) {
            const long share = count / threadCount + (t < count % threadCount ? 1 : 0);
            threads.emplace_back([&, share] { failures += runSequential(o, share); });
        }
        for (std::thread& t : threads) t.join();
    }
    curl_slist_free_all(o.headers);
    curl_global_cleanup();
    if (failures) std::fprintf(stderr, "plain_libcurl: %ld of %ld requests failed\n", failures.load(), count);
    return failures ? 1 : 0;
}
