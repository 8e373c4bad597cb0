/*
 * Uploads one file as fixed-size chunks and then a finalize request. `prepareRequest` measures the
 * file, opens the journal and starts a thread. That thread hashes each range and makes an inner
 * chunk event, except for chunks the journal confirmed with the same range and md5. `onStart`
 * hands events to a queue with at most m_nParallel running, then waits on m_oChanged until each
 * handed-over operation has reported. Reports arrive from the queue's threads and change the
 * shared state under m_oMutex. When every chunk is confirmed, a finalize carrying the eTags sorted
 * by index is sent. If the service no longer knows the journal's upload, the whole upload starts
 * once more under a fresh identifier.
 */
#include "NetworkAdaptor/Request/DivideAndUploadRequest.h"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "NetworkAdaptor/Request/DataConvertor.h"
#include "NetworkAdaptor/Request/UploadChunkRequest.h"
#include "core/NetLog.h"
#include "core/Outcomes.h"
#include "drivenet/NetworkInterface.h"
#include "platform/Platform.h"

// Source tag passed to every netLog call in this file.
#define DIVIDED_SRC "NetworkAdaptor\\Request\\DivideAndUploadRequest"

namespace {

// A new inner event of the kind carrying the record (owned by the event from here on).
template <class Record>
std::unique_ptr<ST_NETWORK_EVENT> innerEvent(NetEventType kind, Record* record, uint32_t retryCount) {
    std::unique_ptr<ST_NETWORK_EVENT> event(new ST_NETWORK_EVENT());
    // Each inner event gets a new identifier of its own.
    event->uEventID = DataConvertor::makeUUID();
    event->NetEventType = kind;
    event->retryCount = retryCount;
    event->pRequest = record;
    return event;
}

// A chunk the service confirmed: an answer, result 0, a complete 200 exchange, not cancelled.
bool chunkSucceeded(const ST_NETWORK_EVENT& event) {
    // All three pointers must be present; an answer without session details counts as a failure.
    return event.pResponse && event.pServerResult && event.pServerResult->resultCode == 0 &&
           event.pSessionError && event.pSessionError->errorType == 0 &&
           event.pSessionError->responseCode == 200;
}

// An inner event's transfer details as the outcome of this request's attempt.
void takeTransfer(const ST_NETWORK_EVENT& event, AttemptResult& attempt) {
    // The outcome is reset first, so an event without session details leaves an empty outcome
    // rather than an earlier one.
    attempt = AttemptResult();
    if (const ST_NET_SESSION_ERROR* e = event.pSessionError) {
        attempt.curlCode = e->curlCode;
        attempt.curlError = e->curlError;
        attempt.responseCode = e->responseCode;
        attempt.syncFailType = e->syncFailType;
        attempt.errorMsg = e->errorMsg;
    }
}

}  // namespace

int32_t CDivideAndUploadRequest::chunkCountFor(int64_t size) {
    // Ceiling division: a file one byte longer than kChunkSize gives 2 chunks, and a size of 0 or
    // less gives 0.
    return size > 0 ? static_cast<int32_t>((size + kChunkSize - 1) / kChunkSize) : 0;
}

int32_t CDivideAndUploadRequest::parallelChunksFor(int32_t requested) {
    // The request is clamped to 1..kMaxParallelChunks; 0 or a negative request gives 1.
    return std::max(1, std::min(requested, kMaxParallelChunks));
}

namespace {

int32_t parallelChunksOf(const ST_NETWORK_EVENT* event) {
    // With no event or no upload record, 1 is asked for.
    const auto* upload = event ? static_cast<const ST_NET_REQUEST_UPLOAD*>(event->pRequest) : nullptr;
    return CDivideAndUploadRequest::parallelChunksFor(upload ? upload->parallelChunks : 1);
}

}  // namespace

// parallelChunksOf is called for both members, so the waiting limit and the queue's width come
// from the same record.
CDivideAndUploadRequest::CDivideAndUploadRequest(ST_NETWORK_EVENT* event)
    : CUploadRequest(event),
      m_nParallel(parallelChunksOf(event)),
      m_pQueue(new CTaskOperationQueue(parallelChunksOf(event))) {}

