#include "packaging/common/worker_threads.h"

#include <QThread>

#include <algorithm>
#include <bit>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// Nice 10 weighs about a tenth of nice 0: a busy UI thread gets its core.
constexpr int WORKER_NICE_STEP = 10;
constexpr int LOWEST_NICE = 19;
#endif

// The cores this process may run on.
int usable_cores()
{
#ifdef _WIN32
    // Qt counts every processor of the machine on Windows, whatever the
    // process is bound to (start /affinity, a job object, wine on a CPU
    // set): a pool for all of them on two cores would crowd out the UI
    // thread and hold a buffer for each thread.
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0)
        return std::popcount(static_cast<std::uint64_t>(process_mask));
#endif
    // Elsewhere Qt counts the cores of the process's affinity.
    return std::max(1, QThread::idealThreadCount());
}

} // namespace

int worker_thread_count(int requested)
{
    if (requested > 0)
        return requested;
    // A core kept back for the UI thread would idle through most of a run;
    // below the UI thread's priority the workers give way to it at once.
    return usable_cores();
}

void lower_thread_priority()
{
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
    // Linux keeps a nice value for each thread: the main thread's is that of
    // the process id, this thread's that of its own id.
    errno = 0;
    const int main_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno != 0)
        return;
    const auto self = static_cast<id_t>(gettid());
    errno = 0;
    const int own_nice = getpriority(PRIO_PROCESS, self);
    if (errno != 0)
        return;
    const int wanted = std::min(LOWEST_NICE, main_nice + WORKER_NICE_STEP);
    if (own_nice < wanted)
        setpriority(PRIO_PROCESS, self, wanted);
#endif
}

std::thread start_worker_thread(std::function<void()> work)
{
    return std::thread([work = std::move(work)] {
        lower_thread_priority();
        work();
    });
}
