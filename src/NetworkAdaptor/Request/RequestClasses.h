// Every request class the factory can create. A class author adds the class's header here
// (one line, in any order) when the kind's catalogue row names the class.
#pragma once

#include "NetworkAdaptor/Request/GetServerStatusRequest.h"
#include "NetworkAdaptor/Request/LogoutRequest.h"
