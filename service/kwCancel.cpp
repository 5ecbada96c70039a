/*
 * Each operation's flag holds one atomic state, and a thread-local pointer names the flag its
 * thread works for. raise and beginWrite both compare-exchange from running, so whichever comes
 * first wins: a cancel first makes beginWrite throw, a write first makes raise return false.
 */
#include "kwCancel.h"

#include "mpExceptions.h"

namespace {
// The flag of the operation the thread works for; set only by TCancelScope.
thread_local TCancelFlag* tFlag = nullptr;
} // namespace

bool TCancelFlag::raise() {
    int running = kRunning;
    // Raising an already cancelled flag still returns true.
    return FState.compare_exchange_strong(running, kCancelled) || running == kCancelled;
}

void TCancelFlag::beginWrite() {
    int running = kRunning;
    if (!FState.compare_exchange_strong(running, kWriting) && running == kCancelled)
        throw EMPCancelled("Cancelled");
}

void TCancelFlag::reset() {
    FState.store(kRunning);
}

TCancelScope::TCancelScope(TCancelFlag* _flag) : FOuter(tFlag) {
    tFlag = _flag;
}

TCancelScope::~TCancelScope() {
    // Restores the outer binding, so scopes nest.
    tFlag = FOuter;
}

TCancelFlag* TCancelScope::current() {
    return tFlag;
}

bool TCancelScope::raised() {
    return tFlag != nullptr && tFlag->raised();
}

void TCancelScope::check() {
    if (raised())
        throw EMPCancelled("Cancelled");
}

void TCancelScope::beginWrite() {
    if (tFlag != nullptr)
        tFlag->beginWrite();
}