CDivideAndUploadRequest::~CDivideAndUploadRequest() {
    // cancel comes first so no new operation is handed to the queue and the preparation thread
    // sees m_bStopping.
    cancel();
    // The queue's destructor waits for the running operation's thread, whose reports still reach
    // this object (every member is alive here), and deletes what is left.
    m_pQueue.reset();
    // The preparation thread is joined last; the stop flag is already set, so it ends at its next
    // check.
    joinPreparation();
}

// ---- cancel and suspend -----------------------------------------------------------------

void CDivideAndUploadRequest::stopLocked() {
    // Callers hold m_oMutex. Waking all waiters lets the waits in onStart and submitChunksLocked
    // re-check the flag.
    m_bStopping = true;
    // The attempt loop reads the flag once this attempt ends; it is set before the end can be seen.
    m_bIsCanceled = true;
    m_oChanged.notify_all();
}

void CDivideAndUploadRequest::cancel() {
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        // This is set only by a cancel, not by a chunk failure or a restart; restartLocked refuses
        // to start over when it is set.
        m_bCancelled = true;
        stopLocked();
    }
    // Everything handed to the queue before the flag was set is reached here; nothing is handed to
    // it afterwards.
    m_pQueue->cancelAllOperations();
    CUploadRequest::cancel();
}

void CDivideAndUploadRequest::suspend(bool pause) {
    CUploadRequest::suspend(pause);
    // Both the base transfer and the queue's operations are paused or resumed.
    m_pQueue->suspend(pause);
}

// ---- before the first attempt -----------------------------------------------------------

void CDivideAndUploadRequest::prepareRequest() {
    const ST_NET_REQUEST_UPLOAD& upload = requestRecord<ST_NET_REQUEST_UPLOAD>();
    platform::FileStatus status;
    // A missing path, or one that is not a regular file, counts as size 0, which gives 0 chunks.
    const int64_t size =
        platform::fileStatus(upload.tempFilePath, status) && status.isRegular ? status.size : 0;
    // One measure for the count and the chunks' ranges.
    m_llFileSize = size;
    m_sUploadId = upload.uploadId;
    m_sJournalPath = upload.journalPath;
    // Tries per chunk: the event's retry count when it is positive, otherwise kDefaultTries.
    m_nChunkTries = m_pNetEvent->retryCount > 0 ? m_pNetEvent->retryCount : kDefaultTries;
    m_nChunkCount = chunkCountFor(size);
    if (ST_NET_PROGRESS_INFO* progress = m_pNetEvent->pProgressInfo) {
        progress->direction = 1;
        // The total shown is the file size plus kProgressReserve; transferred bytes are counted
        // only for confirmed chunks, in countProgressLocked.
        if (size > 0) progress->total.store(size + kProgressReserve);
    }
    netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::prepareRequest",
           "uEventID:%s, uploadId:%s, size:%lld, chunks:%d, at once:%d", m_pNetEvent->uEventID.c_str(),
           upload.uploadId.c_str(), static_cast<long long>(size), m_nChunkCount, m_nParallel);
    // status.modified is read only when there are chunks, and that requires a successful status
    // call.
    if (m_nChunkCount > 0 && !m_sJournalPath.empty()) openJournal(size, status.modified);
    bool started = false;
    if (m_nChunkCount > 0) {
        try {
            // The thread uses this object; it is joined in onStart, restartLocked's caller and the
            // destructor.
            m_oPreparation = std::thread([this, size] { prepareChunks(size); });
            started = true;
        } catch (const std::system_error&) {
            netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::prepareRequest", "cannot start a thread");
        }
    }
    // If no thread runs, the preparation counts as ended so submitChunksLocked does not wait
    // forever. onStart then reports "only 0 of N chunks could be prepared".
    if (!started) {
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_bPreparationEnded = true;
    }
}

