/*
 * Checks and sets owner-only access to a file. On POSIX the check reads the mode with stat and the
 * setter applies mode 0600. On Windows the check reads the file's owner and access list and judges
 * every entry that allows access. The setter there replaces the list with a single protected entry
 * for the user of the process token. The two functions share no state and may be called in any
 * order.
 */
#include "support/FileAccess.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: the headers below need its types.
#include <windows.h>
// (after windows.h)
#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "platform/Platform.h"
#else
#include <sys/stat.h>

#include <cstdio>
#endif

namespace testsupport {

#if defined(_WIN32)

namespace {

// Falls back to "?" when the SID cannot be converted; the text is copied before LocalFree releases
// the system's buffer.
std::string sidText(PSID sid) {
    LPSTR text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string out = text;
    LocalFree(text);
    return out;
}

}  // namespace

bool isOwnerOnly(const std::string& path, std::string* why) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring wide = platform::utf8ToWide(path);
    // The owner and access-list pointers point into the returned descriptor, so they stay usable
    // only while the descriptor lives.
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        if (why) *why = "cannot read the access list of " + path;
        return false;
    }
    // Frees the descriptor on every return below, and with it the memory that owner and dacl point
    // into.
    std::unique_ptr<void, decltype(&LocalFree)> hold(descriptor, &LocalFree);
    // A missing list (as opposed to an empty one) places no restriction on the file, so it fails
    // the check.
    if (!dacl) {
        if (why) *why = "no access list: everyone has access";
        return false;
    }
    // The system account may reach every file anyway; entries inherited from the folder are in
    // the list too (and are judged like the others).
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID system = nullptr;
    // If the system SID cannot be built, the result is false with no reason given.
    if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system))
        return false;
    std::unique_ptr<void, decltype(&FreeSid)> holdSystem(system, &FreeSid);
    bool ok = true;
    // Every offending entry is appended to *why, so one call lists them all; deny entries and
    // entries GetAce cannot read are skipped.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &allowed->SidStart;
        if (!EqualSid(sid, owner) && !EqualSid(sid, system)) {
            ok = false;
            if (why) *why += "access granted to " + sidText(sid) + " (owner " + sidText(owner) + "); ";
        }
    }
    return ok;
}

bool makeOwnerOnly(const std::string& path) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    // This first call has no buffer and only reports the size needed, so its failure is expected.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size]);
    const bool got = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    CloseHandle(token);
    if (!got) return false;
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(user);
    PACL acl = nullptr;
    if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return false;
    std::wstring wide = platform::utf8ToWide(path);
    // PROTECTED_DACL keeps entries inherited from the parent folder out, so the list holds only
    // the user's entry; &wide[0] is passed because the API takes a non-const pointer.
    const DWORD result = SetNamedSecurityInfoW(
        &wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
        nullptr, acl, nullptr);
    LocalFree(acl);
    return result == ERROR_SUCCESS;
}

#else

bool isOwnerOnly(const std::string& path, std::string* why) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (why) *why = "cannot stat " + path;
        return false;
    }
    // 077 masks the group and other bits: mode 0600 gives 0 and passes, while 0644 leaves 044 and
    // fails with "mode 644".
    if ((st.st_mode & 077) == 0) return true;
    if (why) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        *why = std::string("mode ") + mode;
    }
    return false;
}

// 0600 grants the owner read and write, gives group and others nothing, and also clears any
// execute bit.
bool makeOwnerOnly(const std::string& path) { return ::chmod(path.c_str(), 0600) == 0; }

#endif

}  // namespace testsupport
