// CDivideAndUploadRequest: the drive upload (kind 205) of a file larger than 5 MiB that has an
// upload identifier. The file goes as chunks of 5 MiB (kind 206), one after the other through an
// operation queue, and a finalize (kind 207) lists every chunk with the eTag the service gave it;
// the finalize's answer becomes the upload's answer. This request never transfers anything itself.
//
// Threads:
// - the attempt thread (the adaptor's) hands the chunks to the queue and waits for their reports,
//   then hands over the finalize and waits for its report;
// - one preparation thread, started before the first attempt, cuts the file into chunk events and
//   computes each chunk's MD5 ahead of its upload. It stops at its next chunk once the upload
//   stops, and is joined at the end of the attempt and by the destructor;
// - the queue (one operation at a time) runs each chunk or finalize on a thread of its own; the
//   operations' reports arrive on that thread.
//
// Ownership: this request owns every chunk and finalize event until it is destroyed; the queue
// owns the operations and deletes each after its thread is done with it; an operation only points
// at its event. Destroying the request cancels the running operation, drops a pending one, and
// waits (bounded) for the queue's thread and the preparation thread, so none outlives it.
//
// Order: a chunk is handed to the queue only while fewer than the record's parallelChunks (1 to
// kMaxParallelChunks; 1 by default) are on their way, in index order; the queue runs that many at
// once. With one at a time a chunk that fails is known before another one starts; with more, the
// chunks already on their way finish, and after a failure nothing more is submitted. The finalize
// lists the confirmed chunks in index order, whatever order they were confirmed in. All shared
// state is guarded by one mutex, and every wait re-checks its condition after each wake-up. The
// queue is given operations under that mutex (lock order: this request's mutex, then the
// queue's), so a cancel either comes first and is seen, or comes later and reaches the operation;
// reports never arrive with the queue's mutex held.
//
// Outcome:
// - the finalize answered: its error record, session cookies, result and upload result become the
//   upload's; a failed finalize is then judged like any failed upload (the file-information check,
//   the retry policy). Another attempt sends the finalize again with the chunks already confirmed:
//   no chunk goes twice, and no finalize goes without every chunk;
// - a chunk that fails all its tries (the upload event's retry count, or kDefaultTries when the
//   host left it 0; each try with the inactivity limit of every upload): result -3 "upload chunk
//   fail", the chunk's transfer details in the error record, nothing more sent, and the upload
//   ends failed, not cancelled, without another attempt (only a file gone from its place ends it
//   cancelled, with syncFailType 1, as it does a single upload);
// - a chunk answer of result 0 without an eTag, or with one longer than
//   CUploadChunkRequest::kMaxETagBytes, is a failed chunk: no finalize goes out without every eTag;
// - a file that is not a regular file (a directory, a FIFO, a device): a local failure, "cannot
//   open PATH: not a regular file", nothing sent;
// - cancel (or suspend): the running chunk is cancelled (or paused), a pending one dropped (or
//   held), nothing new is submitted.
// Progress advances by whole confirmed chunks against the file's size plus 2048.
//
// Journal: when the request record names a journal (journalPath, the host's own), the upload keeps
// in it the upload identifier, the file's path, size and modification time and every confirmed
// chunk, replaced in one step after each confirmation (UploadJournal.h). An upload that finds a
// journal for the same unchanged file continues under the journal's upload identifier: the
// preparation thread recomputes each chunk's MD5, and a chunk the journal confirms with that MD5
// counts as confirmed (its eTag goes into the finalize) without being sent; a chunk whose bytes
// changed is sent again. A journal that cannot be read, is refused or is for another file (or the
// same file changed) is not used, and a fresh journal replaces it. When the service no longer knows
// the journal's upload identifier (a chunk or the finalize answered kUnknownUploadResult) or
// refuses the finalize for a missing chunk (kMissingChunkResult), the upload starts once more from
// its first chunk under the record's upload identifier, in the same attempt, and says so in the
// log. A successful finalize removes the journal; a failed or cancelled upload leaves it for the
// next one (CUploadCancelRequest removes it when the service drops the upload).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetworkAdaptor/Request/Operations/InnerRequestOperation.h"
#include "NetworkAdaptor/Request/Operations/TaskOperationQueue.h"
#include "NetworkAdaptor/Request/UploadJournal.h"
#include "NetworkAdaptor/Request/UploadRequest.h"
#include "drivenet/records/TransferRecords.h"

class CDivideAndUploadRequest : public CUploadRequest, public PInnerRequestProtocol {
public:
    using RequestRecord = ST_NET_REQUEST_UPLOAD;
    using ResponseRecord = ST_NET_RESPONSE_UPLOAD;

