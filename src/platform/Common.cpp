// The parts of the platform layer that the C++ library gives every system alike.
#include <chrono>
#include <thread>

#include "platform/Platform.h"

namespace platform {

// Callers read these through refusal(), which returns one of them or "".
const char* const kSymbolicLink = "a symbolic link";
const char* const kNotRegular = "not a regular file";

int64_t wallClockMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t monotonicMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMillis(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool makeUUIDv4(std::string& out) {
    unsigned char bytes[16];
    // Produces the same format as the POSIX build but takes its bytes from randomBytes. On
    // failure, out is never assigned.
    if (!randomBytes(bytes, sizeof bytes)) return false;
    // Example: byte 6 = 0x2C gives (0x2C & 0x0F) | 0x40 = 0x4C, so the version digit is 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    out = text;
    return true;
}

// The wide path is converted to UTF-8, with malformed parts becoming U+FFFD, and then checked like
// any other path.
bool fileStatus(const std::wstring& path, FileStatus& status) { return fileStatus(wideToUtf8(path), status); }

}  // namespace platform
