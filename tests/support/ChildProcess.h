// A program run as a child process for tests: its arguments, a clean environment, standard
// input from a file and standard output and error into files; no terminal (POSIX: a session of
// its own; Windows: no console). Waits are bounded.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();  // a child still running is ended
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with argv and exactly the NAME=VALUE pairs of env (on Windows also the
    // system's own variables a program needs to start: SystemRoot, TEMP, ...), in the folder
    // workingDir ("" keeps the test's own); false when it cannot be started.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& inPath, const std::string& outPath, const std::string& errPath,
               const std::string& workingDir = "");
    // Waits up to timeoutSeconds: the exit status (128 + signal for a signal on POSIX); -1 when
    // it had to be ended (or never started).
    int wait(int timeoutSeconds);
    // Asks it to stop as Ctrl-C does (SIGINT); false where that cannot be done.
    bool interrupt();
    // Ends it at once, as a crash or a kill does (SIGKILL; Windows: TerminateProcess).
    bool kill();
    bool started() const;

    // Whether the program at path can be run.
    static bool runnable(const std::string& path);

private:
#if defined(_WIN32)
    void* m_pProcess = nullptr;  // HANDLE
#else
    int m_nPid = -1;
#endif
};

}  // namespace testsupport
