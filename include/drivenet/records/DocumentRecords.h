/// @file
/// Document, template and co-edit records: client identifiers and co-workers of a document,
/// its encryption key, decryption and revision history, co-edit metadata, document templates
/// and the external cloud accounts. Fields carry the names of the service's JSON keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"

/// One client working on a document.
struct DRIVENET_API ST_NET_VANTREL_DOC_WORKER : drivenet::NetRecord<ST_NET_VANTREL_DOC_WORKER> {
    ///@{
    std::string vantrelDocumentClientId;  ///< The field of this name (its key in the record's JSON view).
    std::string username;
    std::string deviceName;
    ///@}
    DN_FIELDS(vantrelDocumentClientId, username, deviceName)
};

/// One revision of a document.
struct DRIVENET_API ST_NET_VANTREL_DOC_HISTORY_ITEM : drivenet::NetRecord<ST_NET_VANTREL_DOC_HISTORY_ITEM> {
    ///@{
    int32_t seedId = 0;  ///< The field of this name (its key in the record's JSON view).
    int64_t time = 0;
    std::string clientName;
    ///@}
    DN_FIELDS(seedId, time, clientName)
};

/// One document template.
struct DRIVENET_API ST_NET_TEMPLATE : drivenet::NetRecord<ST_NET_TEMPLATE> {
    ///@{
    std::string name;  ///< The field of this name (its key in the record's JSON view).
    std::string type;
    std::string md5;
    std::string thumbnailMd5;
    std::string language;
    int64_t revision = 0;
    int64_t id = 0;
    bool opened = false;
    ///@}
    DN_FIELDS(name, type, md5, thumbnailMd5, language, revision, id, opened)
};

/// One external cloud account linked to the user.
struct DRIVENET_API ST_NET_EXTERNAL_CLOUD : drivenet::NetRecord<ST_NET_EXTERNAL_CLOUD> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    std::string displayName;
    std::string externalCloudType;
    std::string cloudId;
    std::string accessToken;
    ///@}
    DN_FIELDS(id, displayName, externalCloudType, cloudId, accessToken)
};

// ---- documents ----------------------------------------------------------------------------

/// Kind 121: the client identifier of this client for a client key.
/// The request record of NET_EVENT_VANTREL_DOC_CLIENT_ID.
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_CLIENT_ID
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_CLIENT_ID> {
    ///@{
    std::string clientKey;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(clientKey)
};

/// The response record of NET_EVENT_VANTREL_DOC_CLIENT_ID.
struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_CLIENT_ID
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_CLIENT_ID> {
    ///@{
    std::string clientId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(clientId)
};

/// Kind 122: who works behind the listed client identifiers (an empty list is sent as []).
/// The request record of NET_EVENT_VANTREL_DOC_COWORKERS.
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_COWORKERS
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_COWORKERS> {
    ///@{
    std::vector<std::string>
        vantrelDocumentClientIds;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(vantrelDocumentClientIds)
};

/// The response record of NET_EVENT_VANTREL_DOC_COWORKERS.
struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_COWORKERS
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_COWORKERS> {
    ///@{
    std::vector<ST_NET_VANTREL_DOC_WORKER>
        workers;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(workers)
};

/// Kind 127: the public key documents are encrypted with (no request record).
/// The response record of NET_EVENT_VANTREL_DOC_ENCRYPT.
struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_ENCRYPT
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_ENCRYPT> {
    ///@{
    std::string encryptPublickey;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(encryptPublickey)
};

/// Kind 128: opens a password-protected document; the answer is the result alone.
/// The request record of NET_EVENT_VANTREL_DOC_DECRYPT.
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_DECRYPT
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_DECRYPT> {
    ///@{
    std::string vantrelDocumentId;  ///< The field of this name (its key in the record's JSON view).
    std::string password;
    ///@}
    DN_FIELDS(vantrelDocumentId, password)
};

/// The response record of NET_EVENT_VANTREL_DOC_DECRYPT.
struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_DECRYPT
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_DECRYPT> {
    DN_NO_FIELDS()
};

