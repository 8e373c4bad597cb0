/*
 * Defines the destructor out of line; it adds nothing to the defaulted behaviour.
 */
#include "NetworkAdaptor/Request/LogoutRequest.h"

CLogoutRequest::~CLogoutRequest() = default;
