/*
 * Creates a uniquely named directory under the system temporary folder and removes it, with its
 * contents, when the object goes. POSIX uses mkdtemp; Windows retries random names. The helpers
 * join, write, read and resize files through UTF-8 paths converted with u8path. writeSizedFile and
 * patternBytes share one byte formula keyed on the absolute offset, so any slice of a written file
 * can be checked on its own.
 */
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace testsupport {

#if defined(_WIN32)
// Windows has no mkdtemp: a random name, created only when it is new.
TempDir::TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    // Tries up to 100 random names. create_directory returns false for a name that already exists,
    // so the loop moves on to the next name and throws after the last one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "drivenet-test-%08x", static_cast<unsigned>(random()));
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec)) {
            // UTF-8, as every path the library takes (the wide form is Windows's own).
            m_strPath = (base / name).u8string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "drivenet-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    m_strPath = buffer.data();
}
#endif

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload does not throw. A failed removal leaves files behind rather than
    // throwing from the destructor.
    std::filesystem::remove_all(std::filesystem::u8path(m_strPath), ec);
}

std::string TempDir::file(const std::string& name) const { return m_strPath + "/" + name; }

std::string TempDir::writeFile(const std::string& name, const std::string& bytes) const {
    std::string full = file(name);
    // A name with separators gets its folders (on Windows "a\\b.txt" is one too).
    std::error_code ec;
    // The error here is ignored. A failure shows up as the stream failing and the throw below.
    std::filesystem::create_directories(std::filesystem::u8path(full).parent_path(), ec);
    std::ofstream out(std::filesystem::u8path(full), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempDir::patternBytes(uint64_t offset, uint64_t length) {
    std::string bytes(length, '\0');
    // Keyed on the absolute offset: byte 9 is (9 * 31 + 7) & 0xff = 286 & 0xff = 30, whichever
    // block holds it. A product that wraps past 2^64 keeps its low byte, because 2^64 is a
    // multiple of 256.
    for (uint64_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(((offset + i) * 31 + 7) & 0xff);
    return bytes;
}

std::string TempDir::writeSizedFile(const std::string& name, uint64_t size) const {
    std::string full = file(name);
    std::ofstream out(std::filesystem::u8path(full), std::ios::binary | std::ios::trunc);
    // Writes in 64 KiB blocks so a large file is never held in memory whole. For example, 100000
    // bytes go out as 65536 and then 34464, and size 0 leaves an empty file. Unlike writeFile, it
    // creates no folders for the name.
    const uint64_t block = 1 << 16;
    for (uint64_t offset = 0; offset < size; offset += block) {
        uint64_t n = size - offset < block ? size - offset : block;
        std::string bytes = patternBytes(offset, n);
        out.write(bytes.data(), static_cast<std::streamsize>(n));
    }
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

bool TempDir::resizeFile(const std::string& path, uint64_t size) {
    std::error_code ec;
    std::filesystem::resize_file(std::filesystem::u8path(path), size, ec);
    return !ec;
}

std::string TempDir::readFile(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) return "";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
