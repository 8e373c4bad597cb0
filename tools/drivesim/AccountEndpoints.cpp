// Account and session endpoints. Accounts keep a SHA-256 hex digest of their password: the
// sign-in carries the digest as the client computed it, account changes send digests too.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "AccountService.h"
#include "DriveSim.h"
#include "Families.h"
#include "MemberCheck.h"

namespace drivesim {
namespace account {
namespace {

// One device attached to an account; deviceId identifies it within the account's list, and
// lastAccessTime is whole seconds since the epoch as given by State::now.
struct Device {
    std::string deviceId;
    std::string deviceName;
    std::string pushId;
    int64_t lastAccessTime = 0;
};

// One account record. userId is the key in State::accounts, and email is mirrored in
// State::byEmail, so any change of email must also update that index.
struct Account {
    std::string userId;
    std::string email;
    std::string passwordHash;  // "" while none is set
    std::string firstName;
    std::string lastName;
    std::string locale = "en_US";
    std::string app;
    bool guest = false;
    bool verified = false;
    bool emailReceive = true;
    int64_t timeRegist = 0;
    int failCount = 0;
    std::vector<Device> devices;
    // Agreements are only ever stored as true, so the presence of a (type, device) key alone means
    // agreed.
    std::map<std::pair<int, int>, bool> agreements;  // (type, device) -> agreed
};

// What the simulator remembers about an opened session besides the service's own session. It is
// used to find the caller's device and to drop sessions by user and device.
struct SessionInfo {
    std::string userId;
    std::string deviceId;
};

// All account data, shared by every endpoint and the exported helpers. Every read or write happens
// with mutex held, either through locked or by taking the lock directly in the exported functions.
struct State {
    std::mutex mutex;
    std::map<std::string, Account> accounts;          // by userId
    std::map<std::string, std::string> byEmail;       // email -> userId
    std::map<std::string, SessionInfo> sessions;      // SID -> who opened it
    std::map<std::string, std::string> securityKeys;  // key -> userId
    // Counter behind new user ids; it only grows, so ids are never reused within one State.
    int64_t nextId = 1;
    std::mt19937_64 random{std::random_device{}()};

