#include "packaging/input/validation.h"

#include "packaging/common/shown_path.h"
#include "packaging/input/rules.h"
#include "packaging/input/size_format.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <set>

namespace {

const QString PASSWORD_CHARACTER_RULES = QStringLiteral(
    "\n\n允许的字符：\n  字母 A-Z a-z\n  数字 0-9\n  特殊字符 ! @ # % ^ ( ) _ + = : , . / -"
    "\n\n已排除的字符（shell 元字符）：\n  ; | & * ` $ { } < > 反斜杠 双引号 单引号 ? ~ 空格 等"
    "\n\n请移除以上字符后重试。");

ValidationDecision refuse(const QString& warning_text, const QString& log_warning = {})
{
    ValidationDecision decision;
    decision.warning_text = warning_text;
    decision.log_warning = log_warning;
    return decision;
}

// The path text as the user's platform reads it: the part after the last
// slash or backslash, without a leading drive letter and colon.
QString last_component(const QString& path)
{
    qsizetype start = 0;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).unicode() < 128 && path.at(0).isLetter())
        start = 2;
    const qsizetype separator = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (separator >= start)
        start = separator + 1;
    return path.mid(start);
}

// Visits the code points of a text where it lies, so that the password is
// never copied; an unpaired surrogate is one code point of its own.
template <typename Visit>
void for_each_code_point(QStringView text, Visit visit)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else {
            visit(static_cast<char32_t>(unit.unicode()));
        }
    }
}

qsizetype code_point_length(QStringView text)
{
    qsizetype length = 0;
    for_each_code_point(text, [&length](char32_t) { ++length; });
    return length;
}

QString disallowed_password_characters(QStringView password)
{
    std::set<char32_t> disallowed;
    for_each_code_point(password, [&disallowed](char32_t code_point) {
        if (!is_allowed_password_char(code_point))
            disallowed.insert(code_point);
    });
    QStringList shown;
    for (char32_t code_point : disallowed)
        shown.append(from_code_points(std::u32string(1, code_point)));
    return shown.join(QLatin1Char(' '));
}

// Whether the system's file calls can take the path at all: its
// file-name encoding can write it, and it is not longer than they accept.
bool path_system_can_take(const QString& path)
{
#ifdef _WIN32
    Q_UNUSED(path);
    return true;
#else
    constexpr qsizetype PATH_LIMIT = 4095; // PATH_MAX of Linux, the terminating zero included
    const QByteArray encoded = QFile::encodeName(path);
    return QFile::decodeName(encoded) == path && encoded.size() <= PATH_LIMIT;
#endif
}

// The estimate in MB with one decimal, or with as many more as it takes
// to differ from the limit: an estimate just over it must not read as the
// limit itself ("200.0 MB" against "200 MB"). Seven decimals tell one byte.
QString estimate_over_limit_text(qint64 estimate)
{
    constexpr int MOST_DECIMALS = 7;
    int decimals = 1;
    while (decimals < MOST_DECIMALS
           && format_megabytes(estimate, decimals) == format_megabytes(MAX_TOTAL_FILE_SIZE, decimals))
        ++decimals;
    return format_megabytes(estimate, decimals);
}

} // namespace

QString final_suffix(const QString& component)
{
    qsizetype first = 0;
    while (first < component.size() && component.at(first) == QLatin1Char('.'))
        ++first;
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    return dot >= first ? component.mid(dot) : QString();
}

