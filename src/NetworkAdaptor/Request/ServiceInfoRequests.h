// The service information, logging and support requests. Kinds whose records say everything
// are Plain rows of the catalogue; their class names are these aliases.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"

// The service's maintenance window.
using CGetServerStatusRequest = PlainRequest<NET_EVENT_GET_SERVER_STATUS>;
