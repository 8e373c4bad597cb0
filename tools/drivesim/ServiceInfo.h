// State of the service-information endpoints (through Service::extension<ServerStatus>()).
#pragma once

#include <atomic>
#include <cstdint>

namespace drivesim {

// The maintenance window that "/status/1/get" announces, in seconds since the epoch.
struct ServerStatus {
    std::atomic<int32_t> startTime{1700000000};
    std::atomic<int32_t> endTime{1700003600};
};

}  // namespace drivesim
