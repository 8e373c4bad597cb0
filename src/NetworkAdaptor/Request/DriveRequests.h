// The drive list and sync requests: the classes with rules of their own, and (through
// PlainRequests.h) the class names of the family's plain kinds, generated from their DN_PLAIN rows.
#pragma once

#include "NetworkAdaptor/Request/ListRequest.h"
#include "NetworkAdaptor/Request/PlainRequests.h"
#include "NetworkAdaptor/Request/SyncRequest.h"
