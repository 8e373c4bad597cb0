/// @file
/// Transfer records: the multipart uploads (drive upload, add and update file, co-edit upload, the
/// support reports) and the file downloads (drive files, portraits, shared files, documents,
/// co-work files, templates and their thumbnails, co-edit contents). Fields carry the names of the
/// service's form fields and JSON keys. Local paths are UTF-8.
///
/// The outcome of a download is the file at tempFilePath and the event's server result; the
/// download kinds and the support reports have no response record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivenet/Record.h"
#include "drivenet/export.h"
#include "drivenet/records/DriveRecords.h"

// ---- uploads --------------------------------------------------------------------------------

/// The sync engine's upload of a file's content (sent as one multipart body).
/// The request record of NET_EVENT_UPLOAD.
struct DRIVENET_API ST_NET_REQUEST_UPLOAD : drivenet::NetRecord<ST_NET_REQUEST_UPLOAD> {
    ///@{
    std::string fileName;  ///< The field of this name (its key in the record's JSON view).
    std::string fileId;
    std::string eventId;
    std::string uploadId;
    std::string tempFilePath;    ///< The local file sent.
    std::string serverFilePath;  ///< The file's path on the drive (the upload check asks for it).
    std::string inflowRoute;
    std::string fileModificationType;
    std::string md5;
    int64_t lastRevision = 0;
    bool needUpdatePush = false;
    ///@}
    /// The host's own, never sent: where a divided upload keeps its journal (the upload identifier,
    /// the file's path, size and modification time, every confirmed chunk), so that a later upload
    /// of the same unchanged file with the same journal sends only the chunks not yet confirmed.
    /// Empty (the default): no journal. Removed after a successful finalize.
    std::string journalPath;
    /// The host's own, never sent: how many chunks of a divided upload may be on their way at once
    /// (0 or 1, the default: one after the other; more than 8 counts as 8). The finalize lists the
    /// chunks in index order whatever order they were confirmed in.
    int32_t parallelChunks = 0;
    DN_FIELDS((fileName, DN_LOCAL), (fileId, DN_OPTIONAL), (lastRevision, DN_KEY("revision")),
              (eventId, DN_OPTIONAL), (md5, DN_OPTIONAL), needUpdatePush, (inflowRoute, DN_OPTIONAL),
              (uploadId, DN_LOCAL), (tempFilePath, DN_LOCAL), (serverFilePath, DN_LOCAL),
              (fileModificationType, DN_LOCAL), (journalPath, DN_LOCAL), (parallelChunks, DN_LOCAL))
};

/// The outcome of an upload (also the result of a finalized divided upload).
struct DRIVENET_API ST_NET_UPLOAD_RESULT : drivenet::NetRecord<ST_NET_UPLOAD_RESULT> {
    ///@{
    int32_t resultCode = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string resultMsg;
    std::string eventId;
    std::string fileId;
    std::string copiedFileId;
    std::string parentId;
    std::string targetName;
    std::string fileType;
    std::string fileStatus;
    std::string vantrelDocumentBody;
    int64_t lastModified = 0;
    int64_t revision = 0;
    int64_t srcRevision = 0;
    int64_t revisionLastModified = 0;
    int64_t fileRevision = 0;
    int64_t size = 0;
    bool recursive = false;
    bool isDoubtful = false;
    ///@}
    DN_FIELDS(resultCode, resultMsg, eventId, fileId, copiedFileId, parentId, targetName, fileType,
              fileStatus, vantrelDocumentBody, lastModified, revision, srcRevision, revisionLastModified,
              fileRevision, size, recursive, isDoubtful)
};

/// The response record of NET_EVENT_UPLOAD.
struct DRIVENET_API ST_NET_RESPONSE_UPLOAD : drivenet::NetRecord<ST_NET_RESPONSE_UPLOAD> {
    ///@{
    std::string srcFileId;  ///< The field of this name (its key in the record's JSON view).
    ST_NET_UPLOAD_RESULT result;
    ///@}
    DN_FIELDS(srcFileId, result)
};

