// The fixed rules of a bid package: character sets, both name cleaners, the
// size estimate, the slot table and the wiping of sensitive texts.

#include "packaging/input/rules.h"
#include "support/core/platform_fixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

// One code point as a text, built without the code under test; a lone
// surrogate value gives a lone surrogate unit.
QString cp(char32_t code_point)
{
    if (QChar::requiresSurrogates(code_point))
        return QString(QChar(QChar::highSurrogate(code_point))) + QChar(QChar::lowSurrogate(code_point));
    return QString(QChar(static_cast<char16_t>(code_point)));
}

QString hex(char32_t code_point)
{
    return QStringLiteral("U+%1").arg(static_cast<uint>(code_point), 4, 16, QLatin1Char('0')).toUpper();
}

// The 29 whitespace code points the trimming rule names.
QList<char32_t> listed_whitespace()
{
    QList<char32_t> list;
    const auto add_range = [&list](char32_t first, char32_t last) {
        for (char32_t c = first; c <= last; ++c)
            list.append(c);
    };
    add_range(0x0009, 0x000D);
    add_range(0x001C, 0x001F);
    add_range(0x2000, 0x200A);
    list << 0x0020 << 0x0085 << 0x00A0 << 0x1680 << 0x2028 << 0x2029 << 0x202F << 0x205F << 0x3000;
    return list;
}

const QString PASSWORD_MARKS = QStringLiteral("!@#%^()_+=:,./-");
const QString BLACKLIST = QStringLiteral("\\/:*?\"<>|");
// Fullwidth counterparts of the blacklist; none of them is in it.
const QString FULLWIDTH_BLACKLIST = QStringLiteral("＼／：＊？＂＜＞｜");

bool is_qt_letter_or_number(char32_t code_point)
{
    switch (QChar::category(code_point)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

} // namespace

class TestRules : public QObject {
    Q_OBJECT

private slots:
    void constants();
    void code_points_data();
    void code_points();
    void whitespace_set_is_the_listed_29();
    void trim_whitespace_data();
    void trim_whitespace();
    void password_set_is_77_ascii_characters();
    void blacklist_is_9_ascii_characters();
    void filename_whitelist_ascii();
    void filename_whitelist_unicode16_data();
    void filename_whitelist_unicode16();
    void filename_whitelist_covers_older_unicode_letters();
    void sanitize_filename_component_data();
    void sanitize_filename_component();
    void sanitize_company_name_data();
    void sanitize_company_name();
    void slot_table();
    void slots_in_use_data();
    void slots_in_use();
    void cleaned_entry_name_data();
    void cleaned_entry_name();
    void estimate_compressed_size_data();
    void estimate_compressed_size();
};

void TestRules::constants()
{
    QCOMPARE(MIN_PASSWORD_LENGTH, 1);
    QCOMPARE(MAX_PASSWORD_LENGTH, 128);
    static_assert(sizeof(MAX_TOTAL_FILE_SIZE) == 8, "the size limit is a 64-bit value");
    QCOMPARE(MAX_TOTAL_FILE_SIZE, qint64(209715200));
    QCOMPARE(QString::fromLatin1(TARGET_EXTENSION), QStringLiteral(".qelto"));
    QCOMPARE(QUOTE_FILE_REQUIRED_NAME, QStringLiteral("投标报价一览表.docx"));
}

void TestRules::code_points_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<uint>>("expected");

    QTest::newRow("empty") << QString() << QList<uint>{};
    QTest::newRow("ascii") << QStringLiteral("ab") << QList<uint>{0x61, 0x62};
    QTest::newRow("chinese") << QStringLiteral("投标") << QList<uint>{0x6295, 0x6807};
    QTest::newRow("non-BMP letter is one code point") << cp(0x10D50) << QList<uint>{0x10D50};
    QTest::newRow("pair between letters")
        << QStringLiteral("a") + cp(0x2EBF0) + QStringLiteral("b") << QList<uint>{0x61, 0x2EBF0, 0x62};
    QTest::newRow("lone high surrogate") << QStringLiteral("a") + cp(0xD800) + QStringLiteral("b")
                                         << QList<uint>{0x61, 0xD800, 0x62};
    QTest::newRow("lone high surrogate at end") << QStringLiteral("a") + cp(0xDBFF) << QList<uint>{0x61, 0xDBFF};
    QTest::newRow("lone low surrogate") << cp(0xDC00) + QStringLiteral("a") << QList<uint>{0xDC00, 0x61};
    QTest::newRow("low then high surrogate") << cp(0xDC00) + cp(0xD800) << QList<uint>{0xDC00, 0xD800};
    QTest::newRow("high, high, low") << cp(0xD800) + cp(0xD83D) + cp(0xDE00) << QList<uint>{0xD800, 0x1F600};
}

