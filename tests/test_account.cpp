// Account and session requests through the real adaptor, engine and libcurl against the
// reference service: the bodies the service received, the records the answers fill, and the
// service's account state.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "FamilyFixture.h"
#include "NetworkAdaptor/Request/AccountMergeRequest.h"
#include "support/LogCapture.h"

using familytest::EventPtr;
using familytest::FamilyTest;
namespace account = drivesim::account;

namespace {

// Hashes with the library's own SHA-256, so expected bodies match what the library sends. Sign-in
// passes the caller's value through as it is, while account changes send the hash of the plain
// password they were given.
std::string sha(const std::string& text) { return CNetworkInterface::getSHA256(text); }

// A set ignores member order, so comparing sets checks exactly which keys were sent: a missing or
// extra key fails.
std::set<std::string> keysOf(const Json::Value& object) {
    std::set<std::string> keys;
    for (const std::string& k : object.getMemberNames()) keys.insert(k);
    return keys;
}

// Turns a JSON literal into a value for comparing whole bodies. Whether the parse worked is not
// checked, so a broken literal shows up only as a failed comparison.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

}  // namespace

// ---- sign-in ------------------------------------------------------------------------------

TEST_F(FamilyTest, SignInSendsFiveKeysAndOpensASession) {
    // The service stores the hash as the password, and the sign-in below sends the same hash.
    const std::string userId = account::addAccount(m_service, "ann@example.com", sha("pw"), "Ann", "Lee");
    ST_NET_REQUEST_LOGIN login;
    login.email = "ann@example.com";
    login.password = sha("pw");
    login.deviceId = "dev-A";
    login.deviceName = "Ann's PC";
    login.autoLogin = true;
    EventPtr event = run(NET_EVENT_LOGIN, &login);

    // The body of the last request the service received on that path, parsed as JSON.
    const Json::Value body = last("/api/1/account/login").json;
    EXPECT_EQ(keysOf(body),
              (std::set<std::string>{"email", "password", "deviceId", "deviceName", "autoLogin"}));
    EXPECT_EQ(body["email"], "ann@example.com");
    EXPECT_EQ(body["password"], sha("pw"));  // as the caller gave it
    EXPECT_EQ(body["deviceId"], "dev-A");
    EXPECT_EQ(body["deviceName"], "Ann's PC");
    // autoLogin must arrive as a JSON boolean. The account-change bodies further down carry their
    // booleans as the strings "false".
    EXPECT_TRUE(body["autoLogin"].isBool() && body["autoLogin"].asBool());

    ASSERT_EQ(resultCode(event), 0);
    const auto& r = response<ST_NET_RESPONSE_LOGIN>(event);
    EXPECT_EQ(r.userId, userId);
    EXPECT_EQ(r.firstName, "Ann");
    EXPECT_EQ(r.lastName, "Lee");
    EXPECT_EQ(r.deviceLimit, account::kDeviceLimitPerAccount);
    ASSERT_EQ(r.deviceList.size(), 1u);
    EXPECT_EQ(r.deviceList[0].deviceId, "dev-A");
    EXPECT_EQ(r.deviceList[0].deviceName, "Ann's PC");
    // requester marks the device that made the request, here the only one on the account.
    EXPECT_TRUE(r.deviceList[0].requester);
    ASSERT_NE(event->pSessionID, nullptr);
    EXPECT_FALSE(event->pSessionID->SID.empty());
    EXPECT_FALSE(event->pSessionID->AID.empty());
    // The service ties the new session id to the device that signed in.
    EXPECT_EQ(account::sessionDevice(m_service, event->pSessionID->SID), "dev-A");

    // The same record with a wrong hash: the refusal still fills a record, which counts this as
    // the first failure and lists no devices.
    login.password = sha("wrong");
    EventPtr refused = run(NET_EVENT_LOGIN, &login);
    EXPECT_EQ(resultCode(refused), account::kWrongPassword);
    EXPECT_EQ(response<ST_NET_RESPONSE_LOGIN>(refused).failCount, 1);
    EXPECT_TRUE(response<ST_NET_RESPONSE_LOGIN>(refused).deviceList.empty());
}

