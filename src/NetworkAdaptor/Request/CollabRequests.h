// The collaboration requests (co-working sessions and notices, friends, team queries, the
// new-message poll, the single sign-on lookup): the classes with rules of their own, and (through
// PlainRequests.h) the class names of the family's plain kinds, generated from their DN_PLAIN rows.
#pragma once

#include "NetworkAdaptor/Request/CoworkUnreadCountRequest.h"
#include "NetworkAdaptor/Request/FriendAddRequest.h"
#include "NetworkAdaptor/Request/NewMessageRequest.h"
#include "NetworkAdaptor/Request/PlainRequests.h"