void TestRules::code_points()
{
    QFETCH(QString, text);
    QFETCH(QList<uint>, expected);

    const std::u32string code_points = to_code_points(text);
    QCOMPARE(QList<uint>(code_points.begin(), code_points.end()), expected);
    QCOMPARE(from_code_points(code_points), text);
}

void TestRules::whitespace_set_is_the_listed_29()
{
    const QList<char32_t> listed = listed_whitespace();
    QCOMPARE(listed.size(), 29);
    QList<char32_t> found;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_whitespace(c))
            found.append(c);
    }
    QList<char32_t> expected = listed;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(found, expected);
}

void TestRules::trim_whitespace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    for (const char32_t c : listed_whitespace()) {
        QTest::addRow("%s at both ends", qPrintable(hex(c)))
            << cp(c) + QStringLiteral("示 例") + cp(c) + cp(c) << QStringLiteral("示 例");
        QTest::addRow("%s inside stays", qPrintable(hex(c))) << QStringLiteral("示") + cp(c) + QStringLiteral("例")
                                                             << QStringLiteral("示") + cp(c) + QStringLiteral("例");
    }
    QTest::newRow("all 29 at both ends") << [] {
        QString all;
        for (const char32_t c : listed_whitespace())
            all += cp(c);
        return all + QStringLiteral("x") + all;
    }() << QStringLiteral("x");
    QTest::newRow("zero-width space not trimmed")
        << cp(0x200B) + QStringLiteral("x") + cp(0x200B) << cp(0x200B) + QStringLiteral("x") + cp(0x200B);
    QTest::newRow("BOM not trimmed") << cp(0xFEFF) + QStringLiteral("x") + cp(0xFEFF)
                                     << cp(0xFEFF) + QStringLiteral("x") + cp(0xFEFF);
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only whitespace") << QStringLiteral(" \t\u3000") << QString();
    QTest::newRow("lone surrogate at the end stays")
        << QStringLiteral(" a") + cp(0xD800) + QStringLiteral(" ") << QStringLiteral("a") + cp(0xD800);
}

void TestRules::trim_whitespace()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(::trim_whitespace(text), expected);
}

void TestRules::password_set_is_77_ascii_characters()
{
    int count = 0;
    for (char32_t c = 0; c < 0x80; ++c) {
        const bool expected = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')
                              || PASSWORD_MARKS.contains(QChar(static_cast<char16_t>(c)));
        QVERIFY2(is_allowed_password_char(c) == expected, qPrintable(hex(c)));
        count += expected ? 1 : 0;
    }
    QCOMPARE(count, 77);
    for (const char32_t c :
         {0x00A0u, 0x00E9u, 0x0100u, 0xFF21u, 0xFF10u, 0xFF01u, 0x3000u, 0xD800u, 0x10D50u, 0x1F600u})
        QVERIFY2(!is_allowed_password_char(c), qPrintable(hex(c)));
}

void TestRules::blacklist_is_9_ascii_characters()
{
    QList<char32_t> found;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_company_name_blacklisted(c))
            found.append(c);
    }
    QList<char32_t> expected;
    for (const QChar c : BLACKLIST)
        expected.append(c.unicode());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(found, expected);
    QCOMPARE(found.size(), 9);
}

