// drivesim: serves the reference service on loopback until SIGINT or SIGTERM.
//   drivesim [--port N] [--host 127.0.0.1|::1] [--tls --pki-dir DIR]
//            [--account EMAIL --password-file FILE] [--no-ranges] [--latency MS] [--verbose]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AccountService.h"
#include "DriveSim.h"
#include "HostSystem.h"
#include "TransferService.h"

namespace {

// Prints the usage text to stderr and returns 2, which every caller passes on as the exit status
// for a bad command line.
int usage() {
    std::fprintf(stderr,
                 "usage: drivesim [--port N] [--host 127.0.0.1|::1] [--tls --pki-dir DIR]\n"
                 "                [--account EMAIL --password-file FILE] [--no-ranges] [--latency MS]\n"
                 "                [--verbose]\n"
                 "  --port 0 picks a free port; the line \"listening on URL\" tells which.\n"
                 "  --account makes a verified account that signs in with the password on the first\n"
                 "  line of FILE (as drivectl login sends it).\n"
                 "  --no-ranges answers a download's Range request with the whole file (status 200).\n"
                 "  --latency MS handles every request MS milliseconds after it arrived (0 to 600000).\n");
    return 2;
}

// The first line of a file, without its line ending; false when it cannot be read or is empty.
bool readFirstLine(const std::string& path, std::string& line) {
    std::string text;
    if (!host::readFile(path, text)) return false;
    // When the file has no newline, find returns npos and substr keeps the whole text; the loop
    // below then drops trailing carriage returns, so "secret\r\n" yields "secret".
    line = text.substr(0, text.find('\n'));
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return !line.empty();
}

}  // namespace

int main(int argc, char** argv) {
    host::prepareConsole();
    drivesim::Service::Options options;
    options.quiet = true;
    std::string pkiDir, accountEmail, passwordFile;
    bool servesRanges = true;
    int latencyMs = 0;
    // Options that take a value match only when another argument follows, so a trailing "--port"
    // with nothing after it falls through to usage.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            char* end = nullptr;
            long port = std::strtol(argv[++i], &end, 10);
            // Any character left after the digits rejects the value, for example "80x", as does
            // anything outside 0 to 65535.
            if (*end || port < 0 || port > 65535) return usage();
            options.port = static_cast<uint16_t>(port);
        } else if (arg == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (arg == "--tls") {
            options.tls = true;
        } else if (arg == "--pki-dir" && hasValue) {
            pkiDir = argv[++i];
        } else if (arg == "--account" && hasValue) {
            accountEmail = argv[++i];
        } else if (arg == "--password-file" && hasValue) {
            passwordFile = argv[++i];
        } else if (arg == "--no-ranges") {
            servesRanges = false;
        } else if (arg == "--latency" && hasValue) {
            const std::string value = argv[++i];
            // Capping the value at six digits before calling stoi keeps stoi within int range;
            // "700000" passes the length check but exceeds 600000, and "1234567" fails on length.
            if (value.empty() || value.size() > 6 ||
                value.find_first_not_of("0123456789") != std::string::npos || std::stoi(value) > 600000)
                return usage();
            latencyMs = std::stoi(value);
        } else if (arg == "--verbose") {
            options.quiet = false;
        } else {
            return usage();
        }
    }
    // An account needs both an email and a password file; giving only one of them is a usage
    // error.
    if (accountEmail.empty() != passwordFile.empty()) return usage();
    std::string password;
    if (!passwordFile.empty() && !readFirstLine(passwordFile, password)) {
        std::fprintf(stderr, "drivesim: no password in %s\n", passwordFile.c_str());
        return 2;
    }
    if (options.host != "127.0.0.1" && options.host != "::1") {
        std::fprintf(stderr, "drivesim: serves loopback only (127.0.0.1 or ::1)\n");
        return 2;
    }
    if (options.tls) {
        if (pkiDir.empty()) return usage();
        // Test certificates are generated only when one of the three files is missing, so files
        // already in the directory are reused.
        if (!host::exists(pkiDir + "/ca.pem") || !host::exists(pkiDir + "/server.pem") ||
            !host::exists(pkiDir + "/server.key")) {
            std::string error;
            if (!drivesim::makeTestPKI(pkiDir, &error)) {
                std::fprintf(stderr, "drivesim: cannot make test certificates: %s\n", error.c_str());
                return 1;
            }
        }
        // Prints the CA path so that a client can be pointed at the certificate that signs the
        // server's certificate.
        std::printf("CA certificate: %s/ca.pem\n", pkiDir.c_str());
        options.certFile = pkiDir + "/server.pem";
        options.keyFile = pkiDir + "/server.key";
    }

    // Hold the stop requests before the service starts its threads, then wait for one here.
    host::holdStopRequests();

    drivesim::Service service(options);
    // Range handling and latency are set on the service before start is called.
    drivesim::transfer::setServesRanges(service, servesRanges);
    service.setLatency(latencyMs);
    if (!service.start()) {
        std::fprintf(stderr, "drivesim: cannot listen on %s port %u\n", options.host.c_str(),
                     static_cast<unsigned>(options.port));
        return 1;
    }
    if (!accountEmail.empty()) {
        // The account is added after the service has started, and it stores the password's digest;
        // the plain password is then overwritten with zeros.
        const std::string userId =
            drivesim::account::addAccount(service, accountEmail, drivesim::account::passwordDigest(password));
        std::fill(password.begin(), password.end(), '\0');
        std::printf("account %s (user %s) signs in with the password in %s\n", accountEmail.c_str(),
                    userId.c_str(), passwordFile.c_str());
    }
    std::printf("listening on %s\n", service.baseUrl().c_str());
    // Flushes stdout so that a process reading this output through a pipe sees the "listening on"
    // line, which carries the chosen port, without waiting for the buffer to fill.
    std::fflush(stdout);
    // Blocks until a held SIGINT or SIGTERM arrives and returns a description of it, which is
    // echoed after the service stops.
    const std::string received = host::waitForStopRequest();
    service.stop();
    std::printf("stopped (%s)\n", received.c_str());
    return 0;
}
