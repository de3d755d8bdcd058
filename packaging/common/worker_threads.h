#pragma once

// The file work of a run shares the bidder's PC with the window: its threads
// run below the UI thread's priority, so that typing and repainting come
// first; the pools take every core this process may use, the UI thread's
// among them.

#include <functional>
#include <thread>

// The number of threads a pool starts: `requested` when above 0, otherwise
// one for each core this process may run on.
int worker_thread_count(int requested);

// Lowers the calling thread below the priority of the process's main (UI)
// thread: on Windows THREAD_PRIORITY_BELOW_NORMAL, elsewhere a nice value
// WORKER_NICE_STEP above the main thread's. Calling it again changes nothing.
void lower_thread_priority();

// Starts a thread that lowers its own priority before it runs `work`.
std::thread start_worker_thread(std::function<void()> work);
