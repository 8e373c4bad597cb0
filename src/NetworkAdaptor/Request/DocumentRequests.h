// The document, template and co-edit requests that are not file transfers: every one is a plain
// kind, whose class name PlainRequests.h generates from its DN_PLAIN row.
#pragma once

#include "NetworkAdaptor/Request/PlainRequests.h"
