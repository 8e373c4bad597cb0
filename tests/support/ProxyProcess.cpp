#include "support/ProxyProcess.h"

#include "support/TempDir.h"

#if defined(_WIN32)

// The proxies are Linux programs: on Windows none is found, and the proxy tests skip.
namespace testsupport {

const char* ProxyProcess::programName(Kind kind) {
    switch (kind) {
        case Kind::HttpBasic:
            return "tinyproxy";
        case Kind::Socks5Password:
            return "microsocks";
        case Kind::Socks4:
            return "danted";
    }
    return "";
}

std::string ProxyProcess::findProgram(Kind) { return std::string(); }
ProxyProcess::ProxyProcess(Kind kind) : m_eKind(kind) {}
ProxyProcess::~ProxyProcess() = default;
bool ProxyProcess::start(const std::string&, const std::string&, std::string* error) {
    if (error) *error = std::string(programName(m_eKind)) + " is a Linux program";
    return false;
}
void ProxyProcess::stop() {}
std::string ProxyProcess::log() const { return std::string(); }

}  // namespace testsupport

#else

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

namespace testsupport {
namespace {

uint16_t freePort() { return unusedLoopbackPort(); }

bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace

const char* ProxyProcess::programName(Kind kind) {
    switch (kind) {
        case Kind::HttpBasic:
            return "tinyproxy";
        case Kind::Socks5Password:
            return "microsocks";
        case Kind::Socks4:
            return "danted";
    }
    return "";
}

std::string ProxyProcess::findProgram(Kind kind) {
    const std::string name = programName(kind);
    std::string dirs = getenv("PATH") ? getenv("PATH") : "";
    dirs += ":/usr/sbin:/usr/bin:/sbin:/bin";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(pos, end - pos);
        if (!dir.empty() && executable(dir + "/" + name)) return dir + "/" + name;
        pos = end + 1;
    }
    return std::string();
}

ProxyProcess::ProxyProcess(Kind kind) : m_eKind(kind) {}

ProxyProcess::~ProxyProcess() { stop(); }

bool ProxyProcess::start(const std::string& user, const std::string& password, std::string* error) {
    // The port is free when chosen; another process may take it before the proxy binds it, so a
    // proxy that does not come up is tried again on another port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (launch(user, password, error)) return true;
        stop();
    }
    return false;
}

bool ProxyProcess::launch(const std::string& user, const std::string& password, std::string* error) {
    const std::string program = findProgram(m_eKind);
    if (program.empty()) {
        *error = std::string(programName(m_eKind)) + " is not installed";
        return false;
    }
    m_pDir.reset(new TempDir());
    // A proxy running as root may drop its privileges: it must still reach its files.
    ::chmod(m_pDir->path().c_str(), 0777);
    m_nPort = freePort();
    const std::string port = std::to_string(m_nPort);
    const std::string logFile = m_pDir->file("proxy.log");
    std::vector<std::string> args;
    switch (m_eKind) {
        case Kind::HttpBasic:
            m_pDir->writeFile("tinyproxy.conf", "Port " + port +
                                                    "\n"
                                                    "Listen 127.0.0.1\n"
                                                    "Timeout 60\n"
                                                    "MaxClients 32\n"
                                                    "Allow 127.0.0.1\n"
                                                    "LogLevel Info\n"
                                                    "LogFile \"" +
                                                    logFile + "\"\nBasicAuth " + user + " " + password +
                                                    "\n");
            args = {program, "-d", "-c", m_pDir->file("tinyproxy.conf")};
            break;
        case Kind::Socks5Password:
            args = {program, "-i", "127.0.0.1", "-p", port, "-u", user, "-P", password};
            break;
        case Kind::Socks4:
            // Run by root, the server gives up its privileges where it can; run by anyone else it
            // has none to give up.
            m_pDir->writeFile("danted.conf", "logoutput: " + logFile +
                                                 "\ninternal: 127.0.0.1 port = " + port +
                                                 "\nexternal: 127.0.0.1\n"
                                                 "clientmethod: none\n"
                                                 "socksmethod: none\n" +
                                                 std::string(::geteuid() == 0 ? "user.privileged: root\n"
                                                                                "user.unprivileged: nobody\n"
                                                                              : "") +
                                                 "client pass {\n"
                                                 "    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                                 "    log: connect disconnect\n"
                                                 "}\n"
                                                 "socks pass {\n"
                                                 "    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                                 "    protocol: tcp\n"
                                                 "    log: connect disconnect\n"
                                                 "}\n");
            args = {program, "-f", m_pDir->file("danted.conf"), "-p", m_pDir->file("danted.pid"), "-N", "1"};
            break;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const std::string output = m_pDir->file("output.txt");
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    m_nPid = out >= 0 && in >= 0 ? ::fork() : -1;
    if (m_nPid == 0) {
        // The child: a process group of its own (a proxy that forks workers, as dante does, is
        // ended with all of them), ended with the test should the test die first.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
    if (m_nPid < 0) {
        *error = "cannot start " + program;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
            m_nPid = -1;
            *error = program + " ended at start: " + log();
            return false;
        }
        if (accepts(m_nPort)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = program + " did not listen on port " + port + ": " + log();
    return false;
}

void ProxyProcess::stop() {
    if (m_nPid <= 0) return;
    // The proxy's own process group (its id is the proxy's): the proxy and every worker it forked.
    const pid_t group = m_nPid;
    ::kill(-group, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 250 && !ended; ++i) {
        if (::waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
            ended = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Workers that outlive the proxy (some are still being forked while it shuts down), or a
    // proxy that ignored the request, are ended until none is left in the group.
    for (int i = 0; i < 250 && ::kill(-group, SIGKILL) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended) ::waitpid(m_nPid, &status, 0);
    m_nPid = -1;
}

std::string ProxyProcess::log() const {
    if (!m_pDir) return std::string();
    return TempDir::readFile(m_pDir->file("proxy.log")) + TempDir::readFile(m_pDir->file("output.txt"));
}

}  // namespace testsupport

#endif
