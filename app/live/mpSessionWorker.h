// The thread that owns the session and everything under it. The window posts operations; each runs there,
// one at a time, and its outcome comes back to the window's thread as a value, with a copy of the drop
// list, through the window's event queue.
#pragma once

#include "kwCancel.h"
#include "mpOperation.h"
#include "mpSession.h"

#include <QObject>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What an operation gave back: its outcome or its failure, and the drop list after it.
template <class T> struct TMPResult {
    std::optional<T> value;
    std::exception_ptr error;
    bool cancelled = false; // the failure is the user's cancel: nothing was saved
    TMPDropSnapshot drops;
};

class TMPSessionWorker : public QObject {
    Q_OBJECT
public:
    // Starts the thread; the first operation makes the session there (which loads the settings).
    explicit TMPSessionWorker(QObject* _parent = nullptr);
    // Cancels what can be cancelled, lets a write finish, and ends the session on its thread.
    ~TMPSessionWorker() override;
    TMPSessionWorker(const TMPSessionWorker&) = delete;
    TMPSessionWorker& operator=(const TMPSessionWorker&) = delete;

    bool busy() const { return FRunning.has_value() || FQueued.has_value(); }
    // A user's operation runs or waits: a background refresh alone leaves the window's keys to the user.
    bool userBusy() const { return FQueued.has_value() || (FRunning && !isBackground(*FRunning)); }
    // The running operation, or the user's one waiting for a background refresh to stop.
    std::optional<TMPOperation> running() const { return FQueued ? FQueued->op : FRunning; }
    // Stops a read at once; a write that has begun finishes. A user's operation still waiting for a
    // background refresh to stop is dropped. False when nothing could be cancelled.
    bool cancel();

    // Runs _work(session) on the worker, then _done(result) on this object's thread. While a background
    // refresh runs, a user's operation cancels it and runs after it; otherwise false (and nothing runs)
    // while another operation runs or waits.
    template <class T>
    bool run(TMPOperation _op, std::function<T(TMPSession&)> _work,
             std::function<void(TMPResult<T>&)> _done) {
        return begin(_op, [this, _op, _work, _done] {
            FRunning = _op;
            FCancel.reset();
            auto result = std::make_shared<TMPResult<T>>();
            post([this, result, _work, _done] {
                execute([&](TMPSession& _s) { result->value.emplace(_work(_s)); }, result->error,
                        result->drops);
                result->cancelled = isCancel(result->error);
                deliver([this, result, _done] {
                    finish();
                    _done(*result);
                    startQueued();
                });
            });
        });
    }

    // The session itself, for tests that look behind the window; only while no operation runs.
    TMPSession* idleSession() const { return FRunning ? nullptr : FSession.get(); }
    static bool isCancel(const std::exception_ptr& _error);

signals:
    void operationStarted(TMPOperation _op);
    // _done of _total steps of the running operation.
    void progressed(qulonglong _done, qulonglong _total);
    // Sent before the outcome is handed over, so that controls are back when it is drawn.
    void operationFinished(TMPOperation _op);

private:
    bool begin(TMPOperation _op, std::function<void()> _start);
    void startQueued();
    void post(std::function<void()> _job);
    void deliver(std::function<void()> _done);
    void execute(const std::function<void(TMPSession&)>& _work, std::exception_ptr& _error,
                 TMPDropSnapshot& _drops);
    void finish();

    QThread FThread;
    std::unique_ptr<QObject> FContext; // lives on FThread: jobs posted to it run there
    TCancelFlag FCancel;
    std::unique_ptr<TMPSession> FSession; // made, used and ended on FThread only
    std::optional<TMPOperation> FRunning; // read and written on this object's thread only
    struct TQueued {
        TMPOperation op;
        std::function<void()> start;
    };
    std::optional<TQueued> FQueued; // a user's operation waiting for a background refresh to stop
};
