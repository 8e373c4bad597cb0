// demo: a narrated session of real operations through the library against the reference
// service, run in-process on loopback over HTTPS with a throw-away certificate authority that
// is trusted for this run only.
#include <AccountService.h>
#include <DriveSim.h>
#include <HostSystem.h>

#include <functional>

#include "Commands.h"
#include "Events.h"
#include "Hooks.h"
#include "Terminal.h"

namespace drivectl {
namespace {

const char* kEmail = "demo@drivenet.test";
const char* kPassword = "correct horse battery staple";

// A temporary directory for the test certificates, removed with its files.
class ScratchDir {
public:
    // An empty path means the directory could not be made; startService checks for that before
    // anything is written.
    ScratchDir() : m_strPath(host::makeTempDirectory("drivectl-demo-")) {}
    // Removes every file the demo put there (certificates, keys, local files and copies).
    ~ScratchDir() {
        // Skipped when creation failed, so an empty path is never removed.
        if (!m_strPath.empty()) host::removeTree(m_strPath);
    }
    const std::string& path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// One signed-in device of the demo account.
struct Device {
    // Shown in step titles and sent as the device name at sign-in.
    std::string name;
    std::string id;
    std::string sid;
    std::string aid;
    // The last drive revision this device saw, kept as decimal text because sync requests send it
    // as a string.
    std::string revision;
};

// Runs the demo steps in a fixed order; each step leaves ids, sessions or revisions in members
// that later steps read, so the order cannot change.
class Demo {
public:
    explicit Demo(Context& context) : m_rContext(context), m_bJson(context.options.json) {}

    // Each step is a title and a body that fills a detail string; the first failing step ends the
    // run, the service is stopped either way, and then the report is printed.
    int run() {
        using Step = std::pair<std::string, std::function<bool(std::string&)>>;
        const Step steps[] = {
            {"Start the reference service over HTTPS with a throw-away test CA",
             [&](std::string& d) { return startService(d); }},
            {"Register " + std::string(kEmail), [&](std::string& d) { return registerAccount(d); }},
            {"Set the password through the verification mail's link",
             [&](std::string& d) { return setPassword(d); }},
            {"Sign in on the " + m_oLaptop.name, [&](std::string& d) { return signIn(m_oLaptop, d); }},
            {"List the top folder", [&](std::string& d) { return listTop(d); }},
            {"Sync a local change: a new folder", [&](std::string& d) { return syncLocalChanges(d); }},
            {"Sign in on a second device, the " + m_oPhone.name,
             [&](std::string& d) { return signIn(m_oPhone, d); }},
            {"The " + m_oPhone.name + " renames the folder",
             [&](std::string& d) { return renameFromPhone(d); }},
            {"The " + m_oLaptop.name + " syncs and sees the remote change",
             [&](std::string& d) { return seeRemoteChange(d); }},
            {"List the top folder again", [&](std::string& d) { return listTop(d); }},
            {"Upload a 3 MiB file into the folder", [&](std::string& d) { return uploadFile(d); }},
            {"Upload a 12 MiB file in chunks of 5 MiB (a sync change, then the service's upload id)",
             [&](std::string& d) { return uploadLargeFile(d); }},
            {"Download both and compare the digests", [&](std::string& d) { return downloadFiles(d); }},
            {"Sign out on both devices", [&](std::string& d) { return signOutAll(d); }},
        };
        std::ostream& out = m_rContext.out;
        // Text mode narrates progress; JSON mode stays silent until the single report at the end.
        if (!m_bJson) out << "drivenet demo: a session against the bundled reference service\n\n";
        bool ok = true;
        for (const Step& s : steps) {
            if (!(ok = step(s.first, s.second))) break;
        }
        // Null when the first step failed before creating the service.
        if (m_pService) m_pService->stop();
        if (m_bJson) {
            Json::Value report;
            report["ok"] = ok;
            report["steps"] = m_oReport;
            m_rContext.printJson(report);
        } else {
            out << "\n"
                << (ok ? "Demo finished: every step succeeded." : "Demo stopped: a step failed.") << "\n";
        }
        return ok ? kExitOk : kExitFailed;
    }

private:
    // Numbers steps from the report's size, so the first is [1]; each outcome is appended to the
    // report whether it passed or not, which lets the JSON report show the failing step last.
    bool step(const std::string& title, const std::function<bool(std::string&)>& body) {
        std::ostream& out = m_rContext.out;
        if (!m_bJson) out << "[" << m_oReport.size() + 1 << "] " << title << " ..." << std::flush;
        std::string detail;
        bool ok = body(detail);
        if (!m_bJson) out << (ok ? " ok" : " FAILED") << (detail.empty() ? "" : ": " + detail) << "\n";
        Json::Value entry;
        entry["step"] = title;
        entry["ok"] = ok;
        entry["detail"] = detail;
        m_oReport.append(entry);
        return ok;
    }

