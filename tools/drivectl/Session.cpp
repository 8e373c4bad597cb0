#include "Session.h"

#include <json/json.h>

#include <cerrno>
#include <cstdio>

#include "Config.h"
#include "Events.h"
#include "HostSystem.h"

namespace drivectl {
namespace {

std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + host::errorText(errno);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive lock on the session file's folder, held while it lives: every change of the
// file (sign-in, sign-out, a sync's revision) takes it, so that a read-check-write is one step.
class FolderLock : public host::FolderLock {
public:
    explicit FolderLock(const std::string& path) : host::FolderLock(parentOf(path)) {}
};

bool writeFile(const std::string& path, const SessionData& data, std::string& error);

}  // namespace

std::string SessionFile::defaultPath() {
    const std::string base = host::configDirectory();
    return (base.empty() ? std::string(".") : base) + "/drivectl/session.json";
}

bool SessionFile::load(const std::string& path, SessionData& data, std::string& error) {
    std::string text;
    if (!host::readFile(path, text)) {
        if (errno != ENOENT) error = systemError("cannot read session file", path);
        return false;
    }
    if (!host::ownerOnly(path)) {
        std::fprintf(stderr, "drivectl: warning: session file %s is readable by other users (chmod 600 it)\n",
                     path.c_str());
    }
    const std::string damaged = "session file " + path + " is damaged and is ignored; sign in again";
    Json::Value root = parseJson(text);
    if (!root.isObject()) {
        error = damaged;
        return false;
    }
    // Every member has its type, and the session ids could be sent as they are; anything else
    // is damage like a broken file.
    SessionData read;
    const struct {
        const char* key;
        std::string SessionData::*field;
        bool headerValue;
    } strings[] = {{"email", &SessionData::email, false},
                   {"userId", &SessionData::userId, false},
                   {"sid", &SessionData::sid, true},
                   {"aid", &SessionData::aid, true},
                   {"deviceId", &SessionData::deviceId, false}};
    for (const auto& s : strings) {
        const Json::Value& value = root[s.key];
        if (value.isNull()) continue;
        if (!value.isString() || (s.headerValue && !headerValueFlaw(value.asString(), true).empty())) {
            error = damaged + " (\"" + s.key + "\" is not a usable text)";
            return false;
        }
        read.*s.field = value.asString();
    }
    const Json::Value& revision = root["revision"];
    if (!revision.isNull() && !revision.isInt64()) {
        error = damaged + " (\"revision\" is not a number)";
        return false;
    }
    read.revision = revision.isNull() ? 0 : revision.asInt64();
    data = read;
    return true;
}

bool SessionFile::save(const std::string& path, const SessionData& data, std::string& error) {
    // The folder is made readable by its owner only when it is new.
    const std::string dir = parentOf(path);
    if (!host::makeDirectories(dir, host::Access::OwnerOnly)) {
        error = systemError("cannot create directory", dir);
        return false;
    }
    FolderLock lock(path);
    if (!lock.held()) {
        error = systemError("cannot lock the folder of session file", path);
        return false;
    }
    return writeFile(path, data, error);
}

bool SessionFile::updateRevision(const std::string& path, const std::string& sid, int64_t revision,
                                 bool& updated, std::string& error) {
    updated = false;
    FolderLock lock(path);
    if (!lock.held()) return true;  // no folder: no session file to update
    SessionData current;
    std::string ignored;
    if (!load(path, current, ignored) || current.sid != sid || sid.empty()) return true;
    current.revision = revision;
    if (!writeFile(path, current, error)) return false;
    updated = true;
    return true;
}

namespace {

bool writeFile(const std::string& path, const SessionData& data, std::string& error) {
    Json::Value root(Json::objectValue);
    root["email"] = data.email;
    root["userId"] = data.userId;
    root["sid"] = data.sid;
    root["aid"] = data.aid;
    root["deviceId"] = data.deviceId;
    root["revision"] = Json::Int64(data.revision);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    std::string text = Json::writeString(writer, root) + "\n";

    // Written beside the target, readable by its owner only from the start (POSIX mode 0600; on
    // Windows a protected access list granting the current user alone), then renamed over it.
    if (!host::replaceFile(path, text, host::Access::OwnerOnly)) {
        error = systemError("cannot write session file", path);
        return false;
    }
    return true;
}

}  // namespace

bool SessionFile::remove(const std::string& path, std::string& error) {
    FolderLock lock(path);
    if (!host::removeFile(path) && errno != ENOENT) {
        error = systemError("cannot remove session file", path);
        return false;
    }
    return true;
}

}  // namespace drivectl
