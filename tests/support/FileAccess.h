// Who may read a file: the owner alone (POSIX: no group or other permission bits; Windows: an
// access list whose every entry that grants something names the file's owner or the system
// account; wine reports a list made from the unix mode and keeps none that a program sets).
#pragma once

#include <string>

namespace testsupport {

// True when only the file's owner has access; otherwise false with what else has it in *why.
bool isOwnerOnly(const std::string& path, std::string* why);
// Restricts the file to its owner (mode 0600; on Windows an access list for the owner alone).
bool makeOwnerOnly(const std::string& path);

}  // namespace testsupport
