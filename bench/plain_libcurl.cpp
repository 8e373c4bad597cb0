// The baseline of the small-request workloads: plain libcurl with one easy handle reused for
// every request (so one kept-alive connection and one TLS session), the answer thrown away.
// This is the limit of the stack the library is built on.
//
//   plain_libcurl URL COUNT [--cacert FILE] [--threads N]
//
// Each request is a POST without a body, like the library's requests of the same workload. With
// --threads, N threads share the COUNT requests, each with a handle of its own.
// Exit status 0 when every request got a 200 answer.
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

// `count` requests on one reused handle; the number that failed.
long run(const std::string& url, long count, const std::string& cacert) {
    CURL* handle = curl_easy_init();
    if (!handle) return count;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (!cacert.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, cacert.c_str());
    long failures = 0;
    for (long i = 0; i < count; ++i) {
        long status = 0;
        const CURLcode code = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK || status != 200) ++failures;
    }
    curl_easy_cleanup(handle);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: plain_libcurl URL COUNT [--cacert FILE] [--threads N]\n");
        return 2;
    }
    const std::string url = argv[1];
    const long count = std::atol(argv[2]);
    std::string cacert;
    long width = 1;
    for (int i = 3; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--cacert") == 0)
            cacert = argv[++i];
        else if (std::strcmp(argv[i], "--threads") == 0)
            width = std::max(1L, std::atol(argv[++i]));
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::atomic<long> failures{0};
    std::vector<std::thread> threads;
    for (long t = 0; t < width; ++t) {
        const long share = count / width + (t < count % width ? 1 : 0);
        threads.emplace_back([&, share] { failures += run(url, share, cacert); });
    }
    for (std::thread& t : threads) t.join();
    curl_global_cleanup();
    if (failures) std::fprintf(stderr, "plain_libcurl: %ld of %ld requests failed\n", failures.load(), count);
    return failures ? 1 : 0;
}
