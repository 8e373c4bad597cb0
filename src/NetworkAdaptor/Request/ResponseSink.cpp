/*
 * The memory sink appends into a string bounded by its cap; the file sink opens its file lazily,
 * fresh on the first write or after openPartial with a kept prefix, and records a message on each
 * failed write, cut or close.
 */
#include "NetworkAdaptor/Request/ResponseSink.h"

#include <cerrno>

#include "platform/Platform.h"

void CMemorySink::beginAttempt() {
    m_strText.clear();
    m_strError.clear();
}

void CMemorySink::expect(int64_t length) {
    if (length > 0 && static_cast<uint64_t>(length) <= m_nCap) m_strText.reserve(static_cast<size_t>(length));
}

bool CMemorySink::write(const char* data, size_t length) {
    // Subtracting avoids overflowing the sum: cap 10 with 8 bytes held refuses a 3-byte write.
    if (length > m_nCap - m_strText.size()) {
        m_strError = "answer larger than " + std::to_string(m_nCap) + " bytes";
        return false;
    }
    m_strText.append(data, length);
    return true;
}

CFileSink::CFileSink(std::string path) : m_strPath(std::move(path)), m_pFile(new platform::WriteFile()) {}

CFileSink::~CFileSink() { m_pFile->close(); }

void CFileSink::beginAttempt() {
    m_pFile->close();
    m_bCreated = false;
    m_llBytes = 0;
    m_llKept = 0;
    m_strError.clear();
}

int64_t CFileSink::openPartial() {
    // After create() this attempt's file already holds new bytes, so no partial size is offered.
    if (m_bCreated) return -1;
    if (!m_pFile->isOpen() && !m_pFile->openKeeping(m_strPath)) return -1;
    return m_pFile->size();
}

bool CFileSink::create(int64_t keep) {
    if (m_bCreated) return m_pFile->isOpen();
    m_bCreated = true;
    if (m_pFile->isOpen()) {
        // Opened by openPartial: cut to what is kept (nothing: the file starts over).
        if (!m_pFile->cutAt(keep)) {
            m_strError = "cannot write " + m_strPath + ": " + platform::errnoText(errno);
            m_pFile->close();
            return false;
        }
        // kept() reports the size after the cut, not keep itself.
        m_llKept = m_pFile->size();
        return true;
    }
    if (!m_pFile->create(m_strPath)) {
        // errno is saved before later calls can change it; a refusal text wins when it is
        // non-empty.
        const int error = errno;
        const char* refusal = m_pFile->refusal();
        m_strError = "cannot create " + m_strPath + ": " +
                     (*refusal ? std::string(refusal) : platform::errnoText(error));
        return false;
    }
    return true;
}

bool CFileSink::write(const char* data, size_t length) {
    // A failed create still sets m_bCreated, so later writes stop at the isOpen test without
    // retrying.
    if (!m_bCreated && !create()) return false;
    if (!m_pFile->isOpen()) return false;
    if (!m_pFile->write(data, length)) {
        m_strError = "cannot write " + m_strPath + ": " + platform::errnoText(errno);
        m_pFile->close();
        return false;
    }
    m_llBytes += static_cast<int64_t>(length);
    return true;
}

void CFileSink::endAttempt() {
    // The first recorded error is kept over a later close failure.
    if (m_pFile->isOpen() && !m_pFile->close() && m_strError.empty())
        m_strError = "cannot write " + m_strPath + ": " + platform::errnoText(errno);
}
