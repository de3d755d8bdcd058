#pragma once

// Runs one program as a child process and measures what the benchmark
// reports for it: the wall-clock time from start to exit and the peak
// resident memory of that process (its own, as the kernel counts it).
// POSIX: fork, exec and wait4; Windows: CreateProcess and the process's
// memory counters.

#include <QString>
#include <QStringList>

struct Measurement {
    bool ok = false; // started and exited with status 0
    double seconds = 0;
    double peak_mib = 0;
    QString error; // what went wrong, with the program's own words
};

// `stdout_path` receives the program's standard output (empty: discarded).
// `cpus`, when not empty, pins the process and all its threads to those
// processors.
Measurement run_measured(const QString& program, const QStringList& arguments, const QString& stdout_path = {},
                         const QList<int>& cpus = {});

#ifdef _WIN32
// Pins the running process `pid` and all its threads to `cpus`. Returns
// false with `error`.
bool pin_process(qint64 pid, const QList<int>& cpus, QString* error);
#endif

// The processors this process may run on, in order.
QList<int> usable_cpus();

// Whether `program` is found on the search path.
bool program_exists(const QString& program);