void TestRules::filename_whitelist_ascii()
{
    for (char32_t c = 0; c < 0x80; ++c) {
        const bool expected = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')
                              || QStringLiteral("._()-").contains(QChar(static_cast<char16_t>(c)));
        QVERIFY2(is_filename_whitelisted(c) == expected, qPrintable(hex(c)));
    }
}

void TestRules::filename_whitelist_unicode16_data()
{
    QTest::addColumn<uint>("code_point");
    QTest::addColumn<bool>("whitelisted");

    // Letters and numbers that Unicode 16.0 added (or 15.x, which Qt's and
    // ICU's tables here predate as well).
    QTest::newRow("Garay capital letter (Lu, 16.0)") << 0x10D50u << true;
    QTest::newRow("Garay small letter (Ll, 16.0)") << 0x10D70u << true;
    QTest::newRow("Garay letter (Lo, 16.0)") << 0x10D4Au << true;
    QTest::newRow("Garay digit (Nd, 16.0)") << 0x10D40u << true;
    QTest::newRow("Tulu-Tigalari letter (Lo, 16.0)") << 0x11380u << true;
    QTest::newRow("Tulu-Tigalari letter (Lo, 16.0), 2") << 0x11390u << true;
    QTest::newRow("Kirat Rai sign (Lm, 16.0)") << 0x16D40u << true;
    QTest::newRow("Kirat Rai letter (Lo, 16.0)") << 0x16D43u << true;
    QTest::newRow("Kirat Rai digit (Nd, 16.0)") << 0x16D70u << true;
    QTest::newRow("Ol Onal letter (Lo, 16.0)") << 0x1E5D0u << true;
    QTest::newRow("Ol Onal digit (Nd, 16.0)") << 0x1E5F1u << true;
    QTest::newRow("Sunuwar letter (Lo, 16.0)") << 0x11BC0u << true;
    QTest::newRow("Gurung Khema letter (Lo, 16.0)") << 0x16100u << true;
    QTest::newRow("Todhri letter (Lo, 16.0)") << 0x105C0u << true;
    QTest::newRow("segmented digit zero (Nd, 16.0)") << 0x1CCF0u << true;
    QTest::newRow("CJK extension I first (Lo, 15.1)") << 0x2EBF0u << true;
    QTest::newRow("CJK extension I last (Lo, 15.1)") << 0x2EE5Du << true;
    QTest::newRow("CJK extension H first (Lo, 15.0)") << 0x31350u << true;
    QTest::newRow("CJK extension H last (Lo, 15.0)") << 0x323AFu << true;
    QTest::newRow("Kawi letter (Lo, 15.0)") << 0x11F04u << true;
    QTest::newRow("Nag Mundari letter (Lo, 15.0)") << 0x1E4D0u << true;
    // Long-standing members.
    QTest::newRow("CJK U+4E00") << 0x4E00u << true;
    QTest::newRow("CJK U+9FA5") << 0x9FA5u << true;
    QTest::newRow("fullwidth A") << 0xFF21u << true;
    QTest::newRow("fullwidth 1") << 0xFF11u << true;
    QTest::newRow("superscript two") << 0x00B2u << true;
    QTest::newRow("circled digit one") << 0x2460u << true;
    QTest::newRow("vulgar fraction one half") << 0x00BDu << true;
    QTest::newRow("Roman numeral twelve") << 0x216Bu << true;
    QTest::newRow("Arabic letter alef") << 0x0627u << true;
    // Outside: marks, punctuation, symbols, format characters, surrogates,
    // code points unassigned in 16.0.
    QTest::newRow("Tulu-Tigalari vowel sign (Mc, 16.0)") << 0x113B8u << false;
    QTest::newRow("combining acute accent (Mn)") << 0x0301u << false;
    QTest::newRow("zero-width space (Cf)") << 0x200Bu << false;
    QTest::newRow("BOM (Cf)") << 0xFEFFu << false;
    QTest::newRow("right-to-left mark (Cf)") << 0x200Fu << false;
    QTest::newRow("fullwidth left parenthesis") << 0xFF08u << false;
    QTest::newRow("fullwidth right parenthesis") << 0xFF09u << false;
    QTest::newRow("fullwidth comma") << 0xFF0Cu << false;
    QTest::newRow("fullwidth colon") << 0xFF1Au << false;
    QTest::newRow("ideographic full stop") << 0x3002u << false;
    QTest::newRow("ideographic space") << 0x3000u << false;
    QTest::newRow("emoji") << 0x1F600u << false;
    QTest::newRow("CJK extension I after last (unassigned)") << 0x2EE5Eu << false;
    QTest::newRow("U+20C1 (unassigned in 16.0)") << 0x20C1u << false;
    QTest::newRow("high surrogate") << 0xD800u << false;
    QTest::newRow("low surrogate") << 0xDFFFu << false;
    QTest::newRow("private use") << 0xE000u << false;
    QTest::newRow("noncharacter") << 0xFFFFu << false;
    QTest::newRow("last code point") << 0x10FFFFu << false;
}