// Answers of the sign-in as the service may send them, read into the record.
TEST_F(FamilyTest, SignInAnswersAreReadLeniently) {
    struct Case {
        const char* name;
        const char* answer;
        std::function<void(const ST_NET_RESPONSE_LOGIN&)> check;
    };
    // Each answer is set on the service and read back through the real request. The expectations
    // show how each member falls back when it is absent or has the wrong type.
    const Case cases[] = {
        {"no lists",
         R"({"resultCode":0,"userId":"u1","firstName":"F","lastName":"L","failCount":2,"level":3,
             "deviceLimit":4,"timeRegist":1700000000,"socialRegist":true})",
         [](const ST_NET_RESPONSE_LOGIN& r) {
             EXPECT_EQ(r.userId, "u1");
             EXPECT_EQ(r.firstName, "F");
             EXPECT_EQ(r.lastName, "L");
             EXPECT_EQ(r.failCount, 2);
             EXPECT_EQ(r.level, 3);
             EXPECT_EQ(r.deviceLimit, 4);
             EXPECT_EQ(r.timeRegist, 1700000000);
             EXPECT_TRUE(r.socialRegist);
             EXPECT_TRUE(r.deviceList.empty());
             EXPECT_TRUE(r.providerList.empty());
         }},
        {"empty lists", R"({"resultCode":0,"userId":"u2","deviceList":[],"providerList":[]})",
         [](const ST_NET_RESPONSE_LOGIN& r) {
             EXPECT_EQ(r.userId, "u2");
             EXPECT_TRUE(r.deviceList.empty());
             EXPECT_TRUE(r.providerList.empty());
         }},
        {"filled lists",
         R"({"resultCode":0,"providerList":["google",7,"qq"],
             "deviceList":[{"deviceId":"d1","deviceName":"one","locale":"ko","type":"PC",
                            "ipAddress":"10.0.0.1","pushId":"p","lastAccessTime":99,"isOn":true,
                            "requester":true},
                           {"deviceId":"d2"}]})",
         [](const ST_NET_RESPONSE_LOGIN& r) {
             // A non-string entry keeps its place as "": ["google",7,"qq"] becomes
             // {"google","","qq"}.
             EXPECT_EQ(r.providerList, (std::vector<std::string>{"google", "", "qq"}));
             ASSERT_EQ(r.deviceList.size(), 2u);
             const ST_NET_DEVICE_INFO& d = r.deviceList[0];
             EXPECT_EQ(d.deviceId, "d1");
             EXPECT_EQ(d.deviceName, "one");
             EXPECT_EQ(d.locale, "ko");
             EXPECT_EQ(d.type, "PC");
             EXPECT_EQ(d.ipAddress, "10.0.0.1");
             EXPECT_EQ(d.pushId, "p");
             EXPECT_EQ(d.lastAccessTime, 99);
             EXPECT_TRUE(d.isOn);
             EXPECT_TRUE(d.requester);
             EXPECT_EQ(r.deviceList[1].deviceId, "d2");
             // A device without isOn reads as false.
             EXPECT_FALSE(r.deviceList[1].isOn);
         }},
        {"wrong types",
         R"({"resultCode":0,"userId":12,"failCount":"3","level":6000000000,"socialRegist":"yes",
             "firstName":"kept","providerList":{"a":"b"},"deviceList":[{"isOn":"true","deviceId":5,
             "deviceName":"named"}]})",
         [](const ST_NET_RESPONSE_LOGIN& r) {
             // Wrong types fall back to defaults rather than being converted: the number 12 gives
             // no userId, the string "3" gives failCount 0, and 6000000000, beyond a 32-bit int,
             // gives level 0 rather than a wrapped value.
             EXPECT_EQ(r.userId, "");
             EXPECT_EQ(r.failCount, 0);
             EXPECT_EQ(r.level, 0);
             EXPECT_FALSE(r.socialRegist);
             // One bad member does not discard the others: firstName is still read.
             EXPECT_EQ(r.firstName, "kept");
             EXPECT_TRUE(r.providerList.empty());
             ASSERT_EQ(r.deviceList.size(), 1u);
             EXPECT_FALSE(r.deviceList[0].isOn);
             EXPECT_EQ(r.deviceList[0].deviceId, "");
             EXPECT_EQ(r.deviceList[0].deviceName, "named");
         }},
        {"not an object", "[1,2]",
         [](const ST_NET_RESPONSE_LOGIN& r) {
             EXPECT_TRUE(r.userId.empty());
             EXPECT_TRUE(r.deviceList.empty());
         }},
    };
    ST_NET_REQUEST_LOGIN login;
    login.email = "x@example.com";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drivesim::Reply reply;
        reply.body = c.answer;
        // Each case replaces the answer the service gives on the sign-in path before the request
        // runs.
        m_service.setReply("/api/1/account/login", reply, 1);
        EventPtr event = run(NET_EVENT_LOGIN, &login);
        ASSERT_NE(event->pResponse, nullptr);  // a record is attached whatever the answer holds
        c.check(response<ST_NET_RESPONSE_LOGIN>(event));
    }
}

// ---- user information ---------------------------------------------------------------------

