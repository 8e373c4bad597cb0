// The document, template and co-edit requests. Every kind of the family that is not a file
// transfer is described completely by its records: Plain rows of the catalogue, whose class
// names are these aliases.
#pragma once

#include "NetworkAdaptor/Request/RecordRequest.h"

// This client's identifier for a client key.
using CVantrelDocClientIDRequest = PlainRequest<NET_EVENT_VANTREL_DOC_CLIENT_ID>;
// The users and devices behind a list of client identifiers (an empty list is sent as []).
using CVantrelDocCoworkersRequest = PlainRequest<NET_EVENT_VANTREL_DOC_COWORKERS>;
// The public key documents are encrypted with (GET, no body).
using CVantrelDocEncryptRequest = PlainRequest<NET_EVENT_VANTREL_DOC_ENCRYPT>;
// Opens a password-protected document; the answer is the result alone.
using CVantrelDocDecryptRequest = PlainRequest<NET_EVENT_VANTREL_DOC_DECRYPT>;
// The revisions of a document: a GET that sends its JSON body.
using CVantrelDocHistoryRequest = PlainRequest<NET_EVENT_VANTREL_DOC_HISTORY>;
// What the contents host holds for a co-edit session's content.
using CCoeditMetaDataRequest = PlainRequest<NET_EVENT_COEDIT_METADATA>;
// The document templates of a type in a language.
using CTemplateListRequest = PlainRequest<NET_EVENT_TEMPLATE_LIST>;
// The user's external cloud accounts (no body); an access token for one of them.
using CExternalCloudListRequest = PlainRequest<NET_EVENT_EXTERNAL_CLOUD_LIST>;
using CExternalCloudTokenRequest = PlainRequest<NET_EVENT_EXTERNAL_CLOUD_TOKEN>;
