/*
 * Reads back a stored exception. text rethrows it to reach its message, and rethrow raises it
 * again; both do nothing when no exception is stored.
 */
#include "mpOutcomes.h"

std::string TMPFailure::text() const {
    if (!error)
        return "";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

void TMPFailure::rethrow() const {
    if (error)
        std::rethrow_exception(error);
}
