// The service's endpoint families; the Service registers each at construction.
#pragma once

namespace drivesim {
class Service;
void registerServiceInfoEndpoints(Service& service);  // status and other service information
void registerAccountEndpoints(Service& service);      // accounts and sessions
void registerDriveEndpoints(Service& service);        // drive tree, list and sync
void registerDocumentEndpoints(Service& service);     // documents, templates, co-edit, clouds
void registerFileEndpoints(Service& service);         // file information, stars, shared folders, shares
void registerCollabEndpoints(Service& service);       // co-working, friends, teams, messages
void registerTransferEndpoints(Service& service);     // uploads, downloads and support reports
}  // namespace drivesim