TEST_F(FamilyTest, UserInfoSendsOptionalStringsOnlyWhenSet) {
    const std::string userId = signUpAndIn("info@example.com");
    struct Case {
        bool portrait;
        const char* survey;
        const char* maker;
        std::set<std::string> keys;
    };
    // All four combinations of the two optional strings. portrait is sent in every case, and each
    // string only when it is not empty.
    const Case cases[] = {
        {false, "", "", {"portrait"}},
        {true, "", "maker-1", {"portrait", "manufacturerId"}},
        {false, "likes it", "", {"portrait", "surveyDescription"}},
        {true, "likes it", "maker-1", {"portrait", "surveyDescription", "manufacturerId"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.survey) + "/" + c.maker);
        ST_NET_REQUEST_USER_INFO req;
        req.portrait = c.portrait;
        req.surveyDescription = c.survey;
        req.manufacturerId = c.maker;
        EventPtr event = run(NET_EVENT_USER_INFO, &req);
        const Json::Value body = last("/api/1/account/userinfo").json;
        EXPECT_EQ(keysOf(body), c.keys);
        EXPECT_EQ(body["portrait"].asBool(), c.portrait);
        // Tests the C string for emptiness; an empty survey must not appear in the body at all.
        if (*c.survey) {
            EXPECT_EQ(body["surveyDescription"], c.survey);
        }
        if (*c.maker) {
            EXPECT_EQ(body["manufacturerId"], c.maker);
        }
        ASSERT_EQ(resultCode(event), 0);
        const auto& r = response<ST_NET_RESPONSE_USER_INFO>(event);
        EXPECT_EQ(r.userId, userId);
        EXPECT_EQ(r.email, "info@example.com");
        EXPECT_EQ(r.userCapacity, int64_t(10) << 30);  // beyond 32 bits
        EXPECT_TRUE(r.hasPassword);
        // Only the device used by signUpAndIn is signed in, so the count is 1.
        EXPECT_EQ(r.deviceCount, 1);
    }
}

// ---- account changes ----------------------------------------------------------------------

TEST_F(FamilyTest, AccountChangesSendTheirKeysAndTakeEffect) {
    struct Case {
        const char* type;
        std::function<void(ST_NET_REQUEST_ACCOUNT_MODIFY_INFO&)> fill;
        std::function<Json::Value()> body;
        std::function<void(drivesim::Service&, const std::string& userId)> effect;
    };
    // Builds a JSON object from name/value pairs so expected bodies read as literals. Member order
    // does not matter to the comparison.
    auto object = [](std::initializer_list<std::pair<const char*, Json::Value>> members) {
        Json::Value v(Json::objectValue);
        for (const auto& m : members) v[m.first] = m.second;
        return v;
    };
    // One case per change type. Each gives what to fill, the exact body expected and, where the
    // service shows it, the state afterwards. Passwords go as hashes and booleans as strings. The
    // EMAIL change carries its password under the key newPassword.
    const Case cases[] = {
        {"NAME",
         [](auto& r) {
             r.firstName = "Neo";
             r.lastName = "Anders";
             r.password = "secret";
         },
         [&] {
             return object({{"type", "NAME"},
                            {"firstName", "Neo"},
                            {"lastName", "Anders"},
                            {"password", sha("secret")}});
         },
         [](drivesim::Service& s, const std::string& id) {
             EXPECT_EQ(account::profile(s, id).firstName, "Neo");
             EXPECT_EQ(account::profile(s, id).lastName, "Anders");
         }},
        {"PASSWORD",
         [](auto& r) {
             r.oldPassword = "secret";
             r.newPassword = "better";
         },
         [&] {
             return object({{"type", "PASSWORD"},
                            {"oldPassword", sha("secret")},
                            {"newPassword", sha("better")},
                            {"logoutOtherDevices", "false"}});
         },
         nullptr},
        {"EMAILRECEIVE", [](auto& r) { r.emailReceive = false; },
         [&] {
             return object({{"type", "EMAILRECEIVE"}, {"emailReceive", "false"}});
         },
         [](drivesim::Service& s, const std::string& id) {
             EXPECT_FALSE(account::profile(s, id).emailReceive);
         }},
        {"EMAIL",
         [](auto& r) {
             r.email = "moved@example.com";
             r.password = "secret";
         },
         [&] {
             return object(
                 {{"type", "EMAIL"}, {"email", "moved@example.com"}, {"newPassword", sha("secret")}});
         },
         [](drivesim::Service& s, const std::string& id) {
             EXPECT_EQ(account::userIdOf(s, "moved@example.com"), id);
         }},
        {"LOCALE", [](auto& r) { r.locale = "ko_KR"; },
         [&] {
             return object({{"type", "LOCALE"}, {"locale", "ko_KR"}});
         },
         [](drivesim::Service& s, const std::string& id) {
             EXPECT_EQ(account::profile(s, id).locale, "ko_KR");
         }},
    };
    // n gives each case an account of its own, mod1 to mod5. The PASSWORD case is second, so its
    // account is mod2, the one used after the loop.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string email = "mod" + std::to_string(++n) + "@example.com";
        const std::string userId = signUpAndIn(email);
        ST_NET_REQUEST_ACCOUNT_MODIFY_INFO req;
        req.type = c.type;
        // reserved is filled so that the exact body comparison below proves it is never sent.
        req.reserved = "never sent";
        c.fill(req);
        EventPtr event = run(NET_EVENT_ACCOUNT_MODIFY_INFO, &req);
        // Whole-body equality: a key sent for another type, or a field left unhashed, fails here.
        EXPECT_EQ(last("/api/1/account/modifyinfo").json, c.body());
        EXPECT_EQ(resultCode(event), 0);
        EXPECT_NE(event->pResponse, nullptr);
        if (c.effect) c.effect(m_service, userId);
    }
    // The changed password is the one that signs in now.
    ST_NET_REQUEST_LOGIN login;
    login.email = "mod2@example.com";
    // A second device, so the sign-in is not tied to the session made by signUpAndIn.
    login.deviceId = "dev-2";
    login.password = sha("secret");
    // The old password is refused once the change has taken effect.
    EXPECT_EQ(resultCode(run(NET_EVENT_LOGIN, &login)), account::kWrongPassword);
    login.password = sha("better");
    EXPECT_EQ(resultCode(run(NET_EVENT_LOGIN, &login)), 0);
}

