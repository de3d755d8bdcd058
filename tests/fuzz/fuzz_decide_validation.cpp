// decide_validation over fuzzed forms: it never crashes; a refusal carries
// exactly one warning, the text of one check, and no result; an acceptance
// carries the cleaned company name and the password as entered (absent when
// it is empty), and only for forms that really satisfy the rules.
//
// Input: the seven form fields in this order, separated by a 0x00 byte —
// bid_auction, the three paths, company name, password, confirmation. Each
// field is read as generalized UTF-8: "ED A0 80"-style sequences give
// unpaired surrogates, "C0 80" gives U+0000, anything invalid gives U+FFFD.
// A path field whose first byte is 0x01 to 0x0E starts with the absolute
// path of that fixture (see FIXTURES), one whose first byte is 0x0F with the
// fixture folder and a slash; the rest of the field is appended.

#include "fuzz_texts.h"
#include "packaging/common/shown_path.h"
#include "packaging/input/rules.h"
#include "packaging/input/validation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

enum class Kind {
    File,
    Folder,
    Link,
    Fifo,
    Sparse
};

struct Fixture {
    const char* name;
    Kind kind;
    const char* target; // for links: what they point to
};

// Everything a path can name that the checks tell apart.
const std::array<Fixture, 14> FIXTURES = {{
    {"盖章.pdf", Kind::File, nullptr},
    {"可编辑.docx", Kind::File, nullptr},
    {"投标报价一览表.docx", Kind::File, nullptr},
    {"投标报价一览表.DOCX", Kind::File, nullptr},
    {"folder.pdf", Kind::Folder, nullptr},
    {"link.pdf", Kind::Link, "盖章.pdf"},
    {"folder_link.docx", Kind::Link, "folder.pdf"},
    {"dangling.pdf", Kind::Link, "nothing.pdf"},
    {"fifo.docx", Kind::Fifo, nullptr},
    // Alone above the size limit once estimated: 262144002 × 0.8 > 209715200.
    {"big.pdf", Kind::Sparse, nullptr},
    {" 投标报价一览表.docx", Kind::File, nullptr},
    {"sub/投标报价一览表.docx", Kind::File, nullptr},
    {"sub/..pdf", Kind::File, nullptr},
    {"empty.docx", Kind::File, nullptr},
}};
constexpr qint64 BIG_SIZE = 262144002;

QTemporaryDir* fixture_folder = nullptr;

[[noreturn]] void setup_failed(const char* what)
{
    std::fprintf(stderr, "fixture set-up failed: %s\n", what);
    std::abort();
}

void create_fixtures()
{
    fixture_folder = new QTemporaryDir(QDir::temp().filePath(QStringLiteral("qelto_fuzz_XXXXXX")));
    if (!fixture_folder->isValid())
        setup_failed("temporary folder");
    const QDir root(fixture_folder->path());
    if (!root.mkpath(QStringLiteral("sub")))
        setup_failed("sub");
    for (const Fixture& fixture : FIXTURES) {
        const QString path = root.filePath(QString::fromUtf8(fixture.name));
        const QByteArray native = QFile::encodeName(path);
        bool made = false;
        switch (fixture.kind) {
        case Kind::File: {
            QFile file(path);
            made = file.open(QIODevice::WriteOnly)
                   && (std::strcmp(fixture.name, "empty.docx") == 0 || file.write("x") == 1);
            break;
        }
        case Kind::Folder: made = root.mkpath(path); break;
        case Kind::Link: made = ::symlink(fixture.target, native.constData()) == 0; break;
        case Kind::Fifo: made = ::mkfifo(native.constData(), 0600) == 0; break;
        case Kind::Sparse: {
            QFile file(path);
            made = file.open(QIODevice::WriteOnly) && file.resize(BIG_SIZE);
            break;
        }
        }
        if (!made)
            setup_failed(fixture.name);
    }
}

// One field as generalized UTF-8, so that every UTF-16 text can be spelled.
QString decode_field(const uint8_t* data, size_t size)
{
    QString text;
    size_t i = 0;
    auto continuation = [&](size_t at) { return at < size && (data[at] & 0xC0) == 0x80; };
    while (i < size) {
        const uint8_t lead = data[i];
        char32_t cp = 0xFFFD;
        size_t length = 1;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead == 0xC0 && i + 1 < size && data[i + 1] == 0x80) {
            cp = 0;
            length = 2;
        } else if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1)) {
            cp = (lead & 0x1Fu) << 6 | (data[i + 1] & 0x3Fu);
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            const char32_t value = (lead & 0x0Fu) << 12 | (data[i + 1] & 0x3Fu) << 6 | (data[i + 2] & 0x3Fu);
            if (value >= 0x800) {
                cp = value;
                length = 3;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            const char32_t value = (lead & 0x07u) << 18 | (data[i + 1] & 0x3Fu) << 12 | (data[i + 2] & 0x3Fu) << 6
                                   | (data[i + 3] & 0x3Fu);
            if (value >= 0x10000 && value <= 0x10FFFF) {
                cp = value;
                length = 4;
            }
        }
        text += encode(std::u32string(1, cp));
        i += length;
    }
    return text;
}

