// Drive file, star and sharing records: file information and access rights, recent files,
// search, stars, local actions, shared folders, shares and web links.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"
#include "drivenet/records/DriveRecords.h"

// ---- file information -----------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_FILEINFO : drivenet::NetRecord<ST_NET_REQUEST_FILEINFO> {
    std::string fileId;
    std::string path;
    std::string name;
    std::string fileType;
    DN_FIELDS((fileId, DN_OPTIONAL), (path, DN_OPTIONAL), (name, DN_OPTIONAL), (fileType, DN_OPTIONAL))
};

// The file, and for a file inside a shared folder the folder it comes from and the shared one.
struct DRIVENET_API ST_NET_RESPONSE_FILEINFO : drivenet::NetRecord<ST_NET_RESPONSE_FILEINFO> {
    ST_NET_DRIVE_FILE file;
    ST_NET_DRIVE_FILE sourceFolder;
    ST_NET_DRIVE_FILE sharedFolder;
    DN_FIELDS(file, (sourceFolder, DN_UNDER("sharedFolderInfo")), (sharedFolder, DN_UNDER("sharedFolderInfo")))
};
