#include "app/window/archive_log.h"

#include "app/startup/logging.h"

void log_entry_written(bool encrypted, const QString& entry_name)
{
    logger().debug(
        (encrypted ? QStringLiteral("写入压缩包: %1") : QStringLiteral("写入压缩包(明文): %1")).arg(entry_name));
}

void log_package_verified(int entries)
{
    logger().info(QStringLiteral("投标文件校验通过：%1 个文件").arg(entries));
}

void log_archive_failure(bool encrypted, const Failure& failure)
{
    logger().exception(
        (encrypted ? QStringLiteral("AES 加密失败: %1") : QStringLiteral("明文打包失败: %1")).arg(failure.description),
        failure.details);
}
