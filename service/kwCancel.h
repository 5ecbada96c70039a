// Stopping a running operation from another thread: the operation's thread is bound to a flag, and its
// requests and tool runs look at that flag while they wait, so they end at once when it is raised.
#pragma once

#include <atomic>

class TCancelFlag {
public:
    // Asks the operation to stop; false when it has started writing (it then finishes).
    bool raise();
    // The operation is about to make its first write: raises EMPCancelled when it was cancelled already,
    // and from here on a cancel is refused, so nothing is left half-written.
    void beginWrite();
    // Ready for the next operation.
    void reset();
    bool raised() const { return FState.load() == kCancelled; }

private:
    static constexpr int kRunning = 0;
    static constexpr int kCancelled = 1;
    static constexpr int kWriting = 2;
    std::atomic<int> FState{kRunning};
};

// Binds a flag to the calling thread while it lives; threads that work for an operation (a batch of
// decryptions) take their starter's binding.
class TCancelScope {
public:
    explicit TCancelScope(TCancelFlag* _flag);
    ~TCancelScope();
    TCancelScope(const TCancelScope&) = delete;
    TCancelScope& operator=(const TCancelScope&) = delete;

    // The flag of this thread's operation; nullptr when nothing can cancel it (the command-line client).
    static TCancelFlag* current();
    static bool raised();
    // Raises EMPCancelled when this thread's operation was cancelled.
    static void check();
    // TCancelFlag::beginWrite on this thread's flag, if any.
    static void beginWrite();

private:
    TCancelFlag* FOuter;
};
