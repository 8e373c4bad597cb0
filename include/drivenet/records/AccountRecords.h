// Account and session records: sign-in, devices, user information and account management.
// Fields carry the names of the service's JSON keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"

// One device signed in to the account.
struct DRIVENET_API ST_NET_DEVICE_INFO : drivenet::NetRecord<ST_NET_DEVICE_INFO> {
    std::string deviceId;
    std::string deviceName;
    std::string locale;
    std::string type;
    std::string ipAddress;
    std::string pushId;
    int32_t lastAccessTime = 0;
    bool isOn = false;
    bool requester = false;
    DN_FIELDS(deviceId, deviceName, locale, type, ipAddress, pushId, lastAccessTime, isOn, requester)
};

// ---- sign-in ------------------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_LOGIN : drivenet::NetRecord<ST_NET_REQUEST_LOGIN> {
    std::string email;
    std::string password;  // sent as given
    std::string deviceId;
    std::string deviceName;
    bool autoLogin = false;
    DN_FIELDS(email, password, deviceId, deviceName, autoLogin)
};

namespace drivenet {
// The answer of a sign-in, shared by the e-mail and the security-key sign-in.
template <class Self>
struct SignInAnswer : NetRecord<Self> {
    std::string firstName;
    std::string lastName;
    std::string userId;
    int32_t failCount = 0;
    int32_t level = 0;
    int32_t deviceLimit = 0;
    int32_t timeRegist = 0;
    bool socialRegist = false;
    std::vector<std::string> providerList;
    std::vector<ST_NET_DEVICE_INFO> deviceList;
    DN_FIELDS(firstName, lastName, userId, failCount, level, deviceLimit, timeRegist, socialRegist,
              providerList, deviceList)
};
}  // namespace drivenet

struct DRIVENET_API ST_NET_RESPONSE_LOGIN : drivenet::SignInAnswer<ST_NET_RESPONSE_LOGIN> {};

struct DRIVENET_API ST_NET_REQUEST_LOGIN_INFO : drivenet::NetRecord<ST_NET_REQUEST_LOGIN_INFO> {
    std::string email;
    DN_FIELDS(email)
};

struct DRIVENET_API ST_NET_RESPONSE_LOGIN_INFO : drivenet::NetRecord<ST_NET_RESPONSE_LOGIN_INFO> {
    std::string metaDataIdForSSO;
    bool hassPassword = false;
    bool isTambleUser = false;
    std::vector<std::string> socialProviderList;
    DN_FIELDS(metaDataIdForSSO, hassPassword, isTambleUser, socialProviderList)
};

struct DRIVENET_API ST_NET_RESPONSE_SECURITY_KEY_GENERATE
    : drivenet::NetRecord<ST_NET_RESPONSE_SECURITY_KEY_GENERATE> {
    std::string securityKey;
    int32_t timeExpire = 0;
    int32_t timeRemain = 0;
    DN_FIELDS(securityKey, timeExpire, timeRemain)
};

struct DRIVENET_API ST_NET_REQUEST_SECURITY_KEY_LOGIN
    : drivenet::NetRecord<ST_NET_REQUEST_SECURITY_KEY_LOGIN> {
    std::string deviceId;
    std::string securityKey;
    std::string phoneNumber;
    std::string pushId;
    std::string deviceName;
    std::string couponId;
    std::string manufacturerId;
    std::string marketName;
    bool autoLogin = false;
    DN_FIELDS(deviceId, securityKey, phoneNumber, pushId, deviceName, couponId, manufacturerId, marketName,
              autoLogin)
};

struct DRIVENET_API ST_NET_RESPONSE_SECURITY_KEY_LOGIN
    : drivenet::SignInAnswer<ST_NET_RESPONSE_SECURITY_KEY_LOGIN> {};

// One-time sign-in link (kinds NET_EVENT_CREATE_OTL and NET_EVENT_OTL_CREATE).
struct DRIVENET_API ST_NET_REQUEST_CREATE_OTL : drivenet::NetRecord<ST_NET_REQUEST_CREATE_OTL> {
    bool autoLogin = false;
    bool pcWebview = false;
    DN_FIELDS(autoLogin, pcWebview)
};