/// Kind 123: the revisions of a document (a GET that carries its body).
/// The request record of NET_EVENT_VANTREL_DOC_HISTORY.
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_HISTORY
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_HISTORY> {
    ///@{
    std::string vantrelDocumentId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(vantrelDocumentId)
};

/// The response record of NET_EVENT_VANTREL_DOC_HISTORY.
struct DRIVENET_API ST_NET_RESPONSE_VANTREL_DOC_HISTORY
    : drivenet::NetRecord<ST_NET_RESPONSE_VANTREL_DOC_HISTORY> {
    ///@{
    std::vector<ST_NET_VANTREL_DOC_HISTORY_ITEM>
        list;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(list)
};

// ---- co-edit ------------------------------------------------------------------------------

/// Kind 151: what the contents service holds for a co-edit session's content.
/// The request record of NET_EVENT_COEDIT_METADATA.
struct DRIVENET_API ST_NET_REQUEST_COEDIT_METADATA : drivenet::NetRecord<ST_NET_REQUEST_COEDIT_METADATA> {
    ///@{
    std::string coeditId;  ///< The field of this name (its key in the record's JSON view).
    std::string contentId;
    ///@}
    DN_FIELDS(coeditId, contentId)
};

/// The response record of NET_EVENT_COEDIT_METADATA.
struct DRIVENET_API ST_NET_RESPONSE_COEDIT_METADATA : drivenet::NetRecord<ST_NET_RESPONSE_COEDIT_METADATA> {
    ///@{
    std::string md5;  ///< The field of this name (its key in the record's JSON view).
    std::string ext;
    int32_t contentType = 0;
    int64_t fileSize = 0;
    ///@}
    DN_FIELDS(md5, ext, contentType, fileSize)
};

// ---- templates ----------------------------------------------------------------------------

/// Kind 139: the templates of a type in a language.
/// The request record of NET_EVENT_TEMPLATE_LIST.
struct DRIVENET_API ST_NET_REQUEST_TEMPLATE_LIST : drivenet::NetRecord<ST_NET_REQUEST_TEMPLATE_LIST> {
    ///@{
    std::string type;  ///< The field of this name (its key in the record's JSON view).
    std::string language;
    ///@}
    DN_FIELDS(type, language)
};

/// The response record of NET_EVENT_TEMPLATE_LIST.
struct DRIVENET_API ST_NET_RESPONSE_TEMPLATE_LIST : drivenet::NetRecord<ST_NET_RESPONSE_TEMPLATE_LIST> {
    ///@{
    std::vector<ST_NET_TEMPLATE> templates;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(templates)
};

// ---- external clouds ----------------------------------------------------------------------

/// Kind 152: the user's external cloud accounts (no request record).
/// The response record of NET_EVENT_EXTERNAL_CLOUD_LIST.
struct DRIVENET_API ST_NET_RESPONSE_EXTERNAL_CLOUD_LIST
    : drivenet::NetRecord<ST_NET_RESPONSE_EXTERNAL_CLOUD_LIST> {
    ///@{
    std::vector<ST_NET_EXTERNAL_CLOUD> list;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(list)
};

/// Kind 153: an access token for one external cloud account.
/// The request record of NET_EVENT_EXTERNAL_CLOUD_TOKEN.
struct DRIVENET_API ST_NET_REQUEST_EXTERNAL_CLOUD_TOKEN
    : drivenet::NetRecord<ST_NET_REQUEST_EXTERNAL_CLOUD_TOKEN> {
    ///@{
    std::string id;  ///< The field of this name (its key in the record's JSON view).
    std::string externalCloudType;
    ///@}
    DN_FIELDS(id, externalCloudType)
};

/// The response record of NET_EVENT_EXTERNAL_CLOUD_TOKEN.
struct DRIVENET_API ST_NET_RESPONSE_EXTERNAL_CLOUD_TOKEN
    : drivenet::NetRecord<ST_NET_RESPONSE_EXTERNAL_CLOUD_TOKEN> {
    ///@{
    std::string accessToken;  ///< The field of this name (its key in the record's JSON view).
    int64_t expireIn = 0;
    ///@}
    DN_FIELDS(accessToken, expireIn)
};
