// Windows: file status and the files the library reads and writes, opened by their UTF-8 names
// through the wide calls (the narrow ones would read them in the system's code page), at
// 64-bit offsets.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: the headers below need its types.
#include <windows.h>
// (after windows.h)
#include <errno.h>

#include "platform/Platform.h"
#include "platform/windows/WinErrors.h"

namespace platform {
namespace {

HANDLE toHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Records the last Win32 error in errno; returns false for the caller's result.
bool failed() {
    errno = win::errnoFromWin32(GetLastError());
    return false;
}

// Opens path (following links) to read it or its attributes; directories open too.
HANDLE openExisting(const std::string& path, DWORD access) {
    return CreateFileW(utf8ToWide(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Seconds since 1970 of a FILETIME (100 ns steps since 1601).
int64_t unixSeconds(const FILETIME& time) {
    const int64_t ticks =
        static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return ticks / 10000000 - INT64_C(11644473600);
}

// The status of an open handle; false (errno set) when it cannot be read.
bool statusOf(HANDLE file, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return failed();
    status.isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.isRegular = !status.isDirectory && GetFileType(file) == FILE_TYPE_DISK;
    status.size =
        status.isDirectory
            ? 0
            : static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    status.modified = unixSeconds(info.ftLastWriteTime);
    return true;
}

}  // namespace

bool fileStatus(const std::string& path, FileStatus& status) {
    const HANDLE file = openExisting(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return failed();
    FileStatus read;
    const bool ok = statusOf(file, read);
    const int saved = errno;
    CloseHandle(file);
    errno = saved;
    if (ok) status = read;
    return ok;
}

bool replaceFile(const std::string& from, const std::string& to) {
    const std::wstring source = utf8ToWide(from), target = utf8ToWide(to);
    // A file someone has open (a reader of the old journal, a virus scanner, an indexer) cannot
    // be replaced for that moment, even when it was opened to share deletion: a few short tries
    // (at most about 100 ms in all) before the refusal is the caller's.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (attempt >= 10 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) break;
        Sleep(10);
    }
    return failed();
}

bool removeFile(const std::string& path) {
    if (DeleteFileW(utf8ToWide(path).c_str())) return true;
    return failed();
}

bool ReadFile::open(const std::string& path) {
    close();
    m_pRefusal = "";
    const HANDLE file = openExisting(path, GENERIC_READ);
    if (file == INVALID_HANDLE_VALUE) return failed();
    FileStatus status;
    const bool known = statusOf(file, status);
    if (!known || !status.isRegular) {
        const int saved = !known ? errno : status.isDirectory ? EISDIR : EINVAL;
        if (known) m_pRefusal = kNotRegular;
        CloseHandle(file);
        errno = saved;
        return false;
    }
    m_nHandle = reinterpret_cast<intptr_t>(file);
    m_llSize = status.size;
    return true;
}

void ReadFile::close() {
    if (m_nHandle != -1) CloseHandle(toHandle(m_nHandle));
    m_nHandle = -1;
    m_llSize = 0;
}

long long ReadFile::readAt(int64_t offset, void* buffer, size_t length) {
    if (m_nHandle == -1 || offset < 0) return -1;
    // One positional read: the offset travels in the OVERLAPPED structure (the handle is
    // synchronous, so the call completes before it returns).
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    const DWORD wanted = static_cast<DWORD>(length < 0x40000000u ? length : 0x40000000u);
    DWORD got = 0;
    if (!::ReadFile(toHandle(m_nHandle), buffer, wanted, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        failed();
        return -1;
    }
    return static_cast<long long>(got);
}

bool WriteFile::create(const std::string& path) { return open(path, true); }

bool WriteFile::openKeeping(const std::string& path) { return open(path, false); }

bool WriteFile::open(const std::string& path, bool empty) {
    close();
    m_pRefusal = "";
    m_llSize = 0;
    // The link itself is opened, never what it points to (a symbolic link or junction is a
    // reparse point), and nothing is emptied before the path proved to be a regular file.
    const std::wstring wide = utf8ToWide(path);
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                m_pRefusal = kSymbolicLink;
            else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                m_pRefusal = kNotRegular;
        }
        errno = m_pRefusal == kNotRegular ? EISDIR : win::errnoFromWin32(error);
        return false;
    }
    const char* refusal = "";
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        refusal = kNotRegular;  // a device (NUL, CON, ...) or a pipe
    } else if (!GetFileInformationByHandle(file, &info)) {
        const int saved = win::errnoFromWin32(GetLastError());
        CloseHandle(file);
        errno = saved;
        return false;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        refusal = kSymbolicLink;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        refusal = kNotRegular;
    }
    if (*refusal) {
        CloseHandle(file);
        m_pRefusal = refusal;
        errno = refusal == kSymbolicLink ? ELOOP : EINVAL;
        return false;
    }
    if (empty && !SetEndOfFile(file)) {  // the position is 0: this empties an existing file
        const int saved = win::errnoFromWin32(GetLastError());
        CloseHandle(file);
        errno = saved;
        return false;
    }
    m_nHandle = reinterpret_cast<intptr_t>(file);
    m_llSize = empty ? 0
                     : static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                            static_cast<uint64_t>(info.nFileSizeLow));
    return true;
}

bool WriteFile::cutAt(int64_t length) {
    if (m_nHandle == -1 || length < 0) {
        errno = m_nHandle == -1 ? EBADF : EINVAL;
        return false;
    }
    if (length > m_llSize) length = m_llSize;
    const HANDLE file = toHandle(m_nHandle);
    LARGE_INTEGER at;
    at.QuadPart = length;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
        errno = win::errnoFromWin32(GetLastError());
        return false;
    }
    m_llSize = length;
    return true;
}

bool WriteFile::write(const void* data, size_t length) {
    if (m_nHandle == -1) {
        errno = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const DWORD chunk = static_cast<DWORD>(length < 0x40000000u ? length : 0x40000000u);
        DWORD written = 0;
        if (!::WriteFile(toHandle(m_nHandle), p, chunk, &written, nullptr)) return failed();
        p += written;
        length -= written;
    }
    return true;
}

bool WriteFile::close() {
    if (m_nHandle == -1) return true;
    const HANDLE file = toHandle(m_nHandle);
    m_nHandle = -1;
    return CloseHandle(file) ? true : failed();
}

}  // namespace platform

#endif  // _WIN32
