// The tools' operating-system layer on POSIX systems.
#if !defined(_WIN32)

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "HostSystem.h"

namespace host {
namespace {

// The GNU and XSI forms of strerror_r differ in their result; both are handled.
inline const char* strerrorResult(int result, const char* buffer) { return result == 0 ? buffer : ""; }
// The GNU form of strerror_r returns the text's pointer, which need not point into buffer, so it
// is used as is; the int overload serves the XSI form, where 0 means buffer holds the text and any
// other result gives an empty text.
inline const char* strerrorResult(const char* result, const char*) { return result; }

// A handle stored as intptr_t holds a plain descriptor here, so narrowing it back to int loses
// nothing for any descriptor open returned.
int fdOf(intptr_t handle) { return static_cast<int>(handle); }

// Loops because write may accept fewer bytes than asked: writing 10 bytes as 6 then 4 advances
// data by 6 and leaves length 4 for the second call. EINTR retries the same call; any other error,
// or a write of zero bytes, ends with false, leaving errno from the failing write.
bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Directory part of a slash-separated path: "a/b/c" gives "a/b", "/x" gives "/", and a bare "name"
// gives ".", so the recursion in makeDirectories ends at "/" or ".", whose parent is itself.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string errorText(int error) {
    char buffer[256] = {0};
    // A zeroed buffer leaves an empty text when strerror_r writes nothing; the overload that
    // matches the libc's strerror_r picks the result.
    return strerrorResult(strerror_r(error, buffer, sizeof buffer), buffer);
}

// ---- Files ---------------------------------------------------------------------------------

bool fileInfo(const std::string& path, FileInfo& info) {
    struct stat st;
    // stat follows symbolic links, so info describes the target: a link to a directory reports
    // isDirectory. modified is in whole seconds since the epoch.
    if (::stat(path.c_str(), &st) != 0) return false;
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isRegular = S_ISREG(st.st_mode);
    info.size = static_cast<int64_t>(st.st_size);
    info.modified = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool ownerOnly(const std::string& path) {
    struct stat st;
    // True only when every group and other permission bit is clear: mode 0600 or 0700 passes, 0640
    // fails. A path that cannot be stat'ed counts as not owner-only.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) == 0;
}

InputFile::InputFile() = default;
InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path) {
    // Closing first keeps a reused object from leaking its earlier descriptor.
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    // The type is checked on the open descriptor, so the check and later reads refer to the same
    // object. A directory gives EISDIR, a fifo or device EINVAL, and an fstat failure keeps
    // fstat's errno; errno is saved before close can change it.
    if (!known || !S_ISREG(st.st_mode)) {
        const int saved = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_handle = fd;
    return true;
}

bool InputFile::isOpen() const { return m_handle >= 0; }

long long InputFile::readAt(int64_t offset, void* buffer, size_t length) {
    if (m_handle < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        // pread reads at an absolute offset without moving a shared file position. It returns the
        // bytes read, which may be fewer than length, 0 at end of file, or -1 with errno.
        n = ::pread(fdOf(m_handle), buffer, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

void InputFile::close() {
    if (m_handle >= 0) ::close(fdOf(m_handle));
    m_handle = -1;
}

OutputFile::OutputFile() = default;
OutputFile::~OutputFile() { close(); }

bool OutputFile::create(const std::string& path, Access access, bool exclusive) {
    close();
    // Exclusive creation uses O_EXCL, which fails with EEXIST on anything at the path, a symbolic
    // link included; otherwise an existing file is truncated. The mode given to open is further
    // reduced by the umask.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, access == Access::OwnerOnly ? 0600 : 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // An existing file keeps its mode through O_TRUNC: an owner-only one is made so.
    if (access == Access::OwnerOnly && ::fchmod(fd, 0600) != 0) {
        // errno is saved because close may overwrite it, so the caller sees why fchmod failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_handle = fd;
    return true;
}

bool OutputFile::isOpen() const { return m_handle >= 0; }

bool OutputFile::write(const void* data, size_t length) {
    if (m_handle < 0) {
        errno = EBADF;
        return false;
    }
    return writeAll(fdOf(m_handle), static_cast<const char*>(data), length);
}

// fsync pushes written data to the storage device; false when no file is open, without setting
// errno.
bool OutputFile::sync() { return m_handle >= 0 && ::fsync(fdOf(m_handle)) == 0; }

bool OutputFile::close() {
    if (m_handle < 0) return true;
    const int fd = fdOf(m_handle);
    // The handle is cleared before close, so a failed close is never retried on a descriptor
    // number that may already be reused; close's own result still reports late write errors.
    m_handle = -1;
    return ::close(fd) == 0;
}

EntryKind entryKind(const std::string& path) {
    struct stat st;
    // lstat, so a symbolic link is Other rather than its target, as are fifos, sockets and
    // devices.
    if (::lstat(path.c_str(), &st) != 0) return EntryKind::Absent;
    if (S_ISREG(st.st_mode)) return EntryKind::Regular;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    return EntryKind::Other;
}

int64_t regularFileSize(const std::string& path) {
    struct stat st;
    // -1 for anything but a regular file, symbolic links included.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
}

int permissionsOf(const std::string& path) {
    struct stat st;
    // Permission bits only: a regular file with st_mode 0100644 gives 0644.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<int>(st.st_mode & 0777) : -1;
}

bool createEmptyExclusive(const std::string& path, unsigned permissions) {
    int fd;
    do {
        // O_EXCL with O_NOFOLLOW refuses anything already at the path and never follows a link.
        // permissions is masked to 0777, so 04755 becomes 0755.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    static_cast<mode_t>(permissions & 0777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // The mode exactly, whatever the umask.
    const bool ok = ::fchmod(fd, static_cast<mode_t>(permissions & 0777)) == 0;
    // errno is saved before close; when fchmod fails the new file is unlinked, so no file with a
    // different mode is left behind.
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        errno = saved;
    }
    return ok;
}

FolderLock::FolderLock(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // flock blocks until any other holder releases the lock; EINTR retries. The lock is advisory:
    // it holds off only processes that also take it. On failure no descriptor is kept and errno
    // tells why.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return;
    }
    m_handle = fd;
}

FolderLock::~FolderLock() {
    if (m_handle != -1) ::close(static_cast<int>(m_handle));  // closing releases the lock
}

bool readFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Data is gathered in a local string and swapped into bytes only on success, so bytes is
    // untouched on failure; reading to end of file in 64 KiB chunks also works for files whose
    // size stat cannot give.
    std::string read;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            if (n < 0) {
                errno = saved;
                return false;
            }
            bytes.swap(read);
            return true;
        }
        read.append(buffer, static_cast<size_t>(n));
    }
}

bool writeFile(const std::string& path, const std::string& bytes, Access access) {
    OutputFile file;
    if (!file.create(path, access)) return false;
    const bool written = file.write(bytes.data(), bytes.size());
    // errno is captured right after the write so its error survives close; when the write
    // succeeded but close fails, close's errno stands.
    const int saved = errno;
    if (!file.close() || !written) {
        if (!written) errno = saved;
        return false;
    }
    return true;
}

bool replaceFile(const std::string& path, const std::string& bytes, Access access) {
    // The temporary file sits in the same directory as path (mkostemp replaces the six X's), so
    // rename stays on one file system and swaps the name atomically: readers see the old or the
    // new contents, never part of them.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file with mode 0600, which already suits OwnerOnly; otherwise it is
    // widened to 0644. fsync comes before rename so the contents are on disk before the name
    // points at them.
    bool ok = (access == Access::OwnerOnly || ::fchmod(fd, 0644) == 0) &&
              writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int saved = errno;
    // A close failure counts only when everything before it succeeded, so the first error's errno
    // is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    // Any failure removes the temporary file and restores the errno of the step that failed.
    if (ok) saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
}

// The "e" mode flag makes the stream's descriptor close-on-exec.
std::FILE* openForAppending(const std::string& path) { return std::fopen(path.c_str(), "ae"); }

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool makeDirectory(const std::string& path, Access access) {
    return ::mkdir(path.c_str(), access == Access::OwnerOnly ? 0700 : 0755) == 0;
}

bool makeDirectories(const std::string& path, Access access) {
    // Missing parents are made first: for "a/b/c" with only "a" present, the calls reach "a"
    // (exists), then make "a/b", then "a/b/c". EEXIST is accepted so a directory made meanwhile by
    // someone else is not a failure.
    if (exists(path)) return true;
    const std::string parent = parentOf(path);
    if (parent != path && !makeDirectories(parent, access)) return false;
    return makeDirectory(path, access) || errno == EEXIST;
}

bool removeDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool removeTree(const std::string& path) {
    struct stat st;
    // lstat, so a symbolic link is unlinked itself and never followed into. Removal goes on past
    // failed entries to remove as much as it can, reporting false if any failed; if opendir fails,
    // rmdir is still tried.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return removeFile(path);
    bool ok = true;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && !removeTree(path + "/" + name)) ok = false;
        }
        ::closedir(dir);
    }
    return removeDirectory(path) && ok;
}

