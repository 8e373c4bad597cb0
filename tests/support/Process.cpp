/*
 * Reports what the test process holds right now. On Linux it counts and describes the entries
 * under /proc/self/task and /proc/self/fd. On Windows it takes a toolhelp snapshot of the threads
 * and uses the process's handle count in place of descriptors. There it describes each thread by
 * the module and offset of its start address. The file also detects wine, prints left-out notes,
 * and finds a free loopback port by binding port 0 and releasing it.
 */
#include "support/Process.h"

#include <gtest/gtest.h>

#include "support/Sockets.h"

#if defined(_WIN32)
#include <tlhelp32.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>

#include "support/TempDir.h"

namespace testsupport {

#if defined(_WIN32)

namespace {

// The ids of this process's threads, from a snapshot of the system's threads.
template <class Visit>
void eachThread(Visit visit) {
    // The snapshot holds the threads of every process; the loop keeps only those whose owner is
    // this process, and nothing is visited when the snapshot fails.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == self) visit(entry.th32ThreadID);
    CloseHandle(snapshot);
}

}  // namespace

size_t threadCount() {
    size_t n = 0;
    eachThread([&](DWORD) { ++n; });
    return n;
}

// Windows has no descriptor table: the count of the process's open handles (files, sockets,
// events, threads, ...) stands for it.
size_t descriptorCount() {
    DWORD count = 0;
    // Yields 0 when the handle count cannot be read.
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? count : 0;
}

// Where a thread began: the module holding its start routine and the offset in it (Windows keeps
// no thread names that the library or libcurl would set).
std::string threadStart(DWORD id) {
    using QueryThread = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    // Looked up by name in ntdll once and kept in the static for later calls; when it is missing,
    // every thread reads "?".
    static const auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
    if (!thread || !query) return "?";
    void* start = nullptr;
    const int kStartAddress = 9;  // ThreadQuerySetWin32StartAddress
    const LONG status = query(thread, kStartAddress, &start, sizeof start, nullptr);
    CloseHandle(thread);
    if (status != 0 || !start) return "?";
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    // When no module holds the start address, the name stays "?" and module stays null, so the
    // offset is the raw address. Otherwise the result reads, for example, "name.dll+0x1a30" for a
    // start 0x1a30 bytes past the module's base.
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<const char*>(start), &module))
        GetModuleFileNameA(module, name, sizeof name);
    const char* base = std::strrchr(name, '\\');
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%llx",
                  static_cast<unsigned long long>(static_cast<const char*>(start) -
                                                  reinterpret_cast<const char*>(module)));
    return std::string(base ? base + 1 : name) + offset;
}

std::string threadNames() {
    std::string out;
    eachThread([&](DWORD id) { out += "thread " + std::to_string(id) + " from " + threadStart(id) + "; "; });
    return out;
}

std::string openDescriptors() { return std::to_string(descriptorCount()) + " handles"; }

#else

namespace {

// Names starting with '.' are skipped, which drops "." and ".."; a directory that cannot be opened
// counts as 0.
size_t entriesIn(const char* dir) {
    size_t n = 0;
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

size_t threadCount() { return entriesIn("/proc/self/task"); }
// The count includes the descriptor opendir holds while reading, which is the same on every call.
size_t descriptorCount() { return entriesIn("/proc/self/fd"); }

std::string threadNames() {
    std::string out;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string stat = TempDir::readFile(std::string("/proc/self/task/") + e->d_name + "/stat");
            // A stat line begins "pid (name) state ...", so cutting two characters past ')' keeps,
            // for example, "1234 (worker) S".
            out += stat.substr(0, stat.find(')') + 3) + "; ";
        }
        closedir(d);
    }
    return out;
}

std::string openDescriptors() {
    std::string out;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            char target[256] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            // readlink does not terminate its output, so the returned length n is used; a failed
            // read shows "?".
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            out += std::string(e->d_name) + "=" + (n > 0 ? std::string(target, n) : "?") + " ";
        }
        closedir(d);
    }
    return out;
}

#endif

bool underWine() {
#if defined(_WIN32)
    // wine's own entry point in its ntdll; Windows has none.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

void noteLeftOut(const std::string& check, const std::string& reason) {
    // Printed in GoogleTest's bracket style and flushed, so the note appears in order among the
    // test output.
    std::printf("[   NOTE   ] left out: %s (%s)\n", check.c_str(), reason.c_str());
    std::fflush(stdout);
}

size_t baselineThreadCount() {
    { SCOPED_TRACE("the baseline of threads"); }
    return threadCount();
}

uint16_t unusedLoopbackPort() {
    // Binding port 0 lets the kernel choose; any failure returns 0, and closing the socket
    // releases the port.
    const socket_t fd = openSocket(AF_INET);
    if (fd == kNoSocket) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    closeSocket(fd);
    return port;
}

}  // namespace testsupport
