#include "NetworkAdaptor/Request/DriveFileParse.h"

#include "core/RecordJson.h"

namespace drivefile {

void parseFileInfo(const Json::Value& object, ST_NET_DRIVE_FILE& file) { recordjson::readWire(object, file); }

}  // namespace drivefile
