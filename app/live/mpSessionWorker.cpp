/*
 * Runs session work on a thread of its own. Jobs are queued to a context object living on FThread,
 * so they run one at a time in posting order, and results come back through deliver on the
 * worker's own thread. Only one operation runs at a time, tracked in FRunning. A user's operation
 * arriving during a background refresh raises the cancel flag and waits in FQueued until
 * startQueued. The session is created on the first job and destroyed on its thread at teardown.
 */
#include "mpSessionWorker.h"

#include "mpExceptions.h"

#include <QMetaObject>

namespace {

// current stays nullopt when no drop is the session's current one.
TMPDropSnapshot snapshotOf(const TMPSession& _session) {
    TMPDropSnapshot snap;
    const TDropList& drops = _session.curDropList();
    snap.drops.reserve(drops.size());
    for (std::size_t i = 0; i < drops.size(); ++i) {
        snap.drops.push_back(std::make_unique<TMosspostBean>(*drops[i]));
        if (drops[i].get() == _session.currentDrop())
            snap.current = i;
    }
    return snap;
}

} // namespace

// FContext has no parent, because Qt cannot move an object with a parent to another thread.
TMPSessionWorker::TMPSessionWorker(QObject* _parent)
    : QObject(_parent), FContext(std::make_unique<QObject>()) {
    FThread.setObjectName(QStringLiteral("session"));
    FContext->moveToThread(&FThread);
    FThread.start();
}

TMPSessionWorker::~TMPSessionWorker() {
    FCancel.raise();
    // Jobs run in order: the running operation ends first, then the session, then the thread.
    post([this] {
        FSession.reset();
        QThread::currentThread()->quit();
    });
    FThread.wait();
}

// A queued operation is dropped without running, and operationFinished still tells listeners it
// ended. Otherwise the flag is raised only while something runs.
bool TMPSessionWorker::cancel() {
    if (FQueued) {
        const TMPOperation op = FQueued->op;
        FQueued.reset();
        emit operationFinished(op);
        return true;
    }
    return FRunning && FCancel.raise();
}

bool TMPSessionWorker::begin(TMPOperation _op, std::function<void()> _start) {
    if (!FRunning && !FQueued) {
        // Started first, so that the window sees the worker busy when it hears of the operation; the
        // outcome comes back queued, never before this signal.
        _start();
        emit operationStarted(_op);
        return true;
    }
    // Refused when something is already queued, when the new operation is itself background, or
    // when the running one is the user's. For example, a refresh running when the user posts gets
    // cancelled, and the post is queued. A refresh falling due during a user's post gets false,
    // and the window postpones it.
    if (FQueued || isBackground(_op) || !isBackground(*FRunning))
        return false;
    // The user's action goes first: the refresh stops, and the action runs as soon as it has.
    FCancel.raise();
    FQueued = TQueued{_op, std::move(_start)};
    emit operationStarted(_op);
    return true;
}

// Does nothing while an operation still runs or when nothing is queued.
void TMPSessionWorker::startQueued() {
    if (FRunning || !FQueued)
        return;
    std::function<void()> start = std::move(FQueued->start);
    FQueued.reset();
    start();
}

bool TMPSessionWorker::isCancel(const std::exception_ptr& _error) {
    if (!_error)
        return false;
    try {
        std::rethrow_exception(_error);
    } catch (const EMPCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

void TMPSessionWorker::post(std::function<void()> _job) {
    QMetaObject::invokeMethod(FContext.get(), std::move(_job), Qt::QueuedConnection);
}

void TMPSessionWorker::deliver(std::function<void()> _done) {
    QMetaObject::invokeMethod(this, std::move(_done), Qt::QueuedConnection);
}

// Errors are captured, not thrown, and the snapshot is taken even after a failure, so the window
// sees the list as the job left it. Progress reports are queued to the worker's thread.
void TMPSessionWorker::execute(const std::function<void(TMPSession&)>& _work, std::exception_ptr& _error,
                               TMPDropSnapshot& _drops) {
    const TCancelScope scope(&FCancel);
    try {
        if (!FSession) {
            FSession = std::make_unique<TMPSession>();
            FSession->setProgress([this](std::size_t _done, std::size_t _total) {
                QMetaObject::invokeMethod(
                    this, [this, _done, _total] { emit progressed(_done, _total); }, Qt::QueuedConnection);
            });
        }
        _work(*FSession);
    } catch (...) {
        _error = std::current_exception();
    }
    if (FSession)
        _drops = snapshotOf(*FSession);
}

// FRunning is cleared before the signal, so handlers already see the worker idle.
void TMPSessionWorker::finish() {
    const TMPOperation op = *FRunning;
    FRunning.reset();
    emit operationFinished(op);
}
