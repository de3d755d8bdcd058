// The ordered input checks: one table row per case, the first broken rule
// alone decides, with its exact warning and log texts.

#include "packaging/input/validation.h"
#include "support/core/platform_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

const QString STAMPED_LABEL = QStringLiteral("• 加盖投标人公章的投标文件(PDF)");
const QString EDITABLE_LABEL = QStringLiteral("• 可编辑的投标文件(WORD)");
const QString QUOTE_LABEL = QStringLiteral("• 投标报价一览表(WORD)");
const QString QUOTE_NAME = QStringLiteral("投标报价一览表.docx");

const QString CHARACTER_RULES = QStringLiteral(
    "\n\n允许的字符：\n  字母 A-Z a-z\n  数字 0-9\n  特殊字符 ! @ # % ^ ( ) _ + = : , . / -"
    "\n\n已排除的字符（shell 元字符）：\n  ; | & * ` $ { } < > 反斜杠 双引号 单引号 ? ~ 空格 等"
    "\n\n请移除以上字符后重试。");

QString missing(const QStringList& labels)
{
    return QStringLiteral("请选择以下文件：\n") + labels.join(QLatin1Char('\n'));
}

QString wrong_type(const QString& base_name, const QString& extension)
{
    return QStringLiteral("文件格式不正确：\n") + base_name + QStringLiteral("\n期望格式：") + extension;
}

QString wrong_quote_name(const QString& base_name)
{
    return QStringLiteral("投标报价一览表文件名错误！\n当前文件名：") + base_name
           + QStringLiteral("\n请使用招标文件中的投标报价一览表模板，\n文件名必须为：投标报价一览表.docx");
}

QString bad_characters(const QString& listed)
{
    return QStringLiteral("密码包含不允许的字符：") + listed + CHARACTER_RULES;
}

QString too_large(const QString& megabytes)
{
    return QStringLiteral("所选文件过大！\n预估加密后大小：") + megabytes
           + QStringLiteral(" MB\n上限：200 MB\n\n请优化投标文件后重试。");
}

// The fixture folder is written "<D>" in the table.
struct Row {
    QString mode = QStringLiteral("0");
    QString stamped = QStringLiteral("<D>/盖章.pdf");
    QString editable = QStringLiteral("<D>/可编辑.docx");
    QString quote = QStringLiteral("<D>/投标报价一览表.docx");
    QString supplier = QStringLiteral("示例科技有限公司");
    QString password = QStringLiteral("Secret_1");
    QString confirm = QStringLiteral("Secret_1");
};

} // namespace

class TestValidation : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fixture_;
    QString previous_directory_;

    QString expand(QString text) const { return text.replace(QStringLiteral("<D>"), fixture_.path()); }

    void make_file(const QString& relative, qint64 size = 10)
    {
        QFile file(QDir(fixture_.path()).filePath(relative));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(relative));
        // Sparse: the size counts, not the blocks.
        QVERIFY(file.resize(size));
    }

    static void add_row(const char* name, const Row& row, bool valid, const QString& warning, const QString& log = {},
                        const std::optional<QString>& password = {}, const QString& supplier = {})
    {
        QTest::newRow(name) << row.mode << row.stamped << row.editable << row.quote << row.supplier << row.password
                            << row.confirm << valid << warning << log << password.has_value()
                            << password.value_or(QString()) << supplier;
    }

    static Row with(void (*change)(Row&))
    {
        Row row;
        change(row);
        return row;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixture_.isValid());
        make_file(QStringLiteral("盖章.pdf"));
        make_file(QStringLiteral("可编辑.docx"));
        make_file(QUOTE_NAME);
        make_file(QStringLiteral("大写.PDF"));
        make_file(QStringLiteral("archive.tar.Pdf"));
        make_file(QStringLiteral("投标报价一览表.DOCX"));
        make_file(QStringLiteral("投标报价一览表 .docx"));
        make_file(QStringLiteral("投标报价一览表(1).docx"));
        make_file(QStringLiteral("word.docx"));
        make_file(QStringLiteral(".pdf"));
        make_file(QStringLiteral("..pdf"));
        make_file(QStringLiteral("ends_in_dot."));
        make_file(QStringLiteral("no_suffix"));