// This runs on the preparation thread. Indexes start at 1 and ranges are inclusive. For size =
// kChunkSize + 10, chunk 1 is [0, kChunkSize - 1] and chunk 2 is [kChunkSize, kChunkSize + 9].
// Hashing reads the file outside the lock.
void CDivideAndUploadRequest::prepareChunks(int64_t size) {
    const ST_NET_REQUEST_UPLOAD& upload = requestRecord<ST_NET_REQUEST_UPLOAD>();
    int32_t index = 1;
    for (int64_t begin = 0; begin < size; begin += kChunkSize, ++index) {
        {
            std::lock_guard<std::mutex> lock(m_oMutex);
            // Checking before hashing means a stop saves reading the next range.
            if (m_bStopping) break;
        }
        const int64_t end = std::min(begin + kChunkSize - 1, size - 1);
        std::string md5 = CNetworkInterface::getFileMD5(upload.tempFilePath, begin, end, true);
        auto confirmed = m_mResumable.find(index);
        if (confirmed != m_mResumable.end()) {
            std::lock_guard<std::mutex> lock(m_oMutex);
            // The flag is checked again, since a stop may have come while the range was being
            // hashed.
            if (m_bStopping) break;
            // An empty md5 (hashing failed) never matches, so such a chunk is sent again.
            if (!md5.empty() && confirmed->second.md5 == md5 && confirmed->second.begin == begin &&
                confirmed->second.end == end) {
                // Confirmed under this upload identifier with these bytes: its eTag goes into the
                // finalize, the chunk is not sent again.
                ST_NET_CHUNK_INFO info;
                info.chunkIndex = index;
                info.eTag = confirmed->second.eTag;
                m_vChunkResults.push_back(info);
                countProgressLocked(end - begin + 1);
                m_oChanged.notify_all();
                continue;
            }
            // Its bytes changed since: sent again, and out of the journal until confirmed.
            netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::prepareChunks",
                   "uEventID:%s, chunk %d changed since the journal confirmed it: sent again",
                   m_pNetEvent->uEventID.c_str(), index);
            // The entry comes back in chunkReportedLocked once the service confirms the chunk
            // again.
            m_oJournal.chunks.erase(index);
        }
        ST_NET_REQUEST_UPLOAD_CHUNK* chunk = new ST_NET_REQUEST_UPLOAD_CHUNK();
        chunk->chunkIndex = index;
        chunk->fileBeginPos = begin;
        chunk->fileEndPos = end;
        chunk->md5 = std::move(md5);
        chunk->fileName = upload.fileName;
        chunk->fileId = upload.fileId;
        chunk->eventId = upload.eventId;
        chunk->uploadId = m_sUploadId;
        chunk->tempFilePath = upload.tempFilePath;
        chunk->lastRevision = upload.lastRevision;
        // The event is made outside the lock. On the break below, the unique_ptr deletes it.
        std::unique_ptr<ST_NETWORK_EVENT> event = innerEvent(NET_EVENT_UPLOAD_CHUNK, chunk, m_nChunkTries);
        std::lock_guard<std::mutex> lock(m_oMutex);
        if (m_bStopping) break;
        m_vChunkEvents.push_back(std::move(event));
        m_oChanged.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_oMutex);
    // The flag is also set after a break, so the wait in submitChunksLocked can end.
    m_bPreparationEnded = true;
    m_oChanged.notify_all();
}

void CDivideAndUploadRequest::joinPreparation() {
    // The joinable check lets this be called more than once (onStart, before a restart, the
    // destructor).
    if (m_oPreparation.joinable()) m_oPreparation.join();
}

// ---- an attempt -------------------------------------------------------------------------

