// Service information endpoints.
#include "DriveSim.h"
#include "Families.h"
#include "ServiceInfo.h"

namespace drivesim {

void registerServiceInfoEndpoints(Service& service) {
    auto status = service.extension<ServerStatus>();
    service.addEndpoint("POST", "/status/1/get", EndpointOptions{BodyKind::None, false},
                        [status](const Request&) {
                            Json::Value extra;
                            extra["startTime"] = status->startTime.load();
                            extra["endTime"] = status->endTime.load();
                            return Reply::ok(extra);
                        });
}

}  // namespace drivesim
