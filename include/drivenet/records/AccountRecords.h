/// @file
/// Account and session records: sign-in, devices, user information and account management.
/// Fields carry the names of the service's JSON keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"

/// One device signed in to the account.
struct DRIVENET_API ST_NET_DEVICE_INFO : drivenet::NetRecord<ST_NET_DEVICE_INFO> {
    ///@{
    std::string deviceId;  ///< The field of this name (its key in the record's JSON view).
    std::string deviceName;
    std::string locale;
    std::string type;
    std::string ipAddress;
    std::string pushId;
    int32_t lastAccessTime = 0;
    bool isOn = false;
    bool requester = false;
    ///@}
    DN_FIELDS(deviceId, deviceName, locale, type, ipAddress, pushId, lastAccessTime, isOn, requester)
};

// ---- sign-in ------------------------------------------------------------------------------

/// The request record of NET_EVENT_LOGIN.
struct DRIVENET_API ST_NET_REQUEST_LOGIN : drivenet::NetRecord<ST_NET_REQUEST_LOGIN> {
    ///@{
    std::string email;     ///< The field of this name (its key in the record's JSON view).
    std::string password;  ///< Sent as given.
    std::string deviceId;
    std::string deviceName;
    bool autoLogin = false;
    ///@}
    DN_FIELDS(email, password, deviceId, deviceName, autoLogin)
};

namespace drivenet {
/// The answer of a sign-in, shared by the e-mail and the security-key sign-in.
template <class Self>
struct SignInAnswer : NetRecord<Self> {
    std::string firstName;                       ///< The account's first name.
    std::string lastName;                        ///< The account's last name.
    std::string userId;                          ///< The account's user identifier.
    int32_t failCount = 0;                       ///< Failed sign-ins counted by the service.
    int32_t level = 0;                           ///< The account's level.
    int32_t deviceLimit = 0;                     ///< How many devices the account may sign in on.
    int32_t timeRegist = 0;                      ///< When the account was registered.
    bool socialRegist = false;                   ///< Registered through a social provider.
    std::vector<std::string> providerList;       ///< The social providers linked to the account.
    std::vector<ST_NET_DEVICE_INFO> deviceList;  ///< The devices signed in with the account.
    DN_FIELDS(firstName, lastName, userId, failCount, level, deviceLimit, timeRegist, socialRegist,
              providerList, deviceList)
};
}  // namespace drivenet

/// The response record of NET_EVENT_LOGIN.
struct DRIVENET_API ST_NET_RESPONSE_LOGIN : drivenet::SignInAnswer<ST_NET_RESPONSE_LOGIN> {};

/// The request record of NET_EVENT_LOGIN_INFO.
struct DRIVENET_API ST_NET_REQUEST_LOGIN_INFO : drivenet::NetRecord<ST_NET_REQUEST_LOGIN_INFO> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(email)
};

/// The response record of NET_EVENT_LOGIN_INFO.
struct DRIVENET_API ST_NET_RESPONSE_LOGIN_INFO : drivenet::NetRecord<ST_NET_RESPONSE_LOGIN_INFO> {
    ///@{
    std::string metaDataIdForSSO;  ///< The field of this name (its key in the record's JSON view).
    bool hassPassword = false;
    bool isTambleUser = false;
    std::vector<std::string> socialProviderList;
    ///@}
    DN_FIELDS(metaDataIdForSSO, hassPassword, isTambleUser, socialProviderList)
};

/// The response record of NET_EVENT_SECURITY_KEY_GENERATE.
struct DRIVENET_API ST_NET_RESPONSE_SECURITY_KEY_GENERATE
    : drivenet::NetRecord<ST_NET_RESPONSE_SECURITY_KEY_GENERATE> {
    ///@{
    std::string securityKey;  ///< The field of this name (its key in the record's JSON view).
    int32_t timeExpire = 0;
    int32_t timeRemain = 0;
    ///@}
    DN_FIELDS(securityKey, timeExpire, timeRemain)
};

/// The request record of NET_EVENT_SECURITY_KEY_LOGIN.
struct DRIVENET_API ST_NET_REQUEST_SECURITY_KEY_LOGIN
    : drivenet::NetRecord<ST_NET_REQUEST_SECURITY_KEY_LOGIN> {
    ///@{
    std::string deviceId;  ///< The field of this name (its key in the record's JSON view).
    std::string securityKey;
    std::string phoneNumber;
    std::string pushId;
    std::string deviceName;
    std::string couponId;
    std::string manufacturerId;
    std::string marketName;
    bool autoLogin = false;
    ///@}
    DN_FIELDS(deviceId, securityKey, phoneNumber, pushId, deviceName, couponId, manufacturerId, marketName,
              autoLogin)
};

/// The response record of NET_EVENT_SECURITY_KEY_LOGIN.
struct DRIVENET_API ST_NET_RESPONSE_SECURITY_KEY_LOGIN
    : drivenet::SignInAnswer<ST_NET_RESPONSE_SECURITY_KEY_LOGIN> {};