    // Runs one event as `device` (its session identifiers go out through the hooks).
    bool run(Device& device, NetEventType kind, const Json::Value& request,
             std::unique_ptr<ST_NETWORK_EVENT>& event, std::string& detail) {
        // The session identifiers are set before every event, so each request goes out as the
        // device named, not as the last device that ran.
        HostHooks::setSession(device.sid, device.aid);
        bool ok = m_rContext.runEvent(kind, request, event);
        // A null event means the request could not be built, not that the service refused it.
        if (!ok) detail = event ? printable(failureText(*event)) : "the request does not fit its record";
        return ok;
    }

    // Creates the test certificates in the scratch directory, starts the service on loopback with
    // TLS, and points the library at it.
    bool startService(std::string& detail) {
        if (m_oPki.path().empty()) {
            detail = "cannot create a temporary directory";
            return false;
        }
        std::string error;
        if (!drivesim::makeTestPKI(m_oPki.path(), &error)) {
            detail = "cannot make the test certificates: " + error;
            return false;
        }
        drivesim::Service::Options options;
        options.tls = true;
        options.certFile = m_oPki.path() + "/server.pem";
        options.keyFile = m_oPki.path() + "/server.key";
        m_pService.reset(new drivesim::Service(options));
        if (!m_pService->start()) {
            detail = "cannot listen on loopback";
            return false;
        }
        // The demo talks to its own service only: verified TLS, no proxy, whatever the options say.
        CNetworkInterface::setTLSVerificationDisabled(false);
        HostHooks::setProxy(ProxySettings());
        CNetworkInterface::setCABundlePath(m_oPki.path() + "/ca.pem");
        // Every host kind and every port go to the local service, whatever farm was selected.
        pointEveryHostAt(m_pService->hostUrlWithoutPort(), m_pService->port());
        detail = m_pService->baseUrl();
        return true;
    }

    bool registerAccount(std::string& detail) {
        Json::Value request;
        request["email"] = kEmail;
        request["firstName"] = "Dana";
        request["lastName"] = "Demo";
        request["app"] = "drivectl";
        request["deviceId"] = m_oLaptop.id;
        std::unique_ptr<ST_NETWORK_EVENT> event;
        // Sent as the laptop, which has no session yet, so the request carries empty identifiers.
        if (!run(m_oLaptop, NET_EVENT_ACCOUNT_REGIST, request, event, detail)) return false;
        m_strUserId = responseJson(*event).get("userId", "").asString();
        detail = "user " + m_strUserId;
        // The step counts as failed when the response has no user id, even if the event itself
        // succeeded.
        return !m_strUserId.empty();
    }

    bool setPassword(std::string& detail) {
        // The SHA-256 hash of the password is what signIn sends and what is stored on the service;
        // it is registered with the hooks through addSecret.
        m_strPasswordHash = CNetworkInterface::getSHA256(kPassword);
        HostHooks::addSecret(m_strPasswordHash);
        // The password is set on the service object directly, standing in for following the
        // verification mail's link.
        if (!drivesim::account::setPassword(*m_pService, kEmail, m_strPasswordHash)) {
            detail = "the service does not know the account";
            return false;
        }
        return true;
    }