// ---- divided uploads ------------------------------------------------------------------------
// A file larger than 5 MiB whose upload has an upload identifier is sent as chunks of 5 MiB, each
// confirmed by an eTag, then finalized with the list of chunks; the finalize's answer is the
// upload's answer. A caller may also drop an unfinished upload of a file.

/// One chunk of a divided upload: bytes fileBeginPos..fileEndPos (both included) of the local file.
/// The request record of NET_EVENT_UPLOAD_CHUNK.
struct DRIVENET_API ST_NET_REQUEST_UPLOAD_CHUNK : drivenet::NetRecord<ST_NET_REQUEST_UPLOAD_CHUNK> {
    int32_t chunkIndex = 0;  ///< 1 for the first chunk.
    ///@{
    int64_t fileBeginPos = 0;  ///< The field of this name (its key in the record's JSON view).
    int64_t fileEndPos = 0;
    std::string fileName;
    std::string fileId;
    std::string eventId;
    std::string uploadId;
    std::string tempFilePath;  ///< The local file.
    std::string md5;           ///< The chunk's MD5 in Base64.
    int64_t lastRevision = 0;
    ///@}
    DN_FIELDS((fileId, DN_OPTIONAL), (lastRevision, DN_KEY("revision")), (eventId, DN_OPTIONAL),
              (uploadId, DN_OPTIONAL), chunkIndex, (md5, DN_OPTIONAL), (fileBeginPos, DN_LOCAL),
              (fileEndPos, DN_LOCAL), (fileName, DN_LOCAL), (tempFilePath, DN_LOCAL))
};

/// The response record of NET_EVENT_UPLOAD_CHUNK.
struct DRIVENET_API ST_NET_RESPONSE_UPLOAD_CHUNK : drivenet::NetRecord<ST_NET_RESPONSE_UPLOAD_CHUNK> {
    ///@{
    int32_t chunkIndex = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string eventId;
    std::string uploadId;
    std::string eTag;  ///< What the finalize names the stored chunk by.
    ///@}
    DN_FIELDS(chunkIndex, eventId, uploadId, eTag)
};

/// A chunk the service confirmed.
struct DRIVENET_API ST_NET_CHUNK_INFO : drivenet::NetRecord<ST_NET_CHUNK_INFO> {
    ///@{
    int32_t chunkIndex = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string eTag;
    ///@}
    DN_FIELDS(chunkIndex, eTag)
};

/// The end of a divided upload: the chunks in order make the file's new content.
/// The request record of NET_EVENT_FINALIZE_UPLOAD.
struct DRIVENET_API ST_NET_REQUEST_FINALIZE_UPLOAD : drivenet::NetRecord<ST_NET_REQUEST_FINALIZE_UPLOAD> {
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string eventId;
    std::string inflowRoute;
    std::string uploadId;
    std::string fileModificationType;  ///< Left out of a body when empty.
    std::string md5;                   ///< The whole file's MD5; left out of a body when empty.
    int64_t revision = 0;
    bool needUpdatePush = false;
    std::vector<ST_NET_CHUNK_INFO> chunkInfos;
    ///@}
    DN_FIELDS(fileId, eventId, inflowRoute, uploadId, (fileModificationType, DN_OPTIONAL), (md5, DN_OPTIONAL),
              revision, needUpdatePush, chunkInfos)
};

