#include "support/core/archive_failure_prefix.h"

QString archive_failure_prefix(bool encrypted)
{
    return encrypted ? QStringLiteral("[ERROR] AES 加密失败: ") : QStringLiteral("[ERROR] 明文打包失败: ");
}