struct DRIVENET_API ST_NET_RESPONSE_CREATE_OTL : drivenet::NetRecord<ST_NET_RESPONSE_CREATE_OTL> {
    std::string linkUrl;
    DN_FIELDS(linkUrl)
};

// ---- account queries ----------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_IS_EXIST : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_IS_EXIST> {
    std::string email;
    DN_FIELDS(email)
};

struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_IS_EXIST : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_IS_EXIST> {
    bool exist = false;
    DN_FIELDS(exist)
};

struct DRIVENET_API ST_NET_REQUEST_RESEND_VERIFY_MAIL
    : drivenet::NetRecord<ST_NET_REQUEST_RESEND_VERIFY_MAIL> {
    std::string email;
    DN_FIELDS(email)
};

struct DRIVENET_API ST_NET_REQUEST_FIND_PASSWORD : drivenet::NetRecord<ST_NET_REQUEST_FIND_PASSWORD> {
    std::string email;
    DN_FIELDS(email)
};

struct DRIVENET_API ST_NET_RESPONSE_FIND_PASSWORD : drivenet::NetRecord<ST_NET_RESPONSE_FIND_PASSWORD> {
    std::string email;
    DN_FIELDS(email)
};

// ---- devices ------------------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_UPDATE_DEVICE_NAME
    : drivenet::NetRecord<ST_NET_REQUEST_UPDATE_DEVICE_NAME> {
    std::string deviceName;
    DN_FIELDS(deviceName)
};

struct DRIVENET_API ST_NET_REQUEST_DEVICE_LIST : drivenet::NetRecord<ST_NET_REQUEST_DEVICE_LIST> {
    bool isGrouping = false;
    DN_FIELDS(isGrouping)
};

struct DRIVENET_API ST_NET_RESPONSE_DEVICE_LIST : drivenet::NetRecord<ST_NET_RESPONSE_DEVICE_LIST> {
    std::vector<ST_NET_DEVICE_INFO> deviceList;
    DN_FIELDS(deviceList)
};

struct DRIVENET_API ST_NET_REQUEST_DISCONNECT_DEVICES
    : drivenet::NetRecord<ST_NET_REQUEST_DISCONNECT_DEVICES> {
    std::vector<std::string> deviceIds;
    DN_FIELDS(deviceIds)
};

// ---- consent ------------------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_AGREE : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_AGREE> {
    int32_t type = 0;
    int32_t device = 0;
    DN_FIELDS(type, device)
};

struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_AGREE_STATUS
    : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_AGREE_STATUS> {
    int32_t type = 0;
    int32_t device = 0;
    DN_FIELDS(type, device)
};

struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_AGREE_STATUS
    : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_AGREE_STATUS> {
    int32_t status = 0;
    DN_FIELDS(status)
};

// ---- user information ---------------------------------------------------------------------

struct DRIVENET_API ST_NET_REQUEST_USER_INFO : drivenet::NetRecord<ST_NET_REQUEST_USER_INFO> {
    bool portrait = false;
    std::string surveyDescription;  // sent only when non-empty
    std::string manufacturerId;     // sent only when non-empty
    DN_FIELDS(portrait, (surveyDescription, DN_OPTIONAL), (manufacturerId, DN_OPTIONAL))
};