/// The response record of NET_EVENT_FINALIZE_UPLOAD.
struct DRIVENET_API ST_NET_RESPONSE_FINALIZE_UPLOAD : drivenet::NetRecord<ST_NET_RESPONSE_FINALIZE_UPLOAD> {
    ///@{
    int64_t driveUsage = 0;  ///< The field of this name (its key in the record's JSON view).
    int64_t scannerUsage = 0;
    int64_t userCapacity = 0;
    ST_NET_UPLOAD_RESULT result;
    int64_t currentUsage = 0;   ///< Held by the service's object "contentUsageInfo".
    int64_t limitUsage = 0;     ///< Held by the service's object "contentUsageInfo".
    int32_t nextResetTime = 0;  ///< Held by the service's object "contentUsageInfo".
    int32_t viewCount = 0;      ///< Held by the service's object "contentUsageInfo".
    ///@}
    DN_FIELDS(driveUsage, scannerUsage, userCapacity, result, (currentUsage, DN_UNDER("contentUsageInfo")),
              (limitUsage, DN_UNDER("contentUsageInfo")), (nextResetTime, DN_UNDER("contentUsageInfo")),
              (viewCount, DN_UNDER("contentUsageInfo")))
};

/// Drops the unfinished divided uploads of a file.
/// The request record of NET_EVENT_CANCEL_UPLOAD.
struct DRIVENET_API ST_NET_REQUEST_CANCEL_UPLOAD : drivenet::NetRecord<ST_NET_REQUEST_CANCEL_UPLOAD> {
    ///@{
    int64_t revision = 0;  ///< The field of this name (its key in the record's JSON view).
    std::string fileId;
    ///@}
    /// The host's own, never sent: the journal of the divided upload dropped (the upload record's
    /// `journalPath`), removed once the service confirmed the cancel. Empty: none.
    std::string journalPath;
    DN_FIELDS(revision, fileId, (journalPath, DN_LOCAL))
};

/// The response record of NET_EVENT_CANCEL_UPLOAD.
struct DRIVENET_API ST_NET_RESPONSE_CANCEL_UPLOAD : drivenet::NetRecord<ST_NET_RESPONSE_CANCEL_UPLOAD> {
    DN_NO_FIELDS()
};

/// A new file in a folder of the drive (optionally with a thumbnail picture).
/// The request record of NET_EVENT_ADD_FILE.
struct DRIVENET_API ST_NET_REQUEST_ADD_FILE : drivenet::NetRecord<ST_NET_REQUEST_ADD_FILE> {
    std::string tempFilePath;  ///< The local file sent.
    ///@{
    std::string parentId;  ///< The field of this name (its key in the record's JSON view).
    std::string path;
    std::string name;
    std::string eventId;
    std::string thumbnailFilePath;  ///< A local picture sent as "thumbnail.png"; "" for none.
    std::string date;               ///< Not sent: the body carries the current local date.
    std::string md5;
    std::string driveId;
    std::string inflowRoute;
    std::string originExt;
    int64_t lastModified = 0;
    bool isVantrelDocument = false;
    ///@}
    DN_FIELDS((isVantrelDocument, DN_KEY("vantrelDocument") | DN_OPTIONAL), originExt,
              (parentId, DN_OPTIONAL), (path, DN_OPTIONAL), (name, DN_OPTIONAL), (eventId, DN_OPTIONAL),
              (md5, DN_OPTIONAL), (driveId, DN_OPTIONAL), (lastModified, DN_POSITIVE),
              (inflowRoute, DN_OPTIONAL), date, (tempFilePath, DN_LOCAL), (thumbnailFilePath, DN_LOCAL))
};

/// New content for a file of the drive.
/// The request record of NET_EVENT_UPDATE_FILE.
struct DRIVENET_API ST_NET_REQUEST_UPDATE_FILE : drivenet::NetRecord<ST_NET_REQUEST_UPDATE_FILE> {
    std::string tempFilePath;  ///< The local file sent.
    ///@{
    std::string fileId;  ///< The field of this name (its key in the record's JSON view).
    std::string eventId;
    std::string name;
    std::string thumbnailFilePath;  ///< A local picture sent as "thumbnail.png"; "" for none.
    std::string date;               ///< Not sent: the body carries the current local date.
    std::string md5;
    std::string driveId;
    std::string fileModificationType;
    int64_t lastRevision = 0;
    int64_t lastModified = 0;
    bool needUpdatePush = false;
    ///@}
    DN_FIELDS((fileId, DN_OPTIONAL), lastRevision, (lastModified, DN_POSITIVE), (eventId, DN_OPTIONAL),
              (md5, DN_OPTIONAL), date, (driveId, DN_OPTIONAL), needUpdatePush,
              (fileModificationType, DN_OPTIONAL), (tempFilePath, DN_LOCAL), (name, DN_LOCAL),
              (thumbnailFilePath, DN_LOCAL))
};

