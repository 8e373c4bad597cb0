// The drive family of the reference service: one drive tree per user with revisions, and the
// calls tests use to make another device's changes and to inspect the tree.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace drivesim {
class Service;

namespace drive {

// The service's result codes of the drive family (0 is success).
enum ResultCode : int {
    kUnknownEventType = 3000,
    kFileNotFound = 3001,
    kNameExists = 3002,
    kRevisionConflict = 3003,
    kInvalidTarget = 3004,
    kInvalidChange = 3005,
};

constexpr int64_t kUserCapacity = int64_t(10) << 30;  // 10 GiB
constexpr const char* kRootId = "ROOT";

// One change to the tree, as a sync event carries it.
struct Change {
    std::string eventType;  // CREATE, UPDATE, RENAME, FILEMOVE, DIRMOVE, SETMD5, DELETE
    std::string eventId;
    std::string fileId;
    std::string parentId;
    std::string name;
    std::string fileType;  // "FILE" or "DIR" for CREATE
    std::string md5;
    int64_t lastRevision = 0;  // the revision the change was made on, 0 when not known
    int64_t lastModified = 0;
    int64_t size = 0;
};

// Applies a change as another device of the user would; it shows in the user's next sync.
// Returns the outcome as the sync's result entry ("resultCode", "fileId", "revision", ...).
Json::Value remoteChange(Service& service, const std::string& userId, const Change& change);
// Applies a change made on the device `origin` (as a session's device is named): the outcome
// as remoteChange gives it; the change shows in the syncs of the user's other devices.
Json::Value applyChange(Service& service, const std::string& userId, const Change& change,
                        const std::string& origin);
// The drive's current revision.
int64_t revision(Service& service, const std::string& userId);
// A file of the drive as a list answer describes it (with "fileStatus"); null when unknown.
Json::Value file(Service& service, const std::string& userId, const std::string& fileId);
// Every entry of the drive but its root (live and in the trash), as file() describes them, in
// fileId order.
std::vector<Json::Value> files(Service& service, const std::string& userId);
// The changes applied to the drive after revision `since`, oldest first, as a sync reports them.
std::vector<Json::Value> changesSince(Service& service, const std::string& userId, int64_t since);
// The fileId of the live entry with this name under parentId, "" when none.
std::string findChild(Service& service, const std::string& userId, const std::string& parentId,
                      const std::string& name);

}  // namespace drive
}  // namespace drivesim