    // Bytes of every chunk but the last.
    static constexpr int64_t kChunkSize = 5242880;
    // The most chunks on their way at once.
    static constexpr int32_t kMaxParallelChunks = 8;
    // Chunks on their way at once for a record's parallelChunks: 1 to kMaxParallelChunks.
    static int32_t parallelChunksFor(int32_t requested);
    // Tries of each chunk (and of the finalize) when the upload event's retry count is 0.
    static constexpr uint32_t kDefaultTries = 3;
    // What the progress total holds beyond the file's size (the finalize's share).
    static constexpr int64_t kProgressReserve = 2048;
    // The service's result codes that end a continued upload's use of its journal: the upload
    // identifier is unknown (or finalized), or the finalize lacks a chunk the service never got.
    static constexpr int32_t kUnknownUploadResult = 3106;
    static constexpr int32_t kMissingChunkResult = 3107;
    // Chunks of a file of `size` bytes: the size divided by kChunkSize, rounded up.
    static int32_t chunkCountFor(int64_t size);

    explicit CDivideAndUploadRequest(ST_NETWORK_EVENT* event);
    // Stops the upload and waits (bounded) for the queue's and the preparation thread.
    ~CDivideAndUploadRequest() override;

    // Any thread: nothing more is prepared or submitted, the running operation is cancelled and a
    // pending one dropped.
    void cancel() override;
    // Any thread: forwarded to the queue (the running operation pauses or resumes; a suspended
    // queue starts none).
    void suspend(bool pause) override;
    // Worker, once: the chunk count, and the preparation thread started. No body, no headers.
    void prepareRequest() override;
    // Worker, one attempt: the chunks (or, after a failed finalize, the finalize alone) through the
    // queue, until the upload ended.
    void onStart() override;
    // The chunk and finalize requests report their own failed transfers.
    void reportNetworkFailure() override;
    // After a failed chunk: finished (the attempt counted). Otherwise the upload's rule.
    bool isFinished() override;

    // Reports of the queue's operations (on the operation's thread).
    void onInnerRequestCompleted(CInnerRequestOperation* operation, ST_NETWORK_EVENT* event) override;
    void onInnerRequestCanceled(CInnerRequestOperation* operation, ST_NETWORK_EVENT* event) override;

    int32_t chunkCount() const { return m_nChunkCount; }
    // Whether this upload continued one its journal recorded (false once it started over).
    bool continuedFromJournal();

private:
    enum class Finalize { None, Pending, Reported };

    // The preparation thread: chunk events for `size` bytes, in order.
    void prepareChunks(int64_t size);
    void joinPreparation();
    // The rest, under m_oMutex.
    void stopLocked();
    void submitFinalizeLocked();
    void chunkReportedLocked(const ST_NETWORK_EVENT& event);
    void finalizeReportedLocked(const ST_NETWORK_EVENT& event);
    void countProgressLocked(int64_t chunkBytes);
    // The journal: read before the first attempt; written after each confirmation; the start over.
    void openJournal(int64_t size, int64_t modified);
    void writeJournalLocked();
    bool restartLocked();
    // Hands the prepared chunks to the queue until every one was handed over or the upload stops.
    void submitChunksLocked(std::unique_lock<std::mutex>& lock);

    std::mutex m_oMutex;
    std::condition_variable m_oChanged;
    // Guarded by m_oMutex.
    std::vector<std::unique_ptr<ST_NETWORK_EVENT>> m_vChunkEvents;  // in chunk order
    std::vector<std::unique_ptr<ST_NETWORK_EVENT>> m_vFinalizeEvents;
    std::vector<ST_NET_CHUNK_INFO> m_vChunkResults;  // the confirmed chunks
    bool m_bPreparationEnded = false;
    bool m_bStopping = false;  // cancelled, or a chunk failed: nothing more goes out
    bool m_bFailed = false;    // a chunk failed
    Finalize m_eFinalize = Finalize::None;
    int32_t m_nSubmitted = 0;  // chunk operations handed to the queue
    int32_t m_nCompleted = 0;  // chunk operations that reported back
    int64_t m_llChunkBytesDone = 0;
    bool m_bCancelled = false;      // the host cancelled: no start over
    bool m_bRestartWanted = false;  // the service forgot the journal's upload: start over once
    bool m_bRestarted = false;
    bool m_bResumed = false;            // continuing the journal's upload
    uploadjournal::Journal m_oJournal;  // what the journal file holds (when there is one)
    std::string m_sUploadId;            // the upload identifier the chunks and the finalize carry
    // Chunk events of an upload that started over, kept until the request goes (an operation may
    // still hold one while its report returns).
    std::vector<std::unique_ptr<ST_NETWORK_EVENT>> m_vRetiredEvents;
    // The journal's confirmed chunks, checked by the preparation thread (set before it starts).
    std::map<int32_t, uploadjournal::Chunk> m_mResumable;

    // Set before the preparation thread starts, then only read.
    int32_t m_nChunkCount = 0;
    std::string m_sJournalPath;
    uint32_t m_nChunkTries = kDefaultTries;
    int32_t m_nParallel = 1;  // chunks on their way at once
    std::thread m_oPreparation;
    std::unique_ptr<CTaskOperationQueue> m_pQueue;
};
