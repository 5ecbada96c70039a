#include "mpRefreshScheduler.h"

#include <algorithm>

TMPRefreshScheduler::TMPRefreshScheduler(QObject* _parent) : QObject(_parent) {
    for (TTurn* turn : {&FDrops, &FOpenDrop}) {
        turn->timer.setSingleShot(true);
        connect(&turn->timer, &QTimer::timeout, this, [this, turn] { fire(*turn); });
    }
}

void TMPRefreshScheduler::setIntervals(int _dropsMs, int _openDropMs) {
    FDrops.intervalMs = std::max(0, _dropsMs);
    FOpenDrop.intervalMs = std::max(0, _openDropMs);
    arm(FDrops);
    arm(FOpenDrop);
}

void TMPRefreshScheduler::setActive(bool _active) {
    FActive = _active;
    arm(FDrops);
    arm(FOpenDrop);
}

void TMPRefreshScheduler::setOpenDropShown(bool _shown) {
    if (_shown == FOpenDropShown)
        return;
    FOpenDropShown = _shown;
    arm(FOpenDrop);
}

TMPRefreshScheduler::TTurn& TMPRefreshScheduler::turnOf(TMPOperation _op) {
    return _op == TMPOperation::readInBackground ? FOpenDrop : FDrops;
}

int TMPRefreshScheduler::armedMs(TMPOperation _op) const {
    const TTurn& turn = _op == TMPOperation::readInBackground ? FOpenDrop : FDrops;
    return turn.timer.isActive() ? turn.timer.interval() : -1;
}

bool TMPRefreshScheduler::allowed(const TTurn& _turn) const {
    return FActive && _turn.intervalMs > 0 && (&_turn != &FOpenDrop || FOpenDropShown);
}

// Each failure in a row doubles the wait, up to five minutes (or the interval itself, when longer).
int TMPRefreshScheduler::waitOf(const TTurn& _turn) const {
    const long long longest = std::max(kLongestBackoffMs, _turn.intervalMs);
    long long wait = _turn.intervalMs;
    for (int i = 0; i < FFailures && wait < longest; ++i)
        wait *= 2;
    return static_cast<int>(std::min(wait, longest));
}

// A turn that is running is armed again when it ends.
void TMPRefreshScheduler::arm(TTurn& _turn) {
    _turn.timer.stop();
    _turn.waiting = false;
    if (allowed(_turn) && !_turn.running)
        _turn.timer.start(waitOf(_turn));
}

void TMPRefreshScheduler::fire(TTurn& _turn) {
    if (!allowed(_turn))
        return;
    _turn.running = true;
    emit due(_turn.op);
}

void TMPRefreshScheduler::postponed(TMPOperation _op) {
    TTurn& turn = turnOf(_op);
    turn.running = false;
    turn.waiting = true;
}

void TMPRefreshScheduler::workerIdle() {
    for (TTurn* turn : {&FDrops, &FOpenDrop}) {
        if (turn->waiting) {
            turn->waiting = false;
            fire(*turn);
            return; // one at a time: the other waits for this one to end
        }
    }
}

void TMPRefreshScheduler::ended(TMPOperation _op, TEnd _end) {
    TTurn& turn = turnOf(_op);
    turn.running = false;
    const bool recovered = _end == TEnd::succeeded && FFailures > 0;
    if (_end == TEnd::succeeded)
        FFailures = 0;
    else if (_end == TEnd::failed)
        ++FFailures;
    arm(turn);
    // The other turn was waiting out a failure: with the link back it need not wait that long.
    TTurn& other = &turn == &FDrops ? FOpenDrop : FDrops;
    if (recovered && !other.running && !other.waiting)
        arm(other);
}
