// Runs one network event through CNetworkAdaptor on behalf of a command: on this thread
// (`request`) or on the library's own thread (`requestAsync`), with an optional cancel deadline,
// Ctrl-C cancelling the event cleanly, and an optional progress bar on a terminal.
#pragma once

#include <drivenet/drivenet.h>

#include <cstdint>
#include <string>

namespace drivectl {

struct RunOptions {
    bool async = false;
    int64_t cancelAfterMs = -1;  // < 0: no deadline
    bool progressBar = false;    // draw the event's progress record on standard error
    bool progressLines = false;  // or write it there as plain lines (not a terminal)
    std::string progressLabel;   // what the plain lines say is moving ("upload", "download")
    // What the progress shows is the file's bytes only. fileBytes >= 0: the file's size, the
    // total shown and the most shown as moved (an upload's record also counts the body's framing
    // and the divided upload's finalize). fileOnDisk: the bytes moved are that file's size (a
    // download's record also counts an error answer that never reaches the file). Once the event
    // succeeded the bar is full.
    int64_t fileBytes = -1;
    std::string fileOnDisk;
    uint32_t retryCount = 0;  // the event's attempt budget; 0 keeps the library's default
};

class EventRunner {
public:
    // Returns when the event is over (its completion hook has run). True when it was
    // cancelled by Ctrl-C (the event then carries the cancellation).
    static bool run(ST_NETWORK_EVENT& event, const RunOptions& options);
};

}  // namespace drivectl
