// Copies of the password the program owns are overwritten before they are
// released, and the form's fields are emptied after a run.
#include "packaging/input/validation.h"
#include "support/core/document_fixtures.h"
#include "support/window/app_fixture.h"
#include "support/window/app_internals.h"
#include "support/window/window_widgets.h"

#include <QTemporaryDir>

#include <QLineEdit>
#include <QtTest>

class TestPasswordClearing : public QObject {
    Q_OBJECT
private slots:
    void clearing_overwrites_the_buffer_the_entries_shared()
    {
        AppFixture fixture;
        EncryptedPackerApp& app = *fixture.app;
        QTest::keyClicks(widgets(app).pwd_entry, QStringLiteral("Secret123"));
        QTest::keyClicks(widgets(app).confirm_pwd_entry, QStringLiteral("Secret123"));
        QCOMPARE(internals(app).password.get(), QStringLiteral("Secret123"));
        // Shares the storage that the field and its entry hold.
        const QString held_password = internals(app).password.get();
        const QString held_confirmation = internals(app).confirm_password.get();
        QCOMPARE(held_password.constData(), widgets(app).pwd_entry->text().constData());

        internals(app)._clear_sensitive_data();

        QVERIFY(internals(app).password.get().isEmpty());
        QVERIFY(widgets(app).pwd_entry->text().isEmpty());
        QVERIFY(widgets(app).confirm_pwd_entry->text().isEmpty());
        QCOMPARE(held_password, QString(9, QChar(0)));
        QCOMPARE(held_confirmation, QString(9, QChar(0)));
    }

    void accepted_password_is_a_copy_of_its_own()
    {
        QTemporaryDir docs;
        const QString pdf = docs.filePath(QStringLiteral("a.pdf"));
        const QString word = docs.filePath(QStringLiteral("b.docx"));
        QVERIFY(write_text_file(pdf, "pdf") && write_text_file(word, "docx"));
        FormInput input;
        input.bid_auction = QStringLiteral("1");
        input.paths = {pdf, word, QString()};
        QString typed = QStringLiteral("Abc");
        typed.append(QStringLiteral("123"));
        input.password = typed;
        input.confirm_password = typed;
        input.supplier_name = QStringLiteral("ABC");
        const ValidationDecision decision = decide_validation(input);
        QVERIFY2(decision.valid, qPrintable(decision.warning_text));
        QVERIFY(decision.password.has_value());
        QCOMPARE(decision.password->view(), typed.toUtf8());
    }
};

QTEST_MAIN(TestPasswordClearing)
#include "test_password_clearing.moc"
