// POSIX: file status and the files the library reads and writes.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64  // 64-bit sizes on every target

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Platform.h"

namespace platform {

bool fileStatus(const std::string& path, FileStatus& status) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    status.size = static_cast<int64_t>(st.st_size);
    status.isDirectory = S_ISDIR(st.st_mode);
    status.isRegular = S_ISREG(st.st_mode);
    status.modified = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool replaceFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

// Back to blocking reads and writes on a descriptor opened non-blocking.
bool makeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Closes a descriptor that a failed step made useless, keeping that step's errno; always false.
bool closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
}

}  // namespace

bool ReadFile::open(const std::string& path) {
    close();
    m_pRefusal = "";
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        return closeKeepingErrno(fd);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        m_pRefusal = kNotRegular;
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    if (!makeBlocking(fd)) {
        return closeKeepingErrno(fd);
    }
    m_nHandle = fd;
    m_llSize = static_cast<int64_t>(st.st_size);
    return true;
}

void ReadFile::close() {
    if (m_nHandle >= 0) ::close(static_cast<int>(m_nHandle));
    m_nHandle = -1;
    m_llSize = 0;
}

long long ReadFile::readAt(int64_t offset, void* buffer, size_t length) {
    if (m_nHandle < 0 || offset < 0) return -1;
    ssize_t n;
    do {
        n = ::pread(static_cast<int>(m_nHandle), buffer, length, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

bool WriteFile::create(const std::string& path) { return open(path, true); }

bool WriteFile::openKeeping(const std::string& path) { return open(path, false); }

bool WriteFile::open(const std::string& path, bool empty) {
    close();
    m_pRefusal = "";
    m_llSize = 0;
    // No O_TRUNC here: a path that turns out not to be a regular file is left as it is.
    int fd;
    do {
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
        return closeKeepingErrno(fd);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        m_pRefusal = kNotRegular;
        errno = EINVAL;
        return false;
    }
    int result = 0;
    if (empty) {
        do {
            result = ::ftruncate(fd, 0);
        } while (result != 0 && errno == EINTR);
    }
    if (result != 0 || !makeBlocking(fd)) {
        return closeKeepingErrno(fd);
    }
    m_nHandle = fd;
    m_llSize = empty ? 0 : static_cast<int64_t>(st.st_size);
    return true;
}

bool WriteFile::cutAt(int64_t length) {
    if (m_nHandle < 0 || length < 0) {
        errno = m_nHandle < 0 ? EBADF : EINVAL;
        return false;
    }
    if (length > m_llSize) length = m_llSize;
    const int fd = static_cast<int>(m_nHandle);
    int result;
    do {
        result = ::ftruncate(fd, static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0 || ::lseek(fd, static_cast<off_t>(length), SEEK_SET) < 0) return false;
    m_llSize = length;
    return true;
}

bool WriteFile::write(const void* data, size_t length) {
    if (m_nHandle < 0) {
        errno = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(static_cast<int>(m_nHandle), p, length);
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
    if (m_nHandle < 0) return true;
    const int fd = static_cast<int>(m_nHandle);
    m_nHandle = -1;
    return ::close(fd) == 0;
}

}  // namespace platform

#endif  // !_WIN32
