// The tools' own small operating-system layer (drivesim, drivectl and the tests use it; the
// library has its platform layer of its own and exports none of it). Everything the tools do
// with files, the console, Ctrl-C and sockets beyond what cpp-httplib and libcurl do goes through
// these calls: HostSystemPosix.cpp and HostSystemWindows.cpp implement them (each whole file is
// for its system only). Paths are UTF-8 on
// every system (Windows: opened through the wide calls). Failures set errno to a POSIX value on
// every system, and errorText words it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace host {

// ---- Errors ----------------------------------------------------------------------------------

// The text of an errno value (thread-safe).
std::string errorText(int error);

// ---- Files -----------------------------------------------------------------------------------

struct FileInfo {
    bool isDirectory = false;
    bool isRegular = false;
    int64_t size = 0;
    int64_t modified = 0;  // seconds since 1970
};

// The status of a path, following links; false (errno set) when it cannot be read.
bool fileInfo(const std::string& path, FileInfo& info);
bool exists(const std::string& path);

// Who may read a file or directory the tools create. OwnerOnly: POSIX mode 0600 (0700 for a
// directory); on Windows a protected access list that grants the owner (the current user) alone
// full control and inherits nothing. Everyone: mode 0644 (0755) before the umask; on Windows the
// access inherited from the parent folder.
enum class Access { Everyone, OwnerOnly };

// True when the file's access grants nobody but its owner (POSIX: no group or other bits; on
// Windows: every allowing entry of its access list names the owner or the system account).
bool ownerOnly(const std::string& path);

// A file read by offsets (64-bit).
class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    // False (errno set) when it cannot be opened or is not a regular file.
    bool open(const std::string& path);
    bool isOpen() const;
    // Up to length bytes at offset: the count, 0 at the end, -1 on error (errno set).
    long long readAt(int64_t offset, void* buffer, size_t length);
    void close();

private:
    intptr_t m_handle = -1;
};

// A file written from its start.
class OutputFile {
public:
    OutputFile();
    ~OutputFile();  // closes (the result is lost: call close() to learn it)
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Creates the file, or empties it when it exists; with exclusive set an existing file is an
    // error (EEXIST). False (errno set) on failure.
    bool create(const std::string& path, Access access, bool exclusive = false);
    bool isOpen() const;
    // Writes every byte; false (errno set) when the file system refuses them.
    bool write(const void* data, size_t length);
    // Flushes to the disk (fsync, FlushFileBuffers).
    bool sync();
    // False (errno set) when the last writes could not be completed.
    bool close();

private:
    intptr_t m_handle = -1;
};

// What stands at a path, without following a link (a link, a device, a pipe ... is Other).
enum class EntryKind { Absent, Regular, Directory, Other };
EntryKind entryKind(const std::string& path);
// The size of the regular file at path, a link not followed; -1 when there is none.
int64_t regularFileSize(const std::string& path);
// The POSIX permission bits of the regular file at path, a link not followed; -1 when there is
// none. On Windows 0600 when its access is owner-only, else 0644.
int permissionsOf(const std::string& path);
// Creates an empty regular file, exclusively (EEXIST when anything stands at the path, a link
// included), without following links and without blocking. POSIX: `permissions` are its mode
// bits exactly, whatever the umask; Windows: permissions without group or other bits give the
// owner-only access list, others the inherited one. False (errno set) on failure.
bool createEmptyExclusive(const std::string& path, unsigned permissions);

// An exclusive lock on a folder, held while the object lives (between processes: POSIX flock on
// the folder; Windows LockFileEx on a ".lock" file inside it). held() is false (errno set) when
// the folder cannot be locked (it does not exist, say).
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_handle != -1; }

private:
    intptr_t m_handle = -1;
};

// The whole file; false (errno set; ENOENT when absent).
bool readFile(const std::string& path, std::string& bytes);
// Creates or empties the file and writes bytes into it.
bool writeFile(const std::string& path, const std::string& bytes, Access access);
// Replaces the file atomically: the bytes go into a new file beside it (with the access from the
// start), flushed, then renamed over it; readers see the old file or the new one, whole.
bool replaceFile(const std::string& path, const std::string& bytes, Access access);
// A file opened for appending text (created when absent, not inherited by child processes);
// null (errno set) on failure. The caller fcloses it.
std::FILE* openForAppending(const std::string& path);
// Renames, replacing the target when it exists.
bool renameFile(const std::string& from, const std::string& to);
// Removes a file; false (errno set, ENOENT when absent).
bool removeFile(const std::string& path);
// Creates one directory; false with errno EEXIST when something exists at the path.
bool makeDirectory(const std::string& path, Access access);
// Creates the directory and its missing parents (each new one with the access given).
bool makeDirectories(const std::string& path, Access access);
// Removes an empty directory.
bool removeDirectory(const std::string& path);
// Removes a directory and everything in it (links are removed, never followed).
bool removeTree(const std::string& path);
// A new, empty directory in the system's temporary folder ($TMPDIR or /tmp; on Windows
// GetTempPath), named prefix plus random characters, readable by its owner only. "" (errno set)
// on failure.
std::string makeTempDirectory(const std::string& prefix);
// The folder the tools keep their settings in: $XDG_CONFIG_HOME, else $HOME/.config; on Windows
// %APPDATA%. "" when none is known.
std::string configDirectory();
// The folder the tools keep their state in (what a later run continues): $XDG_STATE_HOME, else
// $HOME/.local/state; on Windows %LOCALAPPDATA%. "" when none is known.
std::string stateDirectory();

