// The tools' operating-system layer on Windows: wide calls for UTF-8 names, owner-only access
// lists, the console's own input and control handler.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Winsock first, then windows.h, then the headers that need its types.
#include <winsock2.h>
#include <ws2tcpip.h>
// (windows.h after Winsock)
#include <windows.h>
// (after windows.h)
#include <aclapi.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <random>

#include "HostSystem.h"

namespace host {
namespace {

// Two passes: the first measures the converted length, the second fills the string. Empty text
// returns at once, since a zero-length conversion fails; a failed measurement gives an empty
// result.
std::wstring wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Same two passes as wide, from UTF-16 to UTF-8.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                            nullptr);
    return out;
}

int errnoFromWin32(DWORD error) {
    static const struct {
        DWORD win32;
        int posix;
    } kTable[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},
        {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_INVALID_NAME, ENOENT},
        {ERROR_BAD_PATHNAME, ENOENT},
        {ERROR_INVALID_DRIVE, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_SHARING_VIOLATION, EACCES},
        {ERROR_LOCK_VIOLATION, EACCES},
        {ERROR_INVALID_HANDLE, EBADF},
        {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
        {ERROR_OUTOFMEMORY, ENOMEM},
        {ERROR_WRITE_PROTECT, EROFS},
        {ERROR_HANDLE_DISK_FULL, ENOSPC},
        {ERROR_DISK_FULL, ENOSPC},
        {ERROR_FILE_EXISTS, EEXIST},
        {ERROR_ALREADY_EXISTS, EEXIST},
        {ERROR_DIRECTORY, ENOTDIR},
        {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
        {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
        {ERROR_INVALID_PARAMETER, EINVAL},
        {ERROR_BROKEN_PIPE, EPIPE},
        {ERROR_NOT_SAME_DEVICE, EXDEV},
        {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    };
    // A linear search over the short table; a Win32 error not listed becomes EIO.
    for (const auto& row : kTable) {
        if (row.win32 == error) return row.posix;
    }
    return EIO;
}

// Records the last Win32 error in errno; false for the caller's result.
bool failed() {
    // GetLastError has to be read before any other call can overwrite it, so this is called right
    // after the failing call.
    errno = errnoFromWin32(GetLastError());
    return false;
}

// m_handle keeps a HANDLE as intptr_t; -1 equals INVALID_HANDLE_VALUE numerically and marks no
// handle.
HANDLE toHandle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The current user's SID as text ("S-1-5-21-..."); "" when it cannot be read.
std::wstring currentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
    DWORD size = 0;
    // The first call, given no buffer, fails but reports the size needed for the TOKEN_USER data.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring text;
    if (size > 0) {
        std::string buffer(size, '\0');
        if (GetTokenInformation(token, TokenUser, &buffer[0], size, &size)) {
            LPWSTR sid = nullptr;
            if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(&buffer[0])->User.Sid, &sid)) {
                text = sid;
                // ConvertSidToStringSidW allocates the text with LocalAlloc, so it is released
                // with LocalFree.
                LocalFree(sid);
            }
        }
    }
    CloseHandle(token);
    return text;
}

// Security attributes for a new file or directory: for OwnerOnly a protected access list that
// grants the current user alone full control (inherited by what a directory holds); null for
// Everyone (the parent's inherited access).
class Security {
public:
    // Everyone leaves the descriptor null. For OwnerOnly any failure sets m_failed so the caller
    // fails instead of creating with wider access. For a directory the text becomes
    // "D:P(A;OICI;FA;;;S-1-5-21-...)": a protected list with one full-access entry that files and
    // subfolders inherit.
    Security(Access access, bool directory) {
        if (access != Access::OwnerOnly) return;
        const std::wstring sid = currentUserSid();
        if (sid.empty()) {
            m_failed = true;
            return;
        }
        const std::wstring text =
            std::wstring(L"D:P(A;") + (directory ? L"OICI" : L"") + L";FA;;;" + sid + L")";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                  &m_descriptor, nullptr)) {
            m_failed = true;
            return;
        }
        m_attributes.nLength = sizeof m_attributes;
        m_attributes.lpSecurityDescriptor = m_descriptor;
        m_attributes.bInheritHandle = FALSE;
    }
    ~Security() {
        if (m_descriptor) LocalFree(m_descriptor);
    }
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
    bool failed() const { return m_failed; }
    // Null for Everyone, so the created object takes the access its parent passes on.
    SECURITY_ATTRIBUTES* attributes() { return m_descriptor ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes = {};
    bool m_failed = false;
};

