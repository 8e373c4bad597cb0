/*
 * Reads, writes and removes the JSON session file, keeping it private and consistent between
 * drivectl runs that overlap. Every write goes through writeFile(), which writes a temporary file
 * beside the target and renames it over the target. save(), updateRevision() and remove() hold a
 * FolderLock on the file's folder while they change it. load() rejects any file with a member of
 * the wrong type, so a damaged file counts as no session, and updateRevision() rereads the file
 * under the lock and writes only if the session id still matches.
 */
#include "Session.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Config.h"
#include "Events.h"

namespace drivectl {
namespace {

// Reads errno when it is called, so it must come straight after the failing call.
std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// "a/b/c" gives "a/b", "/a" gives "/", and a name without a slash gives ".".
std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the directory and its missing parents; new directories get mode 0700.
bool makeDirectories(const std::string& dir, std::string& error) {
    struct stat st;
    // Anything already at the path, even a file, ends the recursion with success.
    if (::stat(dir.c_str(), &st) == 0) return true;
    std::string parent = parentOf(dir);
    // parent equals dir only for "/" and ".", which is where the recursion stops.
    if (parent != dir && !makeDirectories(parent, error)) return false;
    // EEXIST is accepted in case another process made the directory in the meantime.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError("cannot create directory", dir);
        return false;
    }
    return true;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a write of zero bytes counts as failure so the loop
        // cannot spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// An exclusive lock on the session file's folder, held while it lives: every change of the
// file (sign-in, sign-out, a sync's revision) takes it, so that a read-check-write is one step.
class FolderLock {
public:
    // Takes flock on the folder opened read-only, waiting for any other holder and retrying after
    // a signal; on any other error held() is false.
    explicit FolderLock(const std::string& path) {
        m_nFd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_nFd < 0) return;
        while (::flock(m_nFd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(m_nFd);
            m_nFd = -1;
            return;
        }
    }
    ~FolderLock() {
        if (m_nFd >= 0) ::close(m_nFd);  // closing releases the lock
    }
    // Copying is deleted because a copy would close the same descriptor twice.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return m_nFd >= 0; }

private:
    int m_nFd = -1;
};

// Declared here because save() and updateRevision() use it before its definition.
bool writeFile(const std::string& path, const SessionData& data, std::string& error);

}  // namespace

std::string SessionFile::defaultPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // An empty variable counts as unset; without HOME the path is relative to the working
    // directory.
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    return base + "/drivectl/session.json";
}

bool SessionFile::load(const std::string& path, SessionData& data, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Relies on the failed open having set errno; an absent file returns false with error left
        // empty.
        if (errno != ENOENT) error = systemError("cannot read session file", path);
        return false;
    }
    struct stat st;
    // Any group or other permission bit gives a warning, but the file is still read.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
        std::fprintf(stderr, "drivectl: warning: session file %s is readable by other users (chmod 600 it)\n",
                     path.c_str());
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string damaged = "session file " + path + " is damaged and is ignored; sign in again";
    // Anything that does not parse into a JSON object is damage.
    Json::Value root = parseJson(text.str());
    if (!root.isObject()) {
        error = damaged;
        return false;
    }
    // Every member has its type, and the session ids could be sent as they are; anything else
    // is damage like a broken file.
    SessionData read;
    // For each string member: its key, the field to fill, and whether the value goes into a
    // request header.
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
        // An absent member leaves the field empty.
        if (value.isNull()) continue;
        // For sid and aid, a non-empty answer from headerValueFlaw() means the value could not be
        // sent, so the file counts as damaged.
        if (!value.isString() || (s.headerValue && !headerValueFlaw(value.asString(), true).empty())) {
            error = damaged + " (\"" + s.key + "\" is not a usable text)";
            return false;
        }
        read.*s.field = value.asString();
    }
    const Json::Value& revision = root["revision"];
    // The revision must fit an int64; a string, a fraction or a larger number is damage.
    if (!revision.isNull() && !revision.isInt64()) {
        error = damaged + " (\"revision\" is not a number)";
        return false;
    }
    read.revision = revision.isNull() ? 0 : revision.asInt64();
    // data changes only here, after every check, so a failed load leaves it as it was.
    data = read;
    return true;
}

bool SessionFile::save(const std::string& path, const SessionData& data, std::string& error) {
    // The folders are made before locking, since the lock opens the file's parent folder.
    if (!makeDirectories(parentOf(path), error)) return false;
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
    // A missing or damaged file, another session, or an empty sid leaves the file alone and is not
    // an error; the error from load() is dropped.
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

    // Written beside the target with mode 0600 from the start, then renamed over it.
    std::string temp = path + ".XXXXXX";
    // mkstemp fills in the six X's in place and creates a unique file beside the target, so the
    // rename stays within one file system and replaces the target in one step.
    int fd = ::mkstemp(&temp[0]);
    if (fd < 0) {
        error = systemError("cannot create session file", path);
        return false;
    }
    // fchmod forces 0600 whatever mode mkstemp chose, and fsync puts the contents on disk before
    // the rename makes them the session file.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // A failing close can report a late write error, so it fails the save too.
    if (::close(fd) != 0) ok = false;
    // On any failure the temporary file is removed and the old session file stays as it was.
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = systemError("cannot write session file", path);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool SessionFile::remove(const std::string& path, std::string& error) {
    FolderLock lock(path);
    // The unlink runs under the folder lock so that it cannot interleave with a concurrent save or
    // revision update.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = systemError("cannot remove session file", path);
        return false;
    }
    return true;
}

}  // namespace drivectl
