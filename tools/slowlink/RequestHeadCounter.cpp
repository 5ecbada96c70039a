/*
 * Splits a client's byte stream into HTTP/1 request heads and counts each one, skipping the body
 * that follows it. feed appends the bytes to buffer_ and calls step until it needs more input.
 * step acts on state_: Head goes to finishHead, Body and ChunkData drop remaining_ bytes, and
 * ChunkSize and Trailer read one CRLF line at a time. finishHead counts the head and uses its
 * Content-Length or Transfer-Encoding header to pick the next state. Opaque is final and is
 * reached on a TLS first byte, the HTTP/2 preface, a bad chunk size, or a head over 64 KiB.
 */
#include "RequestHeadCounter.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace mosspost::slowlink {

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0";
constexpr unsigned char kTlsHandshake = 0x16;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

int RequestHeadCounter::feed(std::string_view bytes) {
    if (state_ == State::Opaque) {
        return 0;
    }
    // A TLS handshake carries no HTTP/1 heads to count.
    if (!started_ && !bytes.empty() && static_cast<unsigned char>(bytes.front()) == kTlsHandshake) {
        state_ = State::Opaque;
        return 0;
    }
    started_ = started_ || !bytes.empty();
    buffer_.append(bytes);
    // Reset on every call, so the result counts only the heads these bytes finished.
    completed_ = 0;
    while (step()) {
    }
    return completed_;
}

// Consumes one unit (a head, a body slice, a chunk line); false when more bytes are needed.
bool RequestHeadCounter::step() {
    if (buffer_.empty() || state_ == State::Opaque) {
        return false;
    }
    if (state_ == State::Body || state_ == State::ChunkData) {
        // A body can span several feeds: with remaining_ 10 and 4 bytes buffered, 4 are dropped, 6
        // remain and the state stays.
        std::size_t take = std::min(remaining_, buffer_.size());
        buffer_.erase(0, take);
        remaining_ -= take;
        if (remaining_ == 0) {
            state_ = state_ == State::Body ? State::Head : State::ChunkSize;
        }
        return true;
    }
    if (state_ == State::Head) {
        return finishHead();
    }
    // Only ChunkSize and Trailer get here, and both work one CRLF-terminated line at a time.
    std::size_t eol = buffer_.find("\r\n");
    if (eol == std::string::npos) {
        return false;
    }
    std::string_view line = std::string_view(buffer_).substr(0, eol);
    if (state_ == State::ChunkSize) {
        std::size_t size = 0;
        // Parsing stops at the first non-hex character, so "1a;ext" gives 26 and the extension is
        // ignored; a line with no hex digits gives up on the stream.
        auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
        if (ec != std::errc() || end == line.data()) {
            state_ = State::Opaque;
            return false;
        }
        state_ = size == 0 ? State::Trailer : State::ChunkData;
        // Size 0x1a gives remaining_ 28: 26 data bytes plus the CRLF after them.
        remaining_ = size + 2; // the chunk and its CRLF
    } else if (line.empty()) { // the blank line closing the trailer
        state_ = State::Head;
    }
    buffer_.erase(0, eol + 2);
    return true;
}

bool RequestHeadCounter::finishHead() {
    // Blank lines between requests are allowed before a request line.
    while (buffer_.starts_with("\r\n")) {
        buffer_.erase(0, 2);
    }
    std::size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) {
        // A head still unfinished past 64 KiB ends counting for the stream.
        if (buffer_.size() > kMaxHeadBytes) {
            state_ = State::Opaque;
            buffer_.clear();
        }
        return false;
    }
    // Keeps the last header line's CRLF, so every line the loop below reads ends in CRLF.
    std::string_view head = std::string_view(buffer_).substr(0, end + 2);
    if (head.starts_with(kHttp2Preface)) {
        state_ = State::Opaque;
        buffer_.clear();
        return false;
    }
    ++completed_;
    state_ = State::Head;
    // Skips the request line; only header lines are checked.
    std::size_t pos = head.find("\r\n") + 2;
    while (pos < head.size()) {
        std::size_t eol = head.find("\r\n", pos);
        std::string_view line = head.substr(pos, eol - pos);
        pos = eol + 2;
        if (startsWithNoCase(line, "content-length:")) {
            // 15 is the length of "content-length:"; "Content-Length:  12" trims to "12", which
            // means 12 body bytes.
            std::string_view value = trimmed(line.substr(15));
            std::size_t length = 0;
            // If the value does not parse, length stays 0 and no body is skipped.
            std::from_chars(value.data(), value.data() + value.size(), length);
            remaining_ = length;
            state_ = length > 0 ? State::Body : State::Head;
        } else if (startsWithNoCase(line, "transfer-encoding:") &&
                   trimmed(line.substr(18)).ends_with("chunked")) {
            state_ = State::ChunkSize;
        }
    }
    // The size comes from the next line, so no bytes are skipped before it.
    if (state_ == State::ChunkSize) {
        remaining_ = 0;
    }
    // Removes the head and the blank line that closes it (the +4).
    buffer_.erase(0, end + 4);
    return true;
}

} // namespace mosspost::slowlink