bool writeAll(HANDLE file, const char* data, size_t length) {
    while (length > 0) {
        // WriteFile takes a DWORD length, so chunks are capped at 1 GiB: 3 GiB goes out in three
        // calls. The pointer advances by what was actually written, which may be less.
        const DWORD chunk = static_cast<DWORD>(length < 0x40000000u ? length : 0x40000000u);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr)) return failed();
        data += written;
        length -= written;
    }
    return true;
}

std::string parentOf(const std::string& path) {
    // Either separator counts, and a root keeps its separator: "C:\a\b" gives "C:\a", "C:\a" gives
    // "C:\", "\x" gives "\". Since "C:\" is its own parent, makeDirectories stops there.
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::string randomSuffix() {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device source;
    std::string text;
    // Ten characters drawn from 36 give 36^10 possible names; random_device is built on each call.
    for (int i = 0; i < 10; ++i) text += kDigits[source() % 36];
    return text;
}

}  // namespace

std::string errorText(int error) {
    static const struct {
        int value;
        const char* text;
    } kTexts[] = {
        {ECONNREFUSED, "Connection refused"},
        {ECONNRESET, "Connection reset by peer"},
        {ECONNABORTED, "Software caused connection abort"},
        {ETIMEDOUT, "Connection timed out"},
        {EHOSTUNREACH, "No route to host"},
        {ENOTCONN, "Transport endpoint is not connected"},
        {EADDRINUSE, "Address already in use"},
        {ECANCELED, "Operation canceled"},
        {ELOOP, "Too many levels of symbolic links"},
        {ENOTSUP, "Operation not supported"},
        {EWOULDBLOCK, "Resource temporarily unavailable"},
    };
    // The listed values get these fixed texts ahead of strerror_s; others take the runtime's text,
    // and a failing strerror_s gives "Unknown error N".
    for (const auto& row : kTexts) {
        if (row.value == error) return row.text;
    }
    char buffer[256] = {0};
    if (strerror_s(buffer, sizeof buffer, error) != 0) return "Unknown error " + std::to_string(error);
    return buffer;
}

// ---- Files ---------------------------------------------------------------------------------

bool fileInfo(const std::string& path, FileInfo& info) {
    // Only attributes are requested and every share mode allowed, so files others hold open can
    // still be queried; FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory at all.
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed();
    BY_HANDLE_FILE_INFORMATION data;
    const bool ok = GetFileInformationByHandle(file, &data) != 0;
    const DWORD type = GetFileType(file);
    // The error is read before CloseHandle, which may overwrite it.
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        errno = errnoFromWin32(error);
        return false;
    }
    info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Regular means not a directory and a disk file, excluding devices and pipes.
    info.isRegular = !info.isDirectory && type == FILE_TYPE_DISK;
    info.size =
        info.isDirectory
            ? 0
            : static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

bool exists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Only what the access list grants now counts: every allowing entry that applies to the file
// itself names the owner or the system account (LocalSystem, which reads every file in any case).
// Whether the list is protected from inheritance does not change who may read the file now (and
// wine, on file systems without extended attributes, reports an unprotected list made from the
// file's mode).
bool ownerOnly(const std::string& path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // owner and dacl point into descriptor, which is freed once at the end.
    if (GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    PSID system = nullptr;
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    // The well-known LocalSystem SID, built from the NT authority and its one RID.
    AllocateAndInitializeSid(&authority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
    // A null list grants everyone everything.
    bool only = dacl != nullptr && owner != nullptr && system != nullptr;
    for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            only = false;
            break;
        }
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;        // for what a folder holds, not itself
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // takes access away, never gives it
        // Any other entry type, such as object or callback entries, makes the result false.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            only = false;
            break;
        }
        PSID sid = const_cast<DWORD*>(&static_cast<const ACCESS_ALLOWED_ACE*>(entry)->SidStart);
        // Each allowing entry must name the owner or LocalSystem; the loop stops at the first that
        // does not. A list with no entries grants nobody anything and gives true.
        only = EqualSid(sid, owner) || EqualSid(sid, system);
    }
    if (system) FreeSid(system);
    LocalFree(descriptor);
    return only;
}

