#include "app/startup/logging.h"

#include "app/startup/shared_log_file.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {

struct LogDestination {
    QMutex mutex;
    std::unique_ptr<SharedLogFile> file;
    LogLevel threshold = LogLevel::Info;
    LogWatcher watcher;
};

LogDestination& destination()
{
    static LogDestination instance;
    return instance;
}

QByteArray line_break()
{
#ifdef _WIN32
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

} // namespace

QString log_level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return QStringLiteral("DEBUG");
    case LogLevel::Info: return QStringLiteral("INFO");
    case LogLevel::Warning: return QStringLiteral("WARNING");
    case LogLevel::Error: return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

QString format_log_line(const QDateTime& when, LogLevel level, const QString& message)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral(" [") + log_level_name(level)
           + QStringLiteral("] ") + message;
}

bool open_log_destination(const QString& file_path, LogLevel threshold, QString* error)
{
    auto file = std::make_unique<SharedLogFile>();
    if (!file->open(file_path, error))
        return false;
    LogDestination& dest = destination();
    QMutexLocker lock(&dest.mutex);
    dest.file = std::move(file);
    dest.threshold = threshold;
    return true;
}

void close_log_destination()
{
    LogDestination& dest = destination();
    QMutexLocker lock(&dest.mutex);
    dest.file.reset();
}

void watch_log(LogWatcher watcher)
{
    LogDestination& dest = destination();
    QMutexLocker lock(&dest.mutex);
    dest.watcher = std::move(watcher);
}

Logger::Logger(QString name)
    : name_(std::move(name))
{
}

void Logger::log(LogLevel level, const QString& message) const
{
    LogDestination& dest = destination();
    QMutexLocker lock(&dest.mutex);
    if (dest.watcher)
        dest.watcher(level, message);
    if (!dest.file || static_cast<int>(level) < static_cast<int>(dest.threshold))
        return;
    QString text = format_log_line(QDateTime::currentDateTime(), level, message);
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", line_break());
    bytes.append(line_break());
    dest.file->append(bytes);
}

void Logger::debug(const QString& message) const
{
    log(LogLevel::Debug, message);
}
void Logger::info(const QString& message) const
{
    log(LogLevel::Info, message);
}
void Logger::warning(const QString& message) const
{
    log(LogLevel::Warning, message);
}
void Logger::error(const QString& message) const
{
    log(LogLevel::Error, message);
}

void Logger::exception(const QString& message, const QString& details) const
{
    log(LogLevel::Error, details.isEmpty() ? message : message + QLatin1Char('\n') + details);
}

const Logger& logger()
{
    static const Logger program_logger(QStringLiteral("qelto_encrypt"));
    return program_logger;
}