std::string makeTempDirectory(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp replaces XXXXXX with a unique suffix and creates the directory with mode 0700; "" on
    // failure, with errno set. An empty TMPDIR counts as unset.
    return ::mkdtemp(&pattern[0]) ? pattern : std::string();
}

std::string configDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    // Follows the XDG base directory convention; with HOME unset or empty the result is
    // "./.config".
    return std::string(home && *home ? home : ".") + "/.config";
}

std::string stateDirectory() {
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg && *xdg) return xdg;
    const char* home = std::getenv("HOME");
    // Same fallbacks as configDirectory: "./.local/state" when HOME is unset or empty.
    return std::string(home && *home ? home : ".") + "/.local/state";
}

// ---- Time ----------------------------------------------------------------------------------

bool utcTime(time_t seconds, struct tm* out) { return ::gmtime_r(&seconds, out) != nullptr; }
// The reentrant forms fill the caller's struct rather than a shared static one.
bool localTime(time_t seconds, struct tm* out) { return ::localtime_r(&seconds, out) != nullptr; }

// ---- Console and process -------------------------------------------------------------------

Arguments::Arguments(int argc, char** argv) : m_text(argv, argv + (argc > 0 ? argc : 0)) {
    // The pointers point into the strings in m_text, which must not change afterwards; the
    // trailing null gives an argv-style array. A negative argc is taken as zero.
    for (std::string& text : m_text) m_pointers.push_back(&text[0]);
    m_pointers.push_back(nullptr);
}

