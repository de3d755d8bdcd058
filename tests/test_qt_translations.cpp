// The toolkit's own words in Chinese: the buttons of every kind of message
// box and the labels of the file dialogs, and where Qt's translations are
// looked for.
#include "app/startup/app_paths.h"
#include "app/startup/qt_translations.h"
#include "app/window/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Runs `show` (which opens a modal dialog), and as soon as the dialog is up
// collects the texts of its visible labels and push buttons, then closes it.
struct Seen {
    QStringList labels;
    QStringList buttons;
};

Seen texts_of_modal(const std::function<void()>& show)
{
    Seen seen;
    bool found = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || found || !dialog->isVisible())
            return;
        found = true;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible() && !label->text().isEmpty())
                seen.labels << label->text();
        for (QAbstractButton* button : dialog->findChildren<QPushButton*>())
            if (button->isVisible())
                seen.buttons << button->text();
        dialog->reject();
    });
    poll->start(20);
    show();
    delete poll;
    return seen;
}

} // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        app_dir_.reset(new QTemporaryDir);
        set_app_dir_for_testing(app_dir_->path());
        // As the program does at start; what was loaded is checked below.
        install_qt_translations(*qApp);
    }

    void message_box_buttons_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("warning") << "warning" << QStringList{QStringLiteral("确定")};
        QTest::newRow("error") << "error" << QStringList{QStringLiteral("确定")};
        QTest::newRow("information") << "information" << QStringList{QStringLiteral("确定")};
        QTest::newRow("yes/no question") << "question"
                                         << QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")};
    }
    void message_box_buttons()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, buttons);
        QtDialogService dialogs;
        const Seen seen = texts_of_modal([&] {
            if (kind == "warning")
                dialogs.warning(nullptr, QStringLiteral("注意"), QStringLiteral("文本"));
            else if (kind == "error")
                dialogs.error(nullptr, QStringLiteral("错误"), QStringLiteral("文本"));
            else if (kind == "information")
                dialogs.information(nullptr, QStringLiteral("提示"), QStringLiteral("文本"));
            else
                dialogs.question(nullptr, QStringLiteral("确认覆盖"), QStringLiteral("文本"));
        });
        QStringList shown = seen.buttons;
        shown.sort();
        buttons.sort();
        QCOMPARE(shown, buttons);
    }

    void file_dialog_labels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("open") << "open" << QStringList{QStringLiteral("打开(&O)"), QStringLiteral("取消")};
        QTest::newRow("save") << "save" << QStringList{QStringLiteral("保存(&S)"), QStringLiteral("取消")};
    }
    void file_dialog_labels()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, buttons);
#ifdef _WIN32
        QSKIP("Windows shows its own file dialogs, in the words of its own language");
#endif
        QtDialogService dialogs;
        const Seen seen = texts_of_modal([&] {
            if (kind == "open")
                dialogs.open_file(nullptr, QStringLiteral("选择 PDF 文件"), QStringLiteral("PDF 文件 (*.pdf)"));
            else
                dialogs.save_file(nullptr, QStringLiteral("保存加密投标文件"), QStringLiteral(".qelto"),
                                  {QStringLiteral("加密投标文件 (*.qelto)")}, QStringLiteral("投标文件.qelto"));
        });
        // Where the English dialog says "Look in:", "File name:", "Files of type:".
        QCOMPARE(seen.labels, (QStringList{QStringLiteral("查找范围："), QStringLiteral("文件名称(&N)："),
                                           QStringLiteral("文件类型：")}));
        QCOMPARE(seen.buttons, buttons);
    }

    void folders_beside_the_program_first()
    {
        QCOMPARE(qt_translation_folders(), (QStringList{QDir(app_dir_->path()).filePath(QStringLiteral("translations")),
                                                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)}));
    }

    void a_copy_beside_the_program_is_loaded_first()
    {
        QTemporaryDir program_dir;
        QVERIFY(QDir(program_dir.path()).mkdir(QStringLiteral("translations")));
        const QString copy = program_dir.filePath(QStringLiteral("translations/qtbase_zh_CN.qm"));
        QVERIFY(QFile::copy(
            QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm")),
            copy));
        set_app_dir_for_testing(program_dir.path());
        const QString loaded = install_qt_translations(*qApp);
        set_app_dir_for_testing(app_dir_->path());
        QCOMPARE(QFileInfo(loaded).canonicalFilePath(), QFileInfo(copy).canonicalFilePath());
    }

    void without_a_copy_qt_s_own_is_loaded()
    {
        const QString loaded = install_qt_translations(*qApp);
        QCOMPARE(
            QFileInfo(loaded).canonicalFilePath(),
            QFileInfo(
                QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_zh_CN.qm")))
                .canonicalFilePath());
    }

private:
    std::unique_ptr<QTemporaryDir> app_dir_;
};

QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