void CDivideAndUploadRequest::onStart() {
    // Each attempt starts from an empty outcome.
    m_oAttempt = AttemptResult();
    const ST_NET_REQUEST_UPLOAD& upload = requestRecord<ST_NET_REQUEST_UPLOAD>();
    platform::FileStatus status;
    if (uploadcheck::fileMissing(upload.tempFilePath, m_oAttempt, "CDivideAndUploadRequest::onStart",
                                 &status)) {
        // As for a single upload: the file is gone, nothing is sent.
        cancel();
        joinPreparation();
        commitAttempt();
        return;
    }
    if (!status.isRegular) {
        // A directory, a FIFO or a device in the file's place: nothing is sent, as when the file
        // cannot be opened.
        m_oAttempt.curlCode = CURLE_READ_ERROR;
        m_oAttempt.curlError = curl_easy_strerror(CURLE_READ_ERROR);
        m_oAttempt.errorMsg = "cannot open " + upload.tempFilePath + ": " + platform::kNotRegular;
        m_oAttempt.localFailure = true;
        {
            std::lock_guard<std::mutex> lock(m_oMutex);
            // m_bStopping is set directly rather than through stopLocked, so m_bCancelled stays
            // false and the outcome is the local read failure set above, not a cancel.
            m_bStopping = true;
            m_oChanged.notify_all();
        }
        joinPreparation();
        commitAttempt();
        return;
    }

    std::unique_lock<std::mutex> lock(m_oMutex);
    for (;;) {
        // Reset on each pass so the wait below ends at once when no finalize is submitted.
        m_eFinalize = Finalize::None;
        submitChunksLocked(lock);
        // Every operation handed over reports back exactly once (run or dropped).
        m_oChanged.wait(lock, [&] { return m_nCompleted == m_nSubmitted; });
        // Chunks skipped through the journal are among the results, so a fully resumed upload goes
        // straight to the finalize.
        if (!m_bStopping && m_nChunkCount > 0 &&
            static_cast<int32_t>(m_vChunkResults.size()) >= m_nChunkCount)
            submitFinalizeLocked();
        m_oChanged.wait(lock, [&] { return m_eFinalize != Finalize::Pending; });
        // Only a report asking for a restart keeps the loop going.
        if (!m_bRestartWanted) break;
        // The service no longer knows the journal's upload: once more from the first chunk.
        lock.unlock();
        joinPreparation();
        lock.lock();
        // false means a cancel came first. m_bStopping is still set then, so the attempt ends as
        // cancelled.
        if (!restartLocked()) break;
    }

    if (m_bFailed) {
        // The failed chunk's report filled the attempt's outcome.
    } else if (m_bStopping) {
        m_oAttempt.curlCode = CURLE_ABORTED_BY_CALLBACK;
        m_oAttempt.curlError = curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK);
        m_oAttempt.errorMsg = "cancelled";
    } else if (m_eFinalize == Finalize::None) {
        // The file was empty when the upload began, or the preparation ended before every chunk
        // existed (it could not start): another attempt would end the same way.
        m_oAttempt.errorMsg = m_nChunkCount == 0 ? "nothing to upload: " + upload.tempFilePath + " is empty"
                                                 : "only " + std::to_string(m_vChunkEvents.size()) + " of " +
                                                       std::to_string(m_nChunkCount) + " chunks of " +
                                                       upload.tempFilePath + " could be prepared";
        m_oAttempt.localFailure = true;
    }
    // Used only in the log line below.
    const bool finalized = m_eFinalize == Finalize::Reported && !m_bStopping;
    const int32_t confirmed = static_cast<int32_t>(m_vChunkResults.size());
    lock.unlock();
    // The preparation thread has made every chunk, or stops at its next one.
    joinPreparation();
    netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::onStart",
           "uEventID:%s, chunks confirmed:%d of %d, finalize answered:%s", m_pNetEvent->uEventID.c_str(),
           confirmed, m_nChunkCount, finalized ? "YES" : "NO");
    // Committed after the join, so no preparation work is still running.
    commitAttempt();
}

