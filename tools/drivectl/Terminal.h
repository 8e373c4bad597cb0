// Terminal helpers for the human output: password prompt without echo, tables, sizes and
// times, and a progress bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace drivectl {

bool isTerminal(int fd);

// Reads a password from the controlling terminal with echo off. False when there is no
// terminal (use --password-stdin then).
bool promptPassword(const std::string& prompt, std::string& password);
// One line from standard input, without its line ending.
bool readLineFromStdin(std::string& line);

// Text from the service made inert for a terminal: control characters (C0, DEL and C1, such as
// ESC or CR) and bytes that are not UTF-8 are shown escaped ("\x1b", "\r", "\u009b"), so
// they cannot move the cursor, recolour, retitle or overwrite what is shown. The rest is kept.
std::string printable(const std::string& text);

// "1.5 MiB"
std::string formatSize(int64_t bytes);
// Service times are milliseconds since the epoch; shown as UTC "2024-05-01 12:30". Empty for 0.
std::string formatTime(int64_t epochMs);

// Columns padded to their widest cell; the first row is the header. Cells are shown printable().
void printTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows);

// "[#####.....]  12.0 MiB / 24.0 MiB  3.1 MiB/s  4 s left" redrawn on standard error.
class ProgressBar {
public:
    ProgressBar();
    void draw(int64_t transferred, int64_t total);
    void finish(int64_t transferred, int64_t total);

private:
    std::chrono::steady_clock::time_point m_oStart;
    bool m_bDrawn = false;
};

// Progress as plain lines on standard error, for a log or a pipe: "upload: 12.0 MiB / 24.0 MiB
// (50%)", at most one a second while bytes move, and the last state at the end.
class ProgressLines {
public:
    explicit ProgressLines(std::string label);
    void update(int64_t transferred, int64_t total);
    void finish(int64_t transferred, int64_t total);

private:
    void write(int64_t transferred, int64_t total);
    std::string m_strLabel;
    std::chrono::steady_clock::time_point m_oLast;
    int64_t m_llLastWritten = -1;
};

}  // namespace drivectl
