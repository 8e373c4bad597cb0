// The library's small platform layer: sockets, text conversion, clock and local time,
// sleeps, random bytes and UUIDs, digests and files. Everything above it is written against
// these calls only; the operating system's own calls stay in the units behind it:
// the portable ones in this folder, posix/ (Linux and other POSIX systems) and windows/.
// Errors are reported as errno values on every system (Winsock and Win32 errors are mapped to
// the POSIX values of the same meaning), and errnoText gives the same texts everywhere for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

struct addrinfo;
struct sockaddr;

namespace platform {

// ---- Sockets ---------------------------------------------------------------------------

// A socket handle (a descriptor; on Windows a SOCKET's value); valid handles are greater than
// 0 (0 means "no socket").
#if defined(_WIN32)
typedef intptr_t SocketHandle;
#else
typedef int SocketHandle;
#endif

// The socket layer's start-up and clean-up, kept as a reference count: each successful
// socketStartup is paired with one socketCleanup (an extra clean-up is ignored). On Windows each
// pair is a WSAStartup/WSACleanup pair, and every other socket call below needs a live
// reference; POSIX systems start nothing. socketStartup returns 0 on success, else the
// system's error code (errno set).
int socketStartup();
void socketCleanup();
int socketStartupCount();

// getaddrinfo/freeaddrinfo. Returns 0 on success (then *result must be freed).
int resolve(const std::string& host, const std::string& service, const struct addrinfo* hints,
            struct addrinfo** result);
void freeResolved(struct addrinfo* result);

// The same for TCP connections to host:port (any address family), with accessors so that
// callers need no socket headers: the next entry of a list (null at its end), a TCP socket of
// an entry's family (or -1, errno set), and a connect to an entry's address (blocking when
// timeoutMs < 0, else as socketConnectWithin).
int resolveStream(const std::string& host, uint16_t port, struct addrinfo** result);
const struct addrinfo* nextAddress(const struct addrinfo* entry);
SocketHandle socketCreateFor(const struct addrinfo* entry);
int socketConnectTo(SocketHandle handle, const struct addrinfo* entry, int timeoutMs,
                    const std::atomic<bool>* abandon);

// A new socket, not inherited by child processes, or -1 (errno set). Never returns 0: a
// descriptor 0 (possible when the process runs without standard input) is moved to a higher
// number.
SocketHandle socketCreate(int family, int type, int protocol);
// Blocking connect; 0 on success, -1 on failure (errno set).
int socketConnect(SocketHandle handle, const struct sockaddr* address, size_t length);
// Connect that gives up after timeoutMs milliseconds (errno ETIMEDOUT) or as soon as *abandon
// turns true (errno ECANCELED; checked every few milliseconds). The socket is blocking again
// afterwards. 0 on success, -1 on failure (errno set).
int socketConnectWithin(SocketHandle handle, const struct sockaddr* address, size_t length, int timeoutMs,
                        const std::atomic<bool>* abandon);
// One send call (a broken connection reports EPIPE or ECONNRESET instead of raising SIGPIPE).
long long socketSend(SocketHandle handle, const char* buffer, size_t length);
// One receive call: the count, 0 on an orderly close, -1 on error.
long long socketRecv(SocketHandle handle, char* buffer, size_t length);
int socketClose(SocketHandle handle);
// The error of the last failed socket call (an errno value).
int lastSocketError();
// The text of an errno value, as the C library of a POSIX system words it (thread-safe).
std::string errnoText(int error);

// ---- Text ------------------------------------------------------------------------------

// UTF-8 <-> wide characters (UTF-32 where wchar_t has 32 bits, UTF-16 where it has 16).
// Malformed input (bad or truncated sequences, overlong forms, surrogates, values past
// U+10FFFF) becomes U+FFFD, one per maximal ill-formed part; nothing is rejected.
std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);

// ---- Clock and sleeps --------------------------------------------------------------------

// Wall-clock time since 1970 in milliseconds.
int64_t wallClockMillis();
// A monotonic clock in milliseconds (for measuring intervals).
int64_t monotonicMillis();
// Thread-safe local time conversion; false when the time cannot be represented.
bool localTime(time_t seconds, struct tm* out);
void sleepMillis(uint32_t milliseconds);
// strftime in the classic "C" locale whatever the process's locale is (the process's locale
// is never changed). Returns the length written, 0 when the result does not fit.
size_t formatTimeC(char* buffer, size_t size, const char* format, const struct tm* time);

// ---- Identifiers ---------------------------------------------------------------------------

// Bytes from the system's cryptographic random generator; false when it fails.
bool randomBytes(void* buffer, size_t length);