void TestRules::filename_whitelist_unicode16()
{
    QFETCH(uint, code_point);
    QFETCH(bool, whitelisted);
    QCOMPARE(is_filename_whitelisted(code_point), whitelisted);
}

void TestRules::filename_whitelist_covers_older_unicode_letters()
{
    // Qt's own table is an older Unicode version. Every letter or number it
    // knows must be one in the program's 16.0 table as well, which catches a
    // table that lost ranges. Only code points assigned by 14.0 are compared,
    // so a newer Qt cannot fail this for letters that 16.0 lacks.
    int checked = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const QChar::UnicodeVersion age = QChar::unicodeVersion(c);
        if (age == QChar::Unicode_Unassigned || age > QChar::Unicode_14_0 || !is_qt_letter_or_number(c))
            continue;
        QVERIFY2(is_filename_whitelisted(c), qPrintable(hex(c)));
        ++checked;
    }
    QVERIFY(checked > 100000);
}

void TestRules::sanitize_filename_component_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    const QString unnamed = QStringLiteral("unnamed");
    QTest::newRow("comma and blank") << QStringLiteral("示例科技, 有限公司投标文件_盖章版.pdf")
                                     << QStringLiteral("示例科技__有限公司投标文件_盖章版.pdf");
    QTest::newRow("fullwidth parentheses") << QStringLiteral("示例科技（集团）投标文件_可编辑版.docx")
                                           << QStringLiteral("示例科技_集团_投标文件_可编辑版.docx");
    QTest::newRow("leading blank of a blank company name")
        << QStringLiteral(" 投标文件_盖章版.pdf") << QStringLiteral("投标文件_盖章版.pdf");
    QTest::newRow("quotation sheet name") << QUOTE_FILE_REQUIRED_NAME << QUOTE_FILE_REQUIRED_NAME;
    QTest::newRow("empty") << QString() << unnamed;
    QTest::newRow("only blanks") << QStringLiteral("   ") << unnamed;
    QTest::newRow("only underscores") << QStringLiteral("___") << unnamed;
    QTest::newRow("single plus") << QStringLiteral("+") << unnamed;
    QTest::newRow("only marks") << QStringLiteral("，。：") << unnamed;
    QTest::newRow("only a lone surrogate") << cp(0xD800) << unnamed;
    QTest::newRow("unnamed itself") << unnamed << unnamed;
    QTest::newRow("run is not merged") << QStringLiteral("a,;&b") << QStringLiteral("a___b");
    QTest::newRow("underscores inside stay") << QStringLiteral("a__b") << QStringLiteral("a__b");
    QTest::newRow("underscores and blanks at ends") << QStringLiteral(" _ a_b _ ") << QStringLiteral("a_b");
    QTest::newRow("kept ASCII marks inside") << QStringLiteral("a(b)c.d-e") << QStringLiteral("a(b)c.d-e");
    QTest::newRow("kept ASCII marks at ends") << QStringLiteral("-(x).") << QStringLiteral("-(x).");
    QTest::newRow("fullwidth letters and digits") << QStringLiteral("ＡＢｃ１２３") << QStringLiteral("ＡＢｃ１２３");
    QTest::newRow("superscript digits") << QStringLiteral("x²³¹") << QStringLiteral("x²³¹");
    QTest::newRow("circled digits") << QStringLiteral("①②⑳") << QStringLiteral("①②⑳");
    QTest::newRow("Roman numerals") << QStringLiteral("ⅠⅡⅫⅰ") << QStringLiteral("ⅠⅡⅫⅰ");
    QTest::newRow("vulgar fractions") << QStringLiteral("½¾⅓") << QStringLiteral("½¾⅓");
    QTest::newRow("ideographic space at ends") << QStringLiteral("\u3000名称\u3000") << QStringLiteral("名称");
    QTest::newRow("ideographic space inside") << QStringLiteral("名\u3000称") << QStringLiteral("名_称");
    QTest::newRow("tab and line break inside") << QStringLiteral("a\tb\nc") << QStringLiteral("a_b_c");
    QTest::newRow("U+001C..U+001F at ends") << QStringLiteral("\x1C\x1D"
                                                              "ab"
                                                              "\x1E\x1F")
                                            << QStringLiteral("ab");
    QTest::newRow("zero-width space inside")
        << QStringLiteral("ab") + cp(0x200B) + QStringLiteral("cd") << QStringLiteral("ab_cd");
    QTest::newRow("zero-width space at ends") << cp(0x200B) + QStringLiteral("ab") + cp(0x200B) << QStringLiteral("ab");
    QTest::newRow("BOM inside") << QStringLiteral("ab") + cp(0xFEFF) + QStringLiteral("cd") << QStringLiteral("ab_cd");
    QTest::newRow("zero-width joiner inside")
        << QStringLiteral("ab") + cp(0x200D) + QStringLiteral("cd") << QStringLiteral("ab_cd");
    QTest::newRow("combining accent inside")
        << QStringLiteral("e") + cp(0x0301) + QStringLiteral("x") << QStringLiteral("e_x");
    QTest::newRow("decomposed accent at end") << QStringLiteral("Cafe") + cp(0x0301) << QStringLiteral("Cafe");
    QTest::newRow("two combining marks inside")
        << QStringLiteral("a") + cp(0x0301) + cp(0x0323) + QStringLiteral("b") << QStringLiteral("a__b");
    QTest::newRow("precomposed accent kept") << QStringLiteral("Café") << QStringLiteral("Café");
    QTest::newRow("right-to-left marks") << cp(0x200F) + QStringLiteral("שלום") + cp(0x200F) + QStringLiteral("x")
                                         << QStringLiteral("שלום_x");
    QTest::newRow("Arabic letters and digits") << QStringLiteral("شركة١٢") << QStringLiteral("شركة١٢");
    QTest::newRow("CJK range ends") << QStringLiteral("一龥") << QStringLiteral("一龥");
    QTest::newRow("non-BMP letters kept")
        << cp(0x10D50) + cp(0x11380) + cp(0x16D43) + cp(0x1E5D0) + cp(0x2EBF0) + cp(0x31350)
        << cp(0x10D50) + cp(0x11380) + cp(0x16D43) + cp(0x1E5D0) + cp(0x2EBF0) + cp(0x31350);
    QTest::newRow("non-BMP symbol is one underscore")
        << QStringLiteral("a") + cp(0x1F600) + QStringLiteral("b") << QStringLiteral("a_b");
    QTest::newRow("two non-BMP symbols are two underscores")
        << QStringLiteral("a") + cp(0x1F600) + cp(0x1F4C4) + QStringLiteral("b") << QStringLiteral("a__b");
    QTest::newRow("non-BMP symbol at end removed") << QStringLiteral("ab") + cp(0x1F600) << QStringLiteral("ab");
    QTest::newRow("lone high surrogate inside")
        << QStringLiteral("a") + cp(0xD800) + QStringLiteral("b") << QStringLiteral("a_b");
    QTest::newRow("lone low surrogate inside")
        << QStringLiteral("a") + cp(0xDC00) + QStringLiteral("b") << QStringLiteral("a_b");
    QTest::newRow("low then high surrogate inside")
        << QStringLiteral("a") + cp(0xDC00) + cp(0xD800) + QStringLiteral("b") << QStringLiteral("a__b");
    QTest::newRow("lone surrogate at end") << QStringLiteral("ab") + cp(0xDBFF) << QStringLiteral("ab");
    QTest::newRow("unassigned in 16.0") << QStringLiteral("a") + cp(0x2EE5E) + QStringLiteral("b")
                                        << QStringLiteral("a_b");

    // Every other ASCII mark, and non-ASCII punctuation, becomes "_" inside.
    for (char16_t c = 0x21; c < 0x7F; ++c) {
        const QChar ch(c);
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || QStringLiteral("._()-").contains(ch))
            continue;
        QTest::addRow("ASCII %s inside", qPrintable(hex(c)))
            << QStringLiteral("a") + ch + QStringLiteral("b") << QStringLiteral("a_b");
    }
    for (const QChar ch : QStringLiteral("（），：。；！？、《》【】“”‘’…—·￥"))
        QTest::addRow("%s inside", qPrintable(hex(ch.unicode())))
            << QStringLiteral("名") + ch + QStringLiteral("称") << QStringLiteral("名_称");
}

