// upload and download: files between this computer and the drive, with a progress bar on a
// terminal (plain progress lines otherwise). Ctrl-C cancels the transfer cleanly.
//
// upload adds a new file to a folder, or updates the file of that name; with --sync it takes the
// sync engine's path instead (a sync change creates the entry, the upload kind sends the bytes).
// A file larger than 5 MiB always takes that path: the sync change (CREATE for a new entry, UPDATE
// for an existing one) gets an upload identifier from the service, with which the library sends
// the file in chunks and a finalize; --upload-id gives one the service issued before.
// download writes the file next to its destination as "<OUT>.part" and renames it only once the
// whole file arrived and its MD5 matches the drive's, so OUT is never an incomplete copy; a
// failed or cancelled download reports the part it leaves. The drive's name for the file is
// outside input: only its last component names a local file, and only when it is a usable name;
// the part is a regular file drivectl makes itself, and a link or anything else than a regular
// file at OUT or at the part is never written through or replaced.
// A part is continued by the next download of the same file: beside it, "<OUT>.part.etag" holds
// the entity tag of the file version the part's bytes belong to (the service's ETag of a drive
// download: the version's MD5 in quotes), written before any byte arrives, so that a run that
// was killed can be continued too. When the drive still has that version, the download asks the
// library to continue the part (the range request carries the tag in If-Range, so a version that
// changed in between still arrives whole); when the drive has another version, or there is no tag,
// or --no-resume, the part starts over.
// A divided upload keeps a journal (the library's, see uploadJournalPath) in drivectl's state
// folder, so that a later upload of the same unchanged file to the same place, after Ctrl-C or a
// killed run, sends only the chunks the service has not confirmed; --no-resume starts over.

#include <filesystem>

#include "Commands.h"
#include "Events.h"
#include "Hooks.h"
#include "HostSystem.h"
#include "LocalFiles.h"
#include "Terminal.h"