/// One-time sign-in link (kinds NET_EVENT_CREATE_OTL and NET_EVENT_OTL_CREATE).
/// The request record of NET_EVENT_CREATE_OTL and NET_EVENT_OTL_CREATE.
struct DRIVENET_API ST_NET_REQUEST_CREATE_OTL : drivenet::NetRecord<ST_NET_REQUEST_CREATE_OTL> {
    ///@{
    bool autoLogin = false;  ///< The field of this name (its key in the record's JSON view).
    bool pcWebview = false;
    ///@}
    DN_FIELDS(autoLogin, pcWebview)
};

/// The response record of NET_EVENT_CREATE_OTL and NET_EVENT_OTL_CREATE.
struct DRIVENET_API ST_NET_RESPONSE_CREATE_OTL : drivenet::NetRecord<ST_NET_RESPONSE_CREATE_OTL> {
    ///@{
    std::string linkUrl;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(linkUrl)
};

// ---- account queries ----------------------------------------------------------------------

/// The request record of NET_EVENT_ACCOUNT_IS_EXIST.
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_IS_EXIST : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_IS_EXIST> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(email)
};

/// The response record of NET_EVENT_ACCOUNT_IS_EXIST.
struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_IS_EXIST : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_IS_EXIST> {
    ///@{
    bool exist = false;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(exist)
};

/// The request record of NET_EVENT_RESEND_VERIFY_MAIL.
struct DRIVENET_API ST_NET_REQUEST_RESEND_VERIFY_MAIL
    : drivenet::NetRecord<ST_NET_REQUEST_RESEND_VERIFY_MAIL> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(email)
};

/// The request record of NET_EVENT_FIND_PASSWORD.
struct DRIVENET_API ST_NET_REQUEST_FIND_PASSWORD : drivenet::NetRecord<ST_NET_REQUEST_FIND_PASSWORD> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(email)
};

/// The response record of NET_EVENT_FIND_PASSWORD.
struct DRIVENET_API ST_NET_RESPONSE_FIND_PASSWORD : drivenet::NetRecord<ST_NET_RESPONSE_FIND_PASSWORD> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(email)
};

// ---- devices ------------------------------------------------------------------------------

/// The request record of NET_EVENT_UPDATE_DEVICE_NAME.
struct DRIVENET_API ST_NET_REQUEST_UPDATE_DEVICE_NAME
    : drivenet::NetRecord<ST_NET_REQUEST_UPDATE_DEVICE_NAME> {
    ///@{
    std::string deviceName;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(deviceName)
};

/// The request record of NET_EVENT_DEVICE_LIST.
struct DRIVENET_API ST_NET_REQUEST_DEVICE_LIST : drivenet::NetRecord<ST_NET_REQUEST_DEVICE_LIST> {
    ///@{
    bool isGrouping = false;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(isGrouping)
};

/// The response record of NET_EVENT_DEVICE_LIST.
struct DRIVENET_API ST_NET_RESPONSE_DEVICE_LIST : drivenet::NetRecord<ST_NET_RESPONSE_DEVICE_LIST> {
    ///@{
    std::vector<ST_NET_DEVICE_INFO>
        deviceList;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(deviceList)
};

/// The request record of NET_EVENT_DISCONNECT_DEVICES.
struct DRIVENET_API ST_NET_REQUEST_DISCONNECT_DEVICES
    : drivenet::NetRecord<ST_NET_REQUEST_DISCONNECT_DEVICES> {
    ///@{
    std::vector<std::string> deviceIds;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(deviceIds)
};

// ---- consent ------------------------------------------------------------------------------

/// The request record of NET_EVENT_ACCOUNT_AGREE.
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_AGREE : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_AGREE> {
    ///@{
    int32_t type = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t device = 0;
    ///@}
    DN_FIELDS(type, device)
};

/// The request record of NET_EVENT_ACCOUNT_AGREE_STATUS.
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_AGREE_STATUS
    : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_AGREE_STATUS> {
    ///@{
    int32_t type = 0;  ///< The field of this name (its key in the record's JSON view).
    int32_t device = 0;
    ///@}
    DN_FIELDS(type, device)
};

/// The response record of NET_EVENT_ACCOUNT_AGREE_STATUS.
struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_AGREE_STATUS
    : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_AGREE_STATUS> {
    ///@{
    int32_t status = 0;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(status)
};

// ---- user information ---------------------------------------------------------------------

/// The request record of NET_EVENT_USER_INFO.
struct DRIVENET_API ST_NET_REQUEST_USER_INFO : drivenet::NetRecord<ST_NET_REQUEST_USER_INFO> {
    ///@{
    bool portrait = false;          ///< The field of this name (its key in the record's JSON view).
    std::string surveyDescription;  ///< Sent only when non-empty.
    std::string manufacturerId;     ///< Sent only when non-empty.
    ///@}
    DN_FIELDS(portrait, (surveyDescription, DN_OPTIONAL), (manufacturerId, DN_OPTIONAL))
};