TEST_F(FamilyTest, AccountChangesWithoutPasswordOrOfOtherTypes) {
    // A guest account sets its address and password; a new password is set once only.
    ST_NET_REQUEST_ACCOUNT_REGIST guest;
    guest.guest = true;
    guest.deviceId = "dev-guest";
    guest.app = "drive";
    EventPtr registered = run(NET_EVENT_ACCOUNT_REGIST, &guest);
    ASSERT_EQ(resultCode(registered), 0);
    // The guest's session becomes the one the following requests carry.
    adoptSession(registered);
    const std::string userId = response<ST_NET_RESPONSE_ACCOUNT_REGIST>(registered).userId;

    ST_NET_REQUEST_ACCOUNT_MODIFY_INFO req;
    // This type needs no old password: the body holds only the type, the address and the hashed
    // new password.
    req.type = "EMAILANDPASSWORD";
    req.email = "guest@example.com";
    req.newPassword = "first";
    EXPECT_EQ(resultCode(run(NET_EVENT_ACCOUNT_MODIFY_INFO, &req)), 0);
    Json::Value expected(Json::objectValue);
    expected["type"] = "EMAILANDPASSWORD";
    expected["email"] = "guest@example.com";
    expected["newPassword"] = sha("first");
    EXPECT_EQ(last("/api/1/account/modifyinfo").json, expected);
    EXPECT_EQ(account::userIdOf(m_service, "guest@example.com"), userId);
    // Setting an address and password turns the guest into a normal account.
    EXPECT_FALSE(account::profile(m_service, userId).guest);

    // A fresh record, so fields from the previous request cannot leak into this body.
    req = ST_NET_REQUEST_ACCOUNT_MODIFY_INFO();
    req.type = "SETPASSWORD";
    req.newPassword = "second";
    // The step above already set a password, so the service refuses with kNotAllowed. The request
    // is still sent, and its body is checked below.
    EXPECT_EQ(resultCode(run(NET_EVENT_ACCOUNT_MODIFY_INFO, &req)), account::kNotAllowed);
    expected = Json::Value(Json::objectValue);
    expected["type"] = "SETPASSWORD";
    expected["newPassword"] = sha("second");
    EXPECT_EQ(last("/api/1/account/modifyinfo").json, expected);

    // A type the library does not know sends the type alone; the service refuses it.
    req = ST_NET_REQUEST_ACCOUNT_MODIFY_INFO();
    req.type = "NICKNAME";
    // firstName is filled only to show that an unknown type sends the type alone.
    req.firstName = "ignored";
    EventPtr other = run(NET_EVENT_ACCOUNT_MODIFY_INFO, &req);
    EXPECT_EQ(last("/api/1/account/modifyinfo").json, parse(R"({"type":"NICKNAME"})"));
    // The refusal comes as HTTP status 400, not as a result code in a 200 answer.
    EXPECT_EQ(httpStatus(other), 400);
}

// ---- registration -------------------------------------------------------------------------

