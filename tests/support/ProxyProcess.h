// Real proxy servers for tests, started on loopback with a configuration written into a
// temporary directory and stopped again by the object: an HTTP proxy with Basic authentication
// (tinyproxy), a SOCKS5 proxy with user name and password (microsocks) and a SOCKS4 proxy
// (dante's server). ./dev.sh deps installs all three.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

class TempDir;

class ProxyProcess {
public:
    enum class Kind { HttpBasic, Socks5Password, Socks4 };

    // The program of the kind ("tinyproxy", "microsocks", "danted").
    static const char* programName(Kind kind);
    // Its full path when it is installed, "" otherwise.
    static std::string findProgram(Kind kind);

    explicit ProxyProcess(Kind kind);
    ~ProxyProcess();  // stops it
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;

    // Starts it on a free loopback port with this user and password (a SOCKS4 proxy takes
    // none) and waits (bounded) until it accepts connections. False with the reason in error.
    bool start(const std::string& user, const std::string& password, std::string* error);
    // Ends the process (SIGTERM, then SIGKILL after a bounded wait) and waits for it.
    void stop();
    uint16_t port() const { return m_nPort; }
    // What the proxy logged so far (its log file and its standard output and error).
    std::string log() const;

private:
    bool launch(const std::string& user, const std::string& password, std::string* error);

    Kind m_eKind;
    std::unique_ptr<TempDir> m_pDir;
    pid_t m_nPid = -1;
    uint16_t m_nPort = 0;
};

}  // namespace testsupport