#ifdef _WIN32
        // Windows takes these names as paths: "C:" is the working folder on
        // drive C (the fixture, on C: under wine's %TEMP%), "\" separates.
        make_file(QStringLiteral("drive.docx"));
        QVERIFY(QDir(fixture_.path()).mkdir(QStringLiteral("back")));
        make_file(QStringLiteral("back/slash.docx"));
#else
        make_file(QStringLiteral("C:drive.docx"));
        make_file(QStringLiteral("back\\slash.docx"));
#endif
        QVERIFY(QDir(fixture_.path()).mkdir(QStringLiteral("folder.pdf")));
#ifndef _WIN32
        QVERIFY(QFile::link(QDir(fixture_.path()).filePath(QStringLiteral("盖章.pdf")),
                            QDir(fixture_.path()).filePath(QStringLiteral("link.pdf"))));
        QVERIFY(QFile::link(QDir(fixture_.path()).filePath(QStringLiteral("folder.pdf")),
                            QDir(fixture_.path()).filePath(QStringLiteral("folder_link.pdf"))));
        QVERIFY(QFile::link(QDir(fixture_.path()).filePath(QStringLiteral("gone.pdf")),
                            QDir(fixture_.path()).filePath(QStringLiteral("dangling.pdf"))));
        QCOMPARE(
            ::mkfifo(QFile::encodeName(QDir(fixture_.path()).filePath(QStringLiteral("fifo.pdf"))).constData(), 0600),
            0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), QDir(fixture_.path()).filePath(QStringLiteral("zero.pdf"))));