/// The response record of NET_EVENT_USER_INFO.
struct DRIVENET_API ST_NET_RESPONSE_USER_INFO : drivenet::NetRecord<ST_NET_RESPONSE_USER_INFO> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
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
    ///@}
    DN_FIELDS(email, firstName, lastName, fullName, locale, status, encodedPortrait, userId, productType,
              promotionInfo, level, pcDeviceCount, mobileDeviceCount, wendarisCount, timeTutorial,
              limitedDeviceCount, fileCount, fileViewCount, myFileCount, teamFileCount, exceededStorageType,
              dateForamtType, limitedMobileDeviceCount, limitedPCDeviceCount, driveUsage, scannerUsage,
              userCapacity, timePortraitRegist, deviceCount, lastTeamLeaveTime, emailReceive, portrait,
              onlySocialUser, invitedUser, hasPassword, useLock, preloadModel, hasPCALogin, wendarisUse)
};

/// The response record of NET_EVENT_USER_INFO_SIMPLE.
struct DRIVENET_API ST_NET_RESPONSE_USER_INFO_SIMPLE : drivenet::NetRecord<ST_NET_RESPONSE_USER_INFO_SIMPLE> {
    ///@{
    std::string status;  ///< The field of this name (its key in the record's JSON view).
    int32_t level = 0;
    ///@}
    DN_FIELDS(status, level)
};

// ---- account management -------------------------------------------------------------------

/// An account change. `type` selects which fields are sent: "NAME", "PASSWORD",
/// "EMAILRECEIVE", "EMAIL", "SETPASSWORD", "LOCALE" or "EMAILANDPASSWORD".
/// The request record of NET_EVENT_ACCOUNT_MODIFY_INFO.
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_MODIFY_INFO
    : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_MODIFY_INFO> {
    ///@{
    std::string type;  ///< The field of this name (its key in the record's JSON view).
    std::string firstName;
    std::string lastName;
    std::string oldPassword;
    std::string newPassword;
    std::string password;
    std::string email;
    std::string locale;
    std::string reserved;  ///< The caller's own: never sent, never read from an answer.
    bool emailReceive = false;
    ///@}
    DN_FIELDS(type, firstName, lastName, oldPassword, newPassword, password, email, locale,
              (reserved, DN_LOCAL), emailReceive)
};

/// The response record of NET_EVENT_ACCOUNT_MODIFY_INFO.
struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_MODIFY_INFO
    : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_MODIFY_INFO> {
    ///@{
    bool applyCoupon = false;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(applyCoupon)
};

/// The advertising campaign a registration came from.
struct DRIVENET_API ST_NET_CAMPAIGN_INFO : drivenet::NetRecord<ST_NET_CAMPAIGN_INFO> {
    ///@{
    std::string utm_campaign;  ///< The field of this name (its key in the record's JSON view).
    std::string utm_source;
    std::string utm_medium;
    std::string utm_term;
    std::string utm_content;
    std::string gclid;
    ///@}
    DN_FIELDS(utm_campaign, utm_source, utm_medium, utm_term, utm_content, gclid)
};

/// Registration. campaignType 1 sends the campaign strings, 2 the fromiAd flag, others neither.
/// The request record of NET_EVENT_ACCOUNT_REGIST.
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_REGIST : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_REGIST> {
    ///@{
    std::string email;  ///< The field of this name (its key in the record's JSON view).
    std::string lastName;
    std::string firstName;
    std::string app;
    std::string deviceId;
    bool existPassword = false;
    bool guest = false;
    int32_t campaignType = 0;
    ST_NET_CAMPAIGN_INFO campaign;
    bool fromiAd = false;
    ///@}
    DN_FIELDS(email, lastName, firstName, app, deviceId, existPassword, guest, campaignType, campaign,
              fromiAd)
};

/// The response record of NET_EVENT_ACCOUNT_REGIST.
struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_REGIST : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_REGIST> {
    ///@{
    std::string userId;  ///< The field of this name (its key in the record's JSON view).
    std::string email;
    std::string input;
    int32_t byteLength = 0;
    int32_t maxByteLength = 0;
    ///@}
    DN_FIELDS(userId, email, input, byteLength, maxByteLength)
};

/// Sign-in through a social provider ("google", "facebook", "wechat", "qq", "weibo" or another
/// provider name, whose scope the caller sets).
/// The request record of NET_EVENT_ACCOUNT_MERGE.
struct DRIVENET_API ST_NET_REQUEST_ACCOUNT_MERGE : drivenet::NetRecord<ST_NET_REQUEST_ACCOUNT_MERGE> {
    ///@{
    std::string scope;  ///< The field of this name (its key in the record's JSON view).
    std::string provider;
    std::string password;
    std::string deviceName;
    ///@}
    DN_FIELDS(scope, provider, password, deviceName)
};

/// The response record of NET_EVENT_ACCOUNT_MERGE.
struct DRIVENET_API ST_NET_RESPONSE_ACCOUNT_MERGE : drivenet::NetRecord<ST_NET_RESPONSE_ACCOUNT_MERGE> {
    ///@{
    std::string linkUrl;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(linkUrl)
};
