// Answers with the injected faults that change them.
#pragma once

#include "DriveSim.h"

namespace drivesim {

struct Answer {
    Reply reply;
    bool hasFault = false;
    Fault fault;
    bool close = false;  // close the connection after the answer
};

// Whether the fault changes or delays the endpoint's answer (so the endpoint runs), rather than
// replacing it.
bool faultNeedsNormalAnswer(Fault::Kind kind);
// Changes the reply as the fault says (status, body, types, content type).
void applyFault(Answer* answer);
// Every member of a JSON object replaced by a value of another type.
Json::Value withWrongTypes(const Json::Value& root);
// The reason phrase of a status code, for the status lines RawServer::answer writes.
std::string statusText(int status);

}  // namespace drivesim
