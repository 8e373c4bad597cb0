// Local files that names from the service lead to. A name the service gives is outside input:
// it never chooses a folder, and the download writes only into a regular file it made itself.
#pragma once

#include <sys/types.h>

#include <string>

namespace drivectl {

// The rules of the system drivectl is built for: Windows' reserved names and characters apply
// when it is built for Windows.
#ifdef _WIN32
constexpr bool kWindowsNameRules = true;
#else
constexpr bool kWindowsNameRules = false;
#endif

// The local name for a name from the service: only its last path component ("a/../b.txt" gives
// "b.txt"; with the Windows rules "\" separates components too). "" with `problem` saying what is
// wrong (never quoting the bytes) when that component is empty, "." or "..", holds a control
// character (C0, DEL or C1), or under the Windows rules is a reserved device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, with any extension), holds one of <>:"/\|?* or ends in a dot or a space.
std::string localFileName(const std::string& serviceName, bool windowsRules, std::string& problem);

// What stands at a path, without following a link.
enum class PathKind { Absent, Regular, Directory, Other };
PathKind pathKind(const std::string& path);

// Makes `part` the empty regular file a download writes into: a regular file left there by an
// earlier download is removed first; anything else there (a link, a folder, a device, a pipe) is
// refused. The new file is created exclusively, without following links and without blocking,
// with `mode`. False with `error` set when it cannot be made.
bool createPartFile(const std::string& part, mode_t mode, std::string& error);

// The mode a download gives OUT: that of the regular file it replaces, else 0600.
mode_t modeForDownload(const std::string& out);

}  // namespace drivectl
