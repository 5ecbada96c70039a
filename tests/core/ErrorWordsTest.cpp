/*
 * Tests how TMPErrorWords turns failures and refusals into a sentence for the user plus technical
 * details. forFailure takes an exception_ptr and picks the text by exception type and HTTP status.
 * It keeps the technical message as details, except for the program's own messages and for values
 * that are not exceptions. forRefusal opens with the refusal's action, adds a sentence chosen by
 * reply code and appends what the service said, shortened.
 */
#include "mpErrorWords.h"
#include "mpExceptions.h"

#include <gtest/gtest.h>

namespace {

// name labels each case in failure output; text and details are the expected results.
struct FailureCase {
    const char* name;
    std::exception_ptr error;
    std::string text;
    std::string details;
};

// Builds an exception of type E from the given arguments and wraps it, so one table can mix types
// with different constructors.
template <class E, class... A> std::exception_ptr failure(A... _args) {
    return std::make_exception_ptr(E(_args...));
}

// Shared expectations: transport failures read as unreachable, server failures as failed.
const std::string kUnreachable = "The service cannot be reached. Check the connection and try again.";
const std::string kFailed = "The service failed. Please try again later.";

} // namespace

TEST(ErrorWords, ServiceFailuresBecomeSentencesWithTheTechnicalTextAsDetails) {
    const std::string http = "HTTP 404 Drop Error: gone";
    // 413 and 429 get their own sentences although they share a class with other client errors; a
    // transport error after a login reads as a server failure for 502 and as unreachable for
    // status 0.
    const FailureCase cases[] = {
        {"401", failure<EMPAPI401Unauthorized>(401, http), "Logging in to the service failed.", http},
        {"403", failure<EMPAPI403Forbidden>(403, http), "You have no right to do this.", http},
        {"404", failure<EMPAPI404NotFound>(404, http), "The drop no longer exists at the service.", http},
        {"413", failure<EMPAPIClientError>(413, http), "This is too long for the service.", http},
        {"429", failure<EMPAPIClientError>(429, http),
         "There were too many tries. Please wait a moment, then try again.", http},
        {"other 4xx", failure<EMPAPI400BadRequest>(400, http), "The service did not accept the request.",
         http},
        {"500", failure<EMPAPI500InternalServerError>(500, http), kFailed, http},
        {"599", failure<EMPAPIServerError>(599, http), kFailed, http},
        {"5xx after a login", failure<EMPTransportError>(502, http), kFailed, http},
        {"no reply after a login", failure<EMPTransportError>(0, "No reply from x"), kUnreachable,
         "No reply from x"},
        {"no reply at all", failure<EMPNoReply>("No valid reply from x (refused)"), kUnreachable,
         "No valid reply from x (refused)"},
        {"a reply that is no JSON", failure<EMPInvalidReply>("No valid reply from x (junk)"),
         "The service sent an answer this program cannot read. Try again later.",
         "No valid reply from x (junk)"},
        {"our own words stay", failure<EMPIOException>("The drop list file cannot be written"),
         "The drop list file cannot be written", ""},
        {"not even an exception", std::make_exception_ptr(42), "Unexpected error of an unknown kind", ""},
    };
    for (const auto& c : cases) {
        const TMPErrorWords words = TMPErrorWords::forFailure(c.error);
        EXPECT_EQ(words.text, c.text) << c.name;
        EXPECT_EQ(words.details, c.details) << c.name;
    }
}

TEST(ErrorWords, RefusalsSayWhatWasRefusedWhyAndWhatTheServiceSaid) {
    struct Case {
        TMPRefusal refusal;
        std::string text;
    };
    const std::string tooLong(300, 'z');
    // Each refusal lists the code, what the service said, the technical text that becomes details
    // unchanged, and the action that opens the sentence.
    const Case cases[] = {
        {{"413", "", "Stored nothing (reply code \"413\")", "Stored nothing"},
         "Stored nothing. This is too long for the service."},
        {{"429", "slow down", "t", "Stored nothing"},
         "Stored nothing. There were too many tries. Please wait a moment, then try again.\nThe service "
         "said: "
         "slow down"},
        {{"c0ffee", "", "t", "Stored nothing"},
         "Stored nothing. The service sent an answer this program cannot read. Try again later."},
        {{"503", tooLong, "t", "Stored nothing"},
         "Stored nothing. The service failed. Please try again later.\nThe service said: " +
             std::string(200, 'z') + "..."},
    };
    // A 300-character service message is cut to its first 200 characters followed by "...", an
    // empty one adds no "The service said" line, and an unrecognised code reads as an unreadable
    // answer.
    for (const auto& c : cases) {
        const TMPErrorWords words = TMPErrorWords::forRefusal(c.refusal);
        EXPECT_EQ(words.text, c.text) << c.refusal.code;
        EXPECT_EQ(words.details, c.refusal.text) << c.refusal.code;
    }
}
