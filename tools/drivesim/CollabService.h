// The collaboration family of the reference service: co-working sessions on files of the drive
// with their attendees and notices, the friend list, team queries, message groups and the single
// sign-on lookup. What the drive does not hold comes from a small fixture every user starts
// with: a colleague who invited them to a session on the colleague's plan (an invitation and a
// comment notice about it), two friends, a team and two message groups.
#pragma once

#include <cstdint>

namespace drivesim {
namespace collab {

// The service's result codes of the collaboration family (0 is success; an unknown file answers
// the drive family's kFileNotFound).
enum ResultCode : int {
    kNoSuchWork = 4001,
    kWorkExists = 4002,
    kNoSuchNotice = 4003,
    kNoSingleSignOn = 4004,
};

// Why an invitation of a new session is refused (deniedReason).
enum DeniedReason : int {
    kInvalidAddress = 1,
    kSelfInvitation = 2,
    kInvitedTwice = 3,
};

// The fixture's colleague and the file of their session.
constexpr const char* kColleagueId = "U0900001";
constexpr const char* kColleagueName = "Mina Park";
constexpr const char* kColleagueEmail = "mina.park@example.com";
constexpr const char* kPlanName = "Quarterly plan.docx";
constexpr int64_t kPlanSize = 123456;
// The limits of the friend list: friends, requests a day, friends a page.
constexpr int32_t kMaxFriends = 500;
constexpr int32_t kMaxRequestsPerDay = 50;
constexpr int32_t kMaxFriendsPerPage = 100;
// The domain with single sign-on and its metadata id.
constexpr const char* kSsoDomain = "sso.example.com";
constexpr const char* kSsoMetadataId = "md-4f1c9a7e";

}  // namespace collab
}  // namespace drivesim
