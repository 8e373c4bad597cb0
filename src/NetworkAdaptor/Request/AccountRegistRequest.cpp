/*
 * Builds the JSON body of an account registration. A guest registration gets fixed values (null
 * names and password, first registration, automatic sign-in) and the device id; a normal one gets
 * the caller's names and password flag. Both then carry the app and, depending on the campaign
 * type, either the analytics parameters under "adv"."ga" or the install flag under "adv"."iad".
 */
#include "NetworkAdaptor/Request/AccountRegistRequest.h"

namespace {
constexpr int32_t kCampaignAnalytics = 1;
constexpr int32_t kCampaignAppInstall = 2;
}  // namespace

Json::Value CAccountRegistRequest::buildBody(const ST_NET_REQUEST_ACCOUNT_REGIST& record) {
    Json::Value body(Json::objectValue);
    body["guest"] = record.guest;
    if (record.guest) {
        // An empty e-mail goes as JSON null rather than "", so a guest body always has the "email"
        // key.
        body["email"] = record.email.empty() ? Json::Value() : Json::Value(record.email);
        body["lastName"] = Json::Value();
        body["firstName"] = Json::Value();
        body["password"] = Json::Value();
        body["existPassword"] = false;
        body["firstRegist"] = true;
        body["autoLogin"] = true;
        body["deviceId"] = record.deviceId;
    } else {
        // A normal registration with an empty e-mail leaves the key out entirely and sends no
        // "password" key at all.
        if (!record.email.empty()) body["email"] = record.email;
        body["lastName"] = record.lastName;
        body["firstName"] = record.firstName;
        body["existPassword"] = record.existPassword;
        body["firstRegist"] = false;
    }
    body["app"] = record.app;
    // Any campaign type other than these two adds no "adv" object.
    if (record.campaignType == kCampaignAnalytics) {
        const ST_NET_CAMPAIGN_INFO& c = record.campaign;
        Json::Value& ga = body["adv"]["ga"];
        ga["utm_campaign"] = c.utm_campaign;
        ga["utm_content"] = c.utm_content;
        ga["utm_medium"] = c.utm_medium;
        ga["utm_source"] = c.utm_source;
        ga["utm_term"] = c.utm_term;
        ga["gclid"] = c.gclid;
    } else if (record.campaignType == kCampaignAppInstall) {
        body["adv"]["iad"]["fromiAd"] = record.fromiAd;
    }
    return body;
}
