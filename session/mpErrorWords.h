// Failures told in plain words for a message box: a sentence the user can act on, and the technical
// detail (the exception's message, the reply code) for the box's details.
#pragma once

#include "mpOutcomes.h"

#include <cstdint>
#include <exception>
#include <string>

struct TMPErrorWords {
    std::string text;    // what the user reads
    std::string details; // what a supporter reads; empty when the text says it all

    // The sentence for an HTTP status or a reply's own code; 0 means the service did not answer.
    static std::string forStatus(std::int64_t _status);
    // A failure of any kind: service errors become sentences, our own messages stay as they are.
    static TMPErrorWords forFailure(const std::exception_ptr& _error);
    // A reply whose code says the service refused: what was refused, why in plain words, and what the
    // service itself said.
    static TMPErrorWords forRefusal(const TMPRefusal& _refusal);
};
