// When the window refreshes by itself: the drop markers at one interval, the open drop's messages at
// another while its page is shown. A refresh never starts while another operation runs; it waits for the
// worker to be idle. After a failure the waits double, up to five minutes, until one succeeds.
#pragma once

#include "mpOperation.h"

#include <QObject>
#include <QTimer>

class TMPRefreshScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr int kLongestBackoffMs = 5 * 60 * 1000;
    enum class TEnd { succeeded, failed, cancelled };

    explicit TMPRefreshScheduler(QObject* _parent = nullptr);

    // 0 turns a refresh off. Takes effect at once.
    void setIntervals(int _dropsMs, int _openDropMs);
    // Refreshes run only while active (a client is logged in or trying to be).
    void setActive(bool _active);
    void setOpenDropShown(bool _shown);
    // The worker has nothing to do: a refresh that fell due meanwhile may go now.
    void workerIdle();
    // How the refresh that was due ended; arms its next turn.
    void ended(TMPOperation _op, TEnd _end);
    int failures() const { return FFailures; }
    // What the turn of _op waits before it falls due; -1 while it is not armed.
    int armedMs(TMPOperation _op) const;

signals:
    // A refresh falls due: the window posts it, or calls postponed() when the worker is busy.
    void due(TMPOperation _op);

public:
    void postponed(TMPOperation _op);

private:
    struct TTurn {
        explicit TTurn(TMPOperation _op) : op(_op) {}
        TMPOperation op;
        int intervalMs = 0;
        QTimer timer;
        bool waiting = false; // fell due while the worker was busy
        bool running = false; // posted, its end not yet told
    };
    TTurn& turnOf(TMPOperation _op);
    bool allowed(const TTurn& _turn) const;
    void arm(TTurn& _turn);
    void fire(TTurn& _turn);
    int waitOf(const TTurn& _turn) const;

    TTurn FDrops{TMPOperation::refreshInBackground};
    TTurn FOpenDrop{TMPOperation::readInBackground};
    bool FActive = false;
    bool FOpenDropShown = false;
    int FFailures = 0;
};