QString decode_path(const uint8_t* data, size_t size)
{
    constexpr uint8_t FOLDER_PREFIX = FIXTURES.size() + 1;
    if (size > 0 && data[0] >= 1 && data[0] < FOLDER_PREFIX)
        return QDir(fixture_folder->path()).filePath(QString::fromUtf8(FIXTURES[data[0] - 1].name))
               + decode_field(data + 1, size - 1);
    if (size > 0 && data[0] == FOLDER_PREFIX)
        return fixture_folder->path() + QLatin1Char('/') + decode_field(data + 1, size - 1);
    return decode_field(data, size);
}

FormInput split_form(const uint8_t* data, size_t size)
{
    std::array<QString, 7> fields;
    size_t field = 0, start = 0;
    for (size_t i = 0; i <= size && field < fields.size(); ++i) {
        if (i == size || data[i] == 0) {
            fields[field] = field >= 1 && field <= 3 ? decode_path(data + start, i - start)
                                                     : decode_field(data + start, i - start);
            ++field;
            start = i + 1;
        }
    }
    FormInput input;
    input.bid_auction = fields[0];
    input.paths = {fields[1], fields[2], fields[3]};
    input.supplier_name = fields[4];
    input.password = fields[5];
    input.confirm_password = fields[6];
    return input;
}

[[noreturn]] void fail(const char* invariant, const FormInput& input, const ValidationDecision& decision)
{
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    print_units("bid_auction", input.bid_auction);
    for (const QString& path : input.paths)
        print_units("path", path);
    print_units("supplier_name", input.supplier_name);
    print_units("password", input.password);
    print_units("confirm_password", input.confirm_password);
    std::fprintf(stderr, "valid: %d\n", decision.valid);
    print_units("warning_text", decision.warning_text);
    print_units("log_warning", decision.log_warning);
    print_units("supplier_name out", decision.supplier_name);
    if (decision.password)
        print_units("password out", QString::fromUtf8(decision.password->view()));
    std::abort();
}

