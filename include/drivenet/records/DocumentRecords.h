// Document, template and co-edit records: client identifiers and co-workers of a document,
// its encryption key, decryption and revision history, co-edit metadata, document templates
// and the external cloud accounts. Fields carry the names of the service's JSON keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"

// One client working on a document.
struct DRIVENET_API ST_NET_VANTREL_DOC_WORKER : drivenet::NetRecord<ST_NET_VANTREL_DOC_WORKER> {
    std::string vantrelDocumentClientId;
    std::string username;
    std::string deviceName;
    DN_FIELDS(vantrelDocumentClientId, username, deviceName)
};

// One revision of a document.
struct DRIVENET_API ST_NET_VANTREL_DOC_HISTORY_ITEM : drivenet::NetRecord<ST_NET_VANTREL_DOC_HISTORY_ITEM> {
    int32_t seedId = 0;
    int64_t time = 0;
    std::string clientName;
    DN_FIELDS(seedId, time, clientName)
};

// One document template.
struct DRIVENET_API ST_NET_TEMPLATE : drivenet::NetRecord<ST_NET_TEMPLATE> {
    std::string name;
    std::string type;
    std::string md5;
    std::string thumbnailMd5;
    std::string language;
    int64_t revision = 0;
    int64_t id = 0;
    bool opened = false;
    DN_FIELDS(name, type, md5, thumbnailMd5, language, revision, id, opened)
};

// One external cloud account linked to the user.
struct DRIVENET_API ST_NET_EXTERNAL_CLOUD : drivenet::NetRecord<ST_NET_EXTERNAL_CLOUD> {
    std::string id;
    std::string displayName;
    std::string externalCloudType;
    std::string cloudId;
    std::string accessToken;
    DN_FIELDS(id, displayName, externalCloudType, cloudId, accessToken)
};

// ---- documents ----------------------------------------------------------------------------

// Kind 121: the client identifier of this client for a client key.
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_CLIENT_ID
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_CLIENT_ID> {
    std::string clientKey;
    DN_FIELDS(clientKey)
};

struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_CLIENT_ID
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_CLIENT_ID> {
    std::string clientId;
    DN_FIELDS(clientId)
};

// Kind 122: who works behind the listed client identifiers (an empty list is sent as []).
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_COWORKERS
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_COWORKERS> {
    std::vector<std::string> vantrelDocumentClientIds;
    DN_FIELDS(vantrelDocumentClientIds)
};

struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_COWORKERS
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_COWORKERS> {
    std::vector<ST_NET_VANTREL_DOC_WORKER> workers;
    DN_FIELDS(workers)
};

// Kind 127: the public key documents are encrypted with (no request record).
struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_ENCRYPT
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_ENCRYPT> {
    std::string encryptPublickey;
    DN_FIELDS(encryptPublickey)
};

// Kind 128: opens a password-protected document; the answer is the result alone.
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_DECRYPT
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_DECRYPT> {
    std::string vantrelDocumentId;
    std::string password;
    DN_FIELDS(vantrelDocumentId, password)
};

struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_DECRYPT
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_DECRYPT> {
    DN_NO_FIELDS()
};

// Kind 123: the revisions of a document (a GET that carries its body).
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_HISTORY
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_HISTORY> {
    std::string vantrelDocumentId;
    DN_FIELDS(vantrelDocumentId)
};

struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_HISTORY
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_HISTORY> {
    std::vector<ST_NET_VANTREL_DOC_HISTORY_ITEM> list;
    DN_FIELDS(list)
};

// ---- co-edit ------------------------------------------------------------------------------

// Kind 151: what the contents service holds for a co-edit session's content.
struct DRIVENET_API ST_NET_REQUEST_COEDIT_METADATA : drivenet::NetRecord<ST_NET_REQUEST_COEDIT_METADATA> {
    std::string coeditId;
    std::string contentId;
    DN_FIELDS(coeditId, contentId)
};

struct DRIVENET_API ST_NET_RESPONSE_COEDIT_METADATA : drivenet::NetRecord<ST_NET_RESPONSE_COEDIT_METADATA> {
    std::string md5;
    std::string ext;
    int32_t contentType = 0;
    int64_t fileSize = 0;
    DN_FIELDS(md5, ext, contentType, fileSize)
};

// ---- templates ----------------------------------------------------------------------------

// Kind 139: the templates of a type in a language.
struct DRIVENET_API ST_NET_REQUEST_TEMPLATE_LIST : drivenet::NetRecord<ST_NET_REQUEST_TEMPLATE_LIST> {
    std::string type;
    std::string language;
    DN_FIELDS(type, language)
};

struct DRIVENET_API ST_NET_RESPONSE_TEMPLATE_LIST : drivenet::NetRecord<ST_NET_RESPONSE_TEMPLATE_LIST> {
    std::vector<ST_NET_TEMPLATE> templates;
    DN_FIELDS(templates)
};

// ---- external clouds ----------------------------------------------------------------------

// Kind 152: the user's external cloud accounts (no request record).
struct DRIVENET_API ST_NET_RESPONSE_EXTERNAL_CLOUD_LIST
    : drivenet::NetRecord<ST_NET_RESPONSE_EXTERNAL_CLOUD_LIST> {
    std::vector<ST_NET_EXTERNAL_CLOUD> list;
    DN_FIELDS(list)
};

// Kind 153: an access token for one external cloud account.
struct DRIVENET_API ST_NET_REQUEST_EXTERNAL_CLOUD_TOKEN
    : drivenet::NetRecord<ST_NET_REQUEST_EXTERNAL_CLOUD_TOKEN> {
    std::string id;
    std::string externalCloudType;
    DN_FIELDS(id, externalCloudType)
};

struct DRIVENET_API ST_NET_RESPONSE_EXTERNAL_CLOUD_TOKEN
    : drivenet::NetRecord<ST_NET_RESPONSE_EXTERNAL_CLOUD_TOKEN> {
    std::string accessToken;
    int64_t expireIn = 0;
    DN_FIELDS(accessToken, expireIn)
};
