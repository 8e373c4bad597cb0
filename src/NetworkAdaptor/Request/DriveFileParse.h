// Reading the service's drive file objects into ST_NET_DRIVE_FILE, one at a time or as lists.
#pragma once

#include <json/json.h>

#include <vector>

#include "NetworkInterface/JsonRead.h"
#include "drivenet/records/DriveRecords.h"

namespace drivefile {

// Fills file from the object: every field from the key of its name with its own width; a
// missing or wrong-typed key leaves the field as it is. Other keys are ignored.
void parseFileInfo(const Json::Value& object, ST_NET_DRIVE_FILE& file);

// Appends one record per element of the array under key, in index order.
void readFileList(const Json::Value& object, const char* key, std::vector<ST_NET_DRIVE_FILE>& files);

// The object under key read as one drive file; an empty record when absent or empty.
ST_NET_DRIVE_FILE readFile(const Json::Value& object, const char* key);

}  // namespace drivefile

namespace drivefile {

// The storage figures of "contentUsageInfo" (all 0 when it is absent or empty).
template <class Record>
void readContentUsage(const Json::Value& root, Record& record) {
    const Json::Value& usage = jsonread::member(root, "contentUsageInfo");
    record.currentUsage = jsonread::i64(usage, "currentUsage");
    record.limitUsage = jsonread::i64(usage, "limitUsage");
    record.nextResetTime = jsonread::i64(usage, "nextResetTime");
    record.viewCount = jsonread::i32(usage, "viewCount");
}

}  // namespace drivefile
