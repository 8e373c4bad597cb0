// POSIX: local time, the classic-locale time format, random bytes and error texts.
#if !defined(_WIN32)

#include <locale.h>
#include <openssl/rand.h>
#include <string.h>
#include <time.h>

#include <climits>

#include "platform/Platform.h"

namespace platform {
namespace {

// The GNU and XSI forms of strerror_r differ in their result; both are handled.
inline const char* strerrorResult(int result, const char* buffer) { return result == 0 ? buffer : ""; }
inline const char* strerrorResult(const char* result, const char*) { return result; }

}  // namespace

bool localTime(time_t seconds, struct tm* out) { return localtime_r(&seconds, out) != nullptr; }

size_t formatTimeC(char* buffer, size_t size, const char* format, const struct tm* time) {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!buffer || size == 0 || !format || !time) return 0;
    buffer[0] = '\0';
    if (classic == static_cast<locale_t>(0)) return 0;
    return strftime_l(buffer, size, format, time, classic);
}

bool randomBytes(void* buffer, size_t length) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const int n = static_cast<int>(length < INT_MAX ? length : INT_MAX);
        if (RAND_bytes(p, n) != 1) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

std::string errnoText(int error) {
    char buffer[256] = {0};
    return strerrorResult(strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace platform

#endif  // !_WIN32
