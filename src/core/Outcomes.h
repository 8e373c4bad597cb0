// The library's own outcomes (core/Outcomes.def) as named constants: outcome::NETWORK_CANCEL is
// {RESULT, -6, "NETWORK CANCEL"}. Code writes these, never the bare numbers or texts.
#pragma once

#include <cstdint>

#include "drivenet/HTTPDataStruct.h"

namespace outcome {

// The record member an outcome goes into.
enum class Member { RESULT, CURL, ERROR_TYPE, SYNC_FAIL, LOGOUT };

struct Outcome {
    Member member;
    int32_t value;
    const char* text;
};

#define DN_OUTCOME(name, member, value, text) constexpr Outcome name{Member::member, value, text};
#include "core/Outcomes.def"
#undef DN_OUTCOME

// Writes a RESULT outcome (code and text) into a server result.
inline void setResult(ST_NET_SERVER_RESULT& result, const Outcome& outcome) {
    result.resultCode = outcome.value;
    result.resultMsg = outcome.text;
}

}  // namespace outcome
