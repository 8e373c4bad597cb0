#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "drivenet-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    m_strPath = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_strPath, ec);
}

std::string TempDir::file(const std::string& name) const { return m_strPath + "/" + name; }

std::string TempDir::writeFile(const std::string& name, const std::string& bytes) const {
    std::string full = file(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempDir::patternBytes(uint64_t offset, uint64_t length) {
    std::string bytes(length, '\0');
    for (uint64_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(((offset + i) * 31 + 7) & 0xff);
    return bytes;
}

std::string TempDir::writeSizedFile(const std::string& name, uint64_t size) const {
    std::string full = file(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    const uint64_t block = 1 << 16;
    for (uint64_t offset = 0; offset < size; offset += block) {
        uint64_t n = size - offset < block ? size - offset : block;
        std::string bytes = patternBytes(offset, n);
        out.write(bytes.data(), static_cast<std::streamsize>(n));
    }
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempDir::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