TEST_F(FamilyTest, RegistrationBodies) {
    struct Case {
        const char* name;
        std::function<void(ST_NET_REQUEST_ACCOUNT_REGIST&)> fill;
        const char* body;
        int resultCode;
    };
    // A guest sends email, names and password as null, forces existPassword false, and adds
    // firstRegist, autoLogin and deviceId. A normal account omits those three and password, sends
    // empty names as "", and leaves out email when it is empty. campaignType 1 adds adv.ga, 2 adds
    // adv.iad, and 3 adds no adv.
    const Case cases[] = {
        {"guest without e-mail", [](auto& r) { r.guest = true; },
         R"({"guest":true,"email":null,"lastName":null,"firstName":null,"password":null,"existPassword":false,
             "firstRegist":true,"autoLogin":true,"deviceId":"dev-r","app":"drive"})",
         0},
        {"guest with e-mail, name ignored",
         [](auto& r) {
             r.guest = true;
             r.email = "g@example.com";
             r.firstName = "ignored";
             r.existPassword = true;
         },
         R"({"guest":true,"email":"g@example.com","lastName":null,"firstName":null,"password":null,
             "existPassword":false,"firstRegist":true,"autoLogin":true,"deviceId":"dev-r","app":"drive"})",
         0},
        {"normal, analytics campaign",
         [](auto& r) {
             r.email = "n@example.com";
             r.firstName = "Nia";
             r.lastName = "Ode";
             r.existPassword = true;
             r.campaignType = 1;
             // The campaign record is reset before the fields used by the ga block are filled.
             r.campaign = ST_NET_CAMPAIGN_INFO();
             r.campaign.utm_campaign = "c";
             r.campaign.utm_source = "s";
             r.campaign.utm_medium = "m";
             r.campaign.utm_term = "t";
             r.campaign.utm_content = "x";
             r.campaign.gclid = "g";
         },
         R"({"guest":false,"email":"n@example.com","lastName":"Ode","firstName":"Nia","existPassword":true,
             "firstRegist":false,"app":"drive","adv":{"ga":{"utm_campaign":"c","utm_content":"x",
             "utm_medium":"m","utm_source":"s","utm_term":"t","gclid":"g"}}})",
         0},
        {"normal, install campaign",
         [](auto& r) {
             r.email = "i@example.com";
             r.campaignType = 2;
             r.fromiAd = true;
         },
         R"({"guest":false,"email":"i@example.com","lastName":"","firstName":"","existPassword":false,
             "firstRegist":false,"app":"drive","adv":{"iad":{"fromiAd":true}}})",
         0},
        {"normal without e-mail, unknown campaign kind", [](auto& r) { r.campaignType = 3; },
         R"({"guest":false,"lastName":"","firstName":"","existPassword":false,"firstRegist":false,"app":"drive"})",
         account::kInvalidEmail},
        {"address in use", [](auto& r) { r.email = "n@example.com"; },
         R"({"guest":false,"email":"n@example.com","lastName":"","firstName":"","existPassword":false,
             "firstRegist":false,"app":"drive"})",
         account::kAccountExists},
    };
    // The cases depend on their order: the last one reuses the address registered by the third.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ST_NET_REQUEST_ACCOUNT_REGIST req;
        // app and deviceId are set for every case, but only guest bodies carry deviceId.
        req.app = "drive";
        req.deviceId = "dev-r";
        c.fill(req);
        EventPtr event = run(NET_EVENT_ACCOUNT_REGIST, &req);
        EXPECT_EQ(last("/api/1/account/regist").json, parse(c.body));
        // On a failure, the service's reason for refusing is printed after the code.
        ASSERT_EQ(resultCode(event), c.resultCode) << last("/api/1/account/regist").refusal;
        const auto& r = response<ST_NET_RESPONSE_ACCOUNT_REGIST>(event);
        // userId is empty exactly when the registration was refused.
        EXPECT_EQ(r.userId.empty(), c.resultCode != 0);
        // A guest is signed in at once; a normal account waits for its address to be verified.
        const bool session = event->pSessionID && !event->pSessionID->SID.empty();
        // Only guest registrations hand back a session id.
        EXPECT_EQ(session, req.guest);
        if (c.resultCode == account::kAccountExists) {
            // The refusal echoes the address that is already in use.
            EXPECT_EQ(r.input, "n@example.com");
        }
    }
}

// ---- social sign-in -----------------------------------------------------------------------