ValidationDecision decide_validation(const FormInput& input)
{
    const bool bid_auction = is_bid_auction(input.bid_auction);
    const QList<const DocumentSlot*> used_slots = slots_in_use(bid_auction);
    const DocumentSlot* const first_slot = document_slots().data();
    auto path_of = [&](const DocumentSlot* slot) -> const QString& {
        return input.paths[static_cast<size_t>(slot - first_slot)];
    };

    QStringList missing;
    for (const DocumentSlot* slot : used_slots)
        if (trim_whitespace(path_of(slot)).isEmpty())
            missing.append(QStringLiteral("• ") + slot->missing_label);
    if (!missing.isEmpty())
        return refuse(QStringLiteral("请选择以下文件：\n") + missing.join(QLatin1Char('\n')));

    for (const DocumentSlot* slot : used_slots) {
        const QString& path = path_of(slot);
        const QFileInfo info(path);
        if (info.isFile())
            continue;
        // Something is there, but nothing a bidder could pack: named for
        // what it is, not as missing.
        if (info.exists())
            return refuse(
                QStringLiteral("不是普通文件（")
                    + (info.isDir() ? QStringLiteral("是一个文件夹") : QStringLiteral("是设备、管道等特殊文件"))
                    + QStringLiteral("）：\n") + path,
                QStringLiteral("不是普通文件: %1").arg(escaped_controls(path)));
        if (!path_system_can_take(path))
            return refuse(QStringLiteral("系统无法打开此路径（路径过长或含有系统无法表示的字符）：\n") + path,
                          QStringLiteral("系统无法打开此路径: %1").arg(escaped_controls(path)));
        return refuse(QStringLiteral("文件不存在：\n") + path,
                      QStringLiteral("文件不存在: %1").arg(escaped_controls(path)));
    }

    for (const DocumentSlot* slot : used_slots) {
        const QString base_name = last_component(path_of(slot));
        if (final_suffix(base_name).toLower() != slot->required_extension)
            return refuse(QStringLiteral("文件格式不正确：\n") + base_name + QStringLiteral("\n期望格式：")
                          + slot->required_extension);
    }

    if (!bid_auction) {
        const QString quote_name = last_component(input.paths[2]);
        if (quote_name != QUOTE_FILE_REQUIRED_NAME)
            return refuse(QStringLiteral("投标报价一览表文件名错误！\n当前文件名：") + quote_name
                          + QStringLiteral("\n请使用招标文件中的投标报价一览表模板，\n文件名必须为：")
                          + QUOTE_FILE_REQUIRED_NAME);
    }

    const QString supplier_name = sanitize_company_name(input.supplier_name);
    if (supplier_name.isEmpty())
        return refuse(QStringLiteral("请输入投标人公司名称！"));

    const QString& password = input.password;
    if (!password.isEmpty()) {
        const qsizetype length = code_point_length(password);
        if (length < MIN_PASSWORD_LENGTH)
            return refuse(
                QStringLiteral("密码长度至少 %1 位！\n当前密码长度：%2").arg(MIN_PASSWORD_LENGTH).arg(length));
        if (length > MAX_PASSWORD_LENGTH)
            return refuse(
                QStringLiteral("密码长度不能超过 %1 位！\n当前密码长度：%2").arg(MAX_PASSWORD_LENGTH).arg(length));
        const QString disallowed = disallowed_password_characters(password);
        if (!disallowed.isEmpty())
            return refuse(QStringLiteral("密码包含不允许的字符：") + disallowed + PASSWORD_CHARACTER_RULES);
    }

    if (password != input.confirm_password)
        return refuse(QStringLiteral("两次输入的密码不一致！"));

    QStringList sized_paths;
    for (const DocumentSlot* slot : used_slots)
        if (!trim_whitespace(path_of(slot)).isEmpty())
            sized_paths.append(path_of(slot));
    const qint64 estimate = estimate_compressed_size(sized_paths);
    if (estimate > MAX_TOTAL_FILE_SIZE)
        return refuse(
            QStringLiteral("所选文件过大！\n预估加密后大小：") + estimate_over_limit_text(estimate)
                + QStringLiteral(" MB\n上限：%1 MB\n\n请优化投标文件后重试。").arg(MAX_TOTAL_FILE_SIZE / (1024 * 1024)),
            QStringLiteral("文件大小超限: 估算=%1").arg(estimate));

    ValidationDecision decision;
    decision.valid = true;
    // Bytes of their own, not a share of the form's buffer: they are wiped
    // when the run that uses them is over.
    if (!password.isEmpty())
        decision.password = Secret::from_text(password);
    decision.supplier_name = supplier_name;
    return decision;
}
