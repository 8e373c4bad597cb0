// POSIX: file status and the files the library reads and writes.
#if !defined(_WIN32)

#define _FILE_OFFSET_BITS 64  // 64-bit sizes on every target

#include <errno.h>
#include <fcntl.h>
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

}  // namespace platform

#endif  // !_WIN32