// POSIX terminals need no setup.
void prepareConsole() {}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

namespace {
// volatile sig_atomic_t is the object type the C standard lets a signal handler write portably.
volatile sig_atomic_t g_promptInterrupted = 0;
void onPromptInterrupt(int) { g_promptInterrupted = 1; }
}  // namespace

bool promptHidden(const std::string& prompt, std::string& answer) {
    // /dev/tty reaches the controlling terminal even when standard input and output are
    // redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios saved;
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return false;
    }
    // Ctrl-C ends the prompt (read returns EINTR) so that echo is always switched back on.
    g_promptInterrupted = 0;
    // No SA_RESTART is set, so Ctrl-C makes the blocked read fail with EINTR instead of resuming
    // it.
    struct sigaction action = {}, previous = {};
    action.sa_handler = &onPromptInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous);
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echo is off but canonical mode stays, so the terminal handles line editing and delivers the
    // line on Enter; TCSAFLUSH discards anything typed ahead.
    quiet.c_lflag |= ICANON;
    ssize_t ignored = ::write(fd, prompt.data(), prompt.size());
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    answer.clear();
    char c;
    bool ok = false;
    // Ends with false on Ctrl-C, end of input or a read error; answer then holds what was typed so
    // far.
    while (!g_promptInterrupted && ::read(fd, &c, 1) == 1) {
        if (c == '\n' || c == '\r') {
            ok = true;
            break;
        }
        answer += c;
    }
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::sigaction(SIGINT, &previous, nullptr);
    // The newline stands in for the Enter that echo hid.
    ignored = ::write(fd, "\n", 1);
    (void)ignored;
    ::close(fd);
    return ok;
}