// A version-4 UUID from the cryptographic random generator, as 32 lower-case hex digits;
// false (and out untouched) when the generator fails.
bool makeUUIDv4(std::string& out);

// ---- Digests -------------------------------------------------------------------------------

enum class DigestKind { MD5, SHA256 };

// One digest computation (OpenSSL on POSIX systems, the system's BCrypt on Windows).
class Digest {
public:
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* data, size_t length);
    // The raw digest (16 or 32 bytes); empty when it could not be computed. Call it once.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

// ---- Files ---------------------------------------------------------------------------------

struct FileStatus {
    int64_t size = 0;
    bool isDirectory = false;
    bool isRegular = false;
    int64_t modified = 0;  // seconds since 1970
};

// The status of a path (UTF-8; on Windows opened through the wide calls, so any name
// works), following links; false with errno set when it cannot be read.
bool fileStatus(const std::string& path, FileStatus& status);
bool fileStatus(const std::wstring& path, FileStatus& status);

// Puts the file at `from` in the place of `to` in one step: a reader of `to` finds the old file or
// the new one, never a mix (a rename within one folder; an existing `to` is replaced). False
// (errno set) when the system refuses it; both files are then as they were.
bool replaceFile(const std::string& from, const std::string& to);
// Removes a file (a link itself, never what it points to); false (errno set) when it cannot.
bool removeFile(const std::string& path);

// Why a file was refused although the system could have opened it ("" when it was not).
// The open calls below set it with errno: a symbolic link where a file is written, or a path
// that names something other than a regular file (a directory, a FIFO, a device, a socket).
extern const char* const kSymbolicLink;  // "a symbolic link"
extern const char* const kNotRegular;    // "not a regular file"

// A regular file opened for reading at 64-bit offsets.
class ReadFile {
public:
    ReadFile() = default;
    ~ReadFile() { close(); }
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    // False (errno set) when the path cannot be opened or is not a regular file (then
    // refusal() is kNotRegular). The open never blocks: a FIFO without a writer is refused at
    // once like any other file that is not regular. Symbolic links are followed.
    bool open(const std::string& path);
    void close();
    int64_t size() const { return m_llSize; }
    // Reads up to length bytes at offset; the count read, 0 at the end, -1 on error.
    long long readAt(int64_t offset, void* buffer, size_t length);
    // After a failed open: kNotRegular, or "" when the system refused the open.
    const char* refusal() const { return m_pRefusal; }

private:
    intptr_t m_nHandle = -1;  // a descriptor, or a Windows HANDLE's value
    int64_t m_llSize = 0;
    const char* m_pRefusal = "";
};

// A regular file created (or emptied) for writing.
class WriteFile {
public:
    WriteFile() = default;
    ~WriteFile() { close(); }
    WriteFile(const WriteFile&) = delete;
    WriteFile& operator=(const WriteFile&) = delete;

    // Creates the file, or empties it when it exists. Never follows a symbolic link at the path
    // (refusal() kSymbolicLink) and never writes into anything but a regular file (refusal()
    // kNotRegular: a directory, a FIFO, a device, a socket); the open never blocks, so a FIFO is
    // refused at once whether or not a reader holds it. An existing file keeps its mode and
    // owner; a new one gets mode 0644 less the process's umask (the host decides who may read
    // what it downloads: it can create the file with the mode it wants before the download). False
    // (errno set) when the file cannot be created or is refused; nothing is emptied then.
    bool create(const std::string& path);
    // The same checks as create, but an existing file keeps its bytes (a new one is empty);
    // writes go at the start until cutAt() positions them. size() is the file's size then.
    bool openKeeping(const std::string& path);
    // The file's size when it was opened (openKeeping; 0 after create).
    int64_t size() const { return m_llSize; }
    // Cuts the file to its first `length` bytes (at most its size) and positions the next write at
    // that end; false (errno set) when the system refuses it.
    bool cutAt(int64_t length);
    bool isOpen() const { return m_nHandle != -1; }
    // Writes all bytes; false (errno set) when the file system refuses them (full disk, ...).
    bool write(const void* data, size_t length);
    // Closes the file; false (errno set) when the last writes could not be completed.
    bool close();
    // After a failed create: kSymbolicLink, kNotRegular, or "" when the system refused it.
    const char* refusal() const { return m_pRefusal; }

private:
    bool open(const std::string& path, bool empty);

    intptr_t m_nHandle = -1;  // a descriptor, or a Windows HANDLE's value
    int64_t m_llSize = 0;
    const char* m_pRefusal = "";
};

}  // namespace platform