TEST_F(FamilyTest, SocialSignInForms) {
    // The fixed scope for this provider, with %20 already in place. It replaces the caller's scope
    // and appears as-is in the form.
    const std::string google =
        "https://www.googleapis.com/auth/userinfo.email%20https://www.googleapis.com/auth/"
        "userinfo.profile%20https://www.googleapis.com/auth/plus.me";
    struct Case {
        const char* provider;
        const char* scope;
        const char* password;
        const char* deviceName;
        std::string path;
        std::string form;
        const char* decodedScope;
    };
    // A provider with a fixed scope replaces the caller's scope, and an empty caller scope makes
    // no difference. Other providers send the caller's scope percent-encoded: "read:user repo"
    // becomes read%3Auser%20repo. The device name "A&B=C" becomes A%26B%3DC, so & and = cannot
    // split fields. password appears only when given, and hashed. autologin is false in every
    // case. The provider name is encoded into the path.
    const Case cases[] = {
        {"google", "caller", "pw", "My PC", "/api/1/connect/regist/google/oauthurl",
         "scope=" + google + "&autologin=false&password=" + sha("pw") + "&deviceName=My%20PC", nullptr},
        {"facebook", "caller", "", "PC", "/api/1/connect/regist/facebook/oauthurl",
         "scope=email,publish_stream,offline_access&autologin=false&deviceName=PC",
         "email,publish_stream,offline_access"},
        {"wechat", "", "", "PC", "/api/1/connect/regist/wechat/oauthurl",
         "scope=snsapi_login&autologin=false&deviceName=PC", "snsapi_login"},
        {"qq", "", "", "PC", "/api/1/connect/regist/qq/oauthurl",
         "scope=get_user_info&autologin=false&deviceName=PC", "get_user_info"},
        {"weibo", "", "", "PC", "/api/1/connect/regist/weibo/oauthurl",
         "scope=undefined&autologin=false&deviceName=PC", "undefined"},
        {"github", "read:user repo", "", "A&B=C", "/api/1/connect/regist/github/oauthurl",
         "scope=read%3Auser%20repo&autologin=false&deviceName=A%26B%3DC", "read:user repo"},
        {"my provider", "s", "pw", "x", "/api/1/connect/regist/my%20provider/oauthurl",
         "scope=s&autologin=false&password=" + sha("pw") + "&deviceName=x", "s"},
        // A provider of dots stays one path segment (unencoded, the URL's normalisation would
        // take it as a step up and reach another endpoint).
        {"..", "s", "", "x", "/api/1/connect/regist/%2E%2E/oauthurl", "scope=s&autologin=false&deviceName=x",
         "s"},
        {".", "s", "", "x", "/api/1/connect/regist/%2E/oauthurl", "scope=s&autologin=false&deviceName=x",
         "s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        ST_NET_REQUEST_ACCOUNT_MERGE req;
        req.provider = c.provider;
        req.scope = c.scope;
        req.password = c.password;
        req.deviceName = c.deviceName;
        // Forgets earlier requests, so the list below holds only this request.
        m_service.clearRequests();
        EventPtr event = run(NET_EVENT_ACCOUNT_MERGE, &req);
        const auto all = m_service.requests();
        // Exactly one request: no retry or redirect reached the service.
        ASSERT_EQ(all.size(), 1u);
        const drivesim::Request& got = all[0];
        EXPECT_EQ(got.path, c.path);
        EXPECT_EQ(got.body, c.form);
        EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
        // Encoded values reach the service unchanged and add no fields.
        EXPECT_EQ(got.formField("deviceName"), c.deviceName);
        // With no password given, the expected field is empty.
        EXPECT_EQ(got.formField("password"), *c.password ? sha(c.password) : "");
        // Null skips the scope check for the first case.
        if (c.decodedScope) {
            EXPECT_EQ(got.formField("scope"), c.decodedScope);
        }
        EXPECT_EQ(resultCode(event), 0) << got.refusal;
        EXPECT_FALSE(response<ST_NET_RESPONSE_ACCOUNT_MERGE>(event).linkUrl.empty());
    }
}

// ---- devices, queries, keys and links -----------------------------------------------------

TEST_F(FamilyTest, DevicesAreListedRenamedAndDisconnected) {
    const std::string userId = signUpAndIn("dev@example.com", "pw", "dev-1");
    // The first device's session ids are kept to be tried once that device is disconnected.
    const ST_NETWORK_SESSION_ID first = familytest::HostSession::ids();
    ST_NET_REQUEST_LOGIN login;
    login.email = "dev@example.com";
    login.password = sha("pw");
    login.deviceId = "dev-2";
    login.deviceName = "Laptop";
    EventPtr second = run(NET_EVENT_LOGIN, &login);
    ASSERT_EQ(resultCode(second), 0);
    // From here on, requests come from dev-2, so the rename applies to dev-2.
    adoptSession(second);

    ST_NET_REQUEST_UPDATE_DEVICE_NAME rename;
    rename.deviceName = "Renamed laptop";
    EXPECT_EQ(resultCode(run(NET_EVENT_UPDATE_DEVICE_NAME, &rename)), 0);
    EXPECT_EQ(last("/api/1/account/updatedevicename").json, parse(R"({"deviceName":"Renamed laptop"})"));
    // Names are listed in the order the devices signed in; the first is the name signUpAndIn gave
    // dev-1.
    EXPECT_EQ(account::deviceNames(m_service, userId),
              (std::vector<std::string>{"Test PC", "Renamed laptop"}));

    ST_NET_REQUEST_DEVICE_LIST list;
    list.isGrouping = true;
    EventPtr listed = run(NET_EVENT_DEVICE_LIST, &list);
    EXPECT_EQ(last("/api/1/account/devicelist").json, parse(R"({"isGrouping":true})"));
    const auto& devices = response<ST_NET_RESPONSE_DEVICE_LIST>(listed).deviceList;
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].deviceId, "dev-1");
    // dev-1 is not the requester, since the list was asked for from dev-2.
    EXPECT_FALSE(devices[0].requester);
    EXPECT_EQ(devices[1].deviceName, "Renamed laptop");
    EXPECT_TRUE(devices[1].requester);

    ST_NET_REQUEST_DISCONNECT_DEVICES drop;
    // An id the account does not have does not fail the request: the result is 0 and only dev-1
    // goes.
    drop.deviceIds = {"dev-1", "unknown"};
    EXPECT_EQ(resultCode(run(NET_EVENT_DISCONNECT_DEVICES, &drop)), 0);
    EXPECT_EQ(last("/api/1/account/disconnectdevices").json, parse(R"({"deviceIds":["dev-1","unknown"]})"));
    EXPECT_EQ(account::deviceNames(m_service, userId), (std::vector<std::string>{"Renamed laptop"}));
    // The disconnected device's session is gone.
    familytest::HostSession::set(first.SID, first.AID);
    // The kept dev-1 session is now refused with 401.
    EXPECT_EQ(httpStatus(run(NET_EVENT_USER_INFO_SIMPLE)), 401);
}