std::string machineName() {
    char name[256] = {};
    // gethostname need not terminate a truncated name; passing one byte less into a zeroed buffer
    // keeps the last byte zero.
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return name;
}

// _exit skips atexit handlers and stdio flushing.
void exitNow(int code) { ::_exit(code); }

// Ctrl-C reaches the waits through a pipe: the handler only writes one byte. A second Ctrl-C
// while the first is being handled ends the program at once.
namespace {
// Self-pipe: the handler writes to end 1 and Wakeup::wait polls end 0. It is created once,
// non-blocking, and kept for the life of the process.
int g_interruptPipe[2] = {-1, -1};
volatile sig_atomic_t g_interrupts = 0;
struct sigaction g_previous = {};

void onInterrupt(int) {
    // Exit status 130 is 128 plus SIGINT's number 2, the shell convention. write may be called
    // from a handler, and the non-blocking pipe drops the byte rather than stalling when full.
    if (++g_interrupts > 1) ::_exit(130);
    char byte = 1;
    ssize_t ignored = ::write(g_interruptPipe[1], &byte, 1);
    (void)ignored;
}

void drainInterrupts() {
    char buffer[16];
    // Reads until the non-blocking pipe is empty, so interrupts from earlier never get reported
    // again.
    while (g_interruptPipe[0] >= 0 && ::read(g_interruptPipe[0], buffer, sizeof buffer) > 0) {
    }
}
}  // namespace