// The lock is released inside each wait so reports and the preparation thread can go on. For
// example, with m_nParallel = 3, the fourth chunk waits until one of the first three has reported.
// The method returns on a stop, or when the preparation has ended and every prepared chunk has
// been handed over.
void CDivideAndUploadRequest::submitChunksLocked(std::unique_lock<std::mutex>& lock) {
    // Each chunk as soon as it is prepared and fewer than m_nParallel are on their way.
    for (;;) {
        m_oChanged.wait(lock, [&] {
            return m_bStopping || m_nSubmitted < static_cast<int32_t>(m_vChunkEvents.size()) ||
                   m_bPreparationEnded;
        });
        if (m_bStopping || m_nSubmitted >= static_cast<int32_t>(m_vChunkEvents.size())) return;
        m_pQueue->addOperation(
            std::make_unique<CInnerRequestOperation>(m_vChunkEvents[m_nSubmitted].get(), this, false));
        ++m_nSubmitted;
        m_oChanged.wait(lock, [&] { return m_bStopping || m_nSubmitted - m_nCompleted < m_nParallel; });
    }
}

bool CDivideAndUploadRequest::restartLocked() {
    m_bRestartWanted = false;
    // After a cancel there is no fresh start.
    if (m_bCancelled) return false;
    const ST_NET_REQUEST_UPLOAD& upload = requestRecord<ST_NET_REQUEST_UPLOAD>();
    netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::onStart",
           "uEventID:%s, the service no longer has upload %s of the journal: one fresh upload under %s "
           "from the first chunk",
           m_pNetEvent->uEventID.c_str(), m_sUploadId.c_str(), upload.uploadId.c_str());
    // m_bRestarted keeps any further report from asking for another restart, so this happens at
    // most once.
    m_bRestarted = true;
    m_bResumed = false;
    m_bStopping = false;
    m_bFailed = false;
    m_bPreparationEnded = false;
    // Old events are kept rather than deleted, since their operations were given raw pointers to
    // them.
    for (auto& event : m_vChunkEvents) m_vRetiredEvents.push_back(std::move(event));
    m_vChunkEvents.clear();
    m_vChunkResults.clear();
    m_nSubmitted = 0;
    m_nCompleted = 0;
    // The shown transferred count does not fall back, because countProgressLocked only ever raises
    // it.
    m_llChunkBytesDone = 0;
    m_mResumable.clear();
    // The fresh identifier is the one in the request record, not the one the journal had.
    m_sUploadId = upload.uploadId;
    m_oJournal.uploadId = m_sUploadId;
    m_oJournal.chunks.clear();
    m_oAttempt = AttemptResult();
    // The journal is rewritten with the new identifier and no confirmed chunks.
    writeJournalLocked();
    try {
        const int64_t size = m_llFileSize;
        // onStart joined the previous thread before calling this; assigning to a still joinable
        // std::thread would call std::terminate.
        m_oPreparation = std::thread([this, size] { prepareChunks(size); });
    } catch (const std::system_error&) {
        netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::onStart", "cannot start a thread");
        m_bPreparationEnded = true;
    }
    // true even when the thread could not start; the next pass then submits nothing and ends with
    // Finalize::None.
    return true;
}

void CDivideAndUploadRequest::openJournal(int64_t size, int64_t modified) {
    const ST_NET_REQUEST_UPLOAD& upload = requestRecord<ST_NET_REQUEST_UPLOAD>();
    uploadjournal::Journal found;
    std::string why;
    platform::FileStatus status;
    // The journal is used only when it can be read and sameFile accepts its path, size and
    // modification time. Otherwise m_sUploadId keeps the request's identifier.
    if (uploadjournal::read(m_sJournalPath, kChunkSize, CUploadChunkRequest::kMaxETagBytes, found, &why)) {
        if (uploadjournal::sameFile(found, upload.tempFilePath, size, modified)) {
            m_bResumed = true;
            m_sUploadId = found.uploadId;
            m_mResumable = found.chunks;
            netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::prepareRequest",
                   "uEventID:%s, continuing upload %s of the journal %s: %d chunk(s) confirmed before",
                   m_pNetEvent->uEventID.c_str(), m_sUploadId.c_str(), m_sJournalPath.c_str(),
                   static_cast<int>(found.chunks.size()));
        } else {
            netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::prepareRequest",
                   "uEventID:%s, the journal %s is for another file or the file changed: a fresh upload",
                   m_pNetEvent->uEventID.c_str(), m_sJournalPath.c_str());
        }
    } else if (platform::fileStatus(m_sJournalPath, status)) {
        netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::prepareRequest",
               "uEventID:%s, the journal is not used: %s; a fresh upload", m_pNetEvent->uEventID.c_str(),
               why.c_str());
    }
    m_oJournal = uploadjournal::Journal();
    m_oJournal.uploadId = m_sUploadId;
    m_oJournal.path = upload.tempFilePath;
    m_oJournal.size = size;
    m_oJournal.modified = modified;
    // A resumed journal is not rewritten here. A fresh one is written at once with the identifier
    // and no chunks.
    if (m_bResumed) {
        // Until the preparation thread finds a chunk changed, the journal stays as it was.
        m_oJournal.chunks = m_mResumable;
    } else {
        // The lock is taken because writeJournalLocked expects it; the preparation thread has not
        // started yet.
        std::lock_guard<std::mutex> lock(m_oMutex);
        writeJournalLocked();
    }
}

