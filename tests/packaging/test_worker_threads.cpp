// The threads of a run's file work: how many a pool starts on the cores
// this process may use, and that each runs below the UI thread's priority,
// the pools' own threads included.
#include "packaging/common/worker_threads.h"
#include "packaging/writing/parallel_deflate.h"

#include <QThread>
#include <QtTest>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The calling thread's priority as the platform keeps it, and what a worker's must be.
#ifdef _WIN32
int own_priority()
{
    return GetThreadPriority(GetCurrentThread());
}
int worker_priority()
{
    return THREAD_PRIORITY_BELOW_NORMAL;
}
#else
int own_priority()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}
int worker_priority()
{
    return std::min(19, getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())) + 10);
}
#endif

// The processors this process may run on, as the platform keeps them, and
// the process bound to the first `count` of them.
#ifdef _WIN32
using CoreSet = DWORD_PTR;
CoreSet usable_core_set()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    return GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) ? process_mask : 0;
}
int core_count(CoreSet cores)
{
    return std::popcount(static_cast<std::uint64_t>(cores));
}
CoreSet first_cores(CoreSet cores, int count)
{
    CoreSet some = 0;
    for (int cpu = 0, taken = 0; cpu < int(8 * sizeof cores) && taken < count; ++cpu)
        if (cores & (CoreSet(1) << cpu)) {
            some |= CoreSet(1) << cpu;
            ++taken;
        }
    return some;
}
bool bind_to(CoreSet cores)
{
    return SetProcessAffinityMask(GetCurrentProcess(), cores);
}
#else
using CoreSet = cpu_set_t;
CoreSet usable_core_set()
{
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    return all;
}
int core_count(const CoreSet& cores)
{
    return CPU_COUNT(&cores);
}
CoreSet first_cores(const CoreSet& cores, int count)
{
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &cores)) {
            CPU_SET(cpu, &some);
            ++taken;
        }
    return some;
}
bool bind_to(const CoreSet& cores)
{
    return sched_setaffinity(0, sizeof cores, &cores) == 0;
}
#endif

} // namespace

class TestWorkerThreads : public QObject {
    Q_OBJECT
private slots:
    void requested_count_is_kept_data()
    {
        QTest::addColumn<int>("requested");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("more than the cores") << 64;
    }
    void requested_count_is_kept()
    {
        QFETCH(int, requested);
        QCOMPARE(worker_thread_count(requested), requested);
    }

    // The process pinned to so many cores, as a bidder's PC has them: the
    // count follows the cores the process may use, not the machine's, and
    // takes the UI thread's core too.
    void default_count_is_every_usable_core_data()
    {
        QTest::addColumn<int>("cores");
        QTest::newRow("one core") << 1;
        QTest::newRow("two cores") << 2;
        QTest::newRow("three cores") << 3;
        QTest::newRow("four cores") << 4;
    }
    void default_count_is_every_usable_core()
    {
        QFETCH(int, cores);
        const CoreSet all = usable_core_set();
        if (core_count(all) < cores)
            QSKIP("this machine has fewer cores");
        QVERIFY(bind_to(first_cores(all, cores)));
        const int counted = worker_thread_count(0);
        QVERIFY(bind_to(all));
        QCOMPARE(counted, cores);
    }

    void default_count_is_the_unbound_process_cores()
    {
        const int cores = core_count(usable_core_set());
        QVERIFY(cores >= 1);
        QCOMPARE(worker_thread_count(0), cores);
    }

    void worker_runs_below_the_ui_thread()
    {
        const int ui_before = own_priority();
        int inside = 0;
        int nested = 0;
        start_worker_thread([&] {
            inside = own_priority();
            // A worker's own worker is not lowered twice.
            start_worker_thread([&] { nested = own_priority(); }).join();
        }).join();
        QCOMPARE(inside, worker_priority());
        QCOMPARE(nested, worker_priority());
        QVERIFY(inside != ui_before);
        QCOMPARE(own_priority(), ui_before);
    }

    void lowering_twice_changes_nothing()
    {
        int once = 0;
        int twice = 0;
        std::thread([&] {
            lower_thread_priority();
            once = own_priority();
            lower_thread_priority();
            twice = own_priority();
        }).join();
        QCOMPARE(once, worker_priority());
        QCOMPARE(twice, once);
    }

    // The compressing pool encrypts on a thread of its own: below the UI too.
    void pool_threads_run_below_the_ui_thread()
    {
        const QByteArray input(3 << 20, 'q');
        qint64 offset = 0;
        std::mutex mutex;
        std::vector<int> seen;
        ParallelDeflate deflate(
            [&](unsigned char* data, std::size_t size, QString*) -> std::int64_t {
                const qint64 n = std::min<qint64>(static_cast<qint64>(size), input.size() - offset);
                std::memcpy(data, input.constData() + offset, static_cast<std::size_t>(n));
                offset += n;
                return n;
            },
            2, {},
            [&](unsigned char*, std::size_t, QString*) {
                const std::lock_guard lock(mutex);
                seen.push_back(own_priority());
                return true;
            });
        std::vector<unsigned char> buffer(1 << 16);
        while (deflate.read(buffer.data(), buffer.size()) > 0) { }
        QVERIFY(deflate.finished());
        QVERIFY(!seen.empty());
        for (int priority : seen)
            QCOMPARE(priority, worker_priority());
    }
};

QTEST_GUILESS_MAIN(TestWorkerThreads)
#include "test_worker_threads.moc"
