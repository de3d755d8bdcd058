#include "support/core/platform_fixtures.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char* const TEMP_VARIABLES[] = {"TMP", "TEMP"};
#else
const char* const TEMP_VARIABLES[] = {"TMPDIR"};
#endif

// qputenv goes through the ANSI code page on Windows, which loses Chinese
// folder names; the wide call sets what GetTempPathW reads.
void set_variable(const char* variable, const QString& value)
{
#ifdef _WIN32
    _wputenv_s(QString::fromLatin1(variable).toStdWString().c_str(), value.toStdWString().c_str());
#else
    if (value.isEmpty())
        qunsetenv(variable);
    else
        qputenv(variable, QFile::encodeName(value));
#endif
}

// The values the process started with, taken before the first change.
const QStringList& original_values()
{
    static const QStringList values = [] {
        QStringList list;
        for (const char* variable : TEMP_VARIABLES)
            list << qEnvironmentVariable(variable);
        return list;
    }();
    return values;
}

} // namespace

void set_temp_folder(const QString& folder)
{
    original_values();
    for (const char* variable : TEMP_VARIABLES)
        set_variable(variable, folder);
}

void set_temp_folder(QProcessEnvironment& environment, const QString& folder)
{
    for (const char* variable : TEMP_VARIABLES)
        environment.insert(QString::fromLatin1(variable), folder);
}

void restore_temp_folder()
{
    // An empty value removes the variable, as it was.
    qsizetype i = 0;
    for (const char* variable : TEMP_VARIABLES)
        set_variable(variable, original_values()[i++]);
}

bool package_reader_missing(const QString& reader)
{
#ifdef _WIN32
    return reader == QStringLiteral("7z") || reader == QStringLiteral("bsdtar");
#else
    Q_UNUSED(reader);
    return false;
#endif
}

bool running_under_wine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

bool make_hard_link(const QString& existing, const QString& link)
{
#ifdef _WIN32
    return CreateHardLinkW(QDir::toNativeSeparators(link).toStdWString().c_str(),
                           QDir::toNativeSeparators(existing).toStdWString().c_str(), nullptr);
#else
    return ::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}
