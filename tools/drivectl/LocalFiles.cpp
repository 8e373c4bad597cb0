#include "LocalFiles.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "HostSystem.h"

namespace drivectl {
namespace {

bool isReservedDeviceName(const std::string& name) {
    // The part before the first dot, without trailing spaces, compared without case.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string localFileName(const std::string& serviceName, bool windowsRules, std::string& problem) {
    problem.clear();
    const size_t cut = serviceName.find_last_of(windowsRules ? "/\\" : "/");
    const std::string name = cut == std::string::npos ? serviceName : serviceName.substr(cut + 1);
    if (name.empty()) {
        problem = "it is empty after its last \"/\"";
    } else if (name == "." || name == "..") {
        problem = "it names a folder (\"" + name + "\")";
    } else {
        for (size_t i = 0; i < name.size() && problem.empty(); ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            const bool c1 = c == 0xc2 && i + 1 < name.size() &&
                            static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(name[i + 1]) <= 0x9f;
            if (c < 0x20 || c == 0x7f || c1) problem = "it holds a control character";
        }
        if (problem.empty() && windowsRules) {
            if (name.find_first_of("<>:\"/\\|?*") != std::string::npos) {
                problem = "it holds a character Windows does not allow in a file name (<>:\"/\\|?*)";
            } else if (name.back() == '.' || name.back() == ' ') {
                problem = "it ends in a dot or a space";
            } else if (isReservedDeviceName(name)) {
                problem = "it is a name Windows reserves for a device";
            }
        }
    }
    return problem.empty() ? name : std::string();
}

PathKind pathKind(const std::string& path) {
    switch (host::entryKind(path)) {
        case host::EntryKind::Absent:
            return PathKind::Absent;
        case host::EntryKind::Regular:
            return PathKind::Regular;
        case host::EntryKind::Directory:
            return PathKind::Directory;
        default:
            return PathKind::Other;
    }
}

bool createPartFile(const std::string& part, unsigned mode, std::string& error) {
    switch (pathKind(part)) {
        case PathKind::Absent:
            break;
        case PathKind::Regular:
            // An incomplete copy an earlier download left.
            if (!host::removeFile(part) && errno != ENOENT) {
                error = "cannot remove the earlier " + part + ": " + host::errorText(errno);
                return false;
            }
            break;
        default:
            error = part + " is in the way: it is not a regular file (a link, a folder, a device or a pipe)";
            return false;
    }
    if (!host::createEmptyExclusive(part, mode)) {
        error = "cannot create " + part + ": " + host::errorText(errno);
        return false;
    }
    return true;
}

unsigned modeForDownload(const std::string& out) {
    const int mode = host::permissionsOf(out);
    return mode >= 0 ? static_cast<unsigned>(mode) : 0600;
}

int64_t regularFileSize(const std::string& path) { return host::regularFileSize(path); }

}  // namespace drivectl
