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
    // Writes the file (a new sign-in replaces whatever it held).
    static bool save(const std::string& path, const SessionData& data, std::string& error);
    // Sets the drive revision in the file, but only while it still holds the session `sid`: a
    // command that ran while another signed in or out never writes its old session back. Read and
    // written under the lock every change of the file takes. `updated` says whether it was.
    static bool updateRevision(const std::string& path, const std::string& sid, int64_t revision,
                               bool& updated, std::string& error);
    // Removes the file; an absent file is not an error.
    static bool remove(const std::string& path, std::string& error);
};

}  // namespace drivectl
