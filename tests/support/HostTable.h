// The library's host table pointed at one loopback server.
#pragma once

#include <cstdint>
#include <string>

#include "drivenet/NetworkInterface.h"

namespace testsupport {

// Points every host kind and port of the library at host/port: the polling and push kinds take
// the bare host (bareHost), the others the URL (urlHost).
inline void pointHostsAt(const std::string& urlHost, const std::string& bareHost, uint16_t port) {
    for (int kind = 0; kind < HOST_KIND_COUNT; ++kind) {
        const HostKind k = static_cast<HostKind>(kind);
        const bool bare = k == HOST_KIND_POLLING || k == HOST_KIND_POLLING2 || k == HOST_KIND_PUSH;
        CNetworkInterface::setHostURL(k, bare ? bareHost : urlHost);
    }
    for (int kind = 0; kind < PORT_KIND_COUNT; ++kind)
        CNetworkInterface::setPort(static_cast<PortKind>(kind), port);
}

}  // namespace testsupport
