// A temporary directory for a test, removed with everything in it when the object goes away.
// Paths are UTF-8 on every system.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();   // creates a fresh directory under the system's temporary folder
    ~TempDir();  // removes it recursively
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_strPath; }
    // path() + "/" + name (the file need not exist).
    std::string file(const std::string& name) const;

    // Writes a file with exactly these bytes; returns its full path.
    std::string writeFile(const std::string& name, const std::string& bytes) const;
    // Writes a file of `size` bytes following a fixed pattern (byte i = (i * 31 + 7) & 0xff);
    // returns its full path.
    std::string writeSizedFile(const std::string& name, uint64_t size) const;
    // The bytes that writeSizedFile writes at offsets [offset, offset + length).
    static std::string patternBytes(uint64_t offset, uint64_t length);
    // Reads a whole file ("" when it cannot be read).
    static std::string readFile(const std::string& path);
    // Cuts or extends a file to exactly `size` bytes (truncate(2) on every system).
    static bool resizeFile(const std::string& path, uint64_t size);

private:
    std::string m_strPath;
};

}  // namespace testsupport
