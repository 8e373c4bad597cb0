// Reading the service's drive file objects into ST_NET_DRIVE_FILE.
#pragma once

#include <json/json.h>

#include "drivenet/records/DriveRecords.h"

namespace drivefile {

// Fills file from the object: every field from the key of its name with its own width; a
// missing or wrong-typed key leaves the field as it is. Other keys are ignored.
void parseFileInfo(const Json::Value& object, ST_NET_DRIVE_FILE& file);

}  // namespace drivefile
