// Windows: error mapping and texts, local time, the classic-locale time format and random bytes
// (the system's BCrypt generator).
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock first, then windows.h, then the headers that need its types.
#include <winsock2.h>
// (windows.h after Winsock)
#include <windows.h>
// (after windows.h)
#include <bcrypt.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "platform/Platform.h"
#include "platform/windows/WinErrors.h"

namespace platform {
namespace win {

// Maps a Winsock or resolver code to an errno value by a linear scan in which the first matching
// row wins. Any code absent from the table becomes EIO. Several codes share one errno (both host
// errors give EHOSTUNREACH), so the mapping cannot be reversed.
int errnoFromWinsock(int error) {
    static const struct {
        int wsa;
        int posix;
    } kTable[] = {
        {WSAEINTR, EINTR},
        {WSAEBADF, EBADF},
        {WSAEACCES, EACCES},
        {WSAEFAULT, EFAULT},
        {WSAEINVAL, EINVAL},
        {WSAEMFILE, EMFILE},
        {WSAEWOULDBLOCK, EWOULDBLOCK},
        {WSAEINPROGRESS, EINPROGRESS},
        {WSAEALREADY, EALREADY},
        {WSAENOTSOCK, ENOTSOCK},
        {WSAEDESTADDRREQ, EDESTADDRREQ},
        {WSAEMSGSIZE, EMSGSIZE},
        {WSAEPROTOTYPE, EPROTOTYPE},
        {WSAENOPROTOOPT, ENOPROTOOPT},
        {WSAEPROTONOSUPPORT, EPROTONOSUPPORT},
        {WSAESOCKTNOSUPPORT, EPROTONOSUPPORT},
        {WSAEOPNOTSUPP, EOPNOTSUPP},
        {WSAEPFNOSUPPORT, EAFNOSUPPORT},
        {WSAEAFNOSUPPORT, EAFNOSUPPORT},
        {WSAEADDRINUSE, EADDRINUSE},
        {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
        {WSAENETDOWN, ENETDOWN},
        {WSAENETUNREACH, ENETUNREACH},
        {WSAENETRESET, ENETRESET},
        {WSAECONNABORTED, ECONNABORTED},
        {WSAECONNRESET, ECONNRESET},
        {WSAENOBUFS, ENOBUFS},
        {WSAEISCONN, EISCONN},
        {WSAENOTCONN, ENOTCONN},
        {WSAESHUTDOWN, EPIPE},  // sending after the connection was shut down
        {WSAETIMEDOUT, ETIMEDOUT},
        {WSAECONNREFUSED, ECONNREFUSED},
        {WSAELOOP, ELOOP},
        {WSAENAMETOOLONG, ENAMETOOLONG},
        {WSAEHOSTDOWN, EHOSTUNREACH},
        {WSAEHOSTUNREACH, EHOSTUNREACH},
        {WSAENOTEMPTY, ENOTEMPTY},
        {WSAECANCELLED, ECANCELED},
        {WSA_E_CANCELLED, ECANCELED},
        {WSA_NOT_ENOUGH_MEMORY, ENOMEM},
        {WSA_INVALID_PARAMETER, EINVAL},
        {WSA_INVALID_HANDLE, EBADF},
        {WSANOTINITIALISED, ENETDOWN},
        {WSASYSNOTREADY, ENETDOWN},
        {WSAVERNOTSUPPORTED, ENOSYS},
        // Resolver failures read as on POSIX systems: a name that does not resolve (now or at
        // all) is an unreachable host, anything else an invalid request.
        {WSAHOST_NOT_FOUND, EHOSTUNREACH},
        {WSATRY_AGAIN, EHOSTUNREACH},
        {WSANO_DATA, EHOSTUNREACH},
        {WSANO_RECOVERY, EINVAL},
        {WSATYPE_NOT_FOUND, EINVAL},
    };
    // Linear scan, first match wins; the table is small and this only runs on failures.
    for (const auto& row : kTable) {
        if (row.wsa == error) return row.posix;
    }
    return EIO;
}

// Same scheme for GetLastError codes. ERROR_SHARING_VIOLATION and ERROR_LOCK_VIOLATION read as
// EACCES like ERROR_ACCESS_DENIED, the many bad-path codes all read as ENOENT, and anything
// unlisted gives EIO.
int errnoFromWin32(unsigned long error) {
    static const struct {
        unsigned long win32;
        int posix;
    } kTable[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},
        {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_INVALID_NAME, ENOENT},
        {ERROR_BAD_PATHNAME, ENOENT},
        {ERROR_INVALID_DRIVE, ENOENT},
        {ERROR_BAD_NETPATH, ENOENT},
        {ERROR_BAD_NET_NAME, ENOENT},
        {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
        {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_SHARING_VIOLATION, EACCES},
        {ERROR_LOCK_VIOLATION, EACCES},
        {ERROR_INVALID_HANDLE, EBADF},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
        {ERROR_OUTOFMEMORY, ENOMEM},
        {ERROR_WRITE_PROTECT, EROFS},
        {ERROR_NOT_READY, EIO},
        {ERROR_HANDLE_DISK_FULL, ENOSPC},
        {ERROR_DISK_FULL, ENOSPC},
        {ERROR_FILE_EXISTS, EEXIST},
        {ERROR_ALREADY_EXISTS, EEXIST},
        {ERROR_DIRECTORY, ENOTDIR},
        {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
        {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
        {ERROR_BUFFER_OVERFLOW, ENAMETOOLONG},
        {ERROR_INVALID_PARAMETER, EINVAL},
        {ERROR_NEGATIVE_SEEK, EINVAL},
        {ERROR_BROKEN_PIPE, EPIPE},
        {ERROR_NO_DATA, EPIPE},
        {ERROR_NOT_SAME_DEVICE, EXDEV},
        {ERROR_FILE_TOO_LARGE, EFBIG},
        {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
        {ERROR_NOT_SUPPORTED, ENOTSUP},
        {ERROR_OPERATION_ABORTED, ECANCELED},
    };
    for (const auto& row : kTable) {
        if (row.win32 == error) return row.posix;
    }
    return EIO;
}

}  // namespace win

// The POSIX-supplement values have no text in the Windows C runtime ("Unknown error"); they are
// worded here as a POSIX C library words them. The others come from the runtime, whose texts for
// them are the same.
std::string errnoText(int error) {
    // Looked up before the runtime, so these values get the listed wording rather than the
    // runtime's placeholder.
    static const struct {
        int value;
        const char* text;
    } kTexts[] = {
        {EADDRINUSE, "Address already in use"},
        {EADDRNOTAVAIL, "Cannot assign requested address"},
        {EAFNOSUPPORT, "Address family not supported by protocol"},
        {EALREADY, "Operation already in progress"},
        {EBADMSG, "Bad message"},
        {ECANCELED, "Operation canceled"},
        {ECONNABORTED, "Software caused connection abort"},
        {ECONNREFUSED, "Connection refused"},
        {ECONNRESET, "Connection reset by peer"},
        {EDESTADDRREQ, "Destination address required"},
        {EHOSTUNREACH, "No route to host"},
        {EIDRM, "Identifier removed"},
        {EINPROGRESS, "Operation now in progress"},
        {EISCONN, "Transport endpoint is already connected"},
        {ELOOP, "Too many levels of symbolic links"},
        {EMSGSIZE, "Message too long"},
        {ENETDOWN, "Network is down"},
        {ENETRESET, "Network dropped connection on reset"},
        {ENETUNREACH, "Network is unreachable"},
        {ENOBUFS, "No buffer space available"},
        {ENODATA, "No data available"},
        {ENOLINK, "Link has been severed"},
        {ENOMSG, "No message of desired type"},
        {ENOPROTOOPT, "Protocol not available"},
        {ENOSR, "Out of streams resources"},
        {ENOSTR, "Device not a stream"},
        {ENOTCONN, "Transport endpoint is not connected"},
        {ENOTRECOVERABLE, "State not recoverable"},
        {ENOTSOCK, "Socket operation on non-socket"},
        {ENOTSUP, "Operation not supported"},
        {EOPNOTSUPP, "Operation not supported"},
        {EOVERFLOW, "Value too large for defined data type"},
        {EOWNERDEAD, "Owner died"},
        {EPROTO, "Protocol error"},
        {EPROTONOSUPPORT, "Protocol not supported"},
        {EPROTOTYPE, "Protocol wrong type for socket"},
        {ETIME, "Timer expired"},
        {ETIMEDOUT, "Connection timed out"},
        {ETXTBSY, "Text file busy"},
        {EWOULDBLOCK, "Resource temporarily unavailable"},
    };
    // First match wins; ENOTSUP and EOPNOTSUPP carry the same text, and the scan works whether or
    // not the two values are equal.
    for (const auto& row : kTexts) {
        if (row.value == error) return row.text;
    }
    char buffer[256] = {0};
    // The runtime's text for any other value. If strerror_s itself fails, the result is "Unknown
    // error " followed by the number, for example "Unknown error 9999".
    if (strerror_s(buffer, sizeof buffer, error) != 0) return "Unknown error " + std::to_string(error);
    return buffer;
}

// localtime_s takes the output first and returns 0 on success, the reverse order of localtime_r; a
// time it cannot convert gives false.
bool localTime(time_t seconds, struct tm* out) { return localtime_s(out, &seconds) == 0; }

// BCryptGenRandom takes a ULONG count, so the buffer is filled in pieces of at most 0x40000000
// bytes. A request of 0x90000000 bytes takes two full pieces and one of 0x10000000. A failing
// piece returns false with the buffer partly filled, and a length of 0 returns true without any
// call.
bool randomBytes(void* buffer, size_t length) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ULONG n = static_cast<ULONG>(length < 0x40000000u ? length : 0x40000000u);
        // A null algorithm with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system's default
        // generator, so no provider is opened or kept.
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        p += n;
        length -= n;
    }
    return true;
}

namespace {

// Indexed by tm_wday, with 0 as Sunday, the same numbering %w prints.
const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Indexed by tm_mon, with 0 as January; %m prints the index plus 1.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Appends text when it fits into the room left; false when it does not.
bool put(char* buffer, size_t size, size_t& length, const char* text, size_t count) {
    // Needs length < size on entry and keeps one byte for the terminator. With size 10 and length
    // 7, up to 2 characters fit, so a count of 3 is refused and the buffer stays as it was. A
    // count of 0 always fits.
    if (count >= size - length) return false;
    memcpy(buffer + length, text, count);
    length += count;
    // The buffer is terminated after every append, so it holds a string even when a later
    // conversion makes the result 0.
    buffer[length] = '\0';
    return true;
}

}  // namespace

// The C runtime's strftime uses the process's locale, offers no per-call locale, and ends the
// process on a conversion it does not know: the conversions are written here as the "C" locale
// has them; only the week numbers and the time zone come from the runtime. An unknown conversion
// makes the result 0, as one that does not fit.
size_t formatTimeC(char* buffer, size_t size, const char* format, const struct tm* time) {
    if (!buffer || size == 0 || !format || !time) return 0;
    // An empty string before parsing begins, so every return of 0 still leaves a terminated
    // buffer.
    buffer[0] = '\0';
    size_t length = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            if (!put(buffer, size, length, p, 1)) return 0;
            continue;
        }
        // Takes the character after '%'; a lone '%' at the end of format makes the whole result 0.
        const char c = *++p;
        if (c == '\0') return 0;
        // An out-of-range weekday or month reads as 0 (Sunday, January), so the name tables are
        // never indexed outside their bounds.
        const int day = time->tm_wday >= 0 && time->tm_wday < 7 ? time->tm_wday : 0;
        const int month = time->tm_mon >= 0 && time->tm_mon < 12 ? time->tm_mon : 0;
        // Hour 0 gives 12, 13 gives 1, and 12 stays 12, as a 12-hour clock shows them.
        const int hour12 = time->tm_hour % 12 == 0 ? 12 : time->tm_hour % 12;
        char part[64];
        // text starts at part, so numeric cases only fill part with snprintf and set count. Named
        // cases point text at a constant instead.
        const char* text = part;
        int count = 0;
        const char* composite = nullptr;
        switch (c) {
            case 'a':
                text = kDays[day];
                // The abbreviation is the first three letters of the full name, as in the "C"
                // locale.
                count = 3;
                break;
            case 'A':
                text = kDays[day];
                count = static_cast<int>(strlen(text));
                break;
            case 'b':
            case 'h':
                text = kMonths[month];
                count = 3;
                break;
            case 'B':
                text = kMonths[month];
                count = static_cast<int>(strlen(text));
                break;
            case 'p':
                text = time->tm_hour < 12 ? "AM" : "PM";
                count = 2;
                break;
            case 'C':
                // Century of the full year: tm_year 100 is year 2000, giving "20".
                count = snprintf(part, sizeof part, "%02d", (time->tm_year + 1900) / 100);
                break;
            case 'd':
                count = snprintf(part, sizeof part, "%02d", time->tm_mday);
                break;
            case 'e':
                // Space-padded instead of zero-padded: day 5 gives " 5".
                count = snprintf(part, sizeof part, "%2d", time->tm_mday);
                break;
            case 'H':
                count = snprintf(part, sizeof part, "%02d", time->tm_hour);
                break;
            case 'I':
                count = snprintf(part, sizeof part, "%02d", hour12);
                break;
            case 'j':
                // tm_yday counts from 0, so the first day of the year prints "001".
                count = snprintf(part, sizeof part, "%03d", time->tm_yday + 1);
                break;
            case 'm':
                count = snprintf(part, sizeof part, "%02d", time->tm_mon + 1);
                break;
            case 'M':
                count = snprintf(part, sizeof part, "%02d", time->tm_min);
                break;
            case 'S':
                count = snprintf(part, sizeof part, "%02d", time->tm_sec);
                break;
            case 'u':
                // %u numbers Monday 1 through Sunday 7, while %w keeps Sunday as 0.
                count = snprintf(part, sizeof part, "%d", day == 0 ? 7 : day);
                break;
            case 'w':
                count = snprintf(part, sizeof part, "%d", day);
                break;
            case 'y':
                // Adding 100 before the second modulo keeps years before 0 non-negative. Year -5
                // gives -5 % 100 = -5, then 95.
                count = snprintf(part, sizeof part, "%02d", ((time->tm_year + 1900) % 100 + 100) % 100);
                break;
            case 'Y':
                count = snprintf(part, sizeof part, "%d", time->tm_year + 1900);
                break;
            case 'n':
                text = "\n";
                count = 1;
                break;
            case 't':
                text = "\t";
                count = 1;
                break;
            case '%':
                text = "%";
                count = 1;
                break;
            case 'U':
            case 'W':
            case 'z':
            // Week numbers and the zone go to the runtime's strftime with a two-character format.
            // A result of 0 (an empty field or one longer than 64) appends nothing and does not
            // fail the whole result.
            case 'Z': {
                const char one[3] = {'%', c, '\0'};
                count = static_cast<int>(strftime(part, sizeof part, one, time));
                break;
            }
            case 'c':
                // Composites expand by a recursive call into part. Their formats use only
                // conversions handled directly, so the recursion goes one level deep, and each
                // expansion fits in 64 bytes.
                composite = "%a %b %e %H:%M:%S %Y";
                break;
            case 'D':
            case 'x':
                composite = "%m/%d/%y";
                break;
            case 'F':
                composite = "%Y-%m-%d";
                break;
            case 'R':
                composite = "%H:%M";
                break;
            case 'T':
            case 'X':
                composite = "%H:%M:%S";
                break;
            case 'r':
                composite = "%I:%M:%S %p";
                break;
            // Any other conversion, including E and O modifiers, makes the whole result 0 without
            // reaching the runtime.
            default:
                return 0;
        }
        if (composite) {
            count = static_cast<int>(formatTimeC(part, sizeof part, composite, time));
            // A composite that expands to nothing or does not fit ends the whole result with 0.
            if (count == 0) return 0;
        }
        // A negative count means snprintf failed. Otherwise the part is appended; if it does not
        // fit, the result is 0 with the text so far left in buffer.
        if (count < 0 || !put(buffer, size, length, text, static_cast<size_t>(count))) return 0;
    }
    // The length excludes the terminator, as strftime counts it.
    return length;
}

}  // namespace platform

#endif  // _WIN32