    bool signIn(Device& device, std::string& detail) {
        Json::Value request;
        request["email"] = kEmail;
        request["password"] = m_strPasswordHash;
        request["deviceId"] = device.id;
        request["deviceName"] = device.name;
        // Cleared first so the login request goes out without an older session of this device.
        device.sid.clear();
        device.aid.clear();
        std::unique_ptr<ST_NETWORK_EVENT> event;
        if (!run(device, NET_EVENT_LOGIN, request, event, detail)) return false;
        // Success also needs the session cookie, which the later steps use to act as this device.
        if (!event->pSessionID || event->pSessionID->SID.empty()) {
            detail = "the service set no session cookie";
            return false;
        }
        device.sid = event->pSessionID->SID;
        device.aid = event->pSessionID->AID;
        HostHooks::setSession(device.sid, device.aid);
        Json::Value response = responseJson(*event);
        detail = "welcome, " + response.get("firstName", "").asString() + "; " +
                 std::to_string(response["deviceList"].size()) + " device(s) signed in";
        return true;
    }

    bool listTop(std::string& detail) {
        std::unique_ptr<ST_NETWORK_EVENT> event;
        if (!run(m_oLaptop, NET_EVENT_LIST, Json::Value(Json::objectValue), event, detail)) return false;
        Json::Value response = responseJson(*event);
        // Stores the drive revision the laptop's next sync starts from, and the top folder's id as
        // the parent for the new folder.
        m_oLaptop.revision = std::to_string(response.get("revision", 0).asInt64());
        m_strTopId = response["directory"].get("fileId", "").asString();
        detail = std::to_string(response["files"].size()) + " item(s), drive revision " + m_oLaptop.revision;
        for (const Json::Value& file : response["files"]) {
            detail += "\n      " + printable(file.get("fileType", "").asString() + "  " +
                                             file.get("fileName", "").asString());
        }
        return true;
    }

    bool syncLocalChanges(std::string& detail) {
        Json::Value change;
        change["eventId"] = "laptop-1";
        change["eventType"] = "CREATE";
        change["name"] = "Demo notes";
        change["fileType"] = "DIR";
        change["parentId"] = m_strTopId;
        Json::Value request;
        request["revision"] = m_oLaptop.revision;
        request["events"].append(change);
        std::unique_ptr<ST_NETWORK_EVENT> event;
        if (!run(m_oLaptop, NET_EVENT_SYNC, request, event, detail)) return false;
        Json::Value response = responseJson(*event);
        // Only the result for the single change sent is checked; a missing result or resultCode
        // (read as -1) counts as a refusal.
        const Json::Value& result = response["results"][0];
        if (result.isNull() || result.get("resultCode", -1).asInt() != 0) {
            detail = "the service refused the change";
            return false;
        }
        // The new folder's id is what the rename, the uploads and seeRemoteChange refer to.
        m_strFolderId = result.get("fileId", "").asString();
        m_oLaptop.revision = std::to_string(response.get("revision", 0).asInt64());
        detail =
            "created folder \"Demo notes\" (" + m_strFolderId + "), drive revision " + m_oLaptop.revision;
        return true;
    }

    bool renameFromPhone(std::string& detail) {
        Json::Value change;
        change["eventId"] = "phone-1";
        change["eventType"] = "RENAME";
        change["fileId"] = m_strFolderId;
        change["name"] = "Demo notes (shared)";
        change["fileType"] = "DIR";
        // The phone has never listed the drive, so it borrows the revision the laptop last saw as
        // the folder's last revision.
        change["lastRevision"] = Json::Int64(std::atoll(m_oLaptop.revision.c_str()));
        Json::Value request;
        request["events"].append(change);
        std::unique_ptr<ST_NETWORK_EVENT> event;
        if (!run(m_oPhone, NET_EVENT_SYNC, request, event, detail)) return false;
        // The phone's answer does not move the laptop's revision, so seeRemoteChange still asks
        // from before the rename.
        Json::Value result = responseJson(*event)["results"][0];
        if (result.isNull() || result.get("resultCode", -1).asInt() != 0) {
            detail = "the service refused the change";
            return false;
        }
        detail = "renamed to \"Demo notes (shared)\"";
        return true;
    }

    bool seeRemoteChange(std::string& detail) {
        Json::Value request;
        request["revision"] = m_oLaptop.revision;
        // An empty change list makes this a pure pull of what changed since the laptop's revision.
        request["events"] = Json::Value(Json::arrayValue);
        std::unique_ptr<ST_NETWORK_EVENT> event;
        if (!run(m_oLaptop, NET_EVENT_SYNC, request, event, detail)) return false;
        Json::Value response = responseJson(*event);
        // The first change naming the demo folder counts as the remote change arriving; any other
        // changes are skipped.
        for (const Json::Value& change : response["events"]) {
            if (change.get("fileId", "").asString() == m_strFolderId) {
                detail = change.get("eventType", "").asString() + " \"" + change.get("name", "").asString() +
                         "\" from another device";
                return true;
            }
        }
        detail = "the change made on the " + m_oPhone.name + " did not arrive";
        return false;
    }