#endif
        // Totals around the limit: 262144001 × 0.8 = 209715200.8.
        QVERIFY(QDir(fixture_.path()).mkdir(QStringLiteral("size")));
        make_file(QStringLiteral("size/1.docx"), 1);
        make_file(QStringLiteral("size/at_limit.pdf"), 262144001 - 2);
        make_file(QStringLiteral("size/over_limit.pdf"), 262144002 - 2);
        // 262471680 × 0.8 = 209977344 = 200.25 × 1048576.
        make_file(QStringLiteral("size/tie_even_down.pdf"), 262471680 - 2);
        // 263127040 × 0.8 = 210501632 = 200.75 × 1048576.
        make_file(QStringLiteral("size/tie_even_up.pdf"), 263127040 - 2);
        // 262511500 × 0.8 = 210009200, 200.2804 MB: no tie, rounds up.
        make_file(QStringLiteral("size/round_up.pdf"), 262511500 - 2);
        make_file(QStringLiteral("size/投标报价一览表.docx"), 1);
        QVERIFY(QDir(fixture_.path()).mkdir(QStringLiteral("size/big")));
        make_file(QStringLiteral("size/big/投标报价一览表.docx"), 400LL * 1024 * 1024);

        // Relative paths below resolve in the fixture folder.
        previous_directory_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(fixture_.path()));
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(previous_directory_);
    }

    void decision_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("stamped");
        QTest::addColumn<QString>("editable");
        QTest::addColumn<QString>("quote");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("has_password");
        QTest::addColumn<QString>("accepted_password");
        QTest::addColumn<QString>("accepted_supplier");

        // Acceptance.
        add_row("all good", Row{}, true, {}, {}, QStringLiteral("Secret_1"), QStringLiteral("示例科技有限公司"));
        add_row("every allowed password character",
                with([](Row& r) { r.password = r.confirm = QStringLiteral("AZaz09!@#%^()_+=:,./-"); }), true, {}, {},
                QStringLiteral("AZaz09!@#%^()_+=:,./-"), QStringLiteral("示例科技有限公司"));
        add_row("empty password and confirmation: plain", with([](Row& r) { r.password = r.confirm = QString(); }),
                true, {}, {}, std::nullopt, QStringLiteral("示例科技有限公司"));
        add_row("company name cleaned, not trimmed again",
                with([](Row& r) { r.supplier = QStringLiteral(" 示例科技, 有限公司 "); }), true, {}, {},
                QStringLiteral("Secret_1"), QStringLiteral("示例科技, 有限公司"));
        add_row("asterisk blank asterisk leaves a blank", with([](Row& r) { r.supplier = QStringLiteral("* *"); }),
                true, {}, {}, QStringLiteral("Secret_1"), QStringLiteral(" "));
        add_row("ideographic spaces trimmed", with([](Row& r) { r.supplier = QStringLiteral("\u3000ABC\u3000"); }),
                true, {}, {}, QStringLiteral("Secret_1"), QStringLiteral("ABC"));
        add_row("symbolic link to a file counts as the file",
                with([](Row& r) { r.stamped = QStringLiteral("<D>/link.pdf"); }), true, {}, {},
                QStringLiteral("Secret_1"), QStringLiteral("示例科技有限公司"));
        add_row("capital extension passes", with([](Row& r) { r.stamped = QStringLiteral("<D>/大写.PDF"); }), true, {},
                {}, QStringLiteral("Secret_1"), QStringLiteral("示例科技有限公司"));
        add_row("only the final suffix counts", with([](Row& r) { r.stamped = QStringLiteral("<D>/archive.tar.Pdf"); }),
                true, {}, {}, QStringLiteral("Secret_1"), QStringLiteral("示例科技有限公司"));
        add_row("bid auction ignores the quotation slot", with([](Row& r) {
                    r.mode = QStringLiteral("1");
                    r.quote = QStringLiteral("<D>/nothing here.txt");
                }),
                true, {}, {}, QStringLiteral("Secret_1"), QStringLiteral("示例科技有限公司"));
        add_row("bid auction: empty quotation path", with([](Row& r) {
                    r.mode = QStringLiteral("1");
                    r.quote.clear();
                }),
                true, {}, {}, QStringLiteral("Secret_1"), QStringLiteral("示例科技有限公司"));
        add_row("only \"1\" is bid auction", with([](Row& r) {
                    r.mode = QStringLiteral("true");
                    r.quote.clear();
                }),
                false, missing({QUOTE_LABEL}));
        add_row("128 characters", with([](Row& r) { r.password = r.confirm = QString(128, QLatin1Char('a')); }), true,
                {}, {}, QString(128, QLatin1Char('a')), QStringLiteral("示例科技有限公司"));

        // Missing documents.
        add_row("all three missing", with([](Row& r) { r.stamped = r.editable = r.quote = QString(); }), false,
                missing({STAMPED_LABEL, EDITABLE_LABEL, QUOTE_LABEL}));
        add_row("bid auction lists two at most", with([](Row& r) {
                    r.mode = QStringLiteral("1");
                    r.stamped = r.editable = r.quote = QString();
                }),
                false, missing({STAMPED_LABEL, EDITABLE_LABEL}));
        add_row("blank-only paths are missing", with([](Row& r) {
                    r.editable = QStringLiteral("   ");
                    r.quote = QStringLiteral("\u3000\t");
                }),
                false, missing({EDITABLE_LABEL, QUOTE_LABEL}));
        add_row("missing comes before an empty company name", with([](Row& r) {
                    r.stamped.clear();
                    r.supplier.clear();
                    r.password = QStringLiteral("x;");
                }),
                false, missing({STAMPED_LABEL}));

        // A document that does not exist.
        add_row("first nonexistent in slot order", with([](Row& r) {
                    r.editable = QStringLiteral("<D>/none1.docx");
                    r.quote = QStringLiteral("<D>/none2.docx");
                }),
                false, QStringLiteral("文件不存在：\n<D>/none1.docx"), QStringLiteral("文件不存在: <D>/none1.docx"));
        add_row("leading blank is kept", with([](Row& r) { r.stamped = QStringLiteral(" <D>/盖章.pdf"); }), false,
                QStringLiteral("文件不存在：\n <D>/盖章.pdf"), QStringLiteral("文件不存在:  <D>/盖章.pdf"));
        // The log line stays one line, whatever the name holds.
        add_row("a line break in the name", with([](Row& r) { r.stamped = QStringLiteral("<D>/a\nb.pdf"); }), false,
                QStringLiteral("文件不存在：\n<D>/a\nb.pdf"), QStringLiteral("文件不存在: <D>/a\\x0ab.pdf"));
        add_row("a folder is not a file", with([](Row& r) { r.stamped = QStringLiteral("<D>/folder.pdf"); }), false,
                QStringLiteral("不是普通文件（是一个文件夹）：\n<D>/folder.pdf"),
                QStringLiteral("不是普通文件: <D>/folder.pdf"));
