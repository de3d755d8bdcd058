#include "app/startup/startup.h"

#include "app/startup/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

void make_process_dpi_aware()
{
#ifdef _WIN32
    // Resolved at run time, so the program still starts where shcore or the
    // function is missing (older Windows).
    using SetAwarenessFn = HRESULT(WINAPI*)(int);
    bool called = false;
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        if (auto set_awareness = reinterpret_cast<SetAwarenessFn>(GetProcAddress(shcore, "SetProcessDpiAwareness"))) {
            set_awareness(2); // per-monitor DPI aware; the result is not looked at
            called = true;
        }
    }
    if (!called) {
        using SetAwareFn = BOOL(WINAPI*)();
        if (HMODULE user32 = LoadLibraryW(L"user32.dll"))
            if (auto set_aware = reinterpret_cast<SetAwareFn>(GetProcAddress(user32, "SetProcessDPIAware")))
                set_aware();
    }
#endif
}

void fail_writes_past_size_limit()
{
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

QString log_dir_path()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("qelto_encrypt_tool"));
}

QString log_file_name(const QDate& day)
{
    return QStringLiteral("encrypt_tool_") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
}

bool start_logging(QString* error)
{
    const QString dir = log_dir_path();
    const QFileInfo existing(dir);
    if (existing.exists() && !existing.isDir()) {
        *error = QStringLiteral("错误：无法创建日志目录 %1：该路径已被一个文件占用").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    if (!existing.exists()) {
        QDir().mkpath(QFileInfo(dir).absolutePath());
        // The temporary folder is shared by all users: the log of a bid is
        // for its owner only.
        if (!QDir().mkdir(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            && !QFileInfo(dir).isDir()) {
            *error = QStringLiteral("错误：无法创建日志目录 %1").arg(QDir::toNativeSeparators(dir));
            return false;
        }
    }
    const QString file = QDir(dir).filePath(log_file_name(QDate::currentDate()));
    QString reason;
    if (!open_log_destination(file, LogLevel::Info, &reason)) {
        *error = QStringLiteral("错误：无法打开日志文件 %1：%2").arg(QDir::toNativeSeparators(file), reason);
        return false;
    }
    return true;
}

bool refuse_without_aes_zip(const Capabilities& capabilities, QTextStream& err)
{
    if (capabilities.has_aes_zip)
        return false;
    const QString rule(60, QLatin1Char('='));
    err << rule << '\n'
        << QStringLiteral("  错误：未检测到 ") << aes_zip_writer_name() << QStringLiteral(" 加密库") << '\n'
        << QStringLiteral("  请运行:  ") << aes_zip_install_command() << '\n'
        << rule << '\n';
    err.flush();
    return true;
}