struct DRIVENET_API ST_NET_RESPONSE_USER_INFO : drivenet::NetRecord<ST_NET_RESPONSE_USER_INFO> {
    std::string email;
    std::string firstName;
    std::string lastName;
    std::string fullName;
    std::string locale;
    std::string status;
    std::string encodedPortrait;
    std::string userId;
    std::string productType;
    std::string promotionInfo;
    int32_t level = 0;
    int32_t pcDeviceCount = 0;
    int32_t mobileDeviceCount = 0;
    int32_t wendarisCount = 0;
    int32_t timeTutorial = 0;
    int32_t limitedDeviceCount = 0;
    int32_t fileCount = 0;
    int32_t fileViewCount = 0;
    int32_t myFileCount = 0;
    int32_t teamFileCount = 0;
    int32_t exceededStorageType = 0;
    int32_t dateForamtType = 0;
    int32_t limitedMobileDeviceCount = 0;
    int32_t limitedPCDeviceCount = 0;
    int64_t driveUsage = 0;
    int64_t scannerUsage = 0;
    int64_t userCapacity = 0;
    int64_t timePortraitRegist = 0;
    int64_t deviceCount = 0;
    int64_t lastTeamLeaveTime = 0;
    bool emailReceive = false;
    bool portrait = false;
    bool onlySocialUser = false;
    bool invitedUser = false;
    bool hasPassword = false;
    bool useLock = false;
    bool preloadModel = false;
    bool hasPCALogin = false;
    bool wendarisUse = false;
    DN_FIELDS(email, firstName, lastName, fullName, locale, status, encodedPortrait, userId, productType,
              promotionInfo, level, pcDeviceCount, mobileDeviceCount, wendarisCount, timeTutorial,
              limitedDeviceCount, fileCount, fileViewCount, myFileCount, teamFileCount, exceededStorageType,
              dateForamtType, limitedMobileDeviceCount, limitedPCDeviceCount, driveUsage, scannerUsage,
              userCapacity, timePortraitRegist, deviceCount, lastTeamLeaveTime, emailReceive, portrait,
              onlySocialUser, invitedUser, hasPassword, useLock, preloadModel, hasPCALogin, wendarisUse)
};

struct DRIVENET_API ST_NET_RESPONSE_USER_INFO_SIMPLE : drivenet::NetRecord<ST_NET_RESPONSE_USER_INFO_SIMPLE> {
    std::string status;
    int32_t level = 0;
    DN_FIELDS(status, level)
};

// ---- account management -------------------------------------------------------------------

// An account change. `type` selects which fields are sent: "NAME", "PASSWORD",
// "EMAILRECEIVE", "EMAIL", "SETPASSWORD", "LOCALE" or "EMAILANDPASSWORD".
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_MODIFY_INFO
    : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_MODIFY_INFO> {
    std::string type;
    std::string firstName;
    std::string lastName;
    std::string oldPassword;
    std::string newPassword;
    std::string password;
    std::string email;
    std::string locale;
    std::string reserved;  // the caller's; never sent
    bool emailReceive = false;
    DN_FIELDS(type, firstName, lastName, oldPassword, newPassword, password, email, locale,
              (reserved, DN_LOCAL), emailReceive)
};

struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_MODIFY_INFO
    : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_MODIFY_INFO> {
    bool applyCoupon = false;
    DN_FIELDS(applyCoupon)
};

// The advertising campaign a registration came from.
struct DRIVENET_API ST_NET_CAMPAIGN_INFO : drivenet::NetRecord<ST_NET_CAMPAIGN_INFO> {
    std::string utm_campaign;
    std::string utm_source;
    std::string utm_medium;
    std::string utm_term;
    std::string utm_content;
    std::string gclid;
    DN_FIELDS(utm_campaign, utm_source, utm_medium, utm_term, utm_content, gclid)
};

// Registration. campaignType 1 sends the campaign strings, 2 the fromiAd flag, others neither.
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_REGIST : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_REGIST> {
    std::string email;
    std::string lastName;
    std::string firstName;
    std::string app;
    std::string deviceId;
    bool existPassword = false;
    bool guest = false;
    int32_t campaignType = 0;
    ST_NET_CAMPAIGN_INFO campaign;
    bool fromiAd = false;
    DN_FIELDS(email, lastName, firstName, app, deviceId, existPassword, guest, campaignType, campaign,
              fromiAd)
};

struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_REGIST : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_REGIST> {
    std::string userId;
    std::string email;
    std::string input;
    int32_t byteLength = 0;
    int32_t maxByteLength = 0;
    DN_FIELDS(userId, email, input, byteLength, maxByteLength)
};

// Sign-in through a social provider ("google", "facebook", "wechat", "qq", "weibo" or another
// provider name, whose scope the caller sets).
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_MERGE : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_MERGE> {
    std::string scope;
    std::string provider;
    std::string password;
    std::string deviceName;
    DN_FIELDS(scope, provider, password, deviceName)
};

struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_MERGE : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_MERGE> {
    std::string linkUrl;
    DN_FIELDS(linkUrl)
};