#ifndef _WIN32
        add_row("link to a folder", with([](Row& r) { r.stamped = QStringLiteral("<D>/folder_link.pdf"); }), false,
                QStringLiteral("不是普通文件（是一个文件夹）：\n<D>/folder_link.pdf"),
                QStringLiteral("不是普通文件: <D>/folder_link.pdf"));
        add_row("dangling link", with([](Row& r) { r.stamped = QStringLiteral("<D>/dangling.pdf"); }), false,
                QStringLiteral("文件不存在：\n<D>/dangling.pdf"), QStringLiteral("文件不存在: <D>/dangling.pdf"));
        add_row("named pipe", with([](Row& r) { r.stamped = QStringLiteral("<D>/fifo.pdf"); }), false,
                QStringLiteral("不是普通文件（是设备、管道等特殊文件）：\n<D>/fifo.pdf"),
                QStringLiteral("不是普通文件: <D>/fifo.pdf"));
        add_row("link to a device", with([](Row& r) { r.stamped = QStringLiteral("<D>/zero.pdf"); }), false,
                QStringLiteral("不是普通文件（是设备、管道等特殊文件）：\n<D>/zero.pdf"),
                QStringLiteral("不是普通文件: <D>/zero.pdf"));
        add_row("a path over 4096 bytes", with([](Row& r) {
                    r.stamped = QStringLiteral("<D>/") + QString(4100, QLatin1Char('p')) + QStringLiteral(".pdf");
                }),
                false,
                QStringLiteral("系统无法打开此路径（路径过长或含有系统无法表示的字符）：\n<D>/")
                    + QString(4100, QLatin1Char('p')) + QStringLiteral(".pdf"),
                QStringLiteral("系统无法打开此路径: <D>/") + QString(4100, QLatin1Char('p')) + QStringLiteral(".pdf"));
