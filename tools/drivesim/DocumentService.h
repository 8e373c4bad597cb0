// The document family of the reference service: documents with their passwords and revision
// history, client identifiers, co-edit contents, templates and external cloud accounts, and
// the calls tests and the demo use to arrange them.
//
// Every endpoint of the family but the co-edit metadata one (contents host) is on the API host;
// all of them need a signed-in session. The history endpoint is a GET whose body the HTTP layer
// does not read: it requires a body to be announced and answers the history of the document the
// user opened last (through the decrypt endpoint, or as arranged by addDocument).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drivesim {
class Service;

namespace document {

// The service's result codes of the document family (0 is success).
enum ResultCode : int {
    kUnknownDocument = 3001,
    kWrongDocumentPassword = 3002,
    kUnknownContent = 3003,
    kUnknownCloud = 3004,
};

struct Revision {
    int32_t seedId = 0;
    int64_t time = 0;
    std::string clientName;  // "" leaves the member out of the answer
};

// A password-protected document of the user with its revisions; it becomes the document the
// user opened last.
void addDocument(Service& service, const std::string& userId, const std::string& documentId,
                 const std::string& password, const std::vector<Revision>& history);

// A content of a co-edit session on the contents host.
struct CoeditContent {
    std::string coeditId;
    std::string contentId;
    std::string md5;
    std::string ext;
    int32_t contentType = 0;
    int64_t fileSize = 0;
};
void addCoeditContent(Service& service, const CoeditContent& content);

// A template; the list answers those of the asked type and language ("" asks for any).
struct Template {
    std::string name, type, md5, thumbnailMd5, language;
    int64_t revision = 0;
    int64_t id = 0;
    bool opened = false;
};
void addTemplate(Service& service, const Template& entry);
// Every template the service starts with is dropped.
void clearTemplates(Service& service);

// An external cloud account of the user.
struct Cloud {
    std::string id, displayName, externalCloudType, cloudId, accessToken;
};
void addCloud(Service& service, const std::string& userId, const Cloud& cloud);

// The public key the encrypt endpoint hands out.
std::string publicKey();

}  // namespace document
}  // namespace drivesim
