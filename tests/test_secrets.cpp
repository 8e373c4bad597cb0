// Every kind that carries a credential, run end to end against the reference service with a log
// sink registered: passwords and keys the host gives, the session, account and client ids its
// hooks hand out, and the tokens, keys and links the answers bring back. None of them, in any of
// the forms they take on the wire (as given, as the digest sent, JSON-escaped, percent-encoded),
// may appear anywhere in what the sink receives.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "AccountService.h"
#include "DocumentService.h"
#include "FamilyFixture.h"
#include "ServiceInfo.h"
#include "support/LogCapture.h"

using familytest::EventPtr;
using familytest::FamilyTest;

namespace {

// What the identity hooks hand out: distinctive values until the sign-in, then the session the
// service issued (the client id stays distinctive throughout).
struct Identity {
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& sid() {
        static std::string s;
        return s;
    }
    static std::string& aid() {
        static std::string s;
        return s;
    }
    static void getSID(std::string& v) {
        std::lock_guard<std::mutex> lock(mutex());
        v = sid();
    }
    static void getAID(std::string& v) {
        std::lock_guard<std::mutex> lock(mutex());
        v = aid();
    }
    static void getBID(std::string& v) { v = "bid-hook-Bq83LmZ0"; }
    static void set(const std::string& s, const std::string& a) {
        std::lock_guard<std::mutex> lock(mutex());
        sid() = s;
        aid() = a;
    }
};

// The forms a secret takes on its way out: as it is, JSON-escaped, percent-encoded.
std::vector<std::string> formsOf(const std::string& secret) {
    std::vector<std::string> forms{secret};
    const std::string quoted = Json::valueToQuotedString(secret.c_str());
    forms.push_back(quoted.substr(1, quoted.size() - 2));
    if (char* escaped = curl_easy_escape(nullptr, secret.c_str(), static_cast<int>(secret.size()))) {
        forms.push_back(escaped);
        curl_free(escaped);
    }
    return forms;
}

class SecretsTest : public FamilyTest {
protected:
    void SetUp() override {
        FamilyTest::SetUp();
        Identity::set("sid-hook-Sx41PaQe", "aid-hook-Ay92KcTr");
        CNetworkInterface::registerGetSID(&Identity::getSID);
        CNetworkInterface::registerGetAID(&Identity::getAID);
        CNetworkInterface::registerGetBID(&Identity::getBID);
    }
    void TearDown() override {
        CNetworkInterface::registerGetBID(nullptr);
        FamilyTest::TearDown();
    }

    // Runs the event and records every secret it exposed.
    template <class Req>
    EventPtr send(NetEventType kind, const Req& request) {
        m_service.clearRequests();
        EventPtr event = run(kind, &request);
        EXPECT_EQ(m_service.requests().size(), 1u) << "kind " << kind << " reached the service";
        if (!m_service.requests().empty()) seen.push_back(m_service.requests()[0]);
        return event;
    }
    void secret(const std::string& value) {
        ASSERT_FALSE(value.empty());
        secrets.push_back(value);
    }

