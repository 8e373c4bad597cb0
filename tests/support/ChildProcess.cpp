/*
 * Runs a program as a child with its standard input, output and error bound to files, an
 * environment built from the given pairs, and an optional working directory; the caller then waits
 * with a timeout, interrupts or kills it. Each object holds at most one child, as a process handle
 * on Windows and a pid elsewhere: start refuses while one is held, wait reaps it and clears the
 * field so later calls return -1, and the destructor kills and reaps a child still held.
 */
#include "support/ChildProcess.h"

#include <chrono>
#include <thread>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>

#include "platform/Platform.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {

#if defined(_WIN32)

namespace {

// One argument quoted as the C runtime's command-line parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The handle is inheritable so the child gets it as a standard stream; an output file is created
// or truncated, an input file must already exist, and the share flags let the test open the files
// while the child runs.
HANDLE openForChild(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(platform::utf8ToWide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Terminates a child still held with exit code 1 and waits up to ten seconds before closing the
// handle.
ChildProcess::~ChildProcess() {
    if (m_pProcess) {
        TerminateProcess(m_pProcess, 1);
        WaitForSingleObject(m_pProcess, 10000);
        CloseHandle(m_pProcess);
    }
}

bool ChildProcess::started() const { return m_pProcess != nullptr; }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& inPath, const std::string& outPath, const std::string& errPath,
                         const std::string& workingDir) {
    if (argv.empty() || m_pProcess) return false;
    std::wstring commandLine;
    for (const std::string& a : argv)
        commandLine += (commandLine.empty() ? L"" : L" ") + quoted(platform::utf8ToWide(a));
    // The environment block: the given pairs, then the system's variables a program needs (Winsock
    // does not start without SystemRoot).
    std::wstring block;
    // Each pair ends with a NUL, and the extra NUL added after the loop closes the block.
    for (const std::string& e : env) block += platform::utf8ToWide(e) + L'\0';
    for (const char* name : {"SystemRoot", "windir", "SystemDrive", "TEMP", "TMP", "USERPROFILE", "APPDATA",
                             "LOCALAPPDATA", "PATH"}) {
        bool given = false;
        // A system variable the caller already set, matched by its exact NAME= prefix, is not
        // copied from this process.
        for (const std::string& e : env)
            given = given || e.compare(0, std::string(name).size() + 1, std::string(name) + "=") == 0;
        if (const char* value = std::getenv(name); value && !given)
            block += platform::utf8ToWide(std::string(name) + "=" + value) + L'\0';
    }
    block += L'\0';

    // All three files are opened before the process is created; if any fails no child starts, and
    // the handles that did open are still closed below.
    HANDLE in = openForChild(inPath, false), out = openForChild(outPath, true),
           err = openForChild(errPath, true);
    bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE;
    if (ok) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION info = {};
        // CreateProcessW may write into the command line, so it gets a writable copy.
        std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
        line.push_back(L'\0');
        // No console: a password prompt cannot reach a terminal, as with a session of its own.
        ok = CreateProcessW(platform::utf8ToWide(argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(),
                            workingDir.empty() ? nullptr : platform::utf8ToWide(workingDir).c_str(), &startup,
                            &info);
        if (ok) {
            CloseHandle(info.hThread);
            m_pProcess = info.hProcess;
        }
    }
    // The child keeps its own inherited copies, so the parent's handles are closed whether or not
    // the start succeeded.
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return ok;
}

int ChildProcess::wait(int timeoutSeconds) {
    if (!m_pProcess) return -1;
    int status = -1;
    // On timeout the child is terminated and -1 returned, otherwise its exit code; the handle is
    // closed either way, so the object can start another child.
    if (WaitForSingleObject(m_pProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(m_pProcess, &code)) status = static_cast<int>(code);
    } else {
        TerminateProcess(m_pProcess, 1);
        WaitForSingleObject(m_pProcess, 10000);
    }
    CloseHandle(m_pProcess);
    m_pProcess = nullptr;
    return status;
}

// Windows has no signal to send here, so this always reports false.
bool ChildProcess::interrupt() { return false; }

bool ChildProcess::kill() {
    // Exit code 137 matches what the POSIX wait reports for SIGKILL, 128 plus 9.
    return m_pProcess && TerminateProcess(static_cast<HANDLE>(m_pProcess), 137) != 0;
}

bool ChildProcess::runnable(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(platform::utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

#else

ChildProcess::~ChildProcess() {
    if (m_nPid > 0) {
        ::kill(m_nPid, SIGKILL);
        int status = 0;
        ::waitpid(m_nPid, &status, 0);
    }
}

bool ChildProcess::started() const { return m_nPid > 0; }

bool ChildProcess::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                         const std::string& inPath, const std::string& outPath, const std::string& errPath,
                         const std::string& workingDir) {
    if (args.empty() || m_nPid > 0) return false;
    std::vector<char*> argv, envp;
    // The pointer arrays point into the caller's strings; the forked child has its own copy of
    // them, valid up to execve.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(inPath.c_str(), O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Any failure in the child, including a failed chdir or execve, exits with 127, which wait
        // then returns.
        if (in < 0 || out < 0 || err < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) ::_exit(127);
        ::setsid();  // no controlling terminal: a password prompt cannot open /dev/tty
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    m_nPid = pid;
    return pid > 0;
}

int ChildProcess::wait(int timeoutSeconds) {
    if (m_nPid <= 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // Polls every 10 ms; past the deadline the child is killed, reaped and -1 returned. A normal
    // exit gives its code, a signal 128 plus its number, e.g. 130 for SIGINT.
    while (::waitpid(m_nPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_nPid, SIGKILL);
            ::waitpid(m_nPid, &status, 0);
            m_nPid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_nPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::interrupt() { return m_nPid > 0 && ::kill(m_nPid, SIGINT) == 0; }

bool ChildProcess::kill() { return m_nPid > 0 && ::kill(m_nPid, SIGKILL) == 0; }

bool ChildProcess::runnable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

#endif

}  // namespace testsupport