void TestRules::sanitize_filename_component()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    const QString cleaned = ::sanitize_filename_component(name);
    QCOMPARE(cleaned, expected);
    QCOMPARE(::sanitize_filename_component(cleaned), cleaned); // idempotent
}

void TestRules::sanitize_company_name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blanks around a name with a comma")
        << QStringLiteral(" 示例科技, 有限公司 ") << QStringLiteral("示例科技, 有限公司");
    QTest::newRow("ASCII slash deleted, fullwidth parentheses kept")
        << QStringLiteral("示例/科技（集团）") << QStringLiteral("示例科技（集团）");
    QTest::newRow("asterisk blank asterisk") << QStringLiteral("* *") << QStringLiteral(" ");
    QTest::newRow("ideographic spaces at both ends")
        << QStringLiteral("\u3000示例科技\u3000") << QStringLiteral("示例科技");
    QTest::newRow("U+001C..U+001F at both ends") << QStringLiteral("\x1C\x1D示例\x1E\x1F") << QStringLiteral("示例");
    QTest::newRow("blank before a deleted end stays") << QStringLiteral("示例 /") << QStringLiteral("示例 ");
    QTest::newRow("blank after a deleted start stays") << QStringLiteral("/ 示例") << QStringLiteral(" 示例");
    QTest::newRow("trimming comes first") << QStringLiteral(" /示例: ") << QStringLiteral("示例");
    QTest::newRow("whitespace inside stays") << QStringLiteral("a \u3000\tb") << QStringLiteral("a \u3000\tb");
    QTest::newRow("all nine deleted") << BLACKLIST << QString();
    QTest::newRow("fullwidth counterparts stay") << FULLWIDTH_BLACKLIST << FULLWIDTH_BLACKLIST;
    QTest::newRow("other ASCII marks stay")
        << QStringLiteral("a,;&+=!@#$%~[]{}'b") << QStringLiteral("a,;&+=!@#$%~[]{}'b");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("only whitespace") << QStringLiteral(" \u3000 ") << QString();
    QTest::newRow("zero-width characters stay")
        << cp(0x200B) + QStringLiteral("示例") + cp(0xFEFF) << cp(0x200B) + QStringLiteral("示例") + cp(0xFEFF);
    QTest::newRow("non-BMP letter stays") << QStringLiteral("a/") + cp(0x10D50) << QStringLiteral("a") + cp(0x10D50);
    QTest::newRow("lone surrogate stays") << QStringLiteral("a") + cp(0xD800) + QStringLiteral("|b")
                                          << QStringLiteral("a") + cp(0xD800) + QStringLiteral("b");
    QTest::newRow("combining mark stays")
        << QStringLiteral("e") + cp(0x0301) + QStringLiteral("?") << QStringLiteral("e") + cp(0x0301);

    for (const QChar c : BLACKLIST)
        QTest::addRow("%s deleted", qPrintable(hex(c.unicode())))
            << QStringLiteral("示") + c + QStringLiteral("例") + c << QStringLiteral("示例");
    for (const char32_t c : listed_whitespace())
        QTest::addRow("%s trimmed", qPrintable(hex(c)))
            << cp(c) + QStringLiteral("示 例") + cp(c) << QStringLiteral("示 例");
}