#endif
        add_row("existence before type", with([](Row& r) {
                    r.stamped = QStringLiteral("<D>/word.docx");
                    r.editable = QStringLiteral("<D>/none.docx");
                }),
                false, QStringLiteral("文件不存在：\n<D>/none.docx"), QStringLiteral("文件不存在: <D>/none.docx"));

        // The file type of a document.
        add_row("word file in the pdf slot", with([](Row& r) { r.stamped = QStringLiteral("<D>/word.docx"); }), false,
                wrong_type(QStringLiteral("word.docx"), QStringLiteral(".pdf")));
        add_row("pdf in the editable slot", with([](Row& r) { r.editable = QStringLiteral("<D>/盖章.pdf"); }), false,
                wrong_type(QStringLiteral("盖章.pdf"), QStringLiteral(".docx")));
        add_row("dot and extension only", with([](Row& r) { r.stamped = QStringLiteral("<D>/.pdf"); }), false,
                wrong_type(QStringLiteral(".pdf"), QStringLiteral(".pdf")));
        add_row("dots and extension only", with([](Row& r) { r.stamped = QStringLiteral("<D>/..pdf"); }), false,
                wrong_type(QStringLiteral("..pdf"), QStringLiteral(".pdf")));
        add_row("ends in a dot", with([](Row& r) { r.stamped = QStringLiteral("<D>/ends_in_dot."); }), false,
                wrong_type(QStringLiteral("ends_in_dot."), QStringLiteral(".pdf")));
        add_row("no suffix", with([](Row& r) { r.stamped = QStringLiteral("<D>/no_suffix"); }), false,
                wrong_type(QStringLiteral("no_suffix"), QStringLiteral(".pdf")));
        add_row("drive prefix is not part of the name",
                with([](Row& r) { r.stamped = QStringLiteral("C:drive.docx"); }), false,
                wrong_type(QStringLiteral("drive.docx"), QStringLiteral(".pdf")));
        add_row("backslash separates", with([](Row& r) { r.stamped = QStringLiteral("<D>/back\\slash.docx"); }), false,
                wrong_type(QStringLiteral("slash.docx"), QStringLiteral(".pdf")));
        add_row("type before the quotation name", with([](Row& r) {
                    r.editable = QStringLiteral("<D>/no_suffix");
                    r.quote = QStringLiteral("<D>/投标报价一览表(1).docx");
                }),
                false, wrong_type(QStringLiteral("no_suffix"), QStringLiteral(".docx")));

        // The quotation sheet's prescribed name.
        add_row("capitalised quotation extension passes the type, not the name",
                with([](Row& r) { r.quote = QStringLiteral("<D>/投标报价一览表.DOCX"); }), false,
                wrong_quote_name(QStringLiteral("投标报价一览表.DOCX")));
        add_row("added blank", with([](Row& r) { r.quote = QStringLiteral("<D>/投标报价一览表 .docx"); }), false,
                wrong_quote_name(QStringLiteral("投标报价一览表 .docx")));
        add_row("copy number", with([](Row& r) { r.quote = QStringLiteral("<D>/投标报价一览表(1).docx"); }), false,
                wrong_quote_name(QStringLiteral("投标报价一览表(1).docx")));
        add_row("any other name", with([](Row& r) { r.quote = QStringLiteral("<D>/word.docx"); }), false,
                wrong_quote_name(QStringLiteral("word.docx")));

        // The company name.
        add_row("empty company name", with([](Row& r) { r.supplier.clear(); }), false,
                QStringLiteral("请输入投标人公司名称！"));
        add_row("blanks only", with([](Row& r) { r.supplier = QStringLiteral(" \u3000 "); }), false,
                QStringLiteral("请输入投标人公司名称！"));
        add_row("blacklisted characters only", with([](Row& r) { r.supplier = QStringLiteral("\\/:*?\"<>|"); }), false,
                QStringLiteral("请输入投标人公司名称！"));
        add_row("company name before the password", with([](Row& r) {
                    r.supplier = QStringLiteral("??");
                    r.password = QStringLiteral("a b");
                }),
                false, QStringLiteral("请输入投标人公司名称！"));

        // The password's length and characters.
        add_row("129 characters", with([](Row& r) { r.password = r.confirm = QString(129, QLatin1Char('a')); }), false,
                QStringLiteral("密码长度不能超过 128 位！\n当前密码长度：129"));
        add_row("129 with bad characters gets the length warning",
                with([](Row& r) { r.password = r.confirm = QString(127, QLatin1Char('a')) + QStringLiteral("; "); }),
                false, QStringLiteral("密码长度不能超过 128 位！\n当前密码长度：129"));
        add_row("length counts code points, not UTF-16 units", with([](Row& r) {
                    r.password = r.confirm = QString(127, QLatin1Char('a')) + QStringLiteral("\U0001F600");
                }),
                false, bad_characters(QStringLiteral("\U0001F600")));
        add_row("129 code points beyond the BMP", with([](Row& r) {
                    r.password = r.confirm = QString(128, QLatin1Char('a')) + QStringLiteral("\U0001F600");
                }),
                false, QStringLiteral("密码长度不能超过 128 位！\n当前密码长度：129"));
        add_row("blank before semicolon, each once",
                with([](Row& r) { r.password = r.confirm = QStringLiteral("ab;c d;e"); }), false,
                bad_characters(QStringLiteral("  ;")));
        add_row("ascending code points", with([](Row& r) { r.password = r.confirm = QStringLiteral("é~$a|é"); }), false,
                bad_characters(QStringLiteral("$ | ~ é")));
        add_row("final line break", with([](Row& r) { r.password = r.confirm = QStringLiteral("Secret_1\n"); }), false,
                bad_characters(QStringLiteral("\n")));
        add_row("a blank is not trimmed", with([](Row& r) { r.password = r.confirm = QStringLiteral(" Secret_1"); }),
                false, bad_characters(QStringLiteral(" ")));
        add_row("characters before the confirmation", with([](Row& r) {
                    r.password = QStringLiteral("a&b");
                    r.confirm = QStringLiteral("other");
                }),
                false, bad_characters(QStringLiteral("&")));
        add_row("bid auction still checks the hidden password", with([](Row& r) {
                    r.mode = QStringLiteral("1");
                    r.password = r.confirm = QStringLiteral("a*b");
                }),
                false, bad_characters(QStringLiteral("*")));

        // The confirmation.
        add_row("different confirmation", with([](Row& r) { r.confirm = QStringLiteral("secret_1"); }), false,
                QStringLiteral("两次输入的密码不一致！"));
        add_row("empty password, non-empty confirmation", with([](Row& r) { r.password.clear(); }), false,
                QStringLiteral("两次输入的密码不一致！"));
        add_row("confirmation is not trimmed", with([](Row& r) { r.confirm = QStringLiteral("Secret_1 "); }), false,
                QStringLiteral("两次输入的密码不一致！"));
        add_row("bid auction still compares the hidden fields", with([](Row& r) {
                    r.mode = QStringLiteral("1");
                    r.confirm.clear();
                }),
                false, QStringLiteral("两次输入的密码不一致！"));

        // The size estimate.
        auto sized = [](const char* stamped) {
            Row row;
            row.stamped = QStringLiteral("<D>/size/") + QString::fromUtf8(stamped);
            row.editable = QStringLiteral("<D>/size/1.docx");
            row.quote = QStringLiteral("<D>/size/投标报价一览表.docx");
            return row;
        };
        add_row("262144001 bytes: estimate at the limit", sized("at_limit.pdf"), true, {}, {},
                QStringLiteral("Secret_1"), QStringLiteral("示例科技有限公司"));
        // One byte over the limit never reads as the limit: as many
        // decimals as tell them apart.
        add_row("262144002 bytes: one over, shown as 200.000001", sized("over_limit.pdf"), false,
                too_large(QStringLiteral("200.000001")), QStringLiteral("文件大小超限: 估算=209715201"));
        add_row("200.25 MB shown as 200.2", sized("tie_even_down.pdf"), false, too_large(QStringLiteral("200.2")),
                QStringLiteral("文件大小超限: 估算=209977344"));
        add_row("200.75 MB shown as 200.8", sized("tie_even_up.pdf"), false, too_large(QStringLiteral("200.8")),
                QStringLiteral("文件大小超限: 估算=210501632"));
        add_row("200.28 MB shown as 200.3", sized("round_up.pdf"), false, too_large(QStringLiteral("200.3")),
                QStringLiteral("文件大小超限: 估算=210009200"));
        // 262143999 + 1 + 419430400 bytes.
        Row big_quote = sized("at_limit.pdf");
        big_quote.quote = QStringLiteral("<D>/size/big/投标报价一览表.docx");
        add_row("the quotation counts in normal mode", big_quote, false, too_large(QStringLiteral("520.0")),
                QStringLiteral("文件大小超限: 估算=545259520"));
        big_quote.mode = QStringLiteral("1");
        add_row("bid auction leaves the quotation out of the estimate", big_quote, true, {}, {},
                QStringLiteral("Secret_1"), QStringLiteral("示例科技有限公司"));
        Row last_of_all = sized("over_limit.pdf");
        last_of_all.confirm = QStringLiteral("other");
        add_row("size comes last", last_of_all, false, QStringLiteral("两次输入的密码不一致！"));
    }

    void decision()
    {
        QFETCH(QString, mode);
        QFETCH(QString, stamped);
        // The fixture's links exist only where the test can make symbolic links.
        if (stamped.endsWith(QStringLiteral("link.pdf")))
            SKIP_WITHOUT_SYMBOLIC_LINKS();
        QFETCH(QString, editable);
        QFETCH(QString, quote);
        QFETCH(QString, supplier);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(bool, valid);
        QFETCH(QString, warning);
        QFETCH(QString, log);
        QFETCH(bool, has_password);
        QFETCH(QString, accepted_password);
        QFETCH(QString, accepted_supplier);

        FormInput input;
        input.bid_auction = mode;
        input.paths = {expand(stamped), expand(editable), expand(quote)};
        input.supplier_name = supplier;
        input.password = password;
        input.confirm_password = confirm;

        const ValidationDecision decision = decide_validation(input);
        QCOMPARE(decision.warning_text, expand(warning));
        QCOMPARE(decision.log_warning, expand(log));
        QCOMPARE(decision.valid, valid);
        QCOMPARE(decision.password.has_value(), has_password);
        if (has_password)
            QCOMPARE(decision.password->view(), accepted_password.toUtf8());
        QCOMPARE(decision.supplier_name, accepted_supplier);
    }
};

QTEST_GUILESS_MAIN(TestValidation)
#include "test_validation.moc"
