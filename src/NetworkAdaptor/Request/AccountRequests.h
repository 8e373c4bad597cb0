// The account and session requests: the classes with rules of their own, and (through
// PlainRequests.h) the class names of the family's plain kinds, generated from their DN_PLAIN rows.
#pragma once

#include "NetworkAdaptor/Request/AccountMergeRequest.h"
#include "NetworkAdaptor/Request/AccountModifyInfoRequest.h"
#include "NetworkAdaptor/Request/AccountRegistRequest.h"
#include "NetworkAdaptor/Request/CreateOTLRequest.h"
#include "NetworkAdaptor/Request/PlainRequests.h"
