/*
 * Removes the upload journal named by the cancel request, but only after the service's answer
 * confirms the cancel.
 */
#include "NetworkAdaptor/Request/UploadCancelRequest.h"

#include "NetworkAdaptor/Request/UploadJournal.h"
#include "core/NetLog.h"

void CUploadCancelRequest::readMore(const Json::Value& root, ST_NET_RESPONSE_CANCEL_UPLOAD&) {
    const std::string& journal = requestRecord<ST_NET_REQUEST_CANCEL_UPLOAD>().journalPath;
    // When the outcome is in doubt, the journal is kept. This covers no journal named, a
    // non-object answer, and a non-integer or non-zero resultCode.
    if (journal.empty() || !root.isObject() || !root["resultCode"].isInt() || root["resultCode"].asInt() != 0)
        return;
    const bool removed = uploadjournal::remove(journal);
    netLog("NetworkAdaptor\\Request\\UploadCancelRequest", __LINE__, "CUploadCancelRequest::readMore",
           "uEventID:%s, upload journal %s: %s", m_pNetEvent->uEventID.c_str(), journal.c_str(),
           removed ? "removed" : "could not be removed");
}
