// The commands of drivectl. Each returns the program's exit status (ExitCode).
#pragma once

#include <drivenet/drivenet.h>
#include <json/json.h>

#include <iostream>
#include <memory>
#include <string>

#include "Config.h"
#include "EventRunner.h"
#include "Session.h"

namespace drivectl {

// What every command works with: the global options, the session file's contents and the
// output streams.
struct Context {
    GlobalOptions options;
    SessionData session;
    std::ostream& out = std::cout;
    std::ostream& err = std::cerr;

    RunOptions runOptions() const;
    // Builds an event of `kind` from `request` (null: no record), runs it and returns it in
    // `event`; true when it succeeded. A request that does not fit the record is reported
    // on err and leaves `event` null.
    bool runEvent(NetEventType kind, const Json::Value& request, std::unique_ptr<ST_NETWORK_EVENT>& event);
    // For a failed event: the reason on err (human mode) or the outcome object on out (--json).
    void reportFailure(const char* what, const ST_NETWORK_EVENT& event);
    void printJson(const Json::Value& value);
    // A new sign-in: `next` becomes the session, kept in the session file; a failure to write
    // it is reported on err.
    bool storeSession(const SessionData& next);
    // The drive revision into the session file, while it still holds this command's session.
    bool updateSessionRevision(int64_t revision, std::string& error);
};

struct CallArgs {
    std::string kind;
    std::string requestFile;  // "" none, "-" standard input
    bool async = false;
    int64_t cancelAfterMs = -1;
    bool progress = false;
};

struct LoginArgs {
    std::string email;
    bool passwordStdin = false;
    std::string deviceId;
    std::string deviceName;
    bool autoLogin = false;
};

int runCall(Context& context, const CallArgs& args);
int runKinds(Context& context);
int runTemplate(Context& context, const std::string& kind);

struct RegisterArgs {
    std::string email;
    bool passwordStdin = false;
    std::string firstName;
    std::string lastName;
    std::string deviceId;
};

int runLogin(Context& context, const LoginArgs& args);
int runRegister(Context& context, const RegisterArgs& args);
int runLogout(Context& context);
int runWhoami(Context& context);
// True when a session is at hand; otherwise says "not signed in" (as JSON with --json).
bool requireSession(Context& context);

int runList(Context& context, const std::string& parentId);
// Lists the folder (parentId; the top folder when empty) into `event`; a failure is reported
// and false. listOf(event) is then its answer.
bool listFolder(Context& context, const std::string& parentId, std::unique_ptr<ST_NETWORK_EVENT>& event);
const ST_NET_RESPONSE_LIST& listOf(const ST_NETWORK_EVENT& event);
int runSync(Context& context, const std::string& changesFile);

struct UploadArgs {
    std::string file;
    std::string parentId;   // "" for the top folder
    std::string name;       // "" for the local file's name
    bool sync = false;      // the sync engine's path: a sync change creates the entry, an upload sends it
    std::string uploadId;   // a divided upload's identifier the service gave (implies the sync path)
    bool noResume = false;  // a divided upload starts over instead of continuing an earlier run's
    int parallel = 1;       // a divided upload's chunks on their way at once (1 to 8)
};

struct DownloadArgs {
    std::string target;     // a fileId, or a path from the top folder ("/Docs/a.txt")
    std::string out;        // "" for the file's name in the current folder
    bool noResume = false;  // start over even when an earlier run left a part to continue
};

int runUpload(Context& context, const UploadArgs& args);
int runDownload(Context& context, const DownloadArgs& args);

int runDemo(Context& context);

// Reads a whole file, or standard input for "-".
bool readInput(const std::string& path, std::string& text, std::string& error);

}  // namespace drivectl
