// The library's small platform layer: sockets, text conversion, clock and local time,
// sleeps, UUIDs and file status, and files opened for reading and writing. Everything above it is written
// against these calls only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

struct addrinfo;
struct sockaddr;

namespace platform {

// ---- Sockets ---------------------------------------------------------------------------

// A socket handle; valid handles are greater than 0 (0 means "no socket").
typedef int SocketHandle;

// The socket layer's start-up and clean-up. Nothing has to be started on this platform;
// they only keep a reference count so that callers pair them exactly as they would
// elsewhere. socketStartup returns 0 on success.
int socketStartup();
void socketCleanup();
int socketStartupCount();

// getaddrinfo/freeaddrinfo. Returns 0 on success (then *result must be freed).
int resolve(const std::string& host, const std::string& service, const struct addrinfo* hints,
            struct addrinfo** result);
void freeResolved(struct addrinfo* result);

// A new socket, or -1 (errno set). Never returns 0: a descriptor 0 (possible when the
// process runs without standard input) is moved to a higher number.
SocketHandle socketCreate(int family, int type, int protocol);
// Blocking connect; 0 on success, -1 on failure (errno set).
int socketConnect(SocketHandle handle, const struct sockaddr* address, size_t length);
// Connect that gives up after timeoutMs milliseconds (errno ETIMEDOUT) or as soon as *abandon
// turns true (errno ECANCELED; checked every few milliseconds). The socket is blocking again
// afterwards. 0 on success, -1 on failure (errno set).
int socketConnectWithin(SocketHandle handle, const struct sockaddr* address, size_t length, int timeoutMs,
                        const std::atomic<bool>* abandon);
// One send call (a broken connection reports EPIPE instead of raising SIGPIPE).
long long socketSend(SocketHandle handle, const char* buffer, size_t length);
// One receive call: the count, 0 on an orderly close, -1 on error.
long long socketRecv(SocketHandle handle, char* buffer, size_t length);
int socketClose(SocketHandle handle);
// The error of the last failed socket call.
int lastSocketError();
// strerror_r of errno (thread-safe).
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

// A version-4 UUID from the cryptographic random generator, as 32 lower-case hex digits;
// false (and out untouched) when the generator fails.
bool makeUUIDv4(std::string& out);

// ---- Files ---------------------------------------------------------------------------------

struct FileStatus {
    int64_t size = 0;
    bool isDirectory = false;
    bool isRegular = false;
    int64_t modified = 0;  // seconds since 1970
};

// The status of a path (UTF-8); false with errno set when it cannot be read.
bool fileStatus(const std::string& path, FileStatus& status);
bool fileStatus(const std::wstring& path, FileStatus& status);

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
    int m_nFd = -1;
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
    bool isOpen() const { return m_nFd >= 0; }
    // Writes all bytes; false (errno set) when the file system refuses them (full disk, ...).
    bool write(const void* data, size_t length);
    // Closes the file; false (errno set) when the last writes could not be completed.
    bool close();
    // After a failed create: kSymbolicLink, kNotRegular, or "" when the system refused it.
    const char* refusal() const { return m_pRefusal; }

private:
    int m_nFd = -1;
    const char* m_pRefusal = "";
};

}  // namespace platform