void TestRules::sanitize_company_name()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(::sanitize_company_name(name), expected);
}

void TestRules::slot_table()
{
    const auto& slots_table = document_slots();
    QCOMPARE(QByteArray(slots_table[0].key), QByteArray("stamped_pdf"));
    QCOMPARE(QByteArray(slots_table[1].key), QByteArray("editable_word"));
    QCOMPARE(QByteArray(slots_table[2].key), QByteArray("quote_word"));
    QCOMPARE(slots_table[0].missing_label, QStringLiteral("加盖投标人公章的投标文件(PDF)"));
    QCOMPARE(slots_table[1].missing_label, QStringLiteral("可编辑的投标文件(WORD)"));
    QCOMPARE(slots_table[2].missing_label, QStringLiteral("投标报价一览表(WORD)"));
    QCOMPARE(slots_table[0].required_extension, QStringLiteral(".pdf"));
    QCOMPARE(slots_table[1].required_extension, QStringLiteral(".docx"));
    QCOMPARE(slots_table[2].required_extension, QStringLiteral(".docx"));

    const QString company = QStringLiteral("示例科技, 有限公司");
    QCOMPARE(slots_table[0].entry_name(company), QStringLiteral("示例科技, 有限公司投标文件_盖章版.pdf"));
    QCOMPARE(slots_table[1].entry_name(company), QStringLiteral("示例科技, 有限公司投标文件_可编辑版.docx"));
    QCOMPARE(slots_table[2].entry_name(company), QUOTE_FILE_REQUIRED_NAME);
    QCOMPARE(slots_table[0].entry_name(QString()), QStringLiteral("投标文件_盖章版.pdf"));
}