/// The answer of an add or update: the drive's revision and the file as it now is.
/// The response record of NET_EVENT_ADD_FILE.
struct DRIVENET_API ST_NET_RESPONSE_ADD_FILE : drivenet::NetRecord<ST_NET_RESPONSE_ADD_FILE> {
    ///@{
    std::string eventId;   ///< The field of this name (its key in the record's JSON view).
    int64_t revision = 0;  ///< Read from the service as a signed 32-bit number.
    ST_NET_DRIVE_FILE file;
    ///@}
    DN_FIELDS(eventId, (revision, DN_READ32), file)
};

/// The response record of NET_EVENT_UPDATE_FILE.
struct DRIVENET_API ST_NET_RESPONSE_UPDATE_FILE : drivenet::NetRecord<ST_NET_RESPONSE_UPDATE_FILE> {
    ///@{
    std::string eventId;   ///< The field of this name (its key in the record's JSON view).
    int64_t revision = 0;  ///< Read from the service as a signed 32-bit number.
    ST_NET_DRIVE_FILE file;
    ///@}
    DN_FIELDS(eventId, (revision, DN_READ32), file)
};

/// A content of a co-editing session.
/// The request record of NET_EVENT_COEDIT_UPLOAD.
struct DRIVENET_API ST_NET_REQUEST_COEDIT_UPLOAD : drivenet::NetRecord<ST_NET_REQUEST_COEDIT_UPLOAD> {
    ///@{
    std::string coeditId;  ///< The field of this name (its key in the record's JSON view).
    std::string md5;
    std::string ext;
    std::string fileName;
    std::string filePath;
    std::string tempFilePath;  ///< The local file sent.
    int32_t contentType = 0;
    ///@}
    DN_FIELDS((coeditId, DN_OPTIONAL), (ext, DN_OPTIONAL), contentType, (md5, DN_OPTIONAL),
              (fileName, DN_LOCAL), (filePath, DN_LOCAL), (tempFilePath, DN_LOCAL))
};

/// The response record of NET_EVENT_COEDIT_UPLOAD.
struct DRIVENET_API ST_NET_RESPONSE_COEDIT_UPLOAD : drivenet::NetRecord<ST_NET_RESPONSE_COEDIT_UPLOAD> {
    ///@{
    std::string contentId;  ///< The field of this name (its key in the record's JSON view).
    ///@}
    DN_FIELDS(contentId)
};

/// A support report, with an attachment when fileName is set.
/// The request record of NET_EVENT_CS_FEEDBACK.
struct DRIVENET_API ST_NET_REQUEST_CS_FEEDBACK : drivenet::NetRecord<ST_NET_REQUEST_CS_FEEDBACK> {
    ///@{
    std::string name;  ///< The field of this name (its key in the record's JSON view).
    std::string email;
    std::string title;
    std::string content;
    std::string product;
    std::string os_version;
    std::string product_version;
    std::string contact_path;
    std::string ip_address;
    std::string lang;
    std::string tempFilePath;  ///< The attachment's local file.
    std::string fileName;      ///< The attachment's name; "" sends no attachment.
    int32_t questiontype = 0;
    int32_t device = 0;
    int32_t os = 0;
    ///@}
    DN_FIELDS(questiontype, (name, DN_OPTIONAL), (email, DN_OPTIONAL), (title, DN_OPTIONAL),
              (content, DN_OPTIONAL), (product, DN_OPTIONAL), device, os, (os_version, DN_OPTIONAL),
              (product_version, DN_OPTIONAL), (contact_path, DN_OPTIONAL), (ip_address, DN_OPTIONAL),
              (lang, DN_OPTIONAL), (tempFilePath, DN_LOCAL), (fileName, DN_LOCAL))
};