    // Returns a pointer into the map. It stays valid while the entry exists, because std::map does
    // not move its nodes on other insertions.
    Account* find(const std::string& userId) {
        auto it = accounts.find(userId);
        return it == accounts.end() ? nullptr : &it->second;
    }
    // Goes through the email index and then the account map. An address that was never indexed,
    // such as an empty one, yields nullptr.
    Account* findByEmail(const std::string& email) {
        auto it = byEmail.find(email);
        return it == byEmail.end() ? nullptr : find(it->second);
    }
    // The id is "U" followed by 1000000 + nextId, so the first account is "U1000001" and the next
    // is "U1000002". An empty email is left out of byEmail, so such an account can only be reached
    // by userId.
    Account& create(const std::string& email) {
        std::string userId = "U" + std::to_string(1000000 + nextId++);
        Account& account = accounts[userId];
        account.userId = userId;
        account.email = email;
        account.timeRegist = now();
        if (!email.empty()) byEmail[email] = userId;
        return account;
    }
    // Builds a string of `digits` decimal characters, each drawn as random() % 10 from the shared
    // generator. Callers hold the lock, which also keeps the generator from being used
    // concurrently.
    std::string token(size_t digits) {
        std::string out;
        while (out.size() < digits) out += static_cast<char>('0' + random() % 10);
        return out;
    }
    static int64_t now() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

// Every endpoint and helper reaches the one State object through the service's extension.
std::shared_ptr<State> state(Service& service) { return service.extension<State>(); }

Reply refuse(const MemberCheck& check) { return Reply::error(400, check.reason()); }

// f(state) under the state's lock.
template <class F>
Reply locked(Service& service, F f) {
    // The shared_ptr keeps the State alive for the whole call, including while f runs.
    auto st = state(service);
    // The lock stays held for all of f, including any calls it makes back into the service such as
    // createSession or dropSession.
    std::lock_guard<std::mutex> lock(st->mutex);
    return f(*st);
}

// f(state) under the state's lock once the body passed `check`; the 400 answer with the check's
// reason when it did not.
template <class F>
Reply locked(Service& service, const MemberCheck& check, F f) {
    // The body check runs before the lock is taken, so a rejected body never touches the state.
    if (!check.ok()) return refuse(check);
    return locked(service, f);
}

// f(state, account) under the state's lock for the account signed in with the request's session;
// the result kUnknownAccount "unknown account" when that account is gone.
template <class F>
Reply withAccount(Service& service, const Request& request, F f) {
    // request.userId is read inside the lock, so an account removed concurrently is seen as gone
    // rather than used.
    return locked(service, [&](State& st) {
        Account* account = st.find(request.userId);
        if (!account) return Reply::result(kUnknownAccount, "unknown account");
        return f(st, *account);
    });
}

// The same once the body passed `check` (the 400 answer with the check's reason otherwise).
template <class F>
Reply withAccount(Service& service, const Request& request, const MemberCheck& check, F f) {
    if (!check.ok()) return refuse(check);
    return withAccount(service, request, f);
}

// f(state, account) under the state's lock for the account of the body's "email", once the body
// passed `check` (the 400 answer with the check's reason otherwise); the result kUnknownAccount
// "no account with this e-mail address" when there is none.
template <class F>
Reply withAccountOf(Service& service, const Request& request, const MemberCheck& check, F f) {
    return locked(service, check, [&](State& st) {
        // The address is matched exactly as sent, with no case folding or trimming.
        Account* account = st.findByEmail(request.json["email"].asString());
        if (!account) return Reply::result(kUnknownAccount, "no account with this e-mail address");
        return f(st, *account);
    });
}

// Returns an empty string when the request carries no SID cookie.
std::string sidOf(const Request& request) {
    auto it = request.cookies.find("SID");
    return it == request.cookies.end() ? std::string() : it->second;
}

bool plausibleEmail(const std::string& email) {
    size_t at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos &&
           email.find_first_of(" \t\r\n") == std::string::npos;
}

// The locale, type, address and isOn values are fixed constants, not taken from the device.
Json::Value deviceJson(const Device& device, bool requester) {
    Json::Value out(Json::objectValue);
    out["deviceId"] = device.deviceId;
    out["deviceName"] = device.deviceName;
    out["locale"] = "en_US";
    out["type"] = "PC";
    out["ipAddress"] = "127.0.0.1";
    out["pushId"] = device.pushId;
    // The seconds count is reduced modulo 2000000000 so that it fits the signed 32-bit Json::Int.
    // For example, 2100000000 is sent as 100000000.
    out["lastAccessTime"] = static_cast<Json::Int>(device.lastAccessTime % 2000000000);
    out["isOn"] = true;
    out["requester"] = requester;
    return out;
}

// Exactly one entry at most is flagged requester: the one whose id equals the given device id. An
// empty requester flags none unless a device has an empty id.
Json::Value deviceList(const Account& account, const std::string& requester) {
    Json::Value list(Json::arrayValue);
    for (const Device& d : account.devices) list.append(deviceJson(d, d.deviceId == requester));
    return list;
}

// Adds or refreshes the device; false when the account is at its device limit.
bool attachDevice(Account& account, const std::string& deviceId, const std::string& name,
                  const std::string& pushId = "") {
    // A device already known is refreshed even when the account is at its limit, so signing in
    // again from an attached device never fails on the limit.
    for (Device& d : account.devices) {
        if (d.deviceId != deviceId) continue;
        d.deviceName = name;
        d.lastAccessTime = State::now();
        // pushId is only taken when the device is first added; a refresh keeps the old value.
        return true;
    }
    // The limit counts attached devices only, so at the limit a new device id is refused until
    // disconnectDevices removes one.
    if (static_cast<int>(account.devices.size()) >= kDeviceLimitPerAccount) return false;
    account.devices.push_back(Device{deviceId, name, pushId, State::now()});
    return true;
}

// Opens a session for the device and answers the sign-in record (added to extra) with the
// session cookies.
Reply signIn(Service& service, State& st, Account& account, const std::string& deviceId,
             Json::Value extra = Json::Value(Json::objectValue)) {
    std::string aid;
    // The service creates its own session and fills aid. The SID is then also recorded here so
    // that dropSessions and the device lookups can tie it to the device.
    std::string sid = service.createSession(account.userId, &aid);
    st.sessions[sid] = SessionInfo{account.userId, deviceId};
    // A successful sign-in resets the counter of failed attempts that login increments.
    account.failCount = 0;
    extra["firstName"] = account.firstName;
    extra["lastName"] = account.lastName;
    extra["userId"] = account.userId;
    extra["failCount"] = 0;
    extra["level"] = account.guest ? 0 : 1;
    extra["deviceLimit"] = kDeviceLimitPerAccount;
    // The registration time is reduced modulo 2000000000 for the same 32-bit reason as
    // lastAccessTime in deviceJson.
    extra["timeRegist"] = static_cast<Json::Int>(account.timeRegist % 2000000000);
    extra["socialRegist"] = false;
    extra["providerList"] = Json::Value(Json::arrayValue);
    extra["deviceList"] = deviceList(account, deviceId);
    Reply reply = Reply::ok(extra);
    // SID is HttpOnly while AID is not, so only AID is readable by page scripts.
    reply.headers.emplace_back("Set-Cookie", "SID=" + sid + "; Path=/; HttpOnly");
    reply.headers.emplace_back("Set-Cookie", "AID=" + aid + "; Path=/");
    return reply;
}

// Drops every session of the account whose device is in `devices` (all but `keep` when
// devices is empty).
void dropSessions(Service& service, State& st, const std::string& userId,
                  const std::vector<std::string>& devices, const std::string& keep) {
    // Iterates with the iterator returned by erase, so removing entries while walking the map
    // stays valid.
    for (auto it = st.sessions.begin(); it != st.sessions.end();) {
        // With an empty device list, every session of the user except the SID `keep` matches. For
        // example, with keep "s2" and the user's sessions "s1" and "s2", only "s1" is dropped.
        bool listed = devices.empty()
                          ? it->first != keep
                          : std::find(devices.begin(), devices.end(), it->second.deviceId) != devices.end();
        // Sessions of other users are never dropped, whatever device ids they carry.
        if (it->second.userId == userId && listed) {
            // The service's session is dropped as well as the local record, so the SID stops
            // working and not just its device mapping.
            service.dropSession(it->first);
            it = st.sessions.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- sign-in and sessions -----------------------------------------------------------------

Reply login(Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.nonEmpty("email").str("password").nonEmpty("deviceId").str("deviceName").boolean("autoLogin");
    return withAccountOf(service, request, check, [&](State& st, Account& account) {
        // The sent password is compared with the stored digest string as is; it is not hashed
        // here. An account with no password set always gets the wrong-password result.
        if (account.passwordHash.empty() || request.json["password"].asString() != account.passwordHash) {
            Json::Value extra;
            // The counter is returned to the client and keeps rising across failures until a
            // sign-in succeeds.
            extra["failCount"] = ++account.failCount;
            return Reply::result(kWrongPassword, "wrong password", extra);
        }
        // The device is attached only after the password matched, so a failed attempt never takes
        // up a device slot.
        if (!attachDevice(account, request.json["deviceId"].asString(),
                          request.json["deviceName"].asString()))
            return Reply::result(kDeviceLimit, "the account has reached its device limit");
        return signIn(service, st, account, request.json["deviceId"].asString());
    });
}

Reply loginInfo(Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.nonEmpty("email");
    // This only reports facts about the account; no session or state is changed.
    return withAccountOf(service, request, check, [](State&, Account& account) {
        Json::Value extra(Json::objectValue);
        // True once a password digest is stored, whether from registration, SETPASSWORD or the
        // exported setPassword.
        extra["hassPassword"] = !account.passwordHash.empty();
        extra["isTambleUser"] = false;
        extra["metaDataIdForSSO"] = "";
        extra["socialProviderList"] = Json::Value(Json::arrayValue);
        return Reply::ok(extra);
    });
}

// The key maps to the caller's userId. Generating another key leaves earlier keys in the map as
// well.
Reply securityKeyGenerate(Service& service, const Request& request) {
    return locked(service, [&](State& st) {
        // The key is 8 decimal digits, so with 10^8 possible values two keys can collide. A
        // collision would then overwrite the older key's owner.
        std::string key = st.token(8);
        st.securityKeys[key] = request.userId;
        Json::Value extra(Json::objectValue);
        extra["securityKey"] = key;
        extra["timeExpire"] = 300;
        extra["timeRemain"] = 300;
        return Reply::ok(extra);
    });
}

Reply securityKeyLogin(Service& service, const Request& request) {
    MemberCheck check(request.json);
    for (const char* key : {"securityKey", "deviceId"}) check.nonEmpty(key);
    for (const char* key :
         {"phoneNumber", "pushId", "deviceName", "couponId", "manufacturerId", "marketName"})
        check.str(key);
    check.boolean("autoLogin");
    return locked(service, check, [&](State& st) {
        // The lookup goes from key to userId to account. A key whose account no longer exists is
        // answered the same as an unknown key.
        auto key = st.securityKeys.find(request.json["securityKey"].asString());
        Account* account = key == st.securityKeys.end() ? nullptr : st.find(key->second);
        if (!account) return Reply::result(kInvalidKey, "unknown or expired security key");
        // The key is erased before the device check, so it works only once. A device-limit refusal
        // below still consumes it.
        st.securityKeys.erase(key);
        const Json::Value& b = request.json;
        if (!attachDevice(*account, b["deviceId"].asString(), b["deviceName"].asString(),
                          b["pushId"].asString()))
            return Reply::result(kDeviceLimit, "the account has reached its device limit");
        return signIn(service, st, *account, b["deviceId"].asString());
    });
}

Reply logout(Service& service, const Request& request) {
    return locked(service, [&](State& st) {
        // With no SID cookie the empty string is used, and no entry in sessions has that key.
        std::string sid = sidOf(request);
        st.sessions.erase(sid);
        service.dropSession(sid);
        return Reply::ok();
    });
}

Reply createOTL(Service& service, const Request& request, bool withAutoLogin) {
    MemberCheck check(request.json);
    check.boolean("isPcWebview");
    // Version 1 of the endpoint must not send isAutoLogin, while version 2 must send it as a
    // boolean.
    if (withAutoLogin)
        check.boolean("isAutoLogin");
    else
        check.absent("isAutoLogin");
    return locked(service, check, [&](State& st) {
        Json::Value extra(Json::objectValue);
        // The link is the service's base URL plus "/otl/", a 16-digit token and, for a PC webview,
        // "?webview=pc". The token is not stored anywhere in State.
        extra["linkUrl"] = service.baseUrl() + "/otl/" + st.token(16) +
                           (request.json["isPcWebview"].asBool() ? "?webview=pc" : "");
        return Reply::ok(extra);
    });
}

// ---- account queries ----------------------------------------------------------------------

// The body of these holds only "email".
MemberCheck emailOnly(const Request& request) {
    // Returned by value and passed straight into locked or withAccountOf, which check ok() before
    // taking the lock.
    MemberCheck check(request.json);
    check.nonEmpty("email");
    return check;
}

Reply isExist(Service& service, const Request& request) {
    return locked(service, emailOnly(request), [&](State& st) {
        Json::Value extra(Json::objectValue);
        // Existence is judged through the email index only, so an account without an address is
        // never reported.
        extra["exist"] = st.findByEmail(request.json["email"].asString()) != nullptr;
        return Reply::ok(extra);
    });
}

Reply resendVerifyMail(Service& service, const Request& request) {
    // Only an unverified address gets ok; nothing else in the account is changed.
    return withAccountOf(service, request, emailOnly(request), [](State&, Account& account) {
        if (account.verified) return Reply::result(kNotAllowed, "the address is verified already");
        return Reply::ok();
    });
}

Reply findPassword(Service& service, const Request& request) {
    // The reply just echoes the address after confirming that an account holds it.
    return withAccountOf(service, request, emailOnly(request), [&](State&, Account&) {
        Json::Value extra(Json::objectValue);
        extra["email"] = request.json["email"].asString();
        return Reply::ok(extra);
    });
}

// ---- devices ------------------------------------------------------------------------------

Reply updateDeviceName(Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.nonEmpty("deviceName");
    return withAccount(service, request, check, [&](State& st, Account& account) {
        // The session entry is looked up with operator[], which adds an empty entry if the SID is
        // not there. An unknown SID therefore yields an empty device id, and no device is renamed.
        const std::string device = st.sessions[sidOf(request)].deviceId;
        // Renames every device of the account with that id, and only the caller's own device.
        for (Device& d : account.devices)
            if (d.deviceId == device) d.deviceName = request.json["deviceName"].asString();
        return Reply::ok();
    });
}

Reply devices(Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.boolean("isGrouping");
    return withAccount(service, request, check, [&](State& st, Account& account) {
        Json::Value extra(Json::objectValue);
        // The caller's device is marked requester, found through the session of the request's SID.
        extra["deviceList"] = deviceList(account, st.sessions[sidOf(request)].deviceId);
        return Reply::ok(extra);
    });
}

Reply disconnectDevices(Service& service, const Request& request) {
    MemberCheck check(request.json);
    check.stringArray("deviceIds");
    return withAccount(service, request, check, [&](State& st, Account& account) {
        std::vector<std::string> ids;
        // The ids are copied out of the JSON array so that they can be passed to dropSessions as a
        // vector.
        for (const Json::Value& id : request.json["deviceIds"]) ids.push_back(id.asString());
        // This early return matters. dropSessions reads an empty list as "every session but keep",
        // so an empty deviceIds list would otherwise sign out all of the user's sessions.
        if (ids.empty()) return Reply::ok();
        auto& list = account.devices;
        // The erase/remove_if idiom removes every listed device from the account. Ids that match
        // no device are ignored.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Device& d) {
                                      return std::find(ids.begin(), ids.end(), d.deviceId) != ids.end();
                                  }),
                   list.end());
        // The sessions opened from the removed devices are dropped as well, so those devices are
        // signed out.
        dropSessions(service, st, account.userId, ids, "");
        return Reply::ok();
    });
}

// ---- consent ------------------------------------------------------------------------------

Reply agree(Service& service, const Request& request, bool query) {
    MemberCheck check(request.json);
    check.integer("type").integer("device");
    return withAccount(service, request, check, [&](State&, Account& account) {
        // type and device together form the key, so the same type agreed for another device does
        // not count.
        auto key = std::make_pair(request.json["type"].asInt(), request.json["device"].asInt());
        if (!query) {
            account.agreements[key] = true;
            return Reply::ok();
        }
        Json::Value extra(Json::objectValue);
        extra["status"] = account.agreements.count(key) ? 1 : 0;
        return Reply::ok(extra);
    });
}

// ---- user information ---------------------------------------------------------------------

Reply userInfo(Service& service, const Request& request) {
    // The two strings are optional, but never sent empty.
    MemberCheck required(request.json);
    // The false argument to str presumably makes the member optional. The loop below then adds the
    // rule that an optional member that is sent must not be empty.
    required.boolean("portrait").str("surveyDescription", false).str("manufacturerId", false);
    // The empty-string rule runs only after the basic check passed, so a type error is reported by
    // withAccount with the check's own reason instead.
    if (required.ok())
        for (const char* key : {"surveyDescription", "manufacturerId"})
            if (request.json.isMember(key) && request.json[key].asString().empty())
                return Reply::error(400, std::string("body member \"") + key + "\" must not be sent empty");
    return withAccount(service, request, required, [&](State&, Account& account) {
        Json::Value extra(Json::objectValue);
        extra["email"] = account.email;
        extra["firstName"] = account.firstName;
        extra["lastName"] = account.lastName;
        // The two names are joined with a single space, so an account with no names gets " ".
        extra["fullName"] = account.firstName + " " + account.lastName;
        extra["locale"] = account.locale;
        extra["status"] = account.guest ? "GUEST" : "NORMAL";
        extra["userId"] = account.userId;
        extra["productType"] = "FREE";
        extra["level"] = account.guest ? 0 : 1;
        extra["pcDeviceCount"] = static_cast<Json::Int>(account.devices.size());
        extra["mobileDeviceCount"] = 0;
        extra["limitedDeviceCount"] = kDeviceLimitPerAccount;
        // 10 << 30 is 10737418240 bytes, which is 10 GiB. It is shifted as Int64 because the value
        // exceeds a 32-bit int.
        extra["userCapacity"] = static_cast<Json::Int64>(10) << 30;
        extra["deviceCount"] = static_cast<Json::Int64>(account.devices.size());
        extra["emailReceive"] = account.emailReceive;
        extra["portrait"] = false;
        extra["hasPassword"] = !account.passwordHash.empty();
        // encodedPortrait is included, always empty, only when the body asked for a portrait.
        if (request.json["portrait"].asBool()) extra["encodedPortrait"] = "";
        return Reply::ok(extra);
    });
}

Reply userInfoSimple(Service& service, const Request& request) {
    // No body check is passed here, because this endpoint is registered with no body.
    return withAccount(service, request, [](State&, Account& account) {
        Json::Value extra(Json::objectValue);
        extra["status"] = account.guest ? "GUEST" : "NORMAL";
        extra["level"] = account.guest ? 0 : 1;
        return Reply::ok(extra);
    });
}

// ---- account changes ----------------------------------------------------------------------

// 0, or the result code that refuses the address.
int changeEmail(State& st, Account& account, const std::string& email) {
    // The checks run in this order: shape first, then whether the address is in use. An account
    // that sends its own current address is therefore refused with kAccountExists, since
    // findByEmail finds it.
    if (!plausibleEmail(email)) return kInvalidEmail;
    if (st.findByEmail(email)) return kAccountExists;
    // The old address is removed from the index before the new one is added, so the index keeps
    // one entry per account.
    st.byEmail.erase(account.email);
    account.email = email;
    // A changed address needs verification again.
    account.verified = false;
    st.byEmail[email] = account.userId;
    return 0;
}

Reply modifyInfo(Service& service, const Request& request) {
    const Json::Value& b = request.json;
    MemberCheck check(b);
    check.nonEmpty("type");
    // type is only read once the check passed; otherwise it stays "". No type-specific check is
    // then added, and withAccount answers 400 with the first reason.
    const std::string type = check.ok() ? b["type"].asString() : "";
    if (type == "NAME") check.str("firstName").str("lastName").sha256Hex("password");
    if (type == "PASSWORD")
        check.sha256Hex("oldPassword").sha256Hex("newPassword").flagString("logoutOtherDevices");
    if (type == "EMAILRECEIVE") check.flagString("emailReceive");
    if (type == "EMAIL") check.nonEmpty("email").sha256Hex("newPassword");
    if (type == "SETPASSWORD") check.sha256Hex("newPassword");
    if (type == "LOCALE") check.nonEmpty("locale");
    if (type == "EMAILANDPASSWORD") check.nonEmpty("email").sha256Hex("newPassword");
    return withAccount(service, request, check, [&](State& st, Account& account) {
        // Compares the body member named by key with the stored digest. With no password stored,
        // only an empty string would match.
        auto wrongPassword = [&](const char* key) { return b[key].asString() != account.passwordHash; };
        int refused = 0;
        if (type == "NAME") {
            if (wrongPassword("password")) return Reply::result(kWrongPassword, "wrong password");
            account.firstName = b["firstName"].asString();
            account.lastName = b["lastName"].asString();
        } else if (type == "PASSWORD") {
            if (wrongPassword("oldPassword")) return Reply::result(kWrongPassword, "wrong password");
            account.passwordHash = b["newPassword"].asString();
            // The flag is a string. Only the exact text "true" signs out the other sessions, and
            // the caller's own SID is kept.
            if (b["logoutOtherDevices"].asString() == "true")
                dropSessions(service, st, account.userId, {}, sidOf(request));
        } else if (type == "EMAILRECEIVE") {
            account.emailReceive = b["emailReceive"].asString() == "true";
        } else if (type == "EMAIL") {
            // For an address change, the body's newPassword must equal the current digest before
            // the address is changed.
            if (wrongPassword("newPassword")) return Reply::result(kWrongPassword, "wrong password");
            // The result of the address change is handled by the shared check below, which returns
            // the refusal code with a generic message.
            refused = changeEmail(st, account, b["email"].asString());
        } else if (type == "SETPASSWORD") {
            // SETPASSWORD only sets a first password. Changing an existing one goes through
            // PASSWORD, which needs the old digest.
            if (!account.passwordHash.empty())
                return Reply::result(kNotAllowed, "the account has a password");
            account.passwordHash = b["newPassword"].asString();
        } else if (type == "LOCALE") {
            account.locale = b["locale"].asString();
        } else if (type == "EMAILANDPASSWORD") {
            if (!account.guest) return Reply::result(kNotAllowed, "only a guest account takes an address");
            // The address is changed before the password and the guest flag, so a refused address
            // leaves the guest account unchanged.
            refused = changeEmail(st, account, b["email"].asString());
            if (refused) return Reply::result(refused, "the address cannot be used");
            account.passwordHash = b["newPassword"].asString();
            account.guest = false;
        } else {
            // Reached only for a non-empty type that none of the branches know, so this 400 comes
            // from inside the lock.
            return Reply::error(400, "unknown modification type \"" + type + "\"");
        }
        if (refused) return Reply::result(refused, "the address cannot be used");
        Json::Value extra(Json::objectValue);
        extra["applyCoupon"] = false;
        return Reply::ok(extra);
    });
}

// ---- registration -------------------------------------------------------------------------

std::string checkRegistration(const Json::Value& b) {
    MemberCheck check(b);
    check.boolean("guest");
    if (!check.ok()) return check.reason();
    if (b["guest"].asBool()) {
        // A guest may send "email" explicitly as null. When the member is missing or holds
        // anything else, it is checked as non-empty. So {"email": null} passes here, while an
        // absent email goes to the non-empty check.
        if (!b.isMember("email") || !b["email"].isNull()) check.nonEmpty("email");
        check.null("lastName").null("firstName").null("password").boolean("existPassword");
        check.boolean("firstRegist").boolean("autoLogin").nonEmpty("deviceId");
        // These flag values are fixed for a guest: existPassword false, firstRegist true and
        // autoLogin true. Any other combination is refused once the type checks passed.
        if (check.ok() &&
            (b["existPassword"].asBool() || !b["firstRegist"].asBool() || !b["autoLogin"].asBool()))
            return "a guest registration sends existPassword false, firstRegist and autoLogin true";
    } else {
        check.str("email", false)
            .str("lastName")
            .str("firstName")
            .boolean("existPassword")
            .boolean("firstRegist");
        // A normal registration must leave out password, autoLogin and deviceId. It gets no
        // session, and its password is set later.
        check.absent("password").absent("autoLogin").absent("deviceId");
        if (check.ok() && b["firstRegist"].asBool()) return "a normal registration sends firstRegist false";
    }
    check.str("app").object("adv", false);
    if (!check.ok()) return check.reason();
    // With no adv object, the body is complete at this point.
    if (!b.isMember("adv")) return "";
    const Json::Value& adv = b["adv"];
    // adv must have exactly one member, and it must be "ga" or "iad". For example,
    // {"ga":{...},"x":1} fails on size, and {"x":{}} fails on the names.
    if (adv.size() != 1 || !(adv.isMember("ga") || adv.isMember("iad")))
        return "body member \"adv\" must hold exactly one of \"ga\" and \"iad\"";
    // The chosen campaign object is checked by its own MemberCheck, and its reason, "" when it
    // passed, is the result.
    MemberCheck campaign(adv.isMember("ga") ? adv["ga"] : adv["iad"], "campaign");
    if (adv.isMember("ga"))
        for (const char* key :
             {"utm_campaign", "utm_content", "utm_medium", "utm_source", "utm_term", "gclid"})
            campaign.str(key);
    else
        campaign.boolean("fromiAd");
    return campaign.reason();
}

Reply regist(Service& service, const Request& request) {
    std::string reason = checkRegistration(request.json);
    if (!reason.empty()) return Reply::error(400, reason);
    const Json::Value& b = request.json;
    const bool guest = b["guest"].asBool();
    // A null or absent email becomes "". For a guest this means an account with no indexed
    // address.
    const std::string email = b.get("email", Json::Value()).isString() ? b["email"].asString() : "";
    return locked(service, [&](State& st) {
        Json::Value fail(Json::objectValue);
        // Only normal registrations need a plausible address, since a guest may have none.
        if (!guest && !plausibleEmail(email)) {
            fail["input"] = email;
            return Reply::result(kInvalidEmail, "invalid e-mail address", fail);
        }
        // An in-use address is refused for both kinds of account. The empty address of a guest
        // skips this check.
        if (!email.empty() && st.findByEmail(email)) {
            fail["input"] = email;
            return Reply::result(kAccountExists, "the address is in use", fail);
        }
        // The limit is in bytes of the UTF-8 string, not in characters. A name longer than
        // kMaxNameBytes bytes is refused, and the reply reports both lengths.
        for (const char* key : {"firstName", "lastName"}) {
            std::string name = b[key].isString() ? b[key].asString() : "";
            if (static_cast<int>(name.size()) <= kMaxNameBytes) continue;
            fail["input"] = name;
            fail["byteLength"] = static_cast<Json::Int>(name.size());
            fail["maxByteLength"] = kMaxNameBytes;
            return Reply::result(kNameTooLong, std::string(key) + " is too long", fail);
        }
        // The account is created only after every refusal above, so a refused registration leaves
        // no partial account.
        Account& account = st.create(email);
        account.guest = guest;
        account.app = b["app"].asString();
        // A guest's names stay empty even if strings were somehow sent, though checkRegistration
        // requires null.
        account.firstName = guest ? "" : b["firstName"].asString();
        account.lastName = guest ? "" : b["lastName"].asString();
        Json::Value extra(Json::objectValue);
        extra["userId"] = account.userId;
        extra["email"] = email;
        // A normal registration ends here without a session.
        if (!guest) return Reply::ok(extra);
        // The new account has no devices yet, so this attach adds the first device with an empty
        // name. The result is not checked.
        attachDevice(account, b["deviceId"].asString(), "");
        // The userId and email in extra are merged into the sign-in record, and the reply sets the
        // session cookies.
        return signIn(service, st, account, b["deviceId"].asString(), extra);
    });
}

// ---- social sign-in -----------------------------------------------------------------------

Reply socialSignIn(Service& service, const Request& request) {
    // The provider is the first capture of the endpoint's path pattern, and it is empty when
    // nothing was captured.
    const std::string provider = request.matches.empty() ? "" : request.matches[0];
    const std::string scope = request.formField("scope");
    const std::string autologin = request.formField("autologin");
    const std::string password = request.formField("password");
    // Whether a password was sent is judged from the raw body text "&password=", not from the
    // parsed field.
    const bool hasPassword = request.body.find("&password=") != std::string::npos;
    if (scope.empty()) return Reply::error(400, "form field \"scope\" is missing");
    if (autologin != "true" && autologin != "false")
        return Reply::error(400, "form field \"autologin\" must be true or false");
    // deviceName is only required to be present in the raw body; its value is not read.
    if (request.body.find("&deviceName=") == std::string::npos)
        return Reply::error(400, "form field \"deviceName\" is missing");
    // The form value is wrapped in a JSON object so that MemberCheck can run its digest check on
    // it.
    Json::Value probe(Json::objectValue);
    probe["password"] = password;
    MemberCheck check(probe, "form");
    if (hasPassword) check.sha256Hex("password");
    return locked(service, check, [&](State& st) {
        Json::Value extra(Json::objectValue);
        // The link carries a 12-digit state token, which is not stored in State.
        extra["linkUrl"] = service.baseUrl() + "/connect/" + provider + "/authorize?state=" + st.token(12);
        return Reply::ok(extra);
    });
}

}  // namespace

// Hashes the raw bytes with SHA-256 through EVP_Digest and renders each byte as two lowercase hex
// digits, high nibble first. The byte 0xa5 becomes "a5", and the full result has 64 characters. It
// returns "" if the digest call fails.
std::string passwordDigest(const std::string& password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha256(), nullptr) != 1) return "";
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Creates a verified account with the given digest and names, and returns its new userId. Unlike
// regist, the address is used as given.
std::string addAccount(Service& service, const std::string& email, const std::string& passwordHash,
                       const std::string& firstName, const std::string& lastName) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Account& account = st->create(email);
    account.passwordHash = passwordHash;
    account.firstName = firstName;
    account.lastName = lastName;
    account.verified = true;
    return account.userId;
}

// Replaces the digest of the account with that address and marks it verified. It returns false
// when no account has the address.
bool setPassword(Service& service, const std::string& email, const std::string& passwordHash) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Account* account = st->findByEmail(email);
    if (!account) return false;
    account->passwordHash = passwordHash;
    account->verified = true;
    return true;
}

