#include "support/Process.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace testsupport {
namespace {

size_t entriesIn(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

size_t threadCount() { return entriesIn("/proc/self/task"); }
size_t descriptorCount() { return entriesIn("/proc/self/fd"); }

std::string threadNames() {
    std::string out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string stat = TempDir::readFile(std::string("/proc/self/task/") + e->d_name + "/stat");
            out += stat.substr(0, stat.find(')') + 3) + "; ";
        }
        closedir(d);
    }
    return out;
}

std::string openDescriptors() {
    std::string out;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[256] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            out += std::string(e->d_name) + "=" + (n > 0 ? std::string(target, n) : "?") + " ";
        }
        closedir(d);
    }
    return out;
}

uint16_t unusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

}  // namespace testsupport