// ---- Time ------------------------------------------------------------------------------------

// Thread-safe UTC and local time conversion; false when the time cannot be represented.
bool utcTime(time_t seconds, struct tm* out);
bool localTime(time_t seconds, struct tm* out);

// ---- Console and process ---------------------------------------------------------------------

// The program's arguments as UTF-8 (on Windows taken from the wide command line, whatever the
// console's code page).
class Arguments {
public:
    Arguments(int argc, char** argv);
    int count() const { return static_cast<int>(m_pointers.size()) - 1; }
    char** values() { return m_pointers.data(); }

private:
    std::vector<std::string> m_text;
    std::vector<char*> m_pointers;  // into m_text, null-terminated like argv
};

// Prepares the console for the tools' output: on Windows the console shows UTF-8 (its code
// page is set to UTF-8 for this process's output), and standard streams stay binary-safe.
void prepareConsole();
// Whether the descriptor is a terminal (a console on Windows; not the NUL device).
bool isTerminal(int fd);
// Reads a line from the terminal with echo off (the console on Windows: its input is read as
// UTF-16 and returned as UTF-8). Ctrl-C ends the prompt (false) and echo is always switched back
// on. False when there is no terminal.
bool promptHidden(const std::string& prompt, std::string& answer);
// The machine's name ("" when unknown).
std::string machineName();
// Ends the process at once, without running destructors or atexit handlers.
[[noreturn]] void exitNow(int code);

// While alive, Ctrl-C (SIGINT; on Windows the console's Ctrl-C and Ctrl-Break) is caught instead
// of ending the process: each one wakes every Wakeup's wait. A second Ctrl-C while the first is
// being handled ends the process at once (exit code 130). Scopes do not nest.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
    bool installed() const { return m_installed; }

private:
    bool m_installed = false;
};

// A wait that another thread or Ctrl-C ends early.
class Wakeup {
public:
    enum class Result { Timeout, Woken, Interrupted };
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    // Ends the current or next wait (from any thread).
    void wake();
    // Waits up to timeoutMs (< 0: no limit) for wake() or a Ctrl-C caught by an InterruptScope.
    // A Ctrl-C is reported once.
    Result wait(int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Blocks the stop requests (SIGINT, SIGTERM) in the calling thread and the threads it starts
// afterwards; waitForStopRequest then waits for one and returns its name ("SIGINT", "SIGTERM").
// On Windows the console's Ctrl-C, Ctrl-Break and close events are the stop requests ("SIGINT"
// for the first two, "SIGTERM" for the close).
void holdStopRequests();
std::string waitForStopRequest();

// ---- Sockets (the raw server's plain listener) -------------------------------------------------

// A socket handle; kNoSocket is none.
typedef intptr_t Socket;
const Socket kNoSocket = -1;

// Holds the socket layer started while alive (on Windows a WSAStartup/WSACleanup pair).
class SocketsInUse {
public:
    SocketsInUse();
    ~SocketsInUse();
    SocketsInUse(const SocketsInUse&) = delete;
    SocketsInUse& operator=(const SocketsInUse&) = delete;

private:
    bool m_started = false;
};

// A non-blocking TCP listener on a numeric address, port chosen by the system (*port set);
// kNoSocket on failure.
Socket listenOn(const std::string& numericHost, uint16_t* port);
// The next waiting connection (blocking, not inherited by child processes), or kNoSocket.
Socket acceptFrom(Socket listener);
// A connected pair of local stream sockets, both non-blocking: what one end sends, the other
// can wait for with waitSockets (the wake-up of waits that also watch other sockets).
bool makeSocketPair(Socket pair[2]);
void setNonBlocking(Socket socket);
// One send or receive: the count (receive: 0 at the end of the stream), or -1 with errno set;
// a broken connection reports an error, never a signal.
long long sendSome(Socket socket, const char* data, size_t length);
long long receiveSome(Socket socket, char* buffer, size_t length);
// Whether text is a numeric IPv4 or IPv6 address.
bool isNumericAddress(const std::string& text);
// Writes to a peer that has gone fail instead of ending the process (POSIX: SIGPIPE is
// ignored; Windows raises no such signal).
void ignoreBrokenPipeSignal();
// Whether a failed call's errno means "try again" (would block, or interrupted).
bool tryAgain(int error);
// Sends FIN (the peer reads the end of the stream).
void shutdownSending(Socket socket);
void closeSocket(Socket socket);
// Closes with an RST: the peer sees the connection dropped.
void resetSocket(Socket socket);

struct SocketWait {
    Socket socket = kNoSocket;
    bool read = false;   // wait until readable (or closed)
    bool write = false;  // wait until writable
    bool ready = false;  // set by waitSockets
};
// Waits up to timeoutMs (< 0: no limit) until one of the sockets is ready: the number ready,
// 0 when the time ran out, -1 on error (errno set).
int waitSockets(SocketWait* items, size_t count, int timeoutMs);

}  // namespace host
