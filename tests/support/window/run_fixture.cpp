#include "support/window/run_fixture.h"
#include "support/window/window_widgets.h"

#include "app/startup/logging.h"
#include "packaging/common/zip_path.h"
#include "packaging/input/rules.h"
#include "support/core/document_fixtures.h"
#include "support/core/platform_fixtures.h"
#include "support/core/real_documents.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <zip.h>

namespace {

const QString IDLE_STATUS = QStringLiteral("将创建 .qelto 加密文件（AES-256），请勿改变加密文件格式！");

} // namespace

QList<PackageEntry> read_package(const QString& path, const QString& password)
{
    QList<PackageEntry> entries;
    int error = 0;
    zip_t* archive = zip_open(zip_path(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return entries;
    const QByteArray secret = password.toUtf8();
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        zip_file_t* file = secret.isEmpty() ? zip_fopen_index(archive, i, 0)
                                            : zip_fopen_index_encrypted(archive, i, 0, secret.constData());
        PackageEntry entry{QString::fromUtf8(zip_get_name(archive, i, ZIP_FL_ENC_GUESS)), {}};
        if (file) {
            entry.content.resize(static_cast<qsizetype>(stat.size));
            const zip_int64_t got = zip_fread(file, entry.content.data(), stat.size);
            if (got != static_cast<zip_int64_t>(stat.size))
                entry.content = "<unreadable>";
            zip_fclose(file);
        } else {
            entry.content = "<unopened>";
        }
        entries << entry;
    }
    zip_close(archive);
    return entries;
}

RunFixture::RunFixture(const std::function<void(AppEnvironment&)>& adjust)
{
    working_folder = QDir::currentPath();
    temp_root = work.filePath(QStringLiteral("tmp"));
    docs = work.filePath(QStringLiteral("docs"));
    out = work.filePath(QStringLiteral("out"));
    for (const QString& dir : {temp_root, docs, out})
        QDir().mkpath(dir);
    // The staging folders go to a temporary folder of the test's own, and an
    // overwritten package to a trash of its own on the same drive.
    set_temp_folder(temp_root);
    trash_home = work.filePath(QStringLiteral("data"));
    QDir().mkpath(trash_home);
    qputenv("XDG_DATA_HOME", QFile::encodeName(trash_home));
    log_path = work.filePath(QStringLiteral("run.log"));
    open_log_destination(log_path, LogLevel::Info);

    pdf = QDir(docs).filePath(QStringLiteral("盖章.pdf"));
    word = QDir(docs).filePath(QStringLiteral("可编辑.docx"));
    quote = QDir(docs).filePath(QUOTE_FILE_REQUIRED_NAME);
    // Documents the check finds nothing wrong with.
    PdfParts pdf_parts;
    pdf_parts.filler_size = 300 * 1024;
    write_pdf(pdf, pdf_parts);
    DocxParts word_parts;
    word_parts.filler = QByteArray(50 * 1024, 'w');
    write_docx(word, word_parts);
    write_docx(quote);

    fixture = adjust ? std::make_unique<AppFixture>(adjust) : std::make_unique<AppFixture>();
    EncryptedPackerApp& application = *fixture->app;
    QObject::connect(&application, &EncryptedPackerApp::progress_shown,
                     [this](qint64, qint64, const QString& text) { progress << text; });
    widgets(application).supplier_entry->setText(QStringLiteral(" ABC "));
    widgets(application).document_entry(QStringLiteral("stamped_pdf"))->setText(pdf);
    widgets(application).document_entry(QStringLiteral("editable_word"))->setText(word);
    widgets(application).document_entry(QStringLiteral("quote_word"))->setText(quote);
}

RunFixture::~RunFixture()
{
    QDir::setCurrent(working_folder);
    fixture.reset();
    close_log_destination();
    restore_temp_folder();
}

QString RunFixture::target(const QString& name) const
{
    return QDir(out).filePath(name);
}

void RunFixture::without_trash()
{
    const QString blocker = work.filePath(QStringLiteral("no-data-folder"));
    write_text_file(blocker, "a file where the data folder would be");
    qputenv("XDG_DATA_HOME", QFile::encodeName(QDir(blocker).filePath(QStringLiteral("data"))));
    const QString cwd = work.filePath(QStringLiteral("cwd"));
    QDir().mkpath(cwd);
    QDir::setCurrent(cwd);
}

void RunFixture::set_password(const QString& password)
{
    widgets(app()).pwd_entry->setText(password);
    widgets(app()).confirm_pwd_entry->setText(password);
}

QString RunFixture::log() const
{
    // Text mode: log lines end in CR LF on Windows.
    QFile file(log_path);
    return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
}

namespace {

// The place after "<prefix><target> → " in the log's line, if there is one.
QString moved_to(const QString& log, const QString& prefix, const QString& target)
{
    const QString start = prefix + QDir::toNativeSeparators(target) + QStringLiteral(" → ");
    const qsizetype at = log.indexOf(start);
    if (at < 0)
        return {};
    const qsizetype from = at + start.size();
    return QDir::fromNativeSeparators(log.mid(from, log.indexOf(QLatin1Char('\n'), from) - from));
}

} // namespace

QString RunFixture::trashed_path(const QString& target) const
{
    return moved_to(log(), QStringLiteral("[INFO] 旧文件已移至回收站: "), target);
}

QString RunFixture::old_package_place(const QString& target) const
{
    const QString in_trash = trashed_path(target);
    return in_trash.isEmpty() ? moved_to(log(), QStringLiteral("[INFO] 旧文件已改名保留: "), target) : in_trash;
}

QStringList RunFixture::staging_folders() const
{
    QStringList folders = QDir(temp_root).entryList({QStringLiteral("qelto_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    folders.removeAll(QStringLiteral("qelto_encrypt_tool")); // the log folder
    return folders;
}

QPushButton* RunFixture::generate_button() const
{
    return fixture->root->findChild<QPushButton*>(QStringLiteral("generate_btn"));
}

QList<ScriptedDialogs::Shown> RunFixture::boxes() const
{
    QList<ScriptedDialogs::Shown> result;
    for (const auto& shown : fixture->dialogs.shown())
        if (shown.kind != ScriptedDialogs::Kind::SaveFile && shown.kind != ScriptedDialogs::Kind::OpenFile)
            result << shown;
    return result;
}

bool RunFixture::fields_emptied()
{
    return widgets(app()).pwd_entry->text().isEmpty() && widgets(app()).confirm_pwd_entry->text().isEmpty();
}

bool RunFixture::status_idle() const
{
    const QLabel* status = widgets(*fixture->app).status_label;
    return status->text() == IDLE_STATUS && status->palette().color(QPalette::WindowText) == QColor("green");
}