void CDivideAndUploadRequest::writeJournalLocked() {
    if (m_sJournalPath.empty()) return;
    std::string error;
    // A failed write is only logged; the upload goes on.
    if (!uploadjournal::write(m_sJournalPath, m_oJournal, &error))
        netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::writeJournal", "uEventID:%s, %s",
               m_pNetEvent->uEventID.c_str(), error.c_str());
}

bool CDivideAndUploadRequest::continuedFromJournal() {
    // Read under the lock because restartLocked clears the flag.
    std::lock_guard<std::mutex> lock(m_oMutex);
    return m_bResumed;
}

void CDivideAndUploadRequest::submitFinalizeLocked() {
    const ST_NET_REQUEST_UPLOAD& upload = requestRecord<ST_NET_REQUEST_UPLOAD>();
    ST_NET_REQUEST_FINALIZE_UPLOAD* finalize = new ST_NET_REQUEST_FINALIZE_UPLOAD();
    // The results arrive in completion order, with journal-skipped chunks first, so they are
    // sorted by index before being sent.
    finalize->chunkInfos = m_vChunkResults;
    std::sort(
        finalize->chunkInfos.begin(), finalize->chunkInfos.end(),
        [](const ST_NET_CHUNK_INFO& a, const ST_NET_CHUNK_INFO& b) { return a.chunkIndex < b.chunkIndex; });
    finalize->fileId = upload.fileId;
    finalize->eventId = upload.eventId;
    finalize->inflowRoute = upload.inflowRoute;
    finalize->uploadId = m_sUploadId;
    finalize->fileModificationType = upload.fileModificationType;
    finalize->md5 = upload.md5;
    finalize->needUpdatePush = upload.needUpdatePush;
    finalize->revision = upload.lastRevision;
    // The finalize event stays in m_vFinalizeEvents, one per pass, because the operation holds a
    // raw pointer to it.
    m_vFinalizeEvents.push_back(innerEvent(NET_EVENT_FINALIZE_UPLOAD, finalize, kDefaultTries));
    m_eFinalize = Finalize::Pending;
    m_pQueue->addOperation(
        std::make_unique<CInnerRequestOperation>(m_vFinalizeEvents.back().get(), this, false));
}

void CDivideAndUploadRequest::reportNetworkFailure() {}

bool CDivideAndUploadRequest::isFinished() {
    bool failed;
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        failed = m_bFailed;
    }
    // Without a chunk failure, the base class decides.
    if (!failed) return CUploadRequest::isFinished();
    // A chunk failed all its tries: the attempt counts, and nothing more is sent (the file
    // cannot be on the service without its finalize, so it is not asked about either).
    if (m_pNetEvent->retryCount > 0) --m_pNetEvent->retryCount;
    return true;
}

// ---- reports ----------------------------------------------------------------------------