InputFile::InputFile() = default;
InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path) {
    close();
    // All share modes let others keep writing, renaming or deleting; FILE_FLAG_BACKUP_SEMANTICS
    // lets a directory open so it can be rejected with EISDIR as on POSIX.
    const HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed();
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(file, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileType(file) != FILE_TYPE_DISK) {
        // A directory gives EISDIR; anything else rejected here, a device or pipe, gives EINVAL.
        const int saved = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : EINVAL;
        CloseHandle(file);
        errno = saved;
        return false;
    }
    m_handle = reinterpret_cast<intptr_t>(file);
    return true;
}

bool InputFile::isOpen() const { return m_handle != -1; }

long long InputFile::readAt(int64_t offset, void* buffer, size_t length) {
    if (m_handle == -1 || offset < 0) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at = {};
    // The offset is split into 32-bit halves: 5 GiB, 0x140000000, gives Offset 0x40000000 and
    // OffsetHigh 1. The handle is not overlapped, so ReadFile reads synchronously at that position
    // and leaves no shared position in use.
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    // Reads are capped at 1 GiB to fit a DWORD; callers loop for more.
    const DWORD wanted = static_cast<DWORD>(length < 0x40000000u ? length : 0x40000000u);
    DWORD got = 0;
    if (!::ReadFile(toHandle(m_handle), buffer, wanted, &got, &at)) {
        // Reading at or past the end reports ERROR_HANDLE_EOF, turned into 0 as pread would
        // return.
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        failed();
        return -1;
    }
    return static_cast<long long>(got);
}

void InputFile::close() {
    if (m_handle != -1) CloseHandle(toHandle(m_handle));
    m_handle = -1;
}

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() { close(); }

bool OutputFile::create(const std::string& path, Access access, bool exclusive) {
    close();
    // CREATE_NEW comes first because security attributes apply only to a file the call creates.
    // Others may read, rename or delete the file but not write it while it is open.
    Security security(access, false);
    if (security.failed()) return failed();
    const std::wstring name = wide(path);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && !exclusive && GetLastError() == ERROR_FILE_EXISTS) {
        // An existing file keeps its access list through truncation: an owner-only one gets the
        // owner-only list put on it.
        file = CreateFileW(name.c_str(), GENERIC_WRITE | (security.attributes() ? WRITE_DAC : 0),
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE && security.attributes() &&
            !SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                     security.attributes()->lpSecurityDescriptor)) {
            // The error is carried across CloseHandle so failed() reports
            // SetKernelObjectSecurity's cause.
            const DWORD error = GetLastError();
            CloseHandle(file);
            SetLastError(error);
            file = INVALID_HANDLE_VALUE;
        }
    }
    if (file == INVALID_HANDLE_VALUE) return failed();
    m_handle = reinterpret_cast<intptr_t>(file);
    return true;
}

bool OutputFile::isOpen() const { return m_handle != -1; }

bool OutputFile::write(const void* data, size_t length) {
    if (m_handle == -1) {
        errno = EBADF;
        return false;
    }
    return writeAll(toHandle(m_handle), static_cast<const char*>(data), length);
}

// FlushFileBuffers writes the file's buffered data to the device; false without errno when nothing
// is open.
bool OutputFile::sync() { return m_handle != -1 && (FlushFileBuffers(toHandle(m_handle)) || failed()); }

bool OutputFile::close() {
    if (m_handle == -1) return true;
    const HANDLE file = toHandle(m_handle);
    // Cleared before closing, so a failed close is never retried on the same handle.
    m_handle = -1;
    return CloseHandle(file) || failed();
}

namespace {

// The attributes and type of what stands at path, the link itself when it is one.
bool entryOf(const std::string& path, BY_HANDLE_FILE_INFORMATION& data, DWORD& type) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than its target.
    const HANDLE file = CreateFileW(
        wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed();
    const bool ok = GetFileInformationByHandle(file, &data) != 0;
    type = GetFileType(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) errno = errnoFromWin32(error);
    return ok;
}

}  // namespace