void TestRules::slots_in_use_data()
{
    QTest::addColumn<bool>("bid_auction");
    QTest::addColumn<QByteArrayList>("keys");

    QTest::newRow("normal mode") << false << QByteArrayList{"stamped_pdf", "editable_word", "quote_word"};
    QTest::newRow("bid-auction mode") << true << QByteArrayList{"stamped_pdf", "editable_word"};
}

void TestRules::slots_in_use()
{
    QFETCH(bool, bid_auction);
    QFETCH(QByteArrayList, keys);

    QByteArrayList found;
    for (const DocumentSlot* slot : ::slots_in_use(bid_auction))
        found.append(slot->key);
    QCOMPARE(found, keys);
}

void TestRules::cleaned_entry_name_data()
{
    QTest::addColumn<QString>("company_as_typed");
    QTest::addColumn<int>("slot_index");
    QTest::addColumn<QString>("expected");

    QTest::newRow("comma and blank, stamped")
        << QStringLiteral(" 示例科技, 有限公司 ") << 0 << QStringLiteral("示例科技__有限公司投标文件_盖章版.pdf");
    QTest::newRow("slash and fullwidth parentheses, editable")
        << QStringLiteral("示例/科技（集团）") << 1 << QStringLiteral("示例科技_集团_投标文件_可编辑版.docx");
    QTest::newRow("asterisk blank asterisk, stamped")
        << QStringLiteral("* *") << 0 << QStringLiteral("投标文件_盖章版.pdf");
    QTest::newRow("any company, quotation sheet")
        << QStringLiteral("示例科技, 有限公司") << 2 << QUOTE_FILE_REQUIRED_NAME;
}

