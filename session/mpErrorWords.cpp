/*
 * Turns failures into sentences for the user. forStatus picks a sentence by HTTP status.
 * forFailure rethrows a stored exception and sorts it by the service exception tree. forRefusal
 * joins a refusal's lead, the sentence for its parsed code and the service's clipped reason. The
 * raw exception message or refusal text goes into details.
 */
#include "mpErrorWords.h"

#include "mpExceptions.h"

#include <charconv>

namespace {

const char* const kUnreachable = "The service cannot be reached. Check the connection and try again.";
const char* const kUnreadable = "The service sent an answer this program cannot read. Try again later.";

// A reply code as sent: a number, or none when it is something else.
std::int64_t codeOf(const std::string& _code) {
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(_code.data(), _code.data() + _code.size(), value);
    // The whole text must be digits: "200x" or " 200" gives -1.
    return error == std::errc() && end == _code.data() + _code.size() ? value : -1;
}

// The service's own words, cut short: a hostile reply must not fill the screen.
std::string clipped(const std::string& _text) {
    constexpr std::size_t kShown = 200;
    if (_text.size() <= kShown)
        return _text;
    std::size_t end = kShown;
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence. Stepping back to a lead byte cuts
    // before that character; with plain ASCII the cut stays at 200.
    while (end > 0 && (static_cast<unsigned char>(_text[end]) & 0xC0) == 0x80)
        --end; // not inside a UTF-8 sequence
    return _text.substr(0, end) + "...";
}

} // namespace

std::string TMPErrorWords::forStatus(std::int64_t _status) {
    if (_status == 0)
        return kUnreachable;
    if (_status == 401)
        return "Logging in to the service failed.";
    if (_status == 403)
        return "You have no right to do this.";
    if (_status == 404)
        return "The drop no longer exists at the service.";
    if (_status == 413)
        return "This is too long for the service.";
    if (_status == 429)
        return "There were too many tries. Please wait a moment, then try again.";
    // The named statuses above are tested first; any other 5xx or 4xx falls to these ranges.
    if (_status >= 500 && _status < 600)
        return "The service failed. Please try again later.";
    if (_status >= 400 && _status < 500)
        return "The service did not accept the request.";
    return kUnreadable;
}

TMPErrorWords TMPErrorWords::forFailure(const std::exception_ptr& _error) {
    if (!_error)
        return {};
    try {
        std::rethrow_exception(_error);
    } catch (const EMPHTTPCodeEx& e) {
        return {forStatus(e.ErrorCode()), e.what()};
    } catch (const EMPTransportError& e) {
        return {forStatus(e.Status()), e.what()};
    } catch (const EMPNoReply& e) {
        return {kUnreachable, e.what()};
    } catch (const EMPInvalidReply& e) {
        return {kUnreadable, e.what()};
    } catch (const std::exception& e) {
        // Our own messages are written for the user already.
        return {e.what(), {}};
    } catch (...) {
        return {"Unexpected error of an unknown kind", {}};
    }
}

TMPErrorWords TMPErrorWords::forRefusal(const TMPRefusal& _refusal) {
    TMPErrorWords words;
    const std::int64_t code = codeOf(_refusal.code);
    // forStatus reads 0 as no answer, so only codes above 0 are looked up: "0" and "abc" both give
    // the unreadable sentence.
    words.text = _refusal.lead + ". " + (code > 0 ? forStatus(code) : std::string(kUnreadable));
    if (!_refusal.reason.empty())
        words.text += "\nThe service said: " + clipped(_refusal.reason);
    words.details = _refusal.text;
    return words;
}
