// The drive file, star and sharing requests. Kinds whose records say everything are Plain rows
// of the catalogue; their class names are these aliases.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"

// A file's information; for a file in a shared folder also that folder and its source.
using CFileInfoRequest = PlainRequest<NET_EVENT_FILEINFO>;
