// The service's endpoint families; the Service registers each at construction.
#pragma once

namespace drivesim {
class Service;
void registerServiceInfoEndpoints(Service& service);  // status and other service information
void registerAccountEndpoints(Service& service);      // accounts and sessions
void registerDriveEndpoints(Service& service);        // drive tree, list and sync
void registerTransferEndpoints(Service& service);     // uploads, downloads and support reports
}  // namespace drivesim
