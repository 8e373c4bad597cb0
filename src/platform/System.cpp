// POSIX implementations of the clocks, local time, UUIDs from OpenSSL's RAND_bytes, file status,
// strftime in the "C" locale, and the ReadFile and WriteFile open, read and write calls. Both file
// classes open non-blocking so that a FIFO never stalls the open, check the result with fstat, and
// only then switch back to blocking I/O. The define must come before every system header to widen
// off_t and st_size.
#define _FILE_OFFSET_BITS 64  // 64-bit sizes on every target

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/Platform.h"

namespace platform {

// Follows the system clock, so it jumps when the clock is set.
int64_t wallClockMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// steady_clock's epoch is unspecified, so only differences between two results mean anything.
int64_t monotonicMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// localtime_r writes into the caller's struct instead of shared static storage, and returns null
// when the time cannot be converted.
bool localTime(time_t seconds, struct tm* out) { return localtime_r(&seconds, out) != nullptr; }

void sleepMillis(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool makeUUIDv4(std::string& out) {
    unsigned char bytes[16];
    // RAND_bytes returns 1 on success. On failure the function returns before out is touched.
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    // Example: byte 6 = 0xAB gives (0xAB & 0x0F) | 0x40 = 0x4B, so the 13th hex digit is always 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char kHex[] = "0123456789abcdef";
    // Each byte becomes two digits, high nibble first, with no hyphens: 0x4B becomes "4b".
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    out = text;
    return true;
}

bool fileStatus(const std::string& path, FileStatus& status) {
    struct stat st;
    // stat follows symbolic links. On failure errno comes from stat and status is left as it was.
    if (::stat(path.c_str(), &st) != 0) return false;
    status.size = static_cast<int64_t>(st.st_size);
    status.isDirectory = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.modified = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool fileStatus(const std::wstring& path, FileStatus& status) { return fileStatus(wideToUtf8(path), status); }

}  // namespace platform

namespace platform {

size_t formatTimeC(char* buffer, size_t size, const char* format, const struct tm* time) {
    // Created once, on the first call; C++ makes this initialization thread-safe. It is kept for
    // the life of the process.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!buffer || size == 0 || !format || !time) return 0;
    // Emptied before the locale check, so a 0 result for a missing locale still leaves a
    // terminated empty string.
    buffer[0] = '\0';
    if (classic == static_cast<locale_t>(0)) return 0;
    return strftime_l(buffer, size, format, time, classic);
}

const char* const kSymbolicLink = "a symbolic link";
const char* const kNotRegular = "not a regular file";

namespace {

// Back to blocking reads and writes on a descriptor opened non-blocking.
bool makeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // Clears only O_NONBLOCK and keeps the other status flags.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

bool ReadFile::open(const std::string& path) {
    // Closing first lets one object be reopened; a failed open leaves it closed.
    close();
    m_pRefusal = "";
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // errno comes from open, and refusal stays "", meaning the system refused it.
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        m_pRefusal = kNotRegular;
        // Directories report EISDIR; FIFOs, devices and sockets report EINVAL.
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (!makeBlocking(fd)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_nFd = fd;
    // The size is fixed at open; later growth of the file does not change size().
    m_llSize = static_cast<int64_t>(st.st_size);
    return true;
}

void ReadFile::close() {
    if (m_nFd >= 0) ::close(m_nFd);
    m_nFd = -1;
    m_llSize = 0;
}

long long ReadFile::readAt(int64_t offset, void* buffer, size_t length) {
    if (m_nFd < 0 || offset < 0) return -1;
    ssize_t n;
    do {
        // pread takes the offset per call and does not move the descriptor's position.
        n = ::pread(m_nFd, buffer, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

bool WriteFile::create(const std::string& path) {
    close();
    m_pRefusal = "";
    // No O_TRUNC here: a path that turns out not to be a regular file is left as it is.
    int fd;
    do {
        // O_NOFOLLOW makes a symbolic link as the last component fail with ELOOP. O_NONBLOCK makes
        // a FIFO with no reader fail with ENXIO instead of waiting. A new file gets 0644 less the
        // umask.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int saved = errno;
        if (saved == ELOOP) {
            m_pRefusal = kSymbolicLink;
        } else if (saved == EISDIR || saved == ENXIO) {
            // A directory, or a FIFO without a reader (or a device without its hardware).
            m_pRefusal = kNotRegular;
        }
        errno = saved;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    // A FIFO with a reader or a device opens without error, so it is refused here, before anything
    // is truncated.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        m_pRefusal = kNotRegular;
        errno = EINVAL;
        return false;
    }
    int result;
    do {
        // Emptying happens only after the regular-file check.
        result = ::ftruncate(fd, 0);
    } while (result != 0 && errno == EINTR);
    if (result != 0 || !makeBlocking(fd)) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_nFd = fd;
    return true;
}

bool WriteFile::write(const void* data, size_t length) {
    if (m_nFd < 0) {
        errno = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    // Loops over partial writes. Example: for 10 bytes, a write of 4 moves p on by 4 and leaves 6
    // for the next call.
    while (length > 0) {
        const ssize_t n = ::write(m_nFd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteFile::close() {
    if (m_nFd < 0) return true;
    const int fd = m_nFd;
    // The handle is cleared before closing, so a second close returns true without closing again.
    // close's result can report writes that failed late.
    m_nFd = -1;
    return ::close(fd) == 0;
}

}  // namespace platform