void TestRules::cleaned_entry_name()
{
    QFETCH(QString, company_as_typed);
    QFETCH(int, slot_index);
    QFETCH(QString, expected);

    const DocumentSlot& slot = document_slots()[static_cast<size_t>(slot_index)];
    const QString staged = ::sanitize_filename_component(slot.entry_name(::sanitize_company_name(company_as_typed)));
    QCOMPARE(staged, expected);
    QCOMPARE(::sanitize_filename_component(staged), staged);
}

void TestRules::estimate_compressed_size_data()
{
    // Each item: "file:N" a file of N bytes, "sparse:N" a sparse file of N
    // bytes, "dir" a folder, "missing" nothing, "link:N" a symbolic link to a
    // file of N bytes, "linkdir" a link to a folder, "dangling" a broken link.
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("empty list") << QStringList{} << qint64(0);
    QTest::newRow("one byte") << QStringList{"file:1"} << qint64(0);
    QTest::newRow("empty file") << QStringList{"file:0"} << qint64(0);
    QTest::newRow("10 and 3 bytes") << QStringList{"file:10", "file:3"} << qint64(10);
    QTest::newRow("folder adds nothing") << QStringList{"file:10", "dir"} << qint64(8);
    QTest::newRow("missing path adds nothing") << QStringList{"missing", "file:10"} << qint64(8);
    QTest::newRow("link to a file counts the file") << QStringList{"link:100"} << qint64(80);
    QTest::newRow("link to a folder adds nothing") << QStringList{"linkdir", "file:5"} << qint64(4);
    QTest::newRow("broken link adds nothing") << QStringList{"dangling", "file:5"} << qint64(4);
    // 5 GiB × 0.8 is exactly 4 GiB, one past what 32 bits hold.
    QTest::newRow("over 4 GiB") << QStringList{"sparse:5368709120"} << qint64(4294967296);
    QTest::newRow("over 4 GiB plus 13 bytes")
        << QStringList{"sparse:5368709120", "file:10", "file:3"} << qint64(4294967306);
}

void TestRules::estimate_compressed_size()
{
    QFETCH(QStringList, items);
    QFETCH(qint64, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QStringList paths;
    int n = 0;
    const auto make_file = [&root, &n](qint64 size) {
        const QString path = root.filePath(QStringLiteral("file_%1.bin").arg(n++));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        // Small files are written, large ones only extended (sparse).
        if (size <= 1024)
            file.write(QByteArray(size, 'x'));
        else if (!file.resize(size))
            return QString();
        return path;
    };
    for (const QString& item : items) {
        const QString kind = item.section(QLatin1Char(':'), 0, 0);
        const qint64 size = item.section(QLatin1Char(':'), 1, 1).toLongLong();
        const QString link = root.filePath(QStringLiteral("link_%1").arg(n++));
        if (kind == QLatin1String("file") || kind == QLatin1String("sparse")) {
            const QString path = make_file(size);
            QVERIFY2(!path.isEmpty(), qPrintable(item));
            paths << path;
        } else if (kind == QLatin1String("dir")) {
            QVERIFY(root.mkdir(QStringLiteral("dir_%1").arg(n)));
            paths << root.filePath(QStringLiteral("dir_%1").arg(n++));
        } else if (kind == QLatin1String("missing")) {
            paths << root.filePath(QStringLiteral("missing_%1").arg(n++));
        } else if (kind == QLatin1String("link")) {
            SKIP_WITHOUT_SYMBOLIC_LINKS();
            const QString target = make_file(size);
            QVERIFY(!target.isEmpty());
            QVERIFY(QFile::link(target, link));
            paths << link;
        } else if (kind == QLatin1String("linkdir")) {
            SKIP_WITHOUT_SYMBOLIC_LINKS();
            QVERIFY(QFile::link(root.path(), link));
            paths << link;
        } else if (kind == QLatin1String("dangling")) {
            SKIP_WITHOUT_SYMBOLIC_LINKS();
            QVERIFY(QFile::link(root.filePath(QStringLiteral("nothing_here")), link));
            paths << link;
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown item ") + item));
        }
    }
    QCOMPARE(::estimate_compressed_size(paths), expected);
}

QTEST_GUILESS_MAIN(TestRules)
#include "test_rules.moc"