    // Writes `blocks` blocks of 64 KiB of a pattern that differs from block to block; its MD5.
    static bool writeLocalFile(const std::string& path, int blocks, std::string& md5, std::string& detail) {
        {
            // The inner block closes and releases the file before its MD5 is computed below.
            host::OutputFile out;
            bool written = out.create(path, host::Access::Everyone);
            std::string block(64 * 1024, '\0');
            for (int b = 0; b < blocks && written; ++b) {
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = static_cast<char>((b * 131 + i * 7) & 0xff);
                written = out.write(block.data(), block.size());
            }
            if (!out.close() || !written) {
                detail = "cannot write " + path;
                return false;
            }
        }
        md5 = CNetworkInterface::getFileMD5(path, false);
        return !md5.empty();
    }

    bool uploadFile(std::string& detail) {
        m_oSmall.local = m_oPki.path() + "/demo-upload.bin";
        // 48 blocks of 64 KiB make 3145728 bytes, 3 MiB.
        if (!writeLocalFile(m_oSmall.local, 48, m_oSmall.md5, detail)) return false;
        Json::Value request;
        request["tempFilePath"] = m_oSmall.local;
        request["parentId"] = m_strFolderId;
        request["name"] = "demo-data.bin";
        request["md5"] = m_oSmall.md5;
        std::unique_ptr<ST_NETWORK_EVENT> event;
        if (!run(m_oLaptop, NET_EVENT_ADD_FILE, request, event, detail)) return false;
        const Json::Value file = responseJson(*event)["file"];
        m_oSmall.fileId = file.get("fileId", "").asString();
        m_oSmall.revision = file.get("lastRevision", 0).asInt64();
        detail = "added demo-data.bin (" + std::to_string(file.get("size", 0).asInt64()) + " bytes) as " +
                 m_oSmall.fileId + ", MD5 " + file.get("md5", "").asString();
        // Succeeds only when the service returned a file id and reports the same MD5 as the local
        // file.
        return !m_oSmall.fileId.empty() && file.get("md5", "").asString() == m_oSmall.md5;
    }

    // A file larger than 5 MiB: its entry comes from a sync change, whose answer carries the
    // upload id under which the library sends the bytes in chunks and a finalize.
    bool uploadLargeFile(std::string& detail) {
        m_oLarge.local = m_oPki.path() + "/demo-large.bin";
        // 192 blocks of 64 KiB make 12582912 bytes.
        const int blocks = 192;  // 12 MiB
        if (!writeLocalFile(m_oLarge.local, blocks, m_oLarge.md5, detail)) return false;
        const int64_t size = static_cast<int64_t>(blocks) * 64 * 1024;
        Json::Value change;
        change["eventId"] = "laptop-2";
        change["eventType"] = "CREATE";
        change["name"] = "demo-large.bin";
        change["fileType"] = "FILE";
        change["parentId"] = m_strFolderId;
        change["md5"] = m_oLarge.md5;
        change["size"] = static_cast<Json::Int64>(size);
        Json::Value sync;
        sync["revision"] = m_oLaptop.revision;
        sync["events"].append(change);
        std::unique_ptr<ST_NETWORK_EVENT> created;
        // The sync creates the entry; its result carries the upload id the upload event sends the
        // bytes under.
        if (!run(m_oLaptop, NET_EVENT_SYNC, sync, created, detail)) return false;
        const Json::Value answer = responseJson(*created);
        const Json::Value& result = answer["results"][0];
        const std::string uploadId = result.get("uploadId", "").asString();
        // A refused change or a missing upload id both end the step, since the upload cannot
        // proceed without the id.
        if (result.get("resultCode", -1).asInt() != 0 || uploadId.empty()) {
            detail = "the service gave no upload id for the new entry";
            return false;
        }
        // The laptop's revision moves with the sync answer, while the upload uses the entry's own
        // revision from the result.
        m_oLaptop.revision = std::to_string(answer.get("revision", 0).asInt64());

        Json::Value request;
        request["fileName"] = "demo-large.bin";
        request["fileId"] = result.get("fileId", "").asString();
        request["eventId"] = "laptop-3";
        request["md5"] = m_oLarge.md5;
        request["lastRevision"] = result.get("revision", 0).asInt64();
        request["uploadId"] = uploadId;
        request["tempFilePath"] = m_oLarge.local;
        std::unique_ptr<ST_NETWORK_EVENT> event;
        if (!run(m_oLaptop, NET_EVENT_UPLOAD, request, event, detail)) return false;
        const Json::Value stored = responseJson(*event)["result"];
        m_oLarge.fileId = stored.get("fileId", "").asString();
        m_oLarge.revision = stored.get("revision", 0).asInt64();
        // Ceiling division for the report text only: 12582912 bytes over 5242880-byte chunks gives
        // 3.
        const int64_t chunks = (size + 5242880 - 1) / 5242880;
        detail = "uploaded demo-large.bin (" + std::to_string(stored.get("size", 0).asInt64()) +
                 " bytes) in " + std::to_string(chunks) + " chunks under upload id " + uploadId + " as " +
                 m_oLarge.fileId;
        // Checked against the size written locally, so a short upload fails the step.
        return !m_oLarge.fileId.empty() && stored.get("size", 0).asInt64() == size;
    }