/// A log file for an earlier support question.
/// The request record of NET_EVENT_CS_QUESTION.
struct DRIVENET_API ST_NET_REQUEST_CS_QUESTION : drivenet::NetRecord<ST_NET_REQUEST_CS_QUESTION> {
    ///@{
    std::string reference_id;  ///< The field of this name (its key in the record's JSON view).
    std::string type;
    std::string filePath;  ///< The local file sent; its last path component names it.
    ///@}
    DN_FIELDS(reference_id, type, (filePath, DN_LOCAL))
};

// ---- downloads ------------------------------------------------------------------------------
// tempFilePath is the local file written (created or emptied by the first byte of the answer).

/// A drive file: by its drive revision (lastRevision), or by its content version (fileRevision)
/// when lastRevision is 0.
/// The request record of NET_EVENT_DOWNLOAD.
struct DRIVENET_API ST_NET_REQUEST_DOWNLOAD : drivenet::NetRecord<ST_NET_REQUEST_DOWNLOAD> {
    ///@{
    int64_t lastRevision = 0;  ///< The field of this name (its key in the record's JSON view).
    int64_t fileRevision = 0;
    int64_t fileSize = 0;  ///< Expected size: the progress total when the answer states none.
    std::string fileId;
    std::string filePath;
    std::string tempFilePath;
    ///@}
    /// The host's own, never sent: continue the partial file already at `tempFilePath` with a
    /// range request instead of starting over (off by default). Only with a `resumeValidator`.
    bool resume = false;
    /// The host's own, never sent: the validator (an entity tag as the service gave it, or a
    /// Last-Modified date) of the file version whose first bytes the partial file holds, sent as
    /// If-Range, so that a file that changed since arrives whole.
    std::string resumeValidator;
    DN_FIELDS(lastRevision, fileRevision, fileSize, fileId, filePath, tempFilePath, (resume, DN_LOCAL),
              (resumeValidator, DN_LOCAL))
};

/// The portrait picture of the signed-in account or of the account `id`.
/// The request record of NET_EVENT_DOWNLOAD_PORTRAIT.
struct DRIVENET_API ST_NET_REQUEST_DOWNLOAD_PORTRAIT : drivenet::NetRecord<ST_NET_REQUEST_DOWNLOAD_PORTRAIT> {
    std::string id;            ///< Left out of a body when empty.
    std::string tempFilePath;  ///< The host's own: never sent, never read from an answer.
    DN_FIELDS((id, DN_OPTIONAL), (tempFilePath, DN_LOCAL))
};

/// A file shared by a link.
/// The request record of NET_EVENT_SHARE_FILE_DOWNLOAD.
struct DRIVENET_API ST_NET_REQUEST_SHARE_FILE_DOWNLOAD
    : drivenet::NetRecord<ST_NET_REQUEST_SHARE_FILE_DOWNLOAD> {
    ///@{
    std::string fid;           ///< The field of this name (its key in the record's JSON view).
    std::string fileName;      ///< The host's own: never sent, never read from an answer.
    std::string tempFilePath;  ///< The host's own: never sent, never read from an answer.
    int64_t id = 0;
    int64_t sp = 0;
    int64_t ds = 0;  ///< Also the expected size.
    ///@}
    DN_FIELDS(fid, (fileName, DN_LOCAL), (tempFilePath, DN_LOCAL), id, sp, ds)
};