EntryKind entryKind(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION data;
    DWORD type = 0;
    // When the entry cannot be opened but its attributes can still be read, it exists and counts
    // as Other.
    if (!entryOf(path, data, type)) return exists(path) ? EntryKind::Other : EntryKind::Absent;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Other;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
    // Files in a directory tree are disk files; devices and pipes are Other.
    return type == FILE_TYPE_DISK ? EntryKind::Regular : EntryKind::Other;
}

int64_t regularFileSize(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION data;
    DWORD type = 0;
    if (!entryOf(path, data, type) || type != FILE_TYPE_DISK ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

int permissionsOf(const std::string& path) {
    // Windows has no mode bits: 0600 stands for a file only its owner and LocalSystem may read,
    // 0644 for any other regular file.
    if (entryKind(path) != EntryKind::Regular) return -1;
    return ownerOnly(path) ? 0600 : 0644;
}

bool createEmptyExclusive(const std::string& path, unsigned permissions) {
    // CREATE_NEW fails on anything at the path, a link included, and never follows one.
    Security security((permissions & 077) == 0 ? Access::OwnerOnly : Access::Everyone, false);
    if (security.failed()) return failed();
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    security.attributes(), CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed();
    CloseHandle(file);
    return true;
}

FolderLock::FolderLock(const std::string& folder) {
    // A folder cannot be locked itself: a lock file inside it stands for it.
    const HANDLE file = CreateFileW(wide(folder + "/.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failed();
        return;
    }
    OVERLAPPED at = {};
    // One byte at offset 0 is locked exclusively; without LOCKFILE_FAIL_IMMEDIATELY the call waits
    // until any other holder releases it.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        errno = errnoFromWin32(error);
        return;
    }
    m_handle = reinterpret_cast<intptr_t>(file);
}

FolderLock::~FolderLock() {
    if (m_handle != -1) CloseHandle(toHandle(m_handle));  // closing releases the lock
}

bool readFile(const std::string& path, std::string& bytes) {
    // Going through InputFile rejects directories and devices as on POSIX; each readAt advances
    // the offset until a read of 0 marks the end.
    InputFile file;
    if (!file.open(path)) return false;
    std::string read;
    char buffer[65536];
    for (int64_t offset = 0;;) {
        const long long n = file.readAt(offset, buffer, sizeof buffer);
        if (n < 0) return false;
        if (n == 0) break;
        read.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    // bytes changes only on success.
    bytes.swap(read);
    return true;
}

bool writeFile(const std::string& path, const std::string& bytes, Access access) {
    OutputFile file;
    if (!file.create(path, access)) return false;
    const bool written = file.write(bytes.data(), bytes.size());
    // errno is captured before close so the write's error survives; a close failure after a good
    // write keeps close's errno.
    const int saved = errno;
    if (!file.close() || !written) {
        if (!written) errno = saved;
        return false;
    }
    return true;
}

bool replaceFile(const std::string& path, const std::string& bytes, Access access) {
    std::string temp;
    OutputFile file;
    // Up to 100 names "path.<10 random chars>", each created exclusively; a name taken by another
    // file (EEXIST) leads to the next try, any other error stops at once. Creation through
    // OutputFile gives the file its access list from the start.
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        temp = path + "." + randomSuffix();
        if (!file.create(temp, access, true) && errno != EEXIST) return false;
    }
    if (!file.isOpen()) return false;
    // sync before rename so the new contents are on disk before the name points at them.
    bool ok = file.write(bytes.data(), bytes.size()) && file.sync();
    int saved = errno;
    if (!file.close() && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && renameFile(temp, path)) return true;
    if (ok) saved = errno;
    // Any failure deletes the temporary file and restores the errno of the step that failed.
    DeleteFileW(wide(temp).c_str());
    errno = saved;
    return false;
}

std::FILE* openForAppending(const std::string& path) {
    // "N": not inherited by child processes.
    return _wfopen(wide(path).c_str(), L"abN");
}

bool renameFile(const std::string& from, const std::string& to) {
    // MOVEFILE_REPLACE_EXISTING replaces an existing target as POSIX rename does;
    // MOVEFILE_WRITE_THROUGH returns only after the move is flushed to disk.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           failed();
}

bool removeFile(const std::string& path) { return DeleteFileW(wide(path).c_str()) || failed(); }

bool makeDirectory(const std::string& path, Access access) {
    Security security(access, true);
    if (security.failed()) return failed();
    // For OwnerOnly the directory's list is inherited by everything later created in it.
    return CreateDirectoryW(wide(path).c_str(), security.attributes()) || failed();
}

bool makeDirectories(const std::string& path, Access access) {
    if (exists(path)) return true;
    const std::string parent = parentOf(path);
    if (parent != path && !makeDirectories(parent, access)) return false;
    // As on POSIX: parents first, and a directory made meanwhile by someone else (EEXIST) is not a
    // failure.
    return makeDirectory(path, access) || errno == EEXIST;
}

bool removeDirectory(const std::string& path) { return RemoveDirectoryW(wide(path).c_str()) || failed(); }

bool removeTree(const std::string& path) {
    // GetFileAttributesW reports the link's own attributes, so a reparse point is seen as such
    // here.
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return removeFile(path);
    // A link to a directory (a junction or symbolic link) is removed itself, never entered.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return removeDirectory(path);
    bool ok = true;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(wide(path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // The search gives names only, so each child path is built with a backslash and
            // removed recursively; removal goes on past failures and reports false if any failed.
            if (name != L"." && name != L".." && !removeTree(path + "\\" + narrow(name))) ok = false;
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    return removeDirectory(path) && ok;
}

std::string makeTempDirectory(const std::string& prefix) {
    wchar_t base[MAX_PATH + 1] = {0};
    // GetTempPathW returns the length without the terminator; a value above MAX_PATH means the
    // buffer was too small.
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) {
        failed();
        return std::string();
    }
    const std::string folder = narrow(std::wstring(base, length));  // ends with a backslash
    // Up to 100 random names; each try creates an owner-only directory, and only EEXIST leads to
    // another try.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder + prefix + randomSuffix();
        if (makeDirectory(path, Access::OwnerOnly)) return path;
        if (errno != EEXIST) return std::string();
    }
    return std::string();
}

std::string configDirectory() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    // The roaming application data folder; "" when APPDATA is unset or empty, left for callers to
    // handle.
    return appData && *appData ? narrow(appData) : std::string();
}

std::string stateDirectory() {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    return local && *local ? narrow(local) : std::string();
}

// ---- Time ----------------------------------------------------------------------------------

bool utcTime(time_t seconds, struct tm* out) { return gmtime_s(out, &seconds) == 0; }
bool localTime(time_t seconds, struct tm* out) { return localtime_s(out, &seconds) == 0; }

// ---- Console and process -------------------------------------------------------------------

Arguments::Arguments(int argc, char** argv) {
    // The command line is read again in UTF-16 and converted to UTF-8, so arguments outside the
    // ANSI code page survive; argv is used only when that fails.
    int count = 0;
    LPWSTR* wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wideArgs) {
        for (int i = 0; i < count; ++i) m_text.push_back(narrow(wideArgs[i]));
        LocalFree(wideArgs);
    } else {
        m_text.assign(argv, argv + (argc > 0 ? argc : 0));
    }
    // The pointers point into m_text's strings, which must not change afterwards; a trailing null
    // ends the argv-style array.
    for (std::string& text : m_text) m_pointers.push_back(&text[0]);
    m_pointers.push_back(nullptr);
}

