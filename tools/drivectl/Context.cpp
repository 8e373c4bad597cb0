/*
 * Context helpers that build and run one library event with the configured retry count, print its
 * failure as text or JSON, write the session to the file named in the options while keeping the
 * in-memory copy in step, and read command input from a file or standard input.
 */
#include <fstream>
#include <iterator>
#include <sstream>

#include "Commands.h"
#include "Events.h"
#include "Hooks.h"
#include "Terminal.h"

namespace drivectl {

RunOptions Context::runOptions() const {
    RunOptions run;
    run.retryCount = options.retry;
    return run;
}

// On a request that does not fit its event record the error is printed and event is reset, so
// callers can tell that case from a failed run by event being null.
bool Context::runEvent(NetEventType kind, const Json::Value& request,
                       std::unique_ptr<ST_NETWORK_EVENT>& event) {
    std::string error;
    if (!makeEvent(kind, request, event, error)) {
        err << "drivectl: " << error << "\n";
        event.reset();
        return false;
    }
    EventRunner::run(*event, runOptions());
    return succeeded(*event);
}

void Context::reportFailure(const char* what, const ST_NETWORK_EVENT& event) {
    // In JSON mode the failure goes to the normal output as the event's outcome, not to the error
    // stream.
    if (options.json) {
        printJson(outcomeJson(event));
    } else {
        err << "drivectl: " << what << " failed: " << printable(failureText(event)) << "\n";
    }
}

void Context::printJson(const Json::Value& value) { out << writeJson(value) << "\n"; }

bool Context::storeSession(const SessionData& next) {
    // Memory is updated before saving, so a failed save still leaves the new session in use for
    // this run.
    session = next;
    std::string error;
    if (SessionFile::save(options.sessionPath, session, error)) return true;
    err << "drivectl: " << error << "\n";
    return false;
}

bool Context::updateSessionRevision(int64_t revision, std::string& error) {
    bool updated = false;
    if (!SessionFile::updateRevision(options.sessionPath, session.sid, revision, updated, error))
        return false;
    // The in-memory revision changes only when the file reports it took the new revision.
    if (updated) session.revision = revision;
    return true;
}

// "-" reads standard input to its end; a path is read in binary, so bytes arrive unchanged; an
// empty input gives empty text and succeeds.
bool readInput(const std::string& path, std::string& text, std::string& error) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

}  // namespace drivectl
