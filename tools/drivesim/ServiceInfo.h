// The service information, logging and support family of the reference service: server status,
// announcements, versions, promotions, reviews, usage, business models, client logging, log
// collection, analysis and the partner's sign-in page, with the calls tests and the demo use to
// arrange and inspect them.
//
// Hosts: the version endpoint stands for the update host, the log-collection endpoints for the
// log-config host, the collector for the log host, the analysis endpoints for the analysis host
// and the sign-in pages for the partner's https and http hosts; in tests every host kind points
// at the one service. Reviews, usage, the business models, the analysis of sync logs and the
// partner access status need a signed-in session; the others do not.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace drivesim {
class Service;

// The maintenance window that "/status/1/get" announces, in seconds since the epoch
// (through Service::extension<ServerStatus>()).
struct ServerStatus {
    std::atomic<int32_t> startTime{1700000000};
    std::atomic<int32_t> endTime{1700003600};
};

namespace info {

// The service's result codes of the family (0 is success).
enum ResultCode : int {
    kUnknownSession = 5001,
};

// The partner page's codes: 200 signs in; the others refuse.
constexpr int kPartnerSignedIn = 200;
constexpr int kPartnerUnknownToken = 401;
constexpr int kPartnerWrongNameId = 403;

// The versions of an application type; an older client must update (below minimum) or may.
void setVersion(Service& service, const std::string& applicationType, const std::string& currentVersion,
                const std::string& minimumVersion);

// A sign-in token the partner accepts, and the name id it belongs to.
void addPartnerToken(Service& service, const std::string& token, const std::string& nameId);
// The sign-in page the partner answers with.
std::string partnerPage(int code, const std::string& message, const std::string& nameId);

// What the collector received: every log entry, in arrival order.
std::vector<Json::Value> clientLogEntries(Service& service);
// The sync logs stored for a user, in arrival order.
std::vector<Json::Value> syncLogs(Service& service, const std::string& userId);
// How many launches the analysis host counted.
int launches(Service& service);

}  // namespace info
}  // namespace drivesim