void prepareConsole() {
    // UTF-8 text written by the tools shows as such in the console; output stays byte for byte
    // what the tools write (no CR added before LF), as on other systems.
    SetConsoleOutputCP(CP_UTF8);
    // Binary mode stops the C runtime turning LF into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool isTerminal(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    // GetConsoleMode succeeds only on console handles, so files and pipes are not terminals.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

namespace {
std::atomic<bool> g_promptInterrupted{false};
BOOL WINAPI onPromptControl(DWORD type) {
    // Other events return FALSE so the next handler in the chain gets them.
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    g_promptInterrupted.store(true);
    return TRUE;
}

void writeConsole(HANDLE output, const std::string& text) {
    const std::wstring w = wide(text);
    // WriteConsoleW writes UTF-16 text directly, whatever the console's code page.
    DWORD written = 0;
    if (output != INVALID_HANDLE_VALUE)
        WriteConsoleW(output, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
}
}  // namespace

bool promptHidden(const std::string& prompt, std::string& answer) {
    // CONIN$ and CONOUT$ reach the console even when standard input and output are redirected.
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return false;
    DWORD saved = 0;
    if (!GetConsoleMode(input, &saved)) {
        CloseHandle(input);
        return false;
    }
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // Ctrl-C ends the prompt (the read returns) so that echo is always switched back on.
    g_promptInterrupted.store(false);
    SetConsoleCtrlHandler(onPromptControl, TRUE);
    // ENABLE_PROCESSED_INPUT turns Ctrl-C into a control event rather than a character; line input
    // makes ReadConsoleW wait for Enter and then hand out the line one character per call.
    SetConsoleMode(
        input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    writeConsole(output, prompt);
    std::wstring line;
    bool ok = false;
    wchar_t c = 0;
    DWORD read = 0;
    while (!g_promptInterrupted.load() && ReadConsoleW(input, &c, 1, &read, nullptr) && read == 1) {
        // The handler runs on its own thread and may fire during the read, which can still return
        // a character: that character is dropped.
        if (g_promptInterrupted.load()) break;
        if (c == L'\r' || c == L'\n') {
            ok = true;
            break;
        }
        line += c;
    }
    SetConsoleMode(input, saved);
    SetConsoleCtrlHandler(onPromptControl, FALSE);
    writeConsole(output, "\r\n");
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    CloseHandle(input);
    // The wide copy of the answer is overwritten with zeros once converted; false means Ctrl-C or
    // a failed read.
    answer = narrow(line);
    SecureZeroMemory(&line[0], line.size() * sizeof(wchar_t));
    return ok;
}

std::string machineName() {
    wchar_t name[256] = {0};
    DWORD size = 256;
    // On success size holds the name's length without the terminator.
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return std::string();
    return narrow(std::wstring(name, size));
}

void exitNow(int code) { _exit(code); }

// The console's control handler runs on a thread of its own: it counts the Ctrl-C and sets an
// event every wait watches. A second Ctrl-C while the first is being handled ends the program.
namespace {
HANDLE interruptEvent() {
    // A manual-reset event, made on the first call and kept for the process; null when creation
    // failed, and then scopes and waits go without it.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}
std::atomic<int> g_interrupts{0};

BOOL WINAPI onInterrupt(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // Exit status 130 matches the POSIX build. The handler runs on another thread, so the count is
    // atomic.
    if (++g_interrupts > 1) _exit(130);
    SetEvent(interruptEvent());
    return TRUE;
}
}  // namespace

InterruptScope::InterruptScope() {
    if (!interruptEvent()) return;
    ResetEvent(interruptEvent());
    g_interrupts.store(0);
    // A process started in a new process group has Ctrl-C switched off: switch it back on, so
    // that the handler sees it (Ctrl-Break always arrives).
    SetConsoleCtrlHandler(nullptr, FALSE);
    m_installed = SetConsoleCtrlHandler(onInterrupt, TRUE) != 0;
}

InterruptScope::~InterruptScope() {
    if (m_installed) SetConsoleCtrlHandler(onInterrupt, FALSE);
}

struct Wakeup::State {
    HANDLE event = nullptr;
};

// Manual-reset: once set, the event stays set, so every later wait returns Woken at once, as the
// never-read pipe does on POSIX.
Wakeup::Wakeup() : m_state(new State) { m_state->event = CreateEventW(nullptr, TRUE, FALSE, nullptr); }

Wakeup::~Wakeup() {
    if (m_state->event) CloseHandle(m_state->event);
}

void Wakeup::wake() {
    if (m_state->event) SetEvent(m_state->event);
}

Wakeup::Result Wakeup::wait(int timeoutMs) {
    HANDLE handles[2] = {m_state->event, interruptEvent()};
    // Without the interrupt event only the wakeup is watched. A negative timeout waits without
    // end.
    const DWORD count = handles[1] ? 2 : 1;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE,
                                                timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    // WaitForMultipleObjects reports the lowest signalled index, so a wake takes precedence over
    // an interrupt.
    if (result == WAIT_OBJECT_0) return Result::Woken;
    if (result == WAIT_OBJECT_0 + 1) {
        // Reset so the next wait blocks until a further Ctrl-C; a failed wait is reported as
        // Timeout.
        ResetEvent(handles[1]);
        return Result::Interrupted;
    }
    return Result::Timeout;
}

namespace {
HANDLE stopEvent() {
    // A manual-reset event: once a stop is requested, every later wait returns at once.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}
std::atomic<DWORD> g_stopType{CTRL_C_EVENT};

BOOL WINAPI onStopRequest(DWORD type) {
    // The last event's type is kept; close, logoff and shutdown are reported as "SIGTERM" by
    // waitForStopRequest.
    g_stopType.store(type);
    SetEvent(stopEvent());
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this handler returns: give the main thread time to stop.
        Sleep(4000);
    }
    // TRUE for every event type, so no later handler, the default one that ends the process
    // included, runs.
    return TRUE;
}
}  // namespace

void holdStopRequests() {
    // Made before the handler is installed, so the event exists before any control event can
    // arrive.
    stopEvent();
    SetConsoleCtrlHandler(onStopRequest, TRUE);
}

std::string waitForStopRequest() {
    WaitForSingleObject(stopEvent(), INFINITE);
    const DWORD type = g_stopType.load();
    return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? "SIGINT" : "SIGTERM";
}

// ---- Sockets -------------------------------------------------------------------------------

namespace {
SOCKET toSocket(Socket socket) { return static_cast<SOCKET>(socket); }

int errnoFromWinsock(int error) {
    // Winsock errors never reach errno; they are mapped to the POSIX values callers test, and
    // others become EIO.
    switch (error) {
        case WSAEWOULDBLOCK:
            return EWOULDBLOCK;
        case WSAEINTR:
            return EINTR;
        case WSAECONNRESET:
            return ECONNRESET;
        case WSAECONNABORTED:
            return ECONNABORTED;
        case WSAESHUTDOWN:
            return EPIPE;
        case WSAENOTCONN:
            return ENOTCONN;
        case WSAEINVAL:
            return EINVAL;
        case WSAENOTSOCK:
            return ENOTSOCK;
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAEADDRINUSE:
            return EADDRINUSE;
        default:
            return EIO;
    }
}

long long socketFailed() {
    errno = errnoFromWinsock(WSAGetLastError());
    return -1;
}

Socket adopt(SOCKET s) {
    if (s == INVALID_SOCKET) return kNoSocket;
    // Winsock sockets can be inherited by child processes unless the flag is cleared, the
    // counterpart of SOCK_CLOEXEC.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return static_cast<Socket>(s);
}

uint16_t portOf(SOCKET s, bool peer) {
    sockaddr_storage address{};
    // Returns the port of the local end, or of the peer when peer is true; 0 when the address
    // cannot be read.
    int length = sizeof address;
    const int rc = peer ? getpeername(s, reinterpret_cast<sockaddr*>(&address), &length)
                        : getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0) return 0;
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}
}  // namespace

SocketsInUse::SocketsInUse() {
    WSADATA data;
    // Version 2.2 of Winsock is requested; cleanup runs only when startup succeeded.
    m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketsInUse::~SocketsInUse() {
    if (m_started) WSACleanup();
}

Socket listenOn(const std::string& numericHost, uint16_t* port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(numericHost.c_str(), "0", &hints, &found) != 0 || !found) return kNoSocket;
    const Socket s = adopt(::socket(found->ai_family, SOCK_STREAM, 0));
    // Exclusive: no other socket may bind the same port while this one listens.
    BOOL exclusive = TRUE;
    // SO_EXCLUSIVEADDRUSE is set before bind, as the option requires.
    const bool bound = s != kNoSocket &&
                       setsockopt(toSocket(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                                  reinterpret_cast<const char*>(&exclusive), sizeof exclusive) == 0 &&
                       ::bind(toSocket(s), found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 &&
                       ::listen(toSocket(s), 128) == 0;
    freeaddrinfo(found);
    if (!bound) {
        closeSocket(s);
        return kNoSocket;
    }
    *port = portOf(toSocket(s), false);
    setNonBlocking(s);
    return s;
}

Socket acceptFrom(Socket listener) {
    const Socket s = adopt(::accept(toSocket(listener), nullptr, nullptr));
    if (s != kNoSocket) {
        u_long blocking = 0;  // an accepted socket inherits the listener's non-blocking mode
        // Made blocking to match what accept4 gives on POSIX.
        ioctlsocket(toSocket(s), FIONBIO, &blocking);
    }
    return s;
}

// Windows has no socketpair: a listener on the IPv4 loopback takes one connection from a socket
// made for it, and is closed; the pair is accepted only when the accepted end is that socket.
bool makeSocketPair(Socket pair[2]) {
    uint16_t port = 0;
    const Socket listener = listenOn("127.0.0.1", &port);
    if (listener == kNoSocket) return false;
    u_long blocking = 0;
    // The listener is made blocking so accept waits for the connect below.
    ioctlsocket(toSocket(listener), FIONBIO, &blocking);
    const Socket client = adopt(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Socket server = kNoSocket;
    if (client != kNoSocket &&
        ::connect(toSocket(client), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        server = adopt(::accept(toSocket(listener), nullptr, nullptr));
    }
    closeSocket(listener);
    // The accepted socket's peer port must equal the client's own port; otherwise some other
    // connection reached the listener first and both ends are closed.
    if (server == kNoSocket || portOf(toSocket(server), true) != portOf(toSocket(client), false)) {
        closeSocket(server);
        closeSocket(client);
        return false;
    }
    pair[0] = server;
    pair[1] = client;
    setNonBlocking(pair[0]);
    setNonBlocking(pair[1]);
    return true;
}

void setNonBlocking(Socket socket) {
    u_long nonBlocking = 1;
    ioctlsocket(toSocket(socket), FIONBIO, &nonBlocking);
}

long long sendSome(Socket socket, const char* data, size_t length) {
    const int n =
        ::send(toSocket(socket), data, static_cast<int>(length < 0x40000000u ? length : 0x40000000u), 0);
    return n == SOCKET_ERROR ? socketFailed() : n;
}

long long receiveSome(Socket socket, char* buffer, size_t length) {
    const int n =
        ::recv(toSocket(socket), buffer, static_cast<int>(length < 0x40000000u ? length : 0x40000000u), 0);
    return n == SOCKET_ERROR ? socketFailed() : n;
}

bool isNumericAddress(const std::string& text) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

void ignoreBrokenPipeSignal() {}

bool tryAgain(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

void shutdownSending(Socket socket) { ::shutdown(toSocket(socket), SD_SEND); }

void closeSocket(Socket socket) {
    // closesocket, not CloseHandle, releases a Winsock socket.
    if (socket != kNoSocket) ::closesocket(toSocket(socket));
}

void resetSocket(Socket socket) {
    if (socket == kNoSocket) return;
    // Lingering on with a timeout of 0 makes the close reset the connection and discard unsent
    // data.
    linger lg{1, 0};
    ::setsockopt(toSocket(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
    ::closesocket(toSocket(socket));
}

// select, not WSAPoll: the same readiness on every version of the system.
int waitSockets(SocketWait* items, size_t count, int timeoutMs) {
    fd_set readable, writable, failing;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failing);
    for (size_t i = 0; i < count; ++i) {
        if (items[i].read) FD_SET(toSocket(items[i].socket), &readable);
        if (items[i].write) FD_SET(toSocket(items[i].socket), &writable);
        // Every socket also goes into the failing set, which is where a failed connect is
        // reported.
        FD_SET(toSocket(items[i].socket), &failing);
    }
    // Milliseconds split into seconds and microseconds: 2500 becomes {2, 500000}. A negative
    // timeout passes null and waits without end.
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores select's first argument.
    const int ready = ::select(0, &readable, &writable, &failing, timeoutMs < 0 ? nullptr : &wait);
    if (ready == SOCKET_ERROR) return static_cast<int>(socketFailed());
    int count_ready = 0;
    for (size_t i = 0; i < count; ++i) {
        const SOCKET s = toSocket(items[i].socket);
        items[i].ready = ready > 0 && ((items[i].read && FD_ISSET(s, &readable)) ||
                                       (items[i].write && FD_ISSET(s, &writable)) || FD_ISSET(s, &failing));
        if (items[i].ready) ++count_ready;
    }
    // The result counts ready items, not select's total, which counts a socket once for each set
    // it is ready in.
    return count_ready;
}

}  // namespace host

#endif  // _WIN32
