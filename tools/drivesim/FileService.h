// The file family of the reference service: file information and access rights, stars, recent
// files, search, local action reports, shared folders, web links and shares of single files,
// all over the users' drive trees; and the calls tests use to arrange shares directly.
//
// A shared folder is a folder of its owner's drive that members reach as a folder of their own
// ("SF1", "SF2", ...: the folder as they see it); the files inside keep the owner's file ids. A
// share of a single file goes from its owner to one recipient and has a message group.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace drivesim {
class Service;

namespace files {

// The service's result codes of the file family (0 is success; an unknown file answers the
// drive family's kFileNotFound).
enum ResultCode : int {
    kNoSuchShare = 3101,
    kEmptyKeyword = 3102,
    kNothingNamed = 3103,
};

// Shares the owner's folder with the member; the id under which the member sees it. A read-only
// share lets the member see but not change; an all-share one is the team's folder.
std::string shareFolder(Service& service, const std::string& ownerId, const std::string& folderId,
                        const std::string& memberId, bool readOnly = false, bool allShare = false);
// Shares one file of the owner's drive with the recipient; the share's id. Its message group
// starts with `newMessages` new messages.
int64_t shareFile(Service& service, const std::string& ownerId, const std::string& fileId,
                  const std::string& recipientId, int32_t newMessages = 0);
// The files the user starred, newest star first.
std::vector<std::string> stars(Service& service, const std::string& userId);
// The local action reports received from the user, oldest first: {"action", "ext", "size",
// "operatedTime"} with action "view", "edit" or "saveas".
std::vector<Json::Value> localActions(Service& service, const std::string& userId);

}  // namespace files
}  // namespace drivesim
