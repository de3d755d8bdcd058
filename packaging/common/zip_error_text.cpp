#include "packaging/common/zip_error_text.h"

#include "packaging/common/system_error_reason.h"

namespace {

// The libzip errors a writer and its read-back can meet.
QString libzip_part(int code)
{
    switch (code) {
    case ZIP_ER_RENAME: return QStringLiteral("无法将临时文件改名为目标文件");
    case ZIP_ER_CLOSE: return QStringLiteral("关闭文件失败");
    case ZIP_ER_SEEK: return QStringLiteral("文件定位失败");
    case ZIP_ER_READ: return QStringLiteral("读取失败");
    case ZIP_ER_WRITE: return QStringLiteral("写入失败");
    case ZIP_ER_CRC: return QStringLiteral("CRC 校验错误");
    case ZIP_ER_NOENT: return QStringLiteral("文件不存在");
    case ZIP_ER_EXISTS: return QStringLiteral("文件已存在");
    case ZIP_ER_OPEN: return QStringLiteral("无法打开文件");
    case ZIP_ER_TMPOPEN: return QStringLiteral("无法创建临时文件（保存位置的文件夹不存在或不可写入）");
    case ZIP_ER_ZLIB: return QStringLiteral("压缩库出错");
    case ZIP_ER_MEMORY: return QStringLiteral("内存不足");
    case ZIP_ER_COMPNOTSUPP: return QStringLiteral("不支持该压缩方式");
    case ZIP_ER_EOF: return QStringLiteral("文件意外结束");
    case ZIP_ER_INVAL: return QStringLiteral("参数无效");
    case ZIP_ER_NOZIP: return QStringLiteral("不是 ZIP 文件");
    case ZIP_ER_INTERNAL: return QStringLiteral("内部错误");
    case ZIP_ER_INCONS: return QStringLiteral("ZIP 文件结构不一致");
    case ZIP_ER_REMOVE: return QStringLiteral("无法删除文件");
    case ZIP_ER_ENCRNOTSUPP: return QStringLiteral("不支持该加密方式");
    case ZIP_ER_NOPASSWD: return QStringLiteral("未提供密码");
    case ZIP_ER_WRONGPASSWD: return QStringLiteral("密码错误");
    case ZIP_ER_OPNOTSUPP: return QStringLiteral("不支持该操作");
    case ZIP_ER_TELL: return QStringLiteral("无法取得文件位置");
    case ZIP_ER_COMPRESSED_DATA: return QStringLiteral("压缩数据无效");
    case ZIP_ER_CANCELLED: return QStringLiteral("操作已取消");
    default: return QStringLiteral("压缩包出错");
    }
}

} // namespace

QString zip_error_text(zip_error_t* error)
{
    QString text = libzip_part(zip_error_code_zip(error));
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        if (const QString system = known_system_reason(zip_error_code_system(error)); !system.isEmpty())
            text += QStringLiteral("：") + system;
    return text + QStringLiteral("（") + QString::fromLocal8Bit(zip_error_strerror(error)) + QStringLiteral("）");
}

QString zip_archive_error_text(zip_t* archive)
{
    return zip_error_text(zip_get_error(archive));
}
