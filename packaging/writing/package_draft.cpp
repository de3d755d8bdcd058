#include "packaging/writing/package_draft.h"

#include "packaging/common/file_in_use.h"
#include "packaging/common/medium.h"
#include "packaging/common/shown_path.h"
#include "packaging/common/system_error_reason.h"
#include "packaging/common/windows_handle.h"
#include "packaging/target/target_lock.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#ifdef _WIN32
#include "packaging/common/long_paths.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString DRAFT_PREFIX = QStringLiteral(".qelto-draft-");
constexpr int NAME_SUFFIX_LENGTH = 6;

QString random_suffix()
{
    static constexpr char CHARACTERS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString suffix;
    for (int i = 0; i < NAME_SUFFIX_LENGTH; ++i)
        suffix += QLatin1Char(CHARACTERS[QRandomGenerator::global()->bounded(int(sizeof CHARACTERS - 1))]);
    return suffix;
}

#ifdef _WIN32

bool identity_of(HANDLE file, std::uint64_t* device, std::uint64_t* index)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return false;
    *device = info.dwVolumeSerialNumber;
    *index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

bool identity_at(const QString& path, std::uint64_t* device, std::uint64_t* index)
{
    const WindowsHandle file(CreateFileW(native_windows_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file.valid() && identity_of(file.get(), device, index);
}

// The published package loses its hidden attribute: it is the bidder's.
bool rename_onto(const QString& from, const QString& to)
{
    const std::wstring source = native_windows_path(from);
    const DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        SetFileAttributesW(source.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
    if (MoveFileExW(source.c_str(), native_windows_path(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = windows_error_number(GetLastError());
    return false;
}

bool remove_by_name(const QString& path)
{
    if (DeleteFileW(native_windows_path(path).c_str()))
        return true;
    const DWORD error = GetLastError();
    errno = windows_error_number(error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

#else

bool identity_at(const QString& path, std::uint64_t* device, std::uint64_t* index)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    *device = static_cast<std::uint64_t>(status.st_dev);
    *index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool rename_onto(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool remove_by_name(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

#endif

} // namespace

QString draft_file_name(const QString& key)
{
    return DRAFT_PREFIX + key + QLatin1Char('-') + random_suffix();
}

std::optional<QString> draft_key(const QString& file_name)
{
    // Read by hand: a regular expression's JIT stack, freed as the job's
    // thread ends, crashes the program under wine.
    constexpr qsizetype KEY_LENGTH = 16;
    const qsizetype key_at = DRAFT_PREFIX.size();
    const qsizetype suffix_at = key_at + KEY_LENGTH + 1;
    if (!file_name.startsWith(DRAFT_PREFIX) || file_name.size() != suffix_at + NAME_SUFFIX_LENGTH
        || file_name.at(suffix_at - 1) != QLatin1Char('-'))
        return std::nullopt;
    const auto all_of = [&](qsizetype from, qsizetype length, QLatin1StringView characters) {
        for (qsizetype i = from; i < from + length; ++i)
            if (!characters.contains(file_name.at(i)))
                return false;
        return true;
    };
    if (!all_of(key_at, KEY_LENGTH, QLatin1StringView("0123456789abcdef"))
        || !all_of(suffix_at, NAME_SUFFIX_LENGTH, QLatin1StringView("0123456789abcdefghijklmnopqrstuvwxyz")))
        return std::nullopt;
    return file_name.mid(key_at, KEY_LENGTH);
}

int create_draft_file(const QString& path)
{
#ifdef _WIN32
    HANDLE file = CreateFileW(native_windows_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = windows_error_number(GetLastError());
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return descriptor;
#else
    int descriptor = -1;
    do
        descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
#endif
}

PackageDraft::PackageDraft(const QString& target)
    : target_(target)
    , path_(QFileInfo(target).dir().filePath(draft_file_name(TargetLock::key_of(target))))
{
}

PackageDraft::~PackageDraft()
{
    if (!published_.published)
        discard();
}

bool PackageDraft::publish(Failure* failure)
{
    PublishedPackage published;
    published.target = target_;
    if (!identity_at(path_, &published.device, &published.file)) {
        const int error_number = errno;
        *failure = {QStringLiteral("无法写入 %1: %2").arg(shown_path(target_), system_error_reason(error_number)),
                    QStringLiteral("临时文件: %1").arg(shown_path(path_))};
        return false;
    }
    int error_number = 0;
    const FileAttempt outcome = retry_while_in_use([&] {
        if (rename_onto(path_, target_))
            return FileAttempt::done;
        error_number = errno;
        // A scanner looking at the new file, or a reader still showing
        // what stood at the target.
        return held_by_another_program(path_, FileAccess::removing)
                       || held_by_another_program(target_, FileAccess::removing)
                   ? FileAttempt::in_use
                   : FileAttempt::failed;
    });
    if (outcome != FileAttempt::done) {
        const QString description = outcome == FileAttempt::in_use
                                        ? in_use_description(target_)
                                        : QStringLiteral("无法写入 %1: 无法将临时文件改名为目标文件: %2")
                                              .arg(shown_path(target_), system_error_reason(error_number));
        *failure = {description, QStringLiteral("临时文件: %1").arg(shown_path(path_))};
        return false;
    }
    published.published = true;
    published_ = published;
    // Until the folder's record is on the medium a power cut may take the
    // name back; a package that cannot be made to last is not reported.
    QString reason;
    if (!flush_folder(QFileInfo(target_).absolutePath(), &reason)) {
        discard_package(published_);
        published_ = {};
        *failure = {QStringLiteral("无法写入 %1: %2").arg(shown_path(target_), reason), {}};
        return false;
    }
    return true;
}

QString PackageDraft::discard() const
{
    int error_number = 0;
    const FileAttempt outcome = retry_while_in_use([&] {
        if (remove_by_name(path_))
            return FileAttempt::done;
        error_number = errno;
        return attempt_outcome(false, path_, FileAccess::removing);
    });
    if (outcome == FileAttempt::done)
        return {};
    const QString reason = outcome == FileAttempt::in_use ? in_use_description(path_)
                                                          : system_error_reason(error_number);
    return QStringLiteral("临时文件未能删除: %1（%2）").arg(shown_path(path_), reason);
}

void discard_package(const PublishedPackage& package)
{
    if (!package.published)
        return;
#ifdef _WIN32
    // Opened, compared and removed through one handle: nothing that came
    // to stand at the target meanwhile is touched.
    const WindowsHandle file(CreateFileW(native_windows_path(package.target).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    if (!file.valid() || !identity_of(file.get(), &device, &index) || device != package.device || index != package.file)
        return;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
#else
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    if (identity_at(package.target, &device, &index) && device == package.device && index == package.file)
        remove_by_name(package.target);
#endif
}
