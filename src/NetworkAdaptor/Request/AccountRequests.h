// The account and session requests. Kinds whose records say everything are Plain rows of the
// catalogue; their class names are these aliases. The others have a unit of their own.
#pragma once

#include "NetworkAdaptor/Request/AccountMergeRequest.h"
#include "NetworkAdaptor/Request/AccountModifyInfoRequest.h"
#include "NetworkAdaptor/Request/AccountRegistRequest.h"
#include "NetworkAdaptor/Request/CreateOTLRequest.h"
#include "NetworkAdaptor/Request/RecordRequest.h"

// Sign-in with e-mail and password; the answer carries the account and its devices.
using CLoginRequest = PlainRequest<NET_EVENT_LOGIN>;
// How an e-mail address can sign in (password, single sign-on, social providers).
using CLoginInfoRequest = PlainRequest<NET_EVENT_LOGIN_INFO>;
// A new security key for signing in another device.
using CSecurityKeyGenerateRequest = PlainRequest<NET_EVENT_SECURITY_KEY_GENERATE>;
// Sign-in with a security key; answered like the e-mail sign-in.
using CSecurityKeyLoginRequest = PlainRequest<NET_EVENT_SECURITY_KEY_LOGIN>;
// Renames this device in the account's device list.
using CUpdateDeviceNameRequest = PlainRequest<NET_EVENT_UPDATE_DEVICE_NAME>;
// Whether consent to the conditions of a type was given; records that consent.
using CAccountAgreeStatusRequest = PlainRequest<NET_EVENT_ACCOUNT_AGREE_STATUS>;
using CAccountAgreeRequest = PlainRequest<NET_EVENT_ACCOUNT_AGREE>;
// Signs the session out; no body, no response record.
using CLogoutRequest = PlainRequest<NET_EVENT_LOGOUT>;
// The account's full information; the survey description and the manufacturer only when given.
using CUserInfoRequest = PlainRequest<NET_EVENT_USER_INFO>;
// Signs the listed devices out of the account.
using CDisconnectDevicesRequest = PlainRequest<NET_EVENT_DISCONNECT_DEVICES>;
// Sends the address verification mail again; sends the password reset mail.
using CResendVerifyMailRequest = PlainRequest<NET_EVENT_RESEND_VERIFY_MAIL>;
using CSendMailToFindPWRequest = PlainRequest<NET_EVENT_FIND_PASSWORD>;
// The devices signed in to the account.
using CDeviceListRequest = PlainRequest<NET_EVENT_DEVICE_LIST>;
// Whether an account with the e-mail address exists.
using CAccountIsExistRequest = PlainRequest<NET_EVENT_ACCOUNT_IS_EXIST>;
// The account's status and level.
using CUserInfoSimpleRequest = PlainRequest<NET_EVENT_USER_INFO_SIMPLE>;
