#pragma once

#include <atomic>

// The state one packaging run shares with the window while it lasts.
class PackagingRun {
public:
    // Set when the work must stop: the window was closed.
    std::atomic<bool> cancelled{false};
    // The window was closed: the run ends quietly, showing nothing more.
    bool window_closed = false;
};
