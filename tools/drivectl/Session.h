// The session file that `login` writes: the session identifiers and what the other commands
// need from the signed-in account. It holds secrets, so it is created with mode 0600 in a
// directory of mode 0700 and replaced atomically.
#pragma once

#include <cstdint>
#include <string>

namespace drivectl {

struct SessionData {
    std::string email;
    std::string userId;
    std::string sid;
    std::string aid;
    std::string deviceId;
    int64_t revision = 0;  // the drive revision of the last list or sync

    bool signedIn() const { return !sid.empty(); }
};

class SessionFile {
public:
    // $XDG_CONFIG_HOME/drivectl/session.json, or ~/.config/drivectl/session.json.
    static std::string defaultPath();
    // False when the file is absent (error left empty), unreadable or damaged (error set; data
    // is left as it was). Damaged: not a JSON object, a member of the wrong type, or a session
    // id that could not be sent in a header line.
    static bool load(const std::string& path, SessionData& data, std::string& error);
    static bool save(const std::string& path, const SessionData& data, std::string& error);
    // Removes the file; an absent file is not an error.
    static bool remove(const std::string& path, std::string& error);
};

}  // namespace drivectl
