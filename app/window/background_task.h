#pragma once

#include <atomic>
#include <functional>

// Runs one piece of blocking file work (the packaging job, the removal of a
// package nobody was told of) on a worker thread while the UI thread goes on
// processing events, so the window keeps repainting and never looks frozen.
// The work hands calls back to the UI thread with post(); they run there in
// the order posted, before run() returns, unless the application quits
// first: then they are dropped. It asks the UI thread with ask(), which
// waits for the answer: the UI thread processes events for as long as the
// work runs, so it always answers.
class BackgroundTask {
public:
    explicit BackgroundTask(std::atomic<bool>& cancelled);

    // Returns the work's result. When the event loop is told to end while
    // the work runs (the application quits), sets the cancel flag and waits
    // for the work to stop.
    bool run(const std::function<bool()>& work);

    // From the work: run `call` on the UI thread.
    void post(std::function<void()> call);
    // Whether work is under way on the worker thread.
    bool working() const { return working_.load(); }

    // From the work: run `call` on the UI thread and wait until it has run.
    // Called on the UI thread itself, it runs `call` at once.
    void ask(const std::function<void()>& call);

private:
    std::atomic<bool>& cancelled_;
    std::atomic<bool> working_{false};
    class QObject* relay_ = nullptr;
    bool quitting_ = false; // the UI thread only
};
