/*
 * Reads and writes the client's line-based text files. readLines and decodeLines pick UTF-16 LE,
 * UTF-16 BE, or UTF-8 by the byte-order mark, convert to UTF-8, then split the text into lines.
 * writeLines ends each line with CR LF, converts to UTF-16 LE with a mark and passes the bytes to
 * writeAtomic. writeAtomic fills a private temporary file beside the target, flushes it, and then
 * renames it over the target.
 */
#include "mpTextFile.h"

#include "kwUtf8.h"
#include "mpExceptions.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Little-endian: the low byte goes first, so U+00E9 becomes the bytes E9 00.
void appendUnit(std::string& out, unsigned unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// The message reads errno when it is built, so callers must keep errno from the failing call until
// they get here.
[[noreturn]] void fileError(const std::string& what, const std::string& name) {
    throw EMPFileError(what + " " + name + ": " + std::strerror(errno));
}

} // namespace

std::string TTextFile::utf8ToUtf16LE(const std::string& s) {
    std::string out;
    // Two bytes per input byte is an upper bound: ASCII grows from 1 byte to 2, 3-byte characters
    // shrink to 2, and 4-byte characters stay at 4.
    out.reserve(s.size() * 2);
    for (char32_t cp : TUtf8::codePoints(s))
        TUtf8::forUtf16Units(cp, [&](unsigned unit) { appendUnit(out, unit); });
    return out;
}

std::string TTextFile::utf16ToUtf8(const std::string& b, bool bigEndian) {
    std::string out;
    // bigEndian only swaps which of the two bytes is treated as the high one.
    auto unitAt = [&](size_t i) -> unsigned {
        auto lo = static_cast<unsigned char>(b[i + (bigEndian ? 1 : 0)]);
        auto hi = static_cast<unsigned char>(b[i + (bigEndian ? 0 : 1)]);
        return lo | (hi << 8);
    };
    // A trailing odd byte is never read, because each step needs two bytes.
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        unsigned u = unitAt(i);
        // A high surrogate followed by a low one forms one code point; for D83D followed by DE00:
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
            unsigned lo = unitAt(i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                TUtf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate without its partner is written as U+FFFD.
        TUtf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::vector<std::string> TTextFile::splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // CR LF counts as one break, and a lone CR or LF also counts as one; "a\r\nb\n" gives
        // ["a","b"], while "a\n\nb" gives ["a","","b"].
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(cur));
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        lines.push_back(std::move(cur));
    return lines;
}

std::vector<std::string> TTextFile::readLines(const std::string& name) {
    // Binary mode keeps the stream from translating line ends, so the mark and the UTF-16 bytes
    // arrive unchanged.
    std::ifstream in(name, std::ios::binary);
    if (!in)
        fileError("Cannot open", name);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        fileError("Cannot read", name);
    return decodeLines(ss.str());
}

std::vector<std::string> TTextFile::decodeLines(const std::string& raw) {
    std::string text;
    // Checked in order: FF FE is UTF-16 LE, FE FF is UTF-16 BE, and the three-byte UTF-8 mark is
    // stripped; anything else is taken as UTF-8.
    if (raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE')
        text = utf16ToUtf8(raw.substr(2), false);
    else if (raw.size() >= 2 && raw[0] == '\xFE' && raw[1] == '\xFF')
        text = utf16ToUtf8(raw.substr(2), true);
    else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = raw.substr(3);
    else
        text = raw;
    return splitLines(text);
}

void TTextFile::writeLines(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    writeAtomic(name, "\xFF\xFE" + utf8ToUtf16LE(text));
}

void TTextFile::writeAtomic(const std::string& name, const std::string& bytes) {
    // mkstemp creates the temporary file in the target's own folder, so the final rename stays on
    // one filesystem.
    std::string tmpl = name + ".tmp.XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0)
        fileError("Cannot write", name);
    // errno is saved before close and unlink, which could overwrite it, and restored for the
    // message.
    auto fail = [&](const char* what) {
        int e = errno;
        ::close(fd);
        ::unlink(tmpl.c_str());
        errno = e;
        fileError(what, name);
    };
    // write may accept only part of the buffer or be interrupted, so the loop continues until
    // every byte is written and retries on EINTR.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot write");
        }
        done += static_cast<size_t>(n);
    }
    // Only the owner may read the file, and its contents reach the disk before the rename makes
    // them visible.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)
        fail("Cannot flush");
    // close can report a write error that was delayed; the temporary file is removed so nothing is
    // left behind.
    if (::close(fd) != 0) {
        ::unlink(tmpl.c_str());
        fileError("Cannot write", name);
    }
    // If rename fails, the target keeps its old contents and the temporary file is deleted.
    if (::rename(tmpl.c_str(), name.c_str()) != 0) {
        int e = errno;
        ::unlink(tmpl.c_str());
        errno = e;
        fileError("Cannot replace", name);
    }
}
