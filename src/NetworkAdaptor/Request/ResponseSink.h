// Where an answer's body goes. The engine keeps every answer that is not a file in a memory
// sink, capped so that no answer can take unbounded memory; a download writes its file through a
// file sink, which creates (or truncates) the file on the first byte an attempt gives it, so the
// file always holds the body of the last attempt that delivered one (or, for a download that
// continues a partial file, the kept bytes followed by the range this attempt delivered). Both start over at
// every attempt (beginAttempt) and are closed when the attempt's transfer ends (endAttempt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class WriteFile;
}

class CResponseSink {
public:
    virtual ~CResponseSink() = default;
    // A new attempt begins: what an earlier attempt wrote is dropped (or is overwritten by the
    // first byte of this one).
    virtual void beginAttempt() = 0;
    // Takes the bytes; false when it cannot (the transfer then ends with a write error).
    virtual bool write(const char* data, size_t length) = 0;
    // The attempt's transfer is over.
    virtual void endAttempt() = 0;
    // Bytes taken in this attempt.
    virtual int64_t bytes() const = 0;
    // Why the last write failed ("" when none did).
    virtual const std::string& error() const = 0;
};

// The answer in memory, up to a cap.
class CMemorySink : public CResponseSink {
public:
    explicit CMemorySink(size_t cap) : m_nCap(cap) {}
    void beginAttempt() override;
    bool write(const char* data, size_t length) override;
    void endAttempt() override {}
    int64_t bytes() const override { return static_cast<int64_t>(m_strText.size()); }
    const std::string& error() const override { return m_strError; }

    // Reserves room for an answer of the announced length (kept within the cap).
    void expect(int64_t length);
    const std::string& text() const { return m_strText; }
    size_t cap() const { return m_nCap; }
    void setCap(size_t cap) { m_nCap = cap; }

private:
    size_t m_nCap;
    std::string m_strText;
    std::string m_strError;
};

// The answer written to a local file (path in UTF-8), opened as platform::WriteFile opens it:
// never through a symbolic link, never anything but a regular file ("cannot create PATH: a
// symbolic link" / "...: not a regular file").
class CFileSink : public CResponseSink {
public:
    explicit CFileSink(std::string path);
    ~CFileSink() override;
    void beginAttempt() override;
    bool write(const char* data, size_t length) override;
    void endAttempt() override;
    int64_t bytes() const override { return m_llBytes; }
    const std::string& error() const override { return m_strError; }

    // Creates (or empties) the file now, even without a byte to write (an empty download). After
    // openPartial(), keeps the file's first `keep` bytes (at most its size) instead and writes
    // after them.
    bool create(int64_t keep = 0);
    // Opens the file of this attempt keeping its bytes, before the answer comes (a download that
    // may continue a partial file); its size, or -1 when it cannot be opened (create() then tries
    // again and reports why).
    int64_t openPartial();
    // Whether this attempt created the file.
    bool created() const { return m_bCreated; }
    // The bytes of an earlier transfer this attempt kept (create(keep)); bytes() counts only this
    // attempt's.
    int64_t kept() const { return m_llKept; }
    const std::string& path() const { return m_strPath; }

private:
    std::string m_strPath;
    std::unique_ptr<platform::WriteFile> m_pFile;
    bool m_bCreated = false;
    int64_t m_llBytes = 0;
    int64_t m_llKept = 0;
    std::string m_strError;
};