/// A revision ("seed") of a document, restored or fetched; the answer is the document's JSON.
/// The request record of NET_EVENT_VANTREL_DOC_RESTORE.
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_RESTORE
    : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_RESTORE> {
    std::string tempFilePath;  ///< The host's own: never sent, never read from an answer.
    ///@{
    std::string vantrelDocumentId;  ///< The field of this name (its key in the record's JSON view).
    int32_t seedId = 0;
    int64_t fileSize = 0;  ///< Expected size; the host's own: never sent, never read from an answer.
    ///@}
    DN_FIELDS((tempFilePath, DN_LOCAL), vantrelDocumentId, seedId, (fileSize, DN_LOCAL))
};

/// The request record of NET_EVENT_VANTREL_DOC_GET.
struct DRIVENET_API ST_NET_REQUEST_VANTREL_DOC_GET : drivenet::NetRecord<ST_NET_REQUEST_VANTREL_DOC_GET> {
    std::string tempFilePath;  ///< The host's own: never sent, never read from an answer.
    ///@{
    std::string vantrelDocumentId;  ///< The field of this name (its key in the record's JSON view).
    int32_t seedId = 0;
    int64_t fileSize = 0;  ///< Expected size; the host's own: never sent, never read from an answer.
    ///@}
    DN_FIELDS((tempFilePath, DN_LOCAL), vantrelDocumentId, seedId, (fileSize, DN_LOCAL))
};

/// A file of a co-working session, or a byte range of it.
/// The request record of NET_EVENT_COWORK_FILE_DOWNLOAD.
struct DRIVENET_API ST_NET_REQUEST_COWORK_FILE_DOWNLOAD
    : drivenet::NetRecord<ST_NET_REQUEST_COWORK_FILE_DOWNLOAD> {
    std::string id;  ///< Left out of a body when empty.
    ///@{
    std::string fileId;        ///< The field of this name (its key in the record's JSON view).
    std::string fileName;      ///< The host's own: never sent, never read from an answer.
    std::string tempFilePath;  ///< The host's own: never sent, never read from an answer.
    int64_t startPosition = 0;
    int64_t downloadSize = 0;  ///< Also the expected size.
    ///@}
    DN_FIELDS((id, DN_OPTIONAL), fileId, (fileName, DN_LOCAL), (tempFilePath, DN_LOCAL), startPosition,
              downloadSize)
};

/// A document template, and its thumbnail picture.
/// The request record of NET_EVENT_TEMPLATE_DOWNLOAD.
struct DRIVENET_API ST_NET_REQUEST_TEMPLATE_DOWNLOAD : drivenet::NetRecord<ST_NET_REQUEST_TEMPLATE_DOWNLOAD> {
    ///@{
    std::string templateId;  ///< The field of this name (its key in the record's JSON view).
    std::string templateName;
    std::string tempFilePath;
    ///@}
    DN_FIELDS(templateId, templateName, tempFilePath)
};

/// The request record of NET_EVENT_TEMPLATE_THUMBNAIL.
struct DRIVENET_API ST_NET_REQUEST_TEMPLATE_THUMBNAIL
    : drivenet::NetRecord<ST_NET_REQUEST_TEMPLATE_THUMBNAIL> {
    ///@{
    std::string templateId;  ///< The field of this name (its key in the record's JSON view).
    std::string templateName;
    std::string tempFilePath;
    ///@}
    DN_FIELDS(templateId, templateName, tempFilePath)
};

/// A content of a co-editing session.
/// The request record of NET_EVENT_COEDIT_DOWNLOAD.
struct DRIVENET_API ST_NET_REQUEST_COEDIT_DOWNLOAD : drivenet::NetRecord<ST_NET_REQUEST_COEDIT_DOWNLOAD> {
    ///@{
    std::string coeditId;  ///< The field of this name (its key in the record's JSON view).
    std::string contentId;
    std::string filePath;
    std::string tempFilePath;
    int64_t fileSize = 0;  ///< Expected size.
    ///@}
    DN_FIELDS(coeditId, contentId, filePath, tempFilePath, fileSize)
};
