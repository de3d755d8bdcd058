#include "bench/measured_process.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

Measurement run_measured(const QString& program, const QStringList& arguments, const QString& stdout_path, int cpu)
{
    Measurement measurement;
    QTemporaryFile errors;
    if (!errors.open()) {
        measurement.error = QStringLiteral("no temporary file for standard error");
        return measurement;
    }
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    const QByteArray out_path = stdout_path.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(stdout_path);
    const int error_fd = errors.handle();
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (cpu >= 0)
        CPU_SET(cpu, &cpus);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        measurement.error = QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return measurement;
    }
    if (pid == 0) {
        const int out = ::open(out_path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(error_fd, STDERR_FILENO) < 0)
            _exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0)
            _exit(126);
        if (cpu >= 0 && sched_setaffinity(0, sizeof cpus, &cpus) != 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage { };
    pid_t waited = -1;
    do {
        waited = wait4(pid, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    const auto end = std::chrono::steady_clock::now();

    measurement.seconds = std::chrono::duration<double>(end - start).count();
    measurement.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
    measurement.ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!measurement.ok) {
        errors.seek(0);
        measurement.error = QStringLiteral("%1 failed (status %2): %3")
                                .arg(program, QString::number(WIFEXITED(status) ? WEXITSTATUS(status) : -1),
                                     QString::fromLocal8Bit(errors.readAll()).trimmed());
    }
    return measurement;
}

QList<int> usable_cpus()
{
    QList<int> list;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cpus))
            list.append(cpu);
    }
    return list;
}

bool program_exists(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}
