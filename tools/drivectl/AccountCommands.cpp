// login, logout and whoami: the account commands on top of the sign-in, sign-out and user
// information kinds, with the session kept in the session file.

#include "Commands.h"
#include "Events.h"
#include "Hooks.h"
#include "HostSystem.h"
#include "Terminal.h"

namespace drivectl {
namespace {

std::string newDeviceId() { return "drivectl-" + randomHex(24); }

std::string hostName() {
    const std::string name = host::machineName();
    return name.empty() ? "drivectl" : name;
}

bool readPassword(Context& context, const LoginArgs& args, std::string& password) {
    if (args.passwordStdin) {
        if (readLineFromStdin(password)) return true;
        context.err << "drivectl: no password on standard input\n";
        return false;
    }
    if (promptPassword("Password for " + args.email + ": ", password)) return true;
    context.err << "drivectl: no password (no terminal to ask on, or the prompt was interrupted); "
                   "use --password-stdin to pass it on standard input\n";
    return false;
}

// The new account's password: twice on the terminal (the two must match), or one line of
// standard input.
bool readNewPassword(Context& context, const RegisterArgs& args, std::string& password) {
    if (args.passwordStdin) {
        if (!readLineFromStdin(password)) {
            context.err << "drivectl: no password on standard input\n";
            return false;
        }
    } else {
        std::string again;
        if (!promptPassword("New password for " + args.email + ": ", password) ||
            !promptPassword("The same password again: ", again)) {
            context.err << "drivectl: no password (no terminal to ask on, or the prompt was interrupted); "
                           "use --password-stdin to pass it on standard input\n";
            return false;
        }
        const bool same = again == password;
        std::fill(again.begin(), again.end(), '\0');
        if (!same) {
            context.err << "drivectl: the two passwords differ\n";
            return false;
        }
    }
    if (password.empty()) {
        context.err << "drivectl: the password is empty\n";
        return false;
    }
    return true;
}

// The session of a sign-in that has just succeeded: the identity the hooks now send.
SessionData signedIn(const std::string& email, const std::string& userId, const std::string& deviceId) {
    const Identity identity = HostHooks::identity();
    SessionData session;
    session.email = email;
    session.userId = userId;
    session.sid = identity.sid;
    session.aid = identity.aid;
    session.deviceId = deviceId;
    return session;
}

// The outcome of the event that opens a session (`ok`: whether it succeeded): kExitOk when it
// brought a session, which the hooks send from now on; else its failure is reported as `what`.
int takeSession(Context& context, bool ok, const std::unique_ptr<ST_NETWORK_EVENT>& event, const char* what) {
    if (!event) return kExitUsage;
    if (!ok || !event->pSessionID || event->pSessionID->SID.empty()) {
        context.reportFailure(what, *event);
        return kExitFailed;
    }
    HostHooks::setSession(event->pSessionID->SID, event->pSessionID->AID);
    return kExitOk;
}

// Saves the session a sign-in opened (the identity the hooks send now) to the session file and
// says so: with --json the address, user and device, the file and the members of `out`; else
// `done` and where the session is saved.
int saveSession(Context& context, const std::string& email, const std::string& userId,
                const std::string& deviceId, Json::Value out, const std::string& done) {
    if (!context.storeSession(signedIn(email, userId, deviceId))) return kExitFailed;
    if (context.options.json) {
        out["email"] = email;
        out["userId"] = userId;
        out["deviceId"] = deviceId;
        out["sessionFile"] = context.options.sessionPath;
        context.printJson(out);
    } else {
        context.out << done << "\nSession saved to " << printable(context.options.sessionPath) << "\n";
    }
    return kExitOk;
}

}  // namespace

bool requireSession(Context& context) {
    if (!HostHooks::identity().sid.empty()) return true;
    if (context.options.json) {
        Json::Value out;
        out["signedIn"] = false;
        context.printJson(out);
    } else {
        context.err << "drivectl: not signed in (run drivectl login EMAIL)\n";
    }
    return false;
}

int runLogin(Context& context, const LoginArgs& args) {
    std::string password;
    if (!readPassword(context, args, password)) return kExitUsage;
    // The service knows the password by its SHA-256 digest, which is what a sign-in sends.
    std::string digest = CNetworkInterface::getSHA256(password);
    std::fill(password.begin(), password.end(), '\0');
    HostHooks::addSecret(digest);
    HostHooks::setSession("", "");  // a new sign-in never sends an old session

    SessionData& session = context.session;
    std::string deviceId = !args.deviceId.empty()      ? args.deviceId
                           : !session.deviceId.empty() ? session.deviceId
                                                       : newDeviceId();
    Json::Value request;
    request["email"] = args.email;
    request["password"] = digest;
    request["deviceId"] = deviceId;
    request["deviceName"] = args.deviceName.empty() ? hostName() : args.deviceName;
    request["autoLogin"] = args.autoLogin;
    std::unique_ptr<ST_NETWORK_EVENT> event;
    bool ok = context.runEvent(NET_EVENT_LOGIN, request, event);
    request["password"] = "";
    const int taken = takeSession(context, ok, event, "sign-in");
    if (taken != kExitOk) return taken;
    const Json::Value response = responseJson(*event);
    const std::string userId = response.get("userId", "").asString();
    Json::Value out;
    out["firstName"] = response.get("firstName", "").asString();
    out["lastName"] = response.get("lastName", "").asString();
    return saveSession(context, args.email, userId, deviceId, out,
                       "Signed in as " + printable(args.email) +
                           (userId.empty() ? "" : " (user " + printable(userId) + ")") + ".");
}

// A guest registration opens a session for a new account without an address; changing it to
// "e-mail and password" gives it both (the service's way of turning a guest account into a full
// one), and a name change names it. The session stays signed in.
int runRegister(Context& context, const RegisterArgs& args) {
    std::string password;
    if (!readNewPassword(context, args, password)) return kExitUsage;
    HostHooks::addSecret(password);
    HostHooks::addSecret(CNetworkInterface::getSHA256(password));
    HostHooks::setSession("", "");

    SessionData& session = context.session;
    const std::string deviceId = !args.deviceId.empty()      ? args.deviceId
                                 : !session.deviceId.empty() ? session.deviceId
                                                             : newDeviceId();
    Json::Value regist;
    regist["guest"] = true;
    regist["deviceId"] = deviceId;
    regist["app"] = "drivectl";
    std::unique_ptr<ST_NETWORK_EVENT> event;
    const bool ok = context.runEvent(NET_EVENT_ACCOUNT_REGIST, regist, event);
    const int taken = takeSession(context, ok, event, "registration");
    if (taken != kExitOk) return taken;
    const std::string userId = responseJson(*event).get("userId", "").asString();

    auto change = [&](Json::Value request, const char* what) {
        std::unique_ptr<ST_NETWORK_EVENT> changed;
        bool done = context.runEvent(NET_EVENT_ACCOUNT_MODIFY_INFO, request, changed);
        if (!done && changed) context.reportFailure(what, *changed);
        return done;
    };
    Json::Value address;
    address["type"] = "EMAILANDPASSWORD";
    address["email"] = args.email;
    address["newPassword"] = password;  // the library sends its digest
    bool named = change(address, "registration");
    if (named && (!args.firstName.empty() || !args.lastName.empty())) {
        Json::Value name;
        name["type"] = "NAME";
        name["firstName"] = args.firstName;
        name["lastName"] = args.lastName;
        name["password"] = password;
        named = change(name, "naming the account");
    }
    std::fill(password.begin(), password.end(), '\0');
    if (!named) {
        // The half-made guest account keeps no session here.
        std::unique_ptr<ST_NETWORK_EVENT> logout;
        context.runEvent(NET_EVENT_LOGOUT, Json::Value(), logout);
        HostHooks::setSession("", "");
        return kExitFailed;
    }

    return saveSession(
        context, args.email, userId, deviceId, Json::Value(),
        "Registered " + printable(args.email) + " (user " + printable(userId) + ") and signed in.");
}

int runLogout(Context& context) {
    if (!requireSession(context)) return kExitFailed;
    std::unique_ptr<ST_NETWORK_EVENT> event;
    bool ok = context.runEvent(NET_EVENT_LOGOUT, Json::Value(), event);
    if (!event) return kExitUsage;
    // The local session ends either way: a session the service no longer knows is useless.
    std::string error;
    if (!SessionFile::remove(context.options.sessionPath, error))
        context.err << "drivectl: " << error << "\n";
    HostHooks::setSession("", "");
    if (!ok) {
        context.reportFailure("sign-out", *event);
        return kExitFailed;
    }
    if (context.options.json) {
        Json::Value out;
        out["signedIn"] = false;
        context.printJson(out);
    } else {
        context.out << "Signed out"
                    << (context.session.email.empty() ? "" : " " + printable(context.session.email)) << ".\n";
    }
    return kExitOk;
}

int runWhoami(Context& context) {
    if (!requireSession(context)) return kExitFailed;
    Json::Value request;
    request["portrait"] = false;
    std::unique_ptr<ST_NETWORK_EVENT> event;
    bool ok = context.runEvent(NET_EVENT_USER_INFO, request, event);
    if (!event) return kExitUsage;
    if (!ok) {
        context.reportFailure("user information", *event);
        return kExitFailed;
    }
    Json::Value user = responseJson(*event);
    if (context.options.json) {
        context.printJson(user);
        return kExitOk;
    }
    auto text = [&](const char* key, const std::string& fallback) {
        std::string value = user.get(key, "").asString();
        return value.empty() ? fallback : value;
    };
    std::string name = text("fullName", text("firstName", "") + " " + text("lastName", ""));
    context.out << "Signed in as " << printable(text("email", context.session.email)) << "\n";
    if (name != " ") context.out << "Name:    " << printable(name) << "\n";
    context.out << "User ID: " << printable(text("userId", context.session.userId)) << "\n";
    int64_t used = user.get("driveUsage", 0).asInt64(), capacity = user.get("userCapacity", 0).asInt64();
    if (capacity > 0)
        context.out << "Storage: " << formatSize(used) << " of " << formatSize(capacity) << "\n";
    return kExitOk;
}

}  // namespace drivectl
