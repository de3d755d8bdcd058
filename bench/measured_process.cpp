#include "bench/measured_process.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#ifdef _WIN32
namespace {

// One argument as the child's C runtime splits its command line back:
// quoted when it holds a blank or a quote, backslashes doubled before a quote.
QString quoted_argument(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t'))
        && !argument.contains(QLatin1Char('"')))
        return argument;
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted += QString(2 * backslashes + 1, QLatin1Char('\\'));
        else
            quoted += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        quoted += c;
    }
    quoted += QString(2 * backslashes, QLatin1Char('\\')) + QLatin1Char('"');
    return quoted;
}

QString last_error_text()
{
    return qt_error_string(static_cast<int>(GetLastError()));
}

// A handle the child inherits.
HANDLE inheritable_file(const QString& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

double peak_working_set_mib(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return 0;
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

DWORD_PTR affinity_mask(const QList<int>& cpus)
{
    DWORD_PTR mask = 0;
    for (int cpu : cpus)
        mask |= DWORD_PTR(1) << cpu;
    return mask;
}

} // namespace

Measurement run_measured(const QString& program, const QStringList& arguments, const QString& stdout_path,
                         const QList<int>& cpus)
{
    Measurement measurement;
    QTemporaryFile errors;
    if (!errors.open()) {
        measurement.error = QStringLiteral("no temporary file for standard error");
        return measurement;
    }
    QStringList parts{quoted_argument(QDir::toNativeSeparators(program))};
    for (const QString& argument : arguments)
        parts.append(quoted_argument(argument));
    std::wstring command_line = parts.join(QLatin1Char(' ')).toStdWString();

    const HANDLE in = inheritable_file(QStringLiteral("NUL"), GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = inheritable_file(stdout_path.isEmpty() ? QStringLiteral("NUL") : stdout_path, GENERIC_WRITE,
                                        stdout_path.isEmpty() ? OPEN_EXISTING : CREATE_ALWAYS);
    const HANDLE err = inheritable_file(errors.fileName(), GENERIC_WRITE, OPEN_EXISTING);
    const auto close_files = [&] {
        for (HANDLE handle : {in, out, err}) {
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        }
    };
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        measurement.error = QStringLiteral("cannot open the standard files: %1").arg(last_error_text());
        close_files();
        return measurement;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};

    const auto start = std::chrono::steady_clock::now();
    // Suspended until pinned, so that none of its threads runs elsewhere.
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &child)) {
        measurement.error = QStringLiteral("%1 did not start: %2").arg(program, last_error_text());
        close_files();
        return measurement;
    }
    close_files();
    if (!cpus.isEmpty() && !SetProcessAffinityMask(child.hProcess, affinity_mask(cpus))) {
        measurement.error = QStringLiteral("%1 could not be pinned: %2").arg(program, last_error_text());
        TerminateProcess(child.hProcess, 126);
    }
    ResumeThread(child.hThread);
    // The peak is read while the child runs as well: wine forgets it at
    // the exit, Windows keeps it for the handle.
    constexpr DWORD PEAK_READ_INTERVAL_MS = 20;
    while (WaitForSingleObject(child.hProcess, PEAK_READ_INTERVAL_MS) == WAIT_TIMEOUT)
        measurement.peak_mib = std::max(measurement.peak_mib, peak_working_set_mib(child.hProcess));
    const auto end = std::chrono::steady_clock::now();
    measurement.peak_mib = std::max(measurement.peak_mib, peak_working_set_mib(child.hProcess));

    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    measurement.seconds = std::chrono::duration<double>(end - start).count();
    measurement.ok = measurement.error.isEmpty() && status == 0;
    if (!measurement.ok && measurement.error.isEmpty()) {
        errors.seek(0);
        measurement.error = QStringLiteral("%1 failed (status %2): %3")
                                .arg(program, QString::number(status),
                                     QString::fromLocal8Bit(errors.readAll()).trimmed());
    }
    return measurement;
}

bool pin_process(qint64 pid, const QList<int>& cpus, QString* error)
{
    const DWORD_PTR mask = affinity_mask(cpus);
    const HANDLE process = OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_INFORMATION, FALSE, DWORD(pid));
    const bool pinned = process && SetProcessAffinityMask(process, mask);
    if (!pinned)
        *error = last_error_text();
    if (process)
        CloseHandle(process);
    return pinned;
}

QList<int> usable_cpus()
{
    QList<int> list;
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
        return list;
    for (int cpu = 0; cpu < int(8 * sizeof process_mask); ++cpu) {
        if (process_mask & (DWORD_PTR(1) << cpu))
            list.append(cpu);
    }
    return list;
}
#else
Measurement run_measured(const QString& program, const QStringList& arguments, const QString& stdout_path,
                         const QList<int>& cpus)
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
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu : cpus)
        CPU_SET(cpu, &pinned);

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
        if (!cpus.isEmpty() && sched_setaffinity(0, sizeof pinned, &pinned) != 0)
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

#endif

bool program_exists(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}
