#include "support/core/writer_folders.h"

#include <QDir>

bool WriterFolders::renew()
{
    work_ = std::make_unique<QTemporaryDir>();
    if (!work_->isValid())
        return false;
    staging_ = work_->filePath(QStringLiteral("qelto_staging"));
    out_ = work_->filePath(QStringLiteral("out"));
    return QDir().mkdir(staging_) && QDir().mkdir(out_);
}

QString WriterFolders::staged(const QString& name) const
{
    return QDir(staging_).filePath(name);
}

QString WriterFolders::save_path() const
{
    return QDir(out_).filePath(QStringLiteral("投标文件_20240102030405.qelto"));
}