    bool downloadFiles(std::string& detail) {
        // Cleared because detail is built up across both files and run writes into it only on
        // failure.
        detail.clear();
        for (const LocalCopy* file : {&m_oSmall, &m_oLarge}) {
            // Drops the ".bin" ending, so "demo-upload.bin" is copied to
            // "demo-upload-download.bin" in the same scratch directory.
            const std::string copy = file->local.substr(0, file->local.size() - 4) + "-download.bin";
            Json::Value request;
            request["fileId"] = file->fileId;
            request["lastRevision"] = static_cast<Json::Int64>(file->revision);
            request["tempFilePath"] = copy;
            std::unique_ptr<ST_NETWORK_EVENT> event;
            if (!run(m_oLaptop, NET_EVENT_DOWNLOAD, request, event, detail)) return false;
            const std::string md5 = CNetworkInterface::getFileMD5(copy, false);
            // A mismatch ends the step at the first file that differs.
            if (md5 != file->md5) {
                detail = "the copy of " + file->fileId + " has MD5 " + md5 + ", the local file " + file->md5;
                return false;
            }
            detail += (detail.empty() ? "" : "; ") + file->fileId + " MD5 " + md5;
        }
        detail += ": both copies equal their local files";
        return true;
    }

    bool signOutAll(std::string& detail) {
        // The phone signs out first, then the laptop; each logout goes out with that device's own
        // session.
        for (Device* device : {&m_oPhone, &m_oLaptop}) {
            std::unique_ptr<ST_NETWORK_EVENT> event;
            if (!run(*device, NET_EVENT_LOGOUT, Json::Value(), event, detail)) return false;
        }
        // Clears the identifiers so nothing after the demo reuses a closed session.
        HostHooks::setSession("", "");
        detail = "both sessions closed";
        return true;
    }

    Context& m_rContext;
    bool m_bJson;
    Json::Value m_oReport{Json::arrayValue};
    // Declared before m_pService, so the service is destroyed before the directory holding its
    // certificate and key is removed.
    ScratchDir m_oPki;
    std::unique_ptr<drivesim::Service> m_pService;
    // Fields in order: name, device id, then an empty session and revision until sign-in and
    // listing fill them.
    Device m_oLaptop{"laptop", "device-laptop-0001", "", "", ""};
    Device m_oPhone{"phone", "device-phone-0002", "", "", ""};
    std::string m_strPasswordHash;
    std::string m_strUserId;
    std::string m_strTopId;
    std::string m_strFolderId;
    // A local file, its digest, and the drive file it became.
    struct LocalCopy {
        std::string local;
        std::string md5;
        std::string fileId;
        int64_t revision = 0;
    };
    LocalCopy m_oSmall;
    LocalCopy m_oLarge;
};

}  // namespace

// Clears any session identifiers left in the hooks so the demo's first requests carry none.
int runDemo(Context& context) {
    HostHooks::setSession("", "");
    return Demo(context).run();
}

}  // namespace drivectl
