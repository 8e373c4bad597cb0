/// @file
/// NetEventType: the kinds of network event, numbered as the service's catalogue numbers them.
#pragma once

#include <cstdint>

/// The kinds of network event, one per row of the catalogue (NetEventKinds.def): NET_EVENT_
/// followed by the row's name, numbered as the row says.
enum NetEventType : int32_t {
#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    NET_EVENT_##suffix = value,
#include "drivenet/NetEventKinds.def"
#undef DN_KIND
};
