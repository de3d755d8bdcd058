#include "packaging/input/rules.h"

#include "packaging/input/unicode_letters_16.h"

#include <QFileInfo>

#include <string_view>

namespace {

constexpr char32_t CJK_UNIFIED_FIRST = 0x4E00;
constexpr char32_t CJK_UNIFIED_LAST = 0x9FA5;

bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool is_ascii_alphanumeric(char32_t cp)
{
    return (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9');
}

} // namespace

QString DocumentSlot::entry_name(const QString& cleaned_company_name) const
{
    return entry_name_prefixed_by_company ? cleaned_company_name + entry_name_suffix : entry_name_suffix;
}

QString DocumentSlot::picker_title() const
{
    return QStringLiteral("选择 ") + document_kind + QStringLiteral(" 文件");
}

QString DocumentSlot::file_filter() const
{
    return document_kind + QStringLiteral(" 文件 (*") + required_extension + QLatin1Char(')');
}

const std::array<DocumentSlot, 3>& document_slots()
{
    static const std::array<DocumentSlot, 3> table = {{
        {"stamped_pdf", QStringLiteral("加盖投标人公章的投标文件(PDF)"), QStringLiteral(".pdf"), true,
         QStringLiteral("投标文件_盖章版.pdf"), true, QStringLiteral("盖章版PDF"), QStringLiteral("PDF")},
        {"editable_word", QStringLiteral("可编辑的投标文件(WORD)"), QStringLiteral(".docx"), true,
         QStringLiteral("投标文件_可编辑版.docx"), true, QStringLiteral("可编辑版Word"), QStringLiteral("Word")},
        {"quote_word", QStringLiteral("投标报价一览表(WORD)"), QStringLiteral(".docx"), false, QUOTE_FILE_REQUIRED_NAME,
         false, QStringLiteral("投标报价一览表"), QStringLiteral("Word")},
    }};
    return table;
}

const DocumentSlot& stamped_pdf_slot()
{
    return document_slots()[0];
}

const DocumentSlot& editable_word_slot()
{
    return document_slots()[1];
}

const DocumentSlot& quote_word_slot()
{
    return document_slots()[2];
}

QList<const DocumentSlot*> slots_in_use(bool bid_auction)
{
    QList<const DocumentSlot*> in_use;
    for (const DocumentSlot& slot : document_slots()) {
        if (!bid_auction || slot.used_in_bid_auction)
            in_use.append(&slot);
    }
    return in_use;
}

bool is_whitespace(char32_t cp)
{
    // Zs plus the bidirectional classes WS, B and S of Unicode 16.0; the
    // table generator checks this list against the character database.
    return (cp >= 0x0009 && cp <= 0x000D) || (cp >= 0x001C && cp <= 0x001F) || cp == 0x0020 || cp == 0x0085
           || cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029
           || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool is_allowed_password_char(char32_t cp)
{
    return is_ascii_alphanumeric(cp) || std::u32string_view(U"!@#%^()_+=:,./-").find(cp) != std::u32string_view::npos;
}

bool is_filename_whitelisted(char32_t cp)
{
    return is_unicode16_letter_or_number(cp) || (cp >= CJK_UNIFIED_FIRST && cp <= CJK_UNIFIED_LAST)
           || std::u32string_view(U"._()-").find(cp) != std::u32string_view::npos;
}

bool is_company_name_blacklisted(char32_t cp)
{
    return std::u32string_view(U"\\/:*?\"<>|").find(cp) != std::u32string_view::npos;
}

std::u32string to_code_points(const QString& text)
{
    std::u32string code_points;
    code_points.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t unit = text.at(i).unicode();
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text.at(i + 1).unicode())) {
            const char32_t low = text.at(i + 1).unicode();
            code_points.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else {
            code_points.push_back(unit); // an unpaired surrogate stays as it is
        }
    }
    return code_points;
}

QString from_code_points(const std::u32string& code_points)
{
    QString text;
    text.reserve(static_cast<qsizetype>(code_points.size()));
    for (const char32_t cp : code_points) {
        if (cp > 0xFFFF) {
            text.append(QChar(QChar::highSurrogate(cp)));
            text.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            text.append(QChar(static_cast<char16_t>(cp)));
        }
    }
    return text;
}

QString trim_whitespace(const QString& text)
{
    // Every whitespace code point lies in the BMP outside the surrogates, so
    // testing UTF-16 units one by one classifies exactly the code points.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_whitespace(text.at(begin).unicode()))
        ++begin;
    while (end > begin && is_whitespace(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

QString sanitize_filename_component(const QString& name)
{
    std::u32string code_points = to_code_points(trim_whitespace(name));
    for (char32_t& cp : code_points) {
        if (!is_filename_whitelisted(cp))
            cp = U'_';
    }
    const auto strippable = [](char32_t cp) { return cp == U'_' || cp == U' '; };
    size_t begin = 0;
    size_t end = code_points.size();
    while (begin < end && strippable(code_points[begin]))
        ++begin;
    while (end > begin && strippable(code_points[end - 1]))
        --end;
    if (begin == end)
        return QStringLiteral("unnamed");
    return from_code_points(code_points.substr(begin, end - begin));
}

QString sanitize_company_name(const QString& name)
{
    // The blacklist is ASCII, so deleting UTF-16 units deletes exactly its
    // code points and leaves every other unit, surrogates included, in place.
    QString cleaned = trim_whitespace(name);
    cleaned.removeIf([](QChar c) { return is_company_name_blacklisted(c.unicode()); });
    return cleaned;
}

qint64 estimate_compressed_size(const QStringList& file_paths)
{
    qint64 total = 0;
    for (const QString& path : file_paths) {
        // QFileInfo follows symbolic links; size() is 0 where it cannot be read.
        const QFileInfo info(path);
        if (info.isFile())
            total += info.size();
    }
    return static_cast<qint64>(static_cast<double>(total) * 0.8);
}