namespace drivectl {
namespace {

// Files larger than this go in chunks when the service gives an upload identifier.
constexpr int64_t kDividedAbove = 5242880;

struct LocalFile {
    int64_t size = 0;
    int64_t modifiedMs = 0;
};

bool examine(const std::string& path, LocalFile& file, std::string& error) {
    host::FileInfo info;
    if (!host::fileInfo(path, info)) {
        error = "cannot read " + path;
        return false;
    }
    if (!info.isRegular) {
        error = path + " is not a regular file";
        return false;
    }
    file.size = info.size;
    file.modifiedMs = info.modified * 1000;
    return true;
}

std::string baseName(const std::string& path) {
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string newEventId() { return "drivectl-" + randomHex(16); }

const ST_NET_DRIVE_FILE* childNamed(const ST_NET_RESPONSE_LIST& folder, const std::string& name) {
    for (const ST_NET_DRIVE_FILE& file : folder.files) {
        if (file.fileName == name) return &file;
    }
    return nullptr;
}

// Runs a transfer event with a progress record: a bar on a terminal, plain lines otherwise,
// showing the file's bytes (`fileBytes`, and for a download the part on disk). True when Ctrl-C
// cancelled it.
bool runTransfer(Context& context, ST_NETWORK_EVENT& event, const char* label, int64_t fileBytes,
                 const std::string& fileOnDisk) {
    event.pProgressInfo = new ST_NET_PROGRESS_INFO();
    RunOptions run = context.runOptions();
    run.progressBar = isTerminal(2);
    run.progressLines = !run.progressBar;
    run.progressLabel = label;
    run.fileBytes = fileBytes;
    run.fileOnDisk = fileOnDisk;
    return EventRunner::run(event, run);
}

// How a look-up ended: found, not there, or failed (the failure already reported).
enum class Lookup { Found, Absent, Failed };

// A drive file by its path from the top folder ("/Docs/a.txt"), folder by folder.
Lookup findByPath(Context& context, const std::string& path, ST_NET_DRIVE_FILE& file) {
    std::unique_ptr<ST_NETWORK_EVENT> folder;
    if (!listFolder(context, "", folder)) return Lookup::Failed;
    size_t pos = 1;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        const ST_NET_DRIVE_FILE* child = childNamed(listOf(*folder), name);
        if (!child) return Lookup::Absent;
        if (pos > path.size()) {
            file = *child;
            return Lookup::Found;
        }
        if (child->fileType == "FILE") return Lookup::Absent;
        const std::string id = child->fileId;
        if (!listFolder(context, id, folder)) return Lookup::Failed;
    }
    return Lookup::Absent;
}

// A drive file by its id: the file-information kind, whatever the size of the drive.
Lookup findById(Context& context, const std::string& fileId, ST_NET_DRIVE_FILE& file) {
    Json::Value request(Json::objectValue);
    request["fileId"] = fileId;
    std::unique_ptr<ST_NETWORK_EVENT> event;
    const bool ok = context.runEvent(NET_EVENT_FILEINFO, request, event);
    if (!event) return Lookup::Failed;
    if (!ok || !event->pResponse) {
        context.reportFailure(("looking up " + fileId).c_str(), *event);
        return Lookup::Failed;
    }
    const ST_NET_DRIVE_FILE& found = static_cast<const ST_NET_RESPONSE_FILEINFO*>(event->pResponse)->file;
    if (found.fileId != fileId) return Lookup::Absent;
    file = found;
    return Lookup::Found;
}

// Where a divided upload of `file` (made absolute) to the drive's folder `parentId` under `name`
// keeps its journal: $XDG_STATE_HOME/drivectl/uploads/<SHA-256 of the three>.journal (the
// folder made owner-only). Only local names and the host's own choices go into it, never a name
// the service gave. "" when there is no state folder or it cannot be made.
std::string uploadJournalPath(const std::string& file, const std::string& parentId, const std::string& name) {
    const std::string base = host::stateDirectory();
    if (base.empty()) return "";
    const std::string folder = base + "/drivectl/uploads";
    if (!host::makeDirectories(folder, host::Access::OwnerOnly)) return "";
    const std::string key = file + "\n" + parentId + "\n" + name;
    return folder + "/" + CNetworkInterface::getSHA256(key) + ".journal";
}

// The file's absolute path (as given when it cannot be made absolute).
std::string absolutePath(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(std::filesystem::u8path(file), ec);
    return ec ? file : path.lexically_normal().u8string();
}

}  // namespace

int runUpload(Context& context, const UploadArgs& args) {
    LocalFile local;
    std::string error;
    if (!examine(args.file, local, error)) {
        context.err << "drivectl: " << error << "\n";
        return kExitUsage;
    }
    const std::string name = args.name.empty() ? baseName(args.file) : args.name;
    if (name.empty() || name.find('/') != std::string::npos) {
        context.err << "drivectl: \"" << name << "\" cannot name a file of the drive\n";
        return kExitUsage;
    }
    if (!requireSession(context)) return kExitFailed;
    std::unique_ptr<ST_NETWORK_EVENT> folder;
    if (!listFolder(context, args.parentId, folder)) return kExitFailed;
    const std::string parentId = listOf(*folder).directory.fileId;
    const ST_NET_DRIVE_FILE* existing = childNamed(listOf(*folder), name);
    if (existing && existing->fileType != "FILE") {
        context.err << "drivectl: a folder named \"" << printable(name) << "\" is in the way\n";
        return kExitFailed;
    }
    const std::string md5 = CNetworkInterface::getFileMD5(args.file, false);
    if (md5.empty()) {
        context.err << "drivectl: cannot read " << args.file << "\n";
        return kExitFailed;
    }

    NetEventType kind;
    const char* operation;
    Json::Value request(Json::objectValue);
    const bool large = local.size > kDividedAbove;
    std::string uploadId = args.uploadId;
    if (args.sync || large || !uploadId.empty()) {
        // The sync engine's path: the entry comes from a sync change, the bytes from an upload.
        std::string fileId = existing ? existing->fileId : std::string();
        int64_t revision = existing ? existing->lastRevision : 0;
        // A new entry, or new content too large for one body without an identifier yet.
        if (!existing || (large && uploadId.empty())) {
            Json::Value change;
            change["eventId"] = newEventId();
            change["eventType"] = existing ? "UPDATE" : "CREATE";
            if (existing) {
                change["fileId"] = fileId;
                change["lastRevision"] = static_cast<Json::Int64>(revision);
            } else {
                change["parentId"] = parentId;
                change["name"] = name;
                change["fileType"] = "FILE";
            }
            change["md5"] = md5;
            change["size"] = static_cast<Json::Int64>(local.size);
            change["lastModified"] = static_cast<Json::Int64>(local.modifiedMs);
            Json::Value sync;
            sync["events"].append(change);
            std::unique_ptr<ST_NETWORK_EVENT> created;
            bool ok = context.runEvent(NET_EVENT_SYNC, sync, created);
            if (!created) return kExitUsage;
            const Json::Value result = ok ? responseJson(*created)["results"][0] : Json::Value();
            if (!ok || result.get("resultCode", -1).asInt() != 0) {
                if (ok) {
                    context.err << "drivectl: the service refused the new entry: "
                                << printable(result.get("resultMsg", "").asString()) << "\n";
                } else {
                    context.reportFailure("creating the entry", *created);
                }
                return kExitFailed;
            }
            fileId = result.get("fileId", "").asString();
            revision = result.get("revision", 0).asInt64();
            if (uploadId.empty()) uploadId = result.get("uploadId", "").asString();
        }
        kind = NET_EVENT_UPLOAD;
        operation = "upload";
        request["fileName"] = name;
        request["fileId"] = fileId;
        request["eventId"] = newEventId();
        request["md5"] = md5;
        request["lastRevision"] = static_cast<Json::Int64>(revision);
        if (!uploadId.empty()) request["uploadId"] = uploadId;
        if (large && !uploadId.empty()) {
            request["parallelChunks"] = args.parallel;
            // The library sends it in chunks and keeps their journal here; --no-resume drops an
            // earlier run's first.
            const std::string source = absolutePath(args.file);
            const std::string journal = uploadJournalPath(source, parentId, name);
            if (journal.empty()) {
                context.err << "drivectl: warning: no state folder for the upload's journal; an interrupted "
                               "upload will start over\n";
            } else {
                if (args.noResume) host::removeFile(journal);
                request["journalPath"] = journal;
                request["tempFilePath"] = source;
            }
        }
    } else if (existing) {
        kind = NET_EVENT_UPDATE_FILE;
        operation = "update";
        request["fileId"] = existing->fileId;
        request["name"] = name;
        request["md5"] = md5;
        request["lastRevision"] = static_cast<Json::Int64>(existing->lastRevision);
        request["lastModified"] = static_cast<Json::Int64>(local.modifiedMs);
    } else {
        kind = NET_EVENT_ADD_FILE;
        operation = "add";
        request["parentId"] = parentId;
        request["name"] = name;
        request["md5"] = md5;
        request["lastModified"] = static_cast<Json::Int64>(local.modifiedMs);
    }
    if (!request.isMember("tempFilePath")) request["tempFilePath"] = args.file;

    std::unique_ptr<ST_NETWORK_EVENT> event;
    if (!makeEvent(kind, request, event, error)) {
        context.err << "drivectl: " << error << "\n";
        return kExitUsage;
    }
    folder.reset();
    const bool interrupted = runTransfer(context, *event, "upload", local.size, std::string());
    if (!succeeded(*event)) {
        if (interrupted && !context.options.json) {
            context.err << "drivectl: upload of " << printable(name) << " cancelled by Ctrl-C\n";
        } else {
            context.reportFailure("upload", *event);
        }
        return kExitFailed;
    }
    const Json::Value response = responseJson(*event);
    // What the library does with it: chunks for a large file with an identifier.
    const int64_t chunks = kind == NET_EVENT_UPLOAD && large && !uploadId.empty()
                               ? (local.size + kDividedAbove - 1) / kDividedAbove
                               : 0;
    const Json::Value& stored = kind == NET_EVENT_UPLOAD ? response["result"] : response["file"];
    const std::string fileId = stored.get("fileId", "").asString();
    const int64_t revision = kind == NET_EVENT_UPLOAD ? stored.get("revision", 0).asInt64()
                                                      : stored.get("lastRevision", 0).asInt64();
    if (context.options.json) {
        Json::Value out;
        out["operation"] = operation;
        out["name"] = name;
        out["fileId"] = fileId;
        out["revision"] = static_cast<Json::Int64>(revision);
        out["size"] = static_cast<Json::Int64>(local.size);
        out["md5"] = md5;
        if (chunks > 0) {
            out["uploadId"] = uploadId;
            out["chunks"] = static_cast<Json::Int64>(chunks);
        }
        out["response"] = response;
        context.printJson(out);
    } else {
        context.out << (std::string(operation) == "add" ? "Added " : "Uploaded ") << printable(name) << " ("
                    << formatSize(local.size) << ") as " << printable(fileId) << ", drive revision "
                    << revision;
        if (chunks > 0) context.out << ", in " << chunks << " chunks";
        context.out << "\n";
    }
    return kExitOk;
}

int runDownload(Context& context, const DownloadArgs& args) {
    if (!requireSession(context)) return kExitFailed;
    ST_NET_DRIVE_FILE file;
    const bool byPath = !args.target.empty() && args.target[0] == '/';
    const Lookup found =
        byPath ? findByPath(context, args.target, file) : findById(context, args.target, file);
    if (found == Lookup::Failed) return kExitFailed;
    if (found == Lookup::Absent) {
        context.err << "drivectl: no file " << printable(args.target) << " on the drive\n";
        return kExitFailed;
    }
    if (file.fileType != "FILE") {
        context.err << "drivectl: " << printable(args.target) << " is a folder\n";
        return kExitFailed;
    }
    // Where it goes: OUT as given, or the drive's name (its last component, when usable) in the
    // folder OUT names or in the current folder.
    std::string out = args.out;
    if (out.empty() || pathKind(out) == PathKind::Directory) {
        std::string problem;
        const std::string local = localFileName(file.fileName, kWindowsNameRules, problem);
        if (local.empty()) {
            context.err << "drivectl: the drive's name for " << printable(args.target)
                        << " cannot name a local file: " << problem << "; give OUT as a file name\n";
            return kExitUsage;
        }
        out = out.empty() ? local : out + "/" + local;
    }
    const PathKind outKind = pathKind(out);
    if (outKind != PathKind::Absent && outKind != PathKind::Regular) {
        context.err << "drivectl: " << printable(out)
                    << " is in the way: it is not a regular file (a link, a folder, a device or a pipe)\n";
        return kExitUsage;
    }
    const std::string part = out + ".part";
    const std::string tagFile = part + ".etag";
    // The entity tag of the version the drive has now ("" when the drive gave no MD5).
    const std::string tag = file.md5.empty() ? std::string() : "\"" + file.md5 + "\"";
    std::string error;
    std::string partTag;
    const int64_t partBytes = regularFileSize(part);
    const bool resume = !args.noResume && !tag.empty() && partBytes > 0 &&
                        pathKind(tagFile) == PathKind::Regular && host::readFile(tagFile, partTag) &&
                        partTag == tag;
    if (!resume && !createPartFile(part, modeForDownload(out), error)) {
        context.err << "drivectl: " << printable(error) << "\n";
        return kExitUsage;
    }
    if (!resume) {
        // The tag of the version the part is about to hold, before any of its bytes arrive.
        const PathKind tagKind = pathKind(tagFile);
        if (tagKind != PathKind::Absent && tagKind != PathKind::Regular) {
            context.err << "drivectl: " << printable(tagFile) << " is in the way: it is not a regular file\n";
            return kExitUsage;
        }
        if (tag.empty() ? (tagKind == PathKind::Regular && !host::removeFile(tagFile))
                        : !host::replaceFile(tagFile, tag, host::Access::OwnerOnly)) {
            context.err << "drivectl: cannot write " << printable(tagFile) << ": " << host::errorText(errno)
                        << "\n";
            return kExitUsage;
        }
    } else if (!context.options.json) {
        context.err << "drivectl: continuing " << printable(part) << " (" << formatSize(partBytes) << " of "
                    << formatSize(file.size) << ")\n";
    }
    const int64_t size = file.size;

    Json::Value request;
    request["fileId"] = file.fileId;
    request["lastRevision"] = static_cast<Json::Int64>(file.lastRevision);
    request["fileRevision"] = static_cast<Json::Int64>(file.fileRevision);
    request["fileSize"] = static_cast<Json::Int64>(size);
    request["filePath"] = file.path;
    request["tempFilePath"] = part;
    if (resume) {
        request["resume"] = true;
        request["resumeValidator"] = tag;
    }
    std::unique_ptr<ST_NETWORK_EVENT> event;
    if (!makeEvent(NET_EVENT_DOWNLOAD, request, event, error)) {
        host::removeFile(part);
        host::removeFile(tagFile);
        context.err << "drivectl: " << error << "\n";
        return kExitUsage;
    }
    const bool interrupted = runTransfer(context, *event, "download", size, part);
    std::string problem;
    std::string md5;
    if (!succeeded(*event)) {
        problem = interrupted ? "cancelled by Ctrl-C" : failureText(*event);
    } else if (pathKind(part) != PathKind::Regular) {
        problem = part + " is no longer a regular file";
    } else {
        md5 = CNetworkInterface::getFileMD5(part, false);
        const int64_t arrived = regularFileSize(part);
        if (arrived != size) {
            problem = "the file arrived with " + std::to_string(arrived) + " bytes, the drive has " +
                      std::to_string(size);
        } else if (!file.md5.empty() && md5 != file.md5) {
            problem = "the file arrived with MD5 " + md5 + ", the drive has " + file.md5;
        } else if (const PathKind now = pathKind(out); now != PathKind::Absent && now != PathKind::Regular) {
            problem = out + " is in the way: it is not a regular file";
        } else if (!host::renameFile(part, out)) {
            problem = "cannot rename " + part + " to " + out;
        } else {
            host::removeFile(tagFile);  // nothing left to continue
        }
    }
    if (!problem.empty()) {
        int64_t partBytes = regularFileSize(part);
        // An empty part of drivectl's own making holds nothing of the file: it goes.
        if (partBytes == 0 && host::removeFile(part)) partBytes = -1;
        if (partBytes < 0 && pathKind(tagFile) == PathKind::Regular) host::removeFile(tagFile);
        if (context.options.json) {
            Json::Value outcome = outcomeJson(*event);
            outcome["complete"] = false;
            outcome["problem"] = problem;
            if (partBytes >= 0) {
                outcome["partialFile"]["path"] = part;
                outcome["partialFile"]["bytes"] = static_cast<Json::Int64>(partBytes);
            }
            context.printJson(outcome);
        } else {
            context.err << "drivectl: download of " << printable(args.target)
                        << " failed: " << printable(problem) << "\n";
            if (partBytes >= 0) {
                context.err << "drivectl: " << printable(part) << " holds an incomplete copy ("
                            << formatSize(partBytes) << " of " << formatSize(size) << ")\n";
            }
        }
        return kExitFailed;
    }
    if (context.options.json) {
        Json::Value result;
        result["complete"] = true;
        result["fileId"] = file.fileId;
        result["name"] = file.fileName;
        result["path"] = out;
        result["size"] = static_cast<Json::Int64>(size);
        result["md5"] = md5;
        context.printJson(result);
    } else {
        context.out << "Downloaded " << printable(file.fileName) << " (" << formatSize(size) << ") to "
                    << printable(out) << ", MD5 " << md5 << "\n";
    }
    return kExitOk;
}

}  // namespace drivectl