TEST_F(FamilyTest, AccountQueries) {
    account::addAccount(m_service, "known@example.com", sha("pw"));
    struct Case {
        NetEventType kind;
        const char* path;
        const char* email;
        int resultCode;
    };
    // isexist answers 0 for an unknown address too and reports it through exist. findpw refuses an
    // unknown address with kUnknownAccount. resendverifymail refuses the known account with
    // kNotAllowed.
    const Case cases[] = {
        {NET_EVENT_ACCOUNT_IS_EXIST, "/api/1/account/isexist", "known@example.com", 0},
        {NET_EVENT_ACCOUNT_IS_EXIST, "/api/1/account/isexist", "nobody@example.com", 0},
        {NET_EVENT_FIND_PASSWORD, "/api/1/account/findpw", "known@example.com", 0},
        {NET_EVENT_FIND_PASSWORD, "/api/1/account/findpw", "nobody@example.com", account::kUnknownAccount},
        {NET_EVENT_RESEND_VERIFY_MAIL, "/api/1/account/resendverifymail", "known@example.com",
         account::kNotAllowed},
        {NET_EVENT_LOGIN_INFO, "/api/2/account/login/info", "known@example.com", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.email);
        // All four records are built on each pass; the chain below passes only the one that
        // matches the event kind.
        ST_NET_REQUEST_ACCOUNT_IS_EXIST isExist;
        ST_NET_REQUEST_FIND_PASSWORD find;
        ST_NET_REQUEST_RESEND_VERIFY_MAIL resend;
        ST_NET_REQUEST_LOGIN_INFO info;
        isExist.email = find.email = resend.email = info.email = c.email;
        EventPtr event = c.kind == NET_EVENT_ACCOUNT_IS_EXIST ? run(c.kind, &isExist)
                         : c.kind == NET_EVENT_FIND_PASSWORD  ? run(c.kind, &find)
                         : c.kind == NET_EVENT_LOGIN_INFO     ? run(c.kind, &info)
                                                              : run(c.kind, &resend);
        Json::Value expected(Json::objectValue);
        expected["email"] = c.email;
        // Every one of these bodies is exactly {"email": address}.
        EXPECT_EQ(last(c.path).json, expected);
        EXPECT_EQ(resultCode(event), c.resultCode);
        const bool known = std::string(c.email) == "known@example.com";
        if (c.kind == NET_EVENT_ACCOUNT_IS_EXIST) {
            EXPECT_EQ(response<ST_NET_RESPONSE_ACCOUNT_IS_EXIST>(event).exist, known);
        }
        if (c.kind == NET_EVENT_FIND_PASSWORD) {
            // The address is echoed only for a known account.
            EXPECT_EQ(response<ST_NET_RESPONSE_FIND_PASSWORD>(event).email, known ? c.email : "");
        }
        if (c.kind == NET_EVENT_LOGIN_INFO) {
            EXPECT_TRUE(response<ST_NET_RESPONSE_LOGIN_INFO>(event).hassPassword);
        }
        if (c.kind == NET_EVENT_RESEND_VERIFY_MAIL) {
            EXPECT_EQ(event->pResponse, nullptr);  // no answer record
        }
    }
}

TEST_F(FamilyTest, SecurityKeySignsInAnotherDevice) {
    const std::string userId = signUpAndIn("key@example.com");
    // Runs without a request record; the body sent is empty.
    EventPtr generated = run(NET_EVENT_SECURITY_KEY_GENERATE);
    EXPECT_TRUE(last("/api/2/account/securitykey/generate").body.empty());
    const auto& key = response<ST_NET_RESPONSE_SECURITY_KEY_GENERATE>(generated);
    // A key of 8 characters, valid for 300 with all of it still remaining.
    ASSERT_EQ(key.securityKey.size(), 8u);
    EXPECT_EQ(key.timeExpire, 300);
    EXPECT_EQ(key.timeRemain, 300);

    // Clears the current session so the key sign-in runs as a device that is signed out.
    familytest::HostSession::set("", "");
    ST_NET_REQUEST_SECURITY_KEY_LOGIN req;
    req.deviceId = "phone-1";
    req.securityKey = key.securityKey;
    req.deviceName = "Phone";
    req.marketName = "Model X";
    EventPtr event = run(NET_EVENT_SECURITY_KEY_LOGIN, &req);
    const Json::Value body = last("/api/2/account/securitykey/login").json;
    // All nine keys are sent, including phoneNumber, pushId, couponId and manufacturerId, which
    // were never filled.
    EXPECT_EQ(keysOf(body),
              (std::set<std::string>{"deviceId", "securityKey", "phoneNumber", "pushId", "deviceName",
                                     "couponId", "manufacturerId", "marketName", "autoLogin"}));
    EXPECT_EQ(body["phoneNumber"], "");  // always sent
    EXPECT_EQ(body["marketName"], "Model X");
    ASSERT_EQ(resultCode(event), 0);
    const auto& r = response<ST_NET_RESPONSE_SECURITY_KEY_LOGIN>(event);
    EXPECT_EQ(r.userId, userId);
    ASSERT_EQ(r.deviceList.size(), 2u);
    // The new device is listed second and marked as the requester.
    EXPECT_TRUE(r.deviceList[1].requester);
    ASSERT_NE(event->pSessionID, nullptr);
    EXPECT_FALSE(event->pSessionID->SID.empty());
    // A key signs in once.
    EXPECT_EQ(resultCode(run(NET_EVENT_SECURITY_KEY_LOGIN, &req)), account::kInvalidKey);
}

