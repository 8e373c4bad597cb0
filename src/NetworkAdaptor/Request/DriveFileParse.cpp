#include "NetworkAdaptor/Request/DriveFileParse.h"

#include "NetworkInterface/JsonRead.h"
#include "NetworkInterface/RecordJson.h"

namespace drivefile {

void parseFileInfo(const Json::Value& object, ST_NET_DRIVE_FILE& file) {
    recordjson::readLenient(object, file);
}

void readFileList(const Json::Value& object, const char* key, std::vector<ST_NET_DRIVE_FILE>& files) {
    jsonread::records(object, key, files, parseFileInfo);
}

ST_NET_DRIVE_FILE readFile(const Json::Value& object, const char* key) {
    ST_NET_DRIVE_FILE file;
    const Json::Value& value = jsonread::member(object, key);
    if (!jsonread::isEmpty(value)) parseFileInfo(value, file);
    return file;
}

}  // namespace drivefile
