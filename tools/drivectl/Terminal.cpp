/*
 * Implements the terminal side of drivectl: a password prompt without echo, line reading, escaping
 * of service text, size and time formatting, aligned tables and two kinds of progress output.
 * inert() is the single escaping routine behind printable() and printableLines(). TableWriter
 * measures cells through printable(), so the padding matches the text it prints. ProgressBar
 * redraws one line using carriage returns, while ProgressLines writes a new line at most once a
 * second; both write to standard error and flush after each write.
 */
#include "Terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace drivectl {

// isatty returns 1 for a terminal and 0 otherwise.
bool isTerminal(int fd) { return ::isatty(fd) == 1; }

namespace {
// Set by the SIGINT handler, which is installed only while the prompt runs.
volatile sig_atomic_t g_promptInterrupted = 0;
void onPromptInterrupt(int) { g_promptInterrupted = 1; }
}  // namespace

bool promptPassword(const std::string& prompt, std::string& password) {
    // Opens the controlling terminal itself, so the prompt works even when standard input or
    // output is redirected.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct termios saved;
    if (::tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return false;
    }
    // Ctrl-C ends the prompt (read returns EINTR) so that echo is always switched back on.
    g_promptInterrupted = 0;
    // sa_flags stays zero, so SA_RESTART is off and a read interrupted by Ctrl-C fails instead of
    // resuming.
    struct sigaction action = {}, previous = {};
    action.sa_handler = &onPromptInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous);
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Canonical mode keeps line editing, so the reads below get bytes only after Enter.
    quiet.c_lflag |= ICANON;
    ssize_t ignored = ::write(fd, prompt.data(), prompt.size());
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
    password.clear();
    char c;
    bool ok = false;
    while (!g_promptInterrupted && ::read(fd, &c, 1) == 1) {
        if (c == '\n' || c == '\r') {
            ok = true;
            break;
        }
        // Each byte is kept as typed; a failed read or end of input ends the loop with ok false
        // and password holding what was read so far.
        password += c;
    }
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::sigaction(SIGINT, &previous, nullptr);
    // The Enter that was typed was not echoed, so a newline ends the prompt line.
    ignored = ::write(fd, "\n", 1);
    (void)ignored;
    ::close(fd);
    return ok;
}

bool readLineFromStdin(std::string& line) {
    if (!std::getline(std::cin, line)) return false;
    // Drops the carriage return of a CRLF line ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

namespace {
std::string inert(const std::string& text, bool keepLines);
}  // namespace

std::string printable(const std::string& text) { return inert(text, false); }

std::string printableLines(const std::string& text) { return inert(text, true); }

namespace {
std::string inert(const std::string& text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    // Appends one number in the given pattern, such as "\x1b" for ESC.
    auto hex = [&out](const char* format, unsigned value) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, format, value);
        out += buffer;
    };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                // CR is escaped even with keepLines, since it would move the cursor to the start
                // of the line.
                case '\r':
                    out += "\\r";
                    break;
                case '\n':
                    out += keepLines ? "\n" : "\\n";
                    break;
                case '\t':
                    out += keepLines ? "\t" : "\\t";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f)
                        hex("\\x%02x", c);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length by the lead byte, then continuation bytes.
        size_t length = c >= 0xf0 ? (c <= 0xf4 ? 4 : 0) : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        // The lead byte gives 5, 4 or 3 payload bits, and each continuation byte adds six more.
        // For e2 82 ac the code goes 0x2, then 0x82, then 0x20ac.
        unsigned code = length == 4 ? c & 0x07 : length == 3 ? c & 0x0f : c & 0x1f;
        // A sequence cut off by the end of the text is invalid.
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3f);
        }
        // Rejects overlong three- and four-byte forms (e0 80 80 decodes to 0, below 0x800), UTF-16
        // surrogates and values past U+10FFFF; two-byte overlongs are already excluded by the 0xc2
        // lower bound.
        valid = valid && !(length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) &&
                !(length == 4 && (code < 0x10000 || code > 0x10ffff));
        // Only the lead byte is escaped; the byte after it is examined afresh.
        if (!valid) {
            hex("\\x%02x", c);  // a byte that starts no valid sequence
            ++i;
        } else if (code >= 0x80 && code <= 0x9f) {
            hex("\\u%04x", code);  // C1 controls (CSI and the like)
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}
}  // namespace

std::string formatSize(int64_t bytes) {
    static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // The units stop at TiB, so larger sizes stay in TiB; 1536 gives "1.5 KiB" and 1023 gives
    // "1023 B".
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        // Plain bytes print as an exact integer, with no decimal.
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    }
    return text;
}