void CDivideAndUploadRequest::onInnerRequestCompleted(CInnerRequestOperation*, ST_NETWORK_EVENT* event) {
    if (!event) return;
    std::lock_guard<std::mutex> lock(m_oMutex);
    // Other kinds change nothing, but the waiters are still woken.
    if (event->NetEventType == NET_EVENT_UPLOAD_CHUNK) {
        chunkReportedLocked(*event);
    } else if (event->NetEventType == NET_EVENT_FINALIZE_UPLOAD) {
        finalizeReportedLocked(*event);
    }
    m_oChanged.notify_all();
}

void CDivideAndUploadRequest::onInnerRequestCanceled(CInnerRequestOperation*, ST_NETWORK_EVENT* event) {
    if (!event) return;
    std::lock_guard<std::mutex> lock(m_oMutex);
    if (event->NetEventType == NET_EVENT_UPLOAD_CHUNK) {
        // A dropped chunk counts as reported, so the wait for m_nCompleted == m_nSubmitted can
        // end. A dropped finalize sets Reported so its wait ends too.
        ++m_nCompleted;
    } else if (event->NetEventType == NET_EVENT_FINALIZE_UPLOAD) {
        m_eFinalize = Finalize::Reported;
    }
    m_oChanged.notify_all();
}

void CDivideAndUploadRequest::chunkReportedLocked(const ST_NETWORK_EVENT& event) {
    ++m_nCompleted;
    const ST_NET_REQUEST_UPLOAD_CHUNK& chunk =
        *static_cast<const ST_NET_REQUEST_UPLOAD_CHUNK*>(event.pRequest);
    if (chunkSucceeded(event)) {
        // While a restart is pending, a success under the old identifier is neither journaled nor
        // counted.
        if (m_bRestartWanted) return;
        const ST_NET_RESPONSE_UPLOAD_CHUNK& answer =
            *static_cast<const ST_NET_RESPONSE_UPLOAD_CHUNK*>(event.pResponse);
        if (!m_sJournalPath.empty()) {
            // Confirmed, also when the upload stops meanwhile (a chunk on its way beside one that
            // failed, or at a cancel): the next upload need not send it.
            uploadjournal::Chunk& entry = m_oJournal.chunks[chunk.chunkIndex];
            entry.begin = chunk.fileBeginPos;
            entry.end = chunk.fileEndPos;
            entry.md5 = chunk.md5;
            entry.eTag = answer.eTag;
            writeJournalLocked();
        }
        if (m_bStopping) return;
        ST_NET_CHUNK_INFO info;
        info.chunkIndex = chunk.chunkIndex;  // the index sent; the eTag is the service's
        info.eTag = answer.eTag;
        m_vChunkResults.push_back(info);
        countProgressLocked(CUploadChunkRequest::chunkLength(chunk));
        return;
    }
    if (m_bStopping) return;
    // Only a resumed upload that has not yet started over asks for a restart, and only on
    // kUnknownUploadResult.
    if (m_bResumed && !m_bRestarted && event.pServerResult &&
        event.pServerResult->resultCode == kUnknownUploadResult) {
        // The journal's upload is gone from the service: nothing more under it; start over.
        m_bRestartWanted = true;
        m_bStopping = true;
        m_oChanged.notify_all();
        return;
    }
    // Nothing more is sent: the upload fails with the chunk's failure (a file gone from its place
    // ends it cancelled, as it does a single upload).
    netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::onInnerRequestCompleted",
           "uEventID:%s, chunk %d of %d failed: responseCode:%d, curlCode:%d", m_pNetEvent->uEventID.c_str(),
           chunk.chunkIndex, m_nChunkCount, event.pSessionError ? event.pSessionError->responseCode : 0,
           event.pSessionError ? event.pSessionError->curlCode : 0);
    m_bFailed = true;
    takeTransfer(event, m_oAttempt);
    if (m_oAttempt.errorMsg.empty())
        m_oAttempt.errorMsg =
            "chunk " + std::to_string(chunk.chunkIndex) + " of " + std::to_string(m_nChunkCount) + " failed";
    // The outer event's result is reset, then set to UPLOAD_CHUNK_FAIL, whatever the chunk's own
    // code was.
    if (!m_pNetEvent->pServerResult) m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
    *m_pNetEvent->pServerResult = ST_NET_SERVER_RESULT();
    outcome::setResult(*m_pNetEvent->pServerResult, outcome::UPLOAD_CHUNK_FAIL);
    // A missing file stops through stopLocked and so also sets m_bIsCanceled. Either way m_bFailed
    // is set, so onStart keeps the chunk's outcome.
    if (m_oAttempt.syncFailType == outcome::FILE_MISSING.value) {
        stopLocked();
    } else {
        m_bStopping = true;
        m_oChanged.notify_all();
    }
}

