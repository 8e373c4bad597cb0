/*
 * Turns names that come from the service into local file names and prepares the partial file that
 * a download writes into. localFileName() keeps only the last path component and rejects names
 * that are empty, dot names, hold control characters or, under Windows rules, are not valid there.
 * pathKind() inspects a path without following links, and createPartFile() uses it to clear an
 * earlier partial file before it creates a new one exclusively. modeForDownload() picks the mode
 * the finished file gets.
 */
#include "LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace drivectl {
namespace {

// For example, "com3.log" gives the stem "COM3" and is reserved, and "con .txt" is trimmed to
// "CON"; COM0 and LPT0 are not reserved.
bool isReservedDeviceName(const std::string& name) {
    // The part before the first dot, without trailing spaces, compared without case.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // Each byte is cast to unsigned char first, since toupper is undefined for negative char
    // values.
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string localFileName(const std::string& serviceName, bool windowsRules, std::string& problem) {
    problem.clear();
    // With Windows rules both slashes split components; otherwise a backslash stays part of the
    // name.
    const size_t cut = serviceName.find_last_of(windowsRules ? "/\\" : "/");
    const std::string name = cut == std::string::npos ? serviceName : serviceName.substr(cut + 1);
    if (name.empty()) {
        problem = "it is empty after its last \"/\"";
    } else if (name == "." || name == "..") {
        problem = "it names a folder (\"" + name + "\")";
    } else {
        // The loop stops at the first control character.
        for (size_t i = 0; i < name.size() && problem.empty(); ++i) {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            // 0xc2 followed by 0x80 to 0x9f is the UTF-8 form of the C1 controls U+0080 to U+009F;
            // other bytes above 0x7f pass.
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
    // On any problem the result is empty, never a name that was only partly checked.
    return problem.empty() ? name : std::string();
}

PathKind pathKind(const std::string& path) {
    struct stat st;
    // lstat reports a link as a link, so even a link to a regular file is Other; any lstat
    // failure, not only a missing path, counts as Absent.
    if (::lstat(path.c_str(), &st) != 0) return PathKind::Absent;
    if (S_ISREG(st.st_mode)) return PathKind::Regular;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    return PathKind::Other;
}

bool createPartFile(const std::string& part, mode_t mode, std::string& error) {
    switch (pathKind(part)) {
        case PathKind::Absent:
            break;
        case PathKind::Regular:
            // An incomplete copy an earlier download left.
            if (::unlink(part.c_str()) != 0 && errno != ENOENT) {
                error = "cannot remove the earlier " + part + ": " + std::strerror(errno);
                return false;
            }
            break;
        default:
            error = part + " is in the way: it is not a regular file (a link, a folder, a device or a pipe)";
            return false;
    }
    const int fd =
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot create " + part + ": " + std::strerror(errno);
        return false;
    }
    // The mode exactly, whatever the umask.
    const bool ok = ::fchmod(fd, mode) == 0;
    // errno is saved before close() can overwrite it.
    const int saved = errno;
    ::close(fd);
    if (!ok) {
        error = "cannot set the mode of " + part + ": " + std::strerror(saved);
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

mode_t modeForDownload(const std::string& out) {
    struct stat st;
    // & 0777 keeps the permission bits and drops the file type and the setuid, setgid and sticky
    // bits; a link or a missing file gives 0600.
    if (::lstat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    return 0600;
}

}  // namespace drivectl