std::string formatTime(int64_t epochMs) {
    // Zero and negative times give an empty text.
    if (epochMs <= 0) return "";
    // Milliseconds are truncated to whole seconds; the time is shown in UTC.
    std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
    struct tm parts;
    if (!::gmtime_r(&seconds, &parts)) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

void printTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return;
    // The constructor measures the header, and every row is measured before any row is printed.
    TableWriter table(out, rows.front());
    for (size_t i = 1; i < rows.size(); ++i) table.measure(rows[i]);
    table.printHeader();
    for (size_t i = 1; i < rows.size(); ++i) table.print(rows[i]);
}

TableWriter::TableWriter(std::ostream& out, std::vector<std::string> header)
    : m_rOut(out), m_vHeader(std::move(header)) {
    measure(m_vHeader);
}

void TableWriter::measure(const std::vector<std::string>& row) {
    if (m_vWidths.size() < row.size()) m_vWidths.resize(row.size(), 0);
    // Widths are the byte lengths of the escaped cells, which is the same text print() writes.
    for (size_t i = 0; i < row.size(); ++i) m_vWidths[i] = std::max(m_vWidths[i], printable(row[i]).size());
}

void TableWriter::printHeader() { print(m_vHeader); }

void TableWriter::print(const std::vector<std::string>& row) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
        const std::string cell = printable(row[i]);
        line += cell;
        // Every cell but the last is padded to its column's width plus two spaces; the min keeps
        // the count from going below zero for a cell wider than any measured one. The last cell
        // gets no trailing blanks.
        if (i + 1 < row.size())
            line += std::string(m_vWidths[i] - std::min(m_vWidths[i], cell.size()) + 2, ' ');
    }
    m_rOut << line << "\n";
}

ProgressBar::ProgressBar() : m_oStart(std::chrono::steady_clock::now()) {}

void ProgressBar::draw(int64_t transferred, int64_t total) { render(transferred, total, false); }

void ProgressBar::render(int64_t transferred, int64_t total, bool done) {
    // Nothing is drawn while neither a total nor any bytes are known.
    if (total <= 0 && transferred <= 0) return;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_oStart).count();
    double rate = seconds > 0 ? transferred / seconds : 0;
    const int width = 24;
    // With 12 of 24 MiB done, 24 × 12 / 24 fills 12 of the 24 places; transferred is capped at
    // total, and an unknown total fills none.
    int filled = total > 0 ? static_cast<int>(width * std::min<int64_t>(transferred, total) / total) : 0;
    std::string line =
        "[" + std::string(filled, '#') + std::string(width - filled, '.') + "]  " + formatSize(transferred);
    if (total > 0) line += " / " + formatSize(total);
    line += "  " + formatSize(static_cast<int64_t>(rate)) + "/s";
    // Time left is shown only while the total is known, the rate is positive and the transfer is
    // unfinished.
    if (!done && total > 0 && rate > 0 && transferred < total) {
        line += "  " + std::to_string(static_cast<int64_t>((total - transferred) / rate)) + " s left";
    }
    // Blanks what a longer drawing left at the end of the line.
    const size_t length = line.size();
    if (length < m_nLastLength) line += std::string(m_nLastLength - length, ' ');
    // The unpadded length is kept, so the next drawing pads only to the text last shown.
    m_nLastLength = length;
    // A carriage return brings the cursor back so that the line is overwritten.
    line = "\r" + line;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_bDrawn = true;
}

void ProgressBar::finish(int64_t transferred, int64_t total) {
    // A bar that was never drawn and has no bytes prints nothing, not even the newline.
    if (!m_bDrawn && transferred <= 0) return;
    render(transferred, total, true);
    std::fputs("\n", stderr);
}

ProgressLines::ProgressLines(std::string label)
    : m_strLabel(label.empty() ? "transfer" : std::move(label)), m_oLast(std::chrono::steady_clock::now()) {}

void ProgressLines::update(int64_t transferred, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // Skips the update when transferred equals the last value written or when less than a second
    // has passed; the clock starts at construction, so the first line comes a second in.
    if (transferred == m_llLastWritten || now - m_oLast < std::chrono::seconds(1)) return;
    m_oLast = now;
    write(transferred, total);
}

void ProgressLines::finish(int64_t transferred, int64_t total) {
    // m_llLastWritten starts at -1, so finish(0, ...) with nothing written prints nothing. Any
    // earlier line or any bytes give a final line, unless it would repeat the last one.
    if (transferred != m_llLastWritten && (transferred > 0 || m_llLastWritten >= 0))
        write(transferred, total);
}

void ProgressLines::write(int64_t transferred, int64_t total) {
    m_llLastWritten = transferred;
    std::string line = m_strLabel + ": " + formatSize(transferred);
    if (total > 0) {
        line += " / " + formatSize(total) + " (" +
                std::to_string(std::min<int64_t>(100, transferred * 100 / total)) + "%)";
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace drivectl