TEST_F(FamilyTest, OneTimeLinksConsentAndStatus) {
    signUpAndIn("otl@example.com");
    ST_NET_REQUEST_CREATE_OTL otl;
    otl.autoLogin = true;
    otl.pcWebview = true;
    // The older endpoint sends isPcWebview only, even with autoLogin set. The newer one below
    // sends both flags from the same record.
    EventPtr v1 = run(NET_EVENT_CREATE_OTL, &otl);
    EXPECT_EQ(last("/api/1/account/createotl").json, parse(R"({"isPcWebview":true})"));
    EXPECT_NE(response<ST_NET_RESPONSE_CREATE_OTL>(v1).linkUrl.find("/otl/"), std::string::npos);
    otl.pcWebview = false;
    EventPtr v2 = run(NET_EVENT_OTL_CREATE, &otl);
    EXPECT_EQ(last("/api/2/account/otl/create").json, parse(R"({"isAutoLogin":true,"isPcWebview":false})"));
    EXPECT_EQ(resultCode(v2), 0);
    EXPECT_FALSE(response<ST_NET_RESPONSE_CREATE_OTL>(v2).linkUrl.empty());

    ST_NET_REQUEST_ACCOUNT_AGREE_STATUS status;
    status.type = 2;
    status.device = 1;
    // Status is 0 before agreeing and 1 after it, for the same type and device.
    EXPECT_EQ(
        response<ST_NET_RESPONSE_ACCOUNT_AGREE_STATUS>(run(NET_EVENT_ACCOUNT_AGREE_STATUS, &status)).status,
        0);
    ST_NET_REQUEST_ACCOUNT_AGREE agree;
    agree.type = 2;
    agree.device = 1;
    EXPECT_EQ(resultCode(run(NET_EVENT_ACCOUNT_AGREE, &agree)), 0);
    EXPECT_EQ(last("/api/2/account/conditions/agree").json, parse(R"({"type":2,"device":1})"));
    EXPECT_EQ(
        response<ST_NET_RESPONSE_ACCOUNT_AGREE_STATUS>(run(NET_EVENT_ACCOUNT_AGREE_STATUS, &status)).status,
        1);

    EventPtr simple = run(NET_EVENT_USER_INFO_SIMPLE);
    // A signed-up account reads as NORMAL at level 1.
    EXPECT_EQ(response<ST_NET_RESPONSE_USER_INFO_SIMPLE>(simple).status, "NORMAL");
    EXPECT_EQ(response<ST_NET_RESPONSE_USER_INFO_SIMPLE>(simple).level, 1);

    // Sign-out ends the session: the same cookies are refused afterwards.
    EXPECT_EQ(resultCode(run(NET_EVENT_LOGOUT)), 0);
    // After sign-out, the same session ids get 401.
    EXPECT_EQ(httpStatus(run(NET_EVENT_USER_INFO_SIMPLE)), 401);
}

// The form builder alone: a known provider's scope replaces the caller's whatever it holds.
TEST(SocialSignInForm, KnownScopeReplacesCallerScope) {
    ST_NET_REQUEST_ACCOUNT_MERGE req;
    req.provider = "qq";
    req.scope = "a&b";
    req.deviceName = "d";
    // formBody builds the form without any request. A known provider's fixed scope replaces the
    // caller's "a&b".
    EXPECT_EQ(CAccountMergeRequest::formBody(req), "scope=get_user_info&autologin=false&deviceName=d");
    req.provider = "QQ";  // names compare exactly
    // Not a known name, so the caller's scope is kept, with & encoded as %26.
    EXPECT_EQ(CAccountMergeRequest::formBody(req), "scope=a%26b&autologin=false&deviceName=d");
}

// Credentials of these requests and answers never reach the log sink in the clear.
TEST_F(FamilyTest, CredentialsStayOutOfTheLog) {
    // Collects what the library logs while the object lives, which covers every request below.
    testsupport::LogCapture log;
    signUpAndIn("log@example.com", "pw");
    const std::string sid = familytest::HostSession::ids().SID;
    EventPtr key = run(NET_EVENT_SECURITY_KEY_GENERATE);
    const std::string securityKey = response<ST_NET_RESPONSE_SECURITY_KEY_GENERATE>(key).securityKey;
    ST_NET_REQUEST_ACCOUNT_MODIFY_INFO change;
    change.type = "PASSWORD";
    // Plain passwords; the body carries their hashes, which are what the log is searched for.
    change.oldPassword = "pw";
    change.newPassword = "pw2";
    EXPECT_EQ(resultCode(run(NET_EVENT_ACCOUNT_MODIFY_INFO, &change)), 0);
    ST_NET_REQUEST_ACCOUNT_MERGE merge;
    merge.provider = "qq";
    merge.password = "pw3";
    merge.deviceName = "d";
    // Its result is not checked: only what it logs matters here.
    run(NET_EVENT_ACCOUNT_MERGE, &merge);

    ASSERT_TRUE(log.contains("\"oldPassword\"")) << log.dump();  // the bodies are logged
    for (const std::string& secret : {sha("pw"), sha("pw2"), sha("pw3"), securityKey, sid}) {
        // An empty secret would make the search meaningless, so it stops the test.
        ASSERT_FALSE(secret.empty());
        EXPECT_FALSE(log.contains(secret)) << secret << "\n" << log.dump();
    }
}
