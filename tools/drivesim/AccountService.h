// The account family of the reference service: accounts, their devices and sessions, and the
// calls tests use to arrange and inspect them directly.
#pragma once

#include <string>
#include <vector>

namespace drivesim {
class Service;

namespace account {

// The service's result codes of the account family (0 is success).
enum ResultCode : int {
    kUnknownAccount = 2001,
    kWrongPassword = 2002,
    kAccountExists = 2003,
    kDeviceLimit = 2004,
    kInvalidEmail = 2005,
    kNameTooLong = 2006,
    kInvalidKey = 2007,
    kNotAllowed = 2008,
};

constexpr int kDeviceLimitPerAccount = 5;
constexpr int kMaxNameBytes = 50;

// The digest a client sends for a password: SHA-256 in lower-case hex.
std::string passwordDigest(const std::string& password);

// A verified account signed in with this password digest (what a sign-in sends); its userId.
std::string addAccount(Service& service, const std::string& email, const std::string& passwordHash,
                       const std::string& firstName = "Test", const std::string& lastName = "User");
// Sets an account's password digest, as the link of the verification mail does; false when
// no account has the address.
bool setPassword(Service& service, const std::string& email, const std::string& passwordHash);
// The userId of an address, "" when none.
std::string userIdOf(Service& service, const std::string& email);
// The device that opened a session, "" when the session is unknown.
std::string sessionDevice(Service& service, const std::string& sid);
// The names of the account's devices, in the order they first signed in.
std::vector<std::string> deviceNames(Service& service, const std::string& userId);
// The locale, first and last name of an account ("" for each when unknown).
struct Profile {
    std::string email, firstName, lastName, locale;
    bool emailReceive = false;
    bool guest = false;
};
Profile profile(Service& service, const std::string& userId);

}  // namespace account
}  // namespace drivesim