void CDivideAndUploadRequest::finalizeReportedLocked(const ST_NETWORK_EVENT& event) {
    m_eFinalize = Finalize::Reported;
    if (m_bStopping) return;
    // A finalize without a server result counts as code -1.
    const int32_t code = event.pServerResult ? event.pServerResult->resultCode : -1;
    // For a resumed upload, an unknown upload or a missing chunk also asks for one fresh start.
    if (m_bResumed && !m_bRestarted && (code == kUnknownUploadResult || code == kMissingChunkResult)) {
        m_bRestartWanted = true;
        return;
    }
    // The journal is removed only when the finalize fully succeeded.
    if (code == 0 && chunkSucceeded(event) && !m_sJournalPath.empty()) {
        uploadjournal::remove(m_sJournalPath);
        netLog(DIVIDED_SRC, __LINE__, "CDivideAndUploadRequest::finalizeReported",
               "uEventID:%s, upload %s finalized: journal removed", m_pNetEvent->uEventID.c_str(),
               m_sUploadId.c_str());
    }
    takeTransfer(event, m_oAttempt);
    // The finalize's session identifier replaces the outer event's one, as a copy.
    if (event.pSessionID) {
        delete m_pNetEvent->pSessionID;
        m_pNetEvent->pSessionID = static_cast<ST_NETWORK_SESSION_ID*>(event.pSessionID->copy());
    }
    if (!m_pNetEvent->pServerResult) m_pNetEvent->pServerResult = new ST_NET_SERVER_RESULT();
    ST_NET_SERVER_RESULT& result = *m_pNetEvent->pServerResult;
    // Only the code and the message are copied into the freshly reset result.
    result = ST_NET_SERVER_RESULT();
    if (event.pServerResult) {
        result.resultCode = event.pServerResult->resultCode;
        result.resultMsg = event.pServerResult->resultMsg;
    }
    // The response record is attached even without an answer; its fields are filled only when the
    // finalize returned one.
    ST_NET_RESPONSE_UPLOAD& response = attachResponse<ST_NET_RESPONSE_UPLOAD>();
    if (const auto* answer = static_cast<const ST_NET_RESPONSE_FINALIZE_UPLOAD*>(event.pResponse)) {
        response.srcFileId = answer->result.fileId;
        response.result = answer->result;
    }
}

void CDivideAndUploadRequest::countProgressLocked(int64_t chunkBytes) {
    m_llChunkBytesDone += chunkBytes;
    ST_NET_PROGRESS_INFO* progress = m_pNetEvent->pProgressInfo;
    if (!progress) return;
    platform::FileStatus status;
    // The total follows the file's current size, falling back to m_llFileSize when the status
    // cannot be read.
    const int64_t size = platform::fileStatus(requestRecord<ST_NET_REQUEST_UPLOAD>().tempFilePath, status)
                             ? status.size
                             : m_llFileSize;
    progress->total.store(size + kProgressReserve);
    int64_t stored = progress->transferred.load();
    // The compare-exchange only raises the value. If another writer stored a higher number, the
    // loop stops; after a restart resets m_llChunkBytesDone to 0, the shown count stays where it
    // was.
    while (m_llChunkBytesDone > stored &&
           !progress->transferred.compare_exchange_weak(stored, m_llChunkBytesDone)) {
    }
}
