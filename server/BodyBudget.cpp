/*
 * Wraps AddressTally and folds its three verdicts into yes or no, so both kinds of refusal look
 * alike to the caller.
 */
#include "BodyBudget.h"

namespace mosspost::server {

bool BodyBudget::take(const std::string& address, std::size_t n) {
    return tally_.take(address, n) == AddressTally::Verdict::Taken;
}

void BodyBudget::give(const std::string& address, std::size_t n) {
    tally_.give(address, n);
}

std::size_t BodyBudget::held() const {
    return tally_.held();
}

} // namespace mosspost::server
