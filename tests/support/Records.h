// Small builders of test data: a record filled by a function, a service answer with a JSON body,
// the local date as upload and sync bodies carry it.
#pragma once

#include <ctime>
#include <string>

#include "DriveSim.h"

namespace testsupport {

// A record of type T filled by fill(T&).
template <class T, class F>
T make(F fill) {
    T record;
    fill(record);
    return record;
}

// A 200 answer of the reference service with this JSON body.
inline drivesim::Reply answer(const std::string& json) {
    drivesim::Reply reply;
    reply.body = json;
    return reply;
}

// The local date as "%Y-%m-%d".
inline std::string localDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

}  // namespace testsupport