InterruptScope::InterruptScope() {
    // The pipe is made only when no earlier scope made it; old bytes are drained and the count
    // reset, so each scope starts with no interrupt seen. The previous handler is kept to be put
    // back.
    if (g_interruptPipe[0] < 0 && ::pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    drainInterrupts();
    g_interrupts = 0;
    struct sigaction action = {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    m_installed = ::sigaction(SIGINT, &action, &g_previous) == 0;
}

InterruptScope::~InterruptScope() {
    if (m_installed) ::sigaction(SIGINT, &g_previous, nullptr);
}

struct Wakeup::State {
    int pipe[2] = {-1, -1};
};

Wakeup::Wakeup() : m_state(new State) {
    // When pipe2 fails both ends are -1: wake then does nothing, and poll skips the negative
    // descriptor.
    if (::pipe2(m_state->pipe, O_CLOEXEC) != 0) m_state->pipe[0] = m_state->pipe[1] = -1;
}

Wakeup::~Wakeup() {
    for (int fd : m_state->pipe) {
        if (fd >= 0) ::close(fd);
    }
}

void Wakeup::wake() {
    char byte = 1;
    if (m_state->pipe[1] >= 0) {
        ssize_t ignored = ::write(m_state->pipe[1], &byte, 1);
        (void)ignored;
    }
}

Wakeup::Result Wakeup::wait(int timeoutMs) {
    // poll skips negative descriptors, so before any InterruptScope made the pipe only the wakeup
    // is watched. A negative timeout waits without end.
    struct pollfd fds[2] = {{m_state->pipe[0], POLLIN, 0}, {g_interruptPipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    // The wake byte is never read, so once woken every later wait returns Woken at once; a wake
    // takes precedence when an interrupt is also ready.
    if (ready > 0 && (fds[0].revents & POLLIN)) return Result::Woken;
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        drainInterrupts();
        return Result::Interrupted;
    }
    return Result::Timeout;
}

namespace {
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

void holdStopRequests() {
    const sigset_t set = stopSignals();
    // Blocks the signals in the calling thread; threads created afterwards inherit the mask, so
    // calling this before starting threads leaves them to sigwait alone.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string waitForStopRequest() {
    const sigset_t set = stopSignals();
    int received = 0;
    // sigwait takes one pending signal from the set, which must already be blocked, and reports
    // which it was.
    sigwait(&set, &received);
    return received == SIGINT ? "SIGINT" : "SIGTERM";
}

// ---- Sockets -------------------------------------------------------------------------------

SocketsInUse::SocketsInUse() = default;
SocketsInUse::~SocketsInUse() = default;

Socket listenOn(const std::string& numericHost, uint16_t* port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST forbids name lookups, and port "0" lets the system pick a free port, read
    // back below with getsockname; only the first result is used.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(numericHost.c_str(), "0", &hints, &found) != 0 || !found) return kNoSocket;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 && ::listen(fd, 128) == 0;
    freeaddrinfo(found);
    if (!bound) {
        if (fd >= 0) ::close(fd);
        return kNoSocket;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // The listener is non-blocking so an accept with nothing pending returns at once instead of
    // stalling.
    setNonBlocking(fd);
    return fd;
}

Socket acceptFrom(Socket listener) {
    // accept4 does not give the new socket the listener's O_NONBLOCK, so it starts blocking.
    const int fd = ::accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? kNoSocket : fd;
}

bool makeSocketPair(Socket pair[2]) {
    int fds[2];
    // A connected pair of local stream sockets, both made non-blocking.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    pair[0] = fds[0];
    pair[1] = fds[1];
    setNonBlocking(pair[0]);
    setNonBlocking(pair[1]);
    return true;
}

void setNonBlocking(Socket socket) {
    const int flags = ::fcntl(static_cast<int>(socket), F_GETFL, 0);
    // Read-modify-write keeps the descriptor's other status flags.
    if (flags >= 0) ::fcntl(static_cast<int>(socket), F_SETFL, flags | O_NONBLOCK);
}

long long sendSome(Socket socket, const char* data, size_t length) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE. The
    // result may be a partial count, or -1 with errno.
    return ::send(static_cast<int>(socket), data, length, MSG_NOSIGNAL);
}

long long receiveSome(Socket socket, char* buffer, size_t length) {
    // Returns 0 once the peer has shut down sending, -1 with errno on failure.
    return ::recv(static_cast<int>(socket), buffer, length, 0);
}

bool isNumericAddress(const std::string& text) {
    // The buffer is sized for the larger IPv6 form; host names are never resolved here.
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// Process-wide: a write to a closed socket or pipe then fails with EPIPE.
void ignoreBrokenPipeSignal() { signal(SIGPIPE, SIG_IGN); }

// Both names are tested because EAGAIN and EWOULDBLOCK may differ on some systems.
bool tryAgain(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Half-close: the peer reads end of input while this side can still receive.
void shutdownSending(Socket socket) { ::shutdown(static_cast<int>(socket), SHUT_WR); }

void closeSocket(Socket socket) {
    if (socket >= 0) ::close(static_cast<int>(socket));
}

void resetSocket(Socket socket) {
    if (socket < 0) return;
    // Lingering on with a timeout of 0 makes close discard unsent data and reset the connection.
    linger lg{1, 0};
    ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(static_cast<int>(socket));
}

int waitSockets(SocketWait* items, size_t count, int timeoutMs) {
    pollfd fds[8];
    // The pollfd array is fixed at 8 entries, so more items fail with EINVAL.
    if (count > 8) {
        errno = EINVAL;
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        fds[i].fd = static_cast<int>(items[i].socket);
        fds[i].events = static_cast<short>((items[i].read ? POLLIN : 0) | (items[i].write ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    int ready;
    do {
        // EINTR restarts the wait with the full timeout again.
        ready = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
    } while (ready < 0 && errno == EINTR);
    // An item counts as ready for any returned event, including errors or hangups that poll
    // reports unasked; on a failed or timed-out wait every item is left not ready.
    for (size_t i = 0; i < count; ++i) items[i].ready = ready > 0 && fds[i].revents != 0;
    return ready;
}

}  // namespace host

#endif  // !_WIN32