// Whether the path names a regular file, links followed: asked of the
// system directly, not through Qt's file information.
bool names_regular_file(const QString& path)
{
    if (path.contains(QChar(0)))
        return false;
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// The opening text of each check's warning, and whether that check logs.
struct CheckText {
    QString opening;
    bool logs;
};

// Where the checks that get a closer look stand in check_texts().
enum CheckIndex {
    DOCUMENT_NOT_FOUND = 1,
    COMPANY_NAME_EMPTY = 4,
    CONFIRMATION_DIFFERS = 8,
    NOT_A_REGULAR_FILE = 10,
    PATH_THE_SYSTEM_CANNOT_TAKE = 11
};

const std::array<CheckText, 12>& check_texts()
{
    static const std::array<CheckText, 12> texts = {{
        {QStringLiteral("请选择以下文件：\n• "), false},
        {QStringLiteral("文件不存在：\n"), true},
        {QStringLiteral("文件格式不正确：\n"), false},
        {QStringLiteral("投标报价一览表文件名错误！\n当前文件名："), false},
        {QStringLiteral("请输入投标人公司名称！"), false},
        {QStringLiteral("密码长度至少 1 位！\n当前密码长度："), false},
        {QStringLiteral("密码长度不能超过 128 位！\n当前密码长度："), false},
        {QStringLiteral("密码包含不允许的字符："), false},
        {QStringLiteral("两次输入的密码不一致！"), false},
        {QStringLiteral("所选文件过大！\n预估加密后大小："), true},
        {QStringLiteral("不是普通文件（"), true},
        {QStringLiteral("系统无法打开此路径（路径过长或含有系统无法表示的字符）：\n"), true},
    }};
    return texts;
}

void check_refusal(const FormInput& input, const ValidationDecision& decision)
{
    if (decision.warning_text.isEmpty())
        fail("a refusal has a warning text", input, decision);
    if (decision.password || !decision.supplier_name.isEmpty())
        fail("a refusal carries no result", input, decision);
    int matching = 0;
    const CheckText* check = nullptr;
    for (const CheckText& text : check_texts()) {
        if (decision.warning_text.startsWith(text.opening)) {
            ++matching;
            check = &text;
        }
    }
    if (matching != 1)
        fail("a refusal is the warning of exactly one check", input, decision);
    if (decision.log_warning.isEmpty() == check->logs)
        fail("a log line exactly for the checks that log", input, decision);

    const std::array<CheckText, 12>& texts = check_texts();
    // The checks of what stands at a path name an entered path that is no
    // regular file, after the text's first line, and the log line names it
    // too, its control characters escaped.
    const std::array<std::pair<CheckIndex, QString>, 3> path_checks{{
        {DOCUMENT_NOT_FOUND, QStringLiteral("文件不存在: ")},
        {NOT_A_REGULAR_FILE, QStringLiteral("不是普通文件: ")},
        {PATH_THE_SYSTEM_CANNOT_TAKE, QStringLiteral("系统无法打开此路径: ")},
    }};
    for (const auto& [index, log_opening] : path_checks) {
        if (check != &texts[index])
            continue;
        const qsizetype line_end = decision.warning_text.indexOf(QStringLiteral("：\n"));
        const QString path = decision.warning_text.mid(line_end + 2);
        if (line_end < 0 || !std::count(input.paths.begin(), input.paths.end(), path) || names_regular_file(path))
            fail("a check of what stands at a path names an entered path that is no regular file", input, decision);
        if (decision.log_warning != log_opening + escaped_controls(path))
            fail("the path check's log line names the same path", input, decision);
    }
    if (check == &texts[COMPANY_NAME_EMPTY]
        && (decision.warning_text != texts[COMPANY_NAME_EMPTY].opening
            || !sanitize_company_name(input.supplier_name).isEmpty()))
        fail("the company name is refused only when nothing is left of it", input, decision);
    if (check == &texts[CONFIRMATION_DIFFERS]
        && (decision.warning_text != texts[CONFIRMATION_DIFFERS].opening || input.password == input.confirm_password))
        fail("the confirmation is refused only when it differs", input, decision);
}

void check_acceptance(const FormInput& input, const ValidationDecision& decision)
{
    if (!decision.warning_text.isEmpty() || !decision.log_warning.isEmpty())
        fail("an acceptance has no warning", input, decision);
    if (decision.supplier_name.isEmpty())
        fail("the cleaned company name is not empty", input, decision);
    if (decision.supplier_name != sanitize_company_name(input.supplier_name))
        fail("the company name is the cleaner's output", input, decision);
    if (decision.password.has_value() == input.password.isEmpty())
        fail("the password is absent exactly when it was left empty", input, decision);
    if (decision.password && decision.password->view() != input.password.toUtf8())
        fail("the password is the one entered", input, decision);
    if (input.password != input.confirm_password)
        fail("accepted only with a matching confirmation", input, decision);
    const bool bid_auction = input.bid_auction == QStringLiteral("1");
    for (size_t slot = 0; slot < input.paths.size(); ++slot) {
        if ((slot < 2 || !bid_auction) && !names_regular_file(input.paths[slot]))
            fail("accepted only when every document in use is a regular file", input, decision);
    }
}

bool same_password(const std::optional<Secret>& a, const std::optional<Secret>& b)
{
    return a.has_value() == b.has_value() && (!a || a->view() == b->view());
}

bool same_decision(const ValidationDecision& a, const ValidationDecision& b)
{
    return a.valid == b.valid && a.warning_text == b.warning_text && a.log_warning == b.log_warning
           && same_password(a.password, b.password) && a.supplier_name == b.supplier_name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Qt warns on stderr about paths with U+0000; thousands of such lines
    // would only slow the run down.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    create_fixtures();
    std::atexit([] { delete fixture_folder; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FormInput input = split_form(data, size);
    const ValidationDecision decision = decide_validation(input);
    if (decision.valid)
        check_acceptance(input, decision);
    else
        check_refusal(input, decision);

    // In bid-auction mode the quotation path is looked at by no check.
    if (input.bid_auction == QStringLiteral("1")) {
        input.paths[2] = input.paths[2].isEmpty() ? QDir(fixture_folder->path()).filePath(QStringLiteral("folder.pdf"))
                                                  : QString();
        if (!same_decision(decision, decide_validation(input)))
            fail("in bid-auction mode the quotation path changes nothing", input, decision);
    }
    return 0;
}