// Returns an empty string when no account has the address.
std::string userIdOf(Service& service, const std::string& email) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Account* account = st->findByEmail(email);
    return account ? account->userId : std::string();
}

// Returns the device a SID was opened from, or an empty string for an unknown SID.
std::string sessionDevice(Service& service, const std::string& sid) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    auto it = st->sessions.find(sid);
    return it == st->sessions.end() ? std::string() : it->second.deviceId;
}

// Returns the names in the account's device order, or an empty vector for an unknown user.
std::vector<std::string> deviceNames(Service& service, const std::string& userId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    std::vector<std::string> names;
    if (Account* account = st->find(userId))
        for (const Device& d : account->devices) names.push_back(d.deviceName);
    return names;
}

// Copies the fields out under the lock, so the caller gets no pointer into State. An unknown user
// gets a default-constructed Profile.
Profile profile(Service& service, const std::string& userId) {
    auto st = state(service);
    std::lock_guard<std::mutex> lock(st->mutex);
    Profile out;
    if (Account* a = st->find(userId))
        out = Profile{a->email, a->firstName, a->lastName, a->locale, a->emailReceive, a->guest};
    return out;
}

}  // namespace account

void registerAccountEndpoints(Service& service) {
    using namespace account;
    // The endpoint closures capture this pointer, so the Service must still exist whenever an
    // endpoint runs.
    Service* s = &service;
    // A helper for endpoints that map directly to one function. It wraps the function pointer so
    // that each call gets the service.
    auto on = [&](const char* path, EndpointOptions options, Reply (*f)(Service&, const Request&)) {
        service.addEndpoint("POST", path, options, [s, f](const Request& r) { return f(*s, r); });
    };
    // Endpoints with these options take a JSON body and need no session.
    const EndpointOptions open{BodyKind::Json, false};
    const EndpointOptions signedIn{BodyKind::Json, true};
    // Endpoints with these options need a session but read no body.
    const EndpointOptions signedInNoBody{BodyKind::None, true};
    on("/api/1/account/login", open, login);
    on("/api/2/account/login/info", open, loginInfo);
    on("/api/2/account/securitykey/generate", signedInNoBody, securityKeyGenerate);
    on("/api/2/account/securitykey/login", open, securityKeyLogin);
    on("/api/1/account/logout", signedInNoBody, logout);
    on("/api/1/account/userinfo", signedIn, userInfo);
    on("/api/2/account/userinfo/simple", signedInNoBody, userInfoSimple);
    on("/api/1/account/isexist", open, isExist);
    on("/api/1/account/resendverifymail", open, resendVerifyMail);
    on("/api/1/account/findpw", open, findPassword);
    on("/api/1/account/updatedevicename", signedIn, updateDeviceName);
    on("/api/1/account/devicelist", signedIn, devices);
    on("/api/1/account/disconnectdevices", signedIn, disconnectDevices);
    on("/api/1/account/modifyinfo", signedIn, modifyInfo);
    on("/api/1/account/regist", open, regist);
    // The endpoints below need extra arguments, so they are registered with their own closures
    // instead of through on.
    service.addEndpoint("POST", "/api/1/account/createotl", signedIn,
                        [s](const Request& r) { return createOTL(*s, r, false); });
    service.addEndpoint("POST", "/api/2/account/otl/create", signedIn,
                        [s](const Request& r) { return createOTL(*s, r, true); });
    service.addEndpoint("POST", "/api/2/account/conditions/agree", signedIn,
                        [s](const Request& r) { return agree(*s, r, false); });
    service.addEndpoint("POST", "/api/2/account/conditions/agree/status", signedIn,
                        [s](const Request& r) { return agree(*s, r, true); });
    // The path is a pattern whose one capture, the provider, becomes request.matches[0]. The body
    // is form-encoded, and no session is needed.
    service.addEndpoint("POST", "/api/1/connect/regist/([^/]+)/oauthurl",
                        EndpointOptions{BodyKind::Form, false},
                        [s](const Request& r) { return socialSignIn(*s, r); });
}

}  // namespace drivesim
