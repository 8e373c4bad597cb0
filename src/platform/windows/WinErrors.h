// Windows: Winsock and Win32 error codes mapped to the errno values of the same meaning, so that
// the layer reports one kind of error on every system. Used by the units in this folder only.
#pragma once

namespace platform {
namespace win {

// The errno value for a Winsock error (WSAGetLastError, getaddrinfo); EIO when none fits.
int errnoFromWinsock(int error);
// The errno value for a Win32 error (GetLastError); EIO when none fits.
int errnoFromWin32(unsigned long error);

}  // namespace win
}  // namespace platform
