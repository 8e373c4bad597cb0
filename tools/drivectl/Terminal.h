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

// The same table written in two passes over rows the caller makes on demand, so that a long
// listing is never held a second time: measure() every row, then printHeader() and print() every
// row again in the same order.
class TableWriter {
public:
    TableWriter(std::ostream& out, std::vector<std::string> header);
    void measure(const std::vector<std::string>& row);
    void printHeader();
    void print(const std::vector<std::string>& row);

private:
    std::ostream& m_rOut;
    std::vector<std::string> m_vHeader;
    std::vector<size_t> m_vWidths;
};

// Text made inert like printable(), but line feeds and tabs are kept (multi-line log blocks).
std::string printableLines(const std::string& text);

// "[#####.....]  12.0 MiB / 24.0 MiB  3.1 MiB/s  4 s left" redrawn on standard error; the last
// drawing (finish) shows no time left, and every drawing blanks what a longer one left behind.
class ProgressBar {
public:
    ProgressBar();
    void draw(int64_t transferred, int64_t total);
    void finish(int64_t transferred, int64_t total);

private:
    void render(int64_t transferred, int64_t total, bool done);
    std::chrono::steady_clock::time_point m_oStart;
    bool m_bDrawn = false;
    size_t m_nLastLength = 0;
};

// Progress as plain lines on standard error, for a log or a pipe: "upload: 12.0 MiB / 24.0 MiB
// (50%)", at most one a second while bytes move, and the last state at the end.
class ProgressLines {
public:
    explicit ProgressLines(std::string label);
    void update(int64_t transferred, int64_t total);
    // The last state, unless nothing moved and nothing was written before.
    void finish(int64_t transferred, int64_t total);

private:
    void write(int64_t transferred, int64_t total);
    std::string m_strLabel;
    std::chrono::steady_clock::time_point m_oLast;
    int64_t m_llLastWritten = -1;
};

}  // namespace drivectl