    testsupport::LogCapture log;
    std::vector<std::string> secrets;
    std::vector<drivesim::Request> seen;  // the one request of every kind
};

TEST_F(SecretsTest, NoCredentialOfAnyKindReachesTheLog) {
    using drivesim::account::passwordDigest;
    secret("sid-hook-Sx41PaQe");
    secret("aid-hook-Ay92KcTr");
    secret("bid-hook-Bq83LmZ0");

    // 0: sign-in. The host sends the digest of the password; the answer's cookies hold the session.
    const std::string loginDigest = passwordDigest("login-pw-Lp55WuXn");
    secret(loginDigest);
    const std::string userId = drivesim::account::addAccount(m_service, "ann@example.test", loginDigest);
    ST_NET_REQUEST_LOGIN login;
    login.email = "ann@example.test";
    login.password = loginDigest;
    login.deviceId = "device-1";
    login.deviceName = "Test PC";
    EventPtr event = send(NET_EVENT_LOGIN, login);
    ASSERT_EQ(resultCode(event), 0);
    ASSERT_NE(event->pSessionID, nullptr);
    secret(event->pSessionID->SID);
    secret(event->pSessionID->AID);
    Identity::set(event->pSessionID->SID, event->pSessionID->AID);

    // 3: security-key sign-in with a key the service generated.
    event = run(NET_EVENT_SECURITY_KEY_GENERATE);
    ASSERT_EQ(resultCode(event), 0);
    ST_NET_REQUEST_SECURITY_KEY_LOGIN keyLogin;
    keyLogin.securityKey = response<ST_NET_RESPONSE_SECURITY_KEY_GENERATE>(event).securityKey;
    keyLogin.deviceId = "device-2";
    keyLogin.deviceName = "Other PC";
    secret(keyLogin.securityKey);
    event = send(NET_EVENT_SECURITY_KEY_LOGIN, keyLogin);
    EXPECT_EQ(resultCode(event), 0);
    if (event->pSessionID) {
        secret(event->pSessionID->SID);
        secret(event->pSessionID->AID);
    }

    // 18: account modification; the passwords travel as digests.
    ST_NET_REQUEST_ACCOUNT_MODIFY_INFO modify;
    modify.type = "PASSWORD";
    modify.oldPassword = "old-pw-Op20RtVb";
    modify.newPassword = "new-pw-Np73YsGd";
    for (const std::string& pw : {modify.oldPassword, modify.newPassword}) {
        secret(pw);
        secret(CNetworkInterface::getSHA256(pw));
    }
    send(NET_EVENT_ACCOUNT_MODIFY_INFO, modify);

    // 47: social sign-in; a form body, and a link in the answer.
    ST_NET_REQUEST_ACCOUNT_MERGE merge;
    merge.provider = "github";
    merge.scope = "read:user";
    merge.password = "merge-pw-Mg61 &=+%\"";
    merge.deviceName = "Test PC";
    secret(merge.password);
    secret(CNetworkInterface::getSHA256(merge.password));
    event = send(NET_EVENT_ACCOUNT_MERGE, merge);
    EXPECT_EQ(resultCode(event), 0);
    secret(response<ST_NET_RESPONSE_ACCOUNT_MERGE>(event).linkUrl);

    // 128: decryption of a protected document.
    drivesim::document::addDocument(m_service, userId, "D1", "doc-pw-Dc47 \"q\\uote\"", {});
    ST_NET_REQUEST_VANTREL_DOC_DECRYPT decrypt;
    decrypt.vantrelDocumentId = "D1";
    decrypt.password = "doc-pw-Dc47 \"q\\uote\"";
    secret(decrypt.password);
    EXPECT_EQ(resultCode(send(NET_EVENT_VANTREL_DOC_DECRYPT, decrypt)), 0);

    // 45: the log collector's identity: the session in the body, a token in the answer.
    ST_NET_REQUEST_LOGCOLLECT_COGNITOID cognito;
    cognito.sid = Identity::sid();
    cognito.developerProviderID = "login.drivenet";
    event = send(NET_EVENT_LOGCOLLECT_COGNITOID, cognito);
    EXPECT_EQ(resultCode(event), 0);
    secret(response<ST_NET_RESPONSE_LOGCOLLECT_COGNITOID>(event).Token);

    // 153: an external cloud's access token.
    drivesim::document::addCloud(m_service, userId, {"X1", "My Box", "BOX", "C1", "cloud-tok-Ct88HhJw"});
    secret("cloud-tok-Ct88HhJw");
    ST_NET_REQUEST_EXTERNAL_CLOUD_TOKEN cloud;
    cloud.id = "X1";
    cloud.externalCloudType = "BOX";
    event = send(NET_EVENT_EXTERNAL_CLOUD_TOKEN, cloud);
    EXPECT_EQ(resultCode(event), 0);
    EXPECT_EQ(response<ST_NET_RESPONSE_EXTERNAL_CLOUD_TOKEN>(event).accessToken, "cloud-tok-Ct88HhJw");

    // 154: the partner sign-in: a token in the query.
    drivesim::info::addPartnerToken(m_service, "partner-tok-Pt19/Zz+", "name-1");
    secret("partner-tok-Pt19/Zz+");
    ST_NET_REQUEST_AUTHORIZE_TAMBLE partner;
    partner.token = "partner-tok-Pt19/Zz+";
    partner.nameId = "name-1";
    event = send(NET_EVENT_AUTHORIZE_TAMBLE, partner);
    EXPECT_EQ(resultCode(event), 200);

    // Every kind ran, was logged, and really carried its secrets to the service.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(log.findText("Request Data Begin").size(), 9u);
    EXPECT_EQ(log.findText("Response Data Begin").size(), 9u);
    std::string wire;
    for (const drivesim::Request& r : seen) wire += r.rawHead + "\n" + r.query + "\n" + r.body + "\n";
    EXPECT_NE(wire.find(loginDigest), std::string::npos);
    EXPECT_NE(wire.find(keyLogin.securityKey), std::string::npos);
    EXPECT_NE(wire.find(CNetworkInterface::getSHA256(modify.newPassword)), std::string::npos);
    EXPECT_NE(wire.find(CNetworkInterface::getSHA256(merge.password)), std::string::npos);
    EXPECT_NE(wire.find("doc-pw-Dc47"), std::string::npos);
    EXPECT_NE(wire.find("partner-tok-Pt19"), std::string::npos);
    EXPECT_NE(wire.find("bid-hook-Bq83LmZ0"), std::string::npos);

    const std::string all = log.dump();
    // The blocks show the exchanges: what is not a secret is still there.
    for (const char* shown : {"ann@example.test", "\"D1\"", "login.drivenet", "read%3Auser", "name-1"})
        EXPECT_NE(all.find(shown), std::string::npos) << shown;
    for (const std::string& s : secrets) {
        for (const std::string& form : formsOf(s)) {
            EXPECT_EQ(all.find(form), std::string::npos) << "\"" << form << "\" (of \"" << s << "\") leaked";
        }
    }
}

}  // namespace
