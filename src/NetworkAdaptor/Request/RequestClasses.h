// Every request class the factory can create: the plain kinds' class names (generated from the
// catalogue's DN_PLAIN rows) and, by family, the classes with rules of their own. A class author
// adds a family header here once; a new class goes into its family's header.
#pragma once

#include "NetworkAdaptor/Request/AccountRequests.h"
#include "NetworkAdaptor/Request/CollabRequests.h"
#include "NetworkAdaptor/Request/DocumentRequests.h"
#include "NetworkAdaptor/Request/DriveRequests.h"
#include "NetworkAdaptor/Request/FileRequests.h"
#include "NetworkAdaptor/Request/PlainRequests.h"
#include "NetworkAdaptor/Request/ServiceInfoRequests.h"
#include "NetworkAdaptor/Request/TransferRequests.h"
