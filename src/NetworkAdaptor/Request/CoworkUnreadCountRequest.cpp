/*
 * The body is the fixed text "{}", and the response record is read by the base class.
 */
#include "NetworkAdaptor/Request/CoworkUnreadCountRequest.h"

void CCoworkUnreadCountRequest::makeRequestBody() { setBodyText("{}"); }
