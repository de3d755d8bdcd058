#include "packaging/input/quote_sheet_name.h"

#include "packaging/input/rules.h"

#include <QRegularExpression>

namespace {

// Compatibility forms folded (full-width letters, digits and brackets
// become ASCII), case folded, every whitespace code point removed.
QString folded(const QString& text)
{
    QString kept;
    for (const char32_t cp : to_code_points(text.normalized(QString::NormalizationForm_KC).toCaseFolded()))
        if (!is_whitespace(cp))
            kept += from_code_points(std::u32string(1, cp));
    return kept;
}

// The stem without the copy marks at its end, any number of them: a copy
// of a copy is "投标报价一览表 - 副本 (2)".
QString without_copy_marks(QString stem)
{
    static const QRegularExpression COPY_MARK(QStringLiteral("(?:\\(\\d+\\)|-副本)$"));
    for (;;) {
        const QRegularExpressionMatch mark = COPY_MARK.match(stem);
        if (!mark.hasMatch())
            return stem;
        stem.chop(mark.capturedLength());
    }
}

} // namespace

bool is_misnamed_quote_sheet(const QString& file_name)
{
    if (file_name == QUOTE_FILE_REQUIRED_NAME)
        return false;
    static const QString SUFFIX = QStringLiteral(".docx");
    const QString name = folded(file_name);
    if (!name.endsWith(SUFFIX))
        return false;
    const QString required = folded(QUOTE_FILE_REQUIRED_NAME);
    return without_copy_marks(name.chopped(SUFFIX.size())) == required.chopped(SUFFIX.size());
}
