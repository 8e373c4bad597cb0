// A full disk for a test: while an object lives, the process's file size limit (RLIMIT_FSIZE) is
// `bytes` and SIGXFSZ is ignored, so a write that would take a regular file past `bytes` fails
// with EFBIG, as a file system without room refuses bytes. The limit is the whole process's:
// only for a test that writes no other file meanwhile (its output goes to a pipe or a terminal,
// which the limit does not reach).
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        m_ok = m_ok && ::sigaction(SIGXFSZ, &ignore, &m_savedAction) == 0;
        struct rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::sigaction(SIGXFSZ, &m_savedAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Whether the limit is in force.
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved {};
    struct sigaction m_savedAction {};
    bool m_ok = false;
};

}  // namespace testsupport
