// The class names of the plain kinds, generated from the catalogue: a DN_PLAIN row of
// drivenet/NetEventKinds.def gives `using <its class> = PlainRequest<its value>;`. A kind whose
// records say everything has no header or unit of its own; its row is its class.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"

#define DN_KIND(value, suffix, cls, method, host, port, path, body, report, req, resp)
#define DN_PLAIN(value, suffix, cls, method, host, port, path, body, report, req, resp) \
    using cls = PlainRequest<value>;
#include "drivenet/NetEventKinds.def"
#undef DN_PLAIN
#undef DN_KIND
