// The handlers behind the form's own controls: the three pickers, the
// "竞价" switch and the eye buttons, and the rows held still while a run
// packs them.

#include "app/widgets/pack_stack.h"
#include "app/window/encrypted_packer_app.h"
#include "app/window/form_hold.h"
#include "support/core/document_fixtures.h"
#include "support/window/app_fixture.h"
#include "support/window/app_internals.h"
#include "support/window/form_probe.h"
#include "support/window/run_fixture.h"
#include "support/window/window_widgets.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <functional>

Q_DECLARE_METATYPE(QMargins)

namespace {

const QStringList FORM_STACK{"heading",       "instruction", "company row", "document rows", "password row",
                             "password hint", "status line", "generate",    "version"};
const QStringList BID_AUCTION_STACK{"heading",     "instruction", "company row", "document rows",
                                    "status line", "generate",    "version"};

const QString EYE = QStringLiteral("\U0001F441");
const QString MONKEY = QStringLiteral("\U0001F648");

// The picker buttons in row order.
QPushButton* picker_button(const EncryptedPackerApp& app, int row)
{
    return widgets(app).document_picker(widgets(app).document_keys().at(row));
}

void run_picker(EncryptedPackerApp& app, int row)
{
    picker_button(app, row)->click();
}

QLineEdit* path_entry(const EncryptedPackerApp& app, int row)
{
    // Creation order below the document rows: the three path entries.
    return widgets(app).quote_entry->parentWidget()->findChildren<QLineEdit*>().at(row);
}

} // namespace

class TestFormInteraction : public QObject {
    Q_OBJECT
private slots:
    void pickers_data();
    void pickers();
    void cancelled_picker_changes_nothing_data();
    void cancelled_picker_changes_nothing();
    void picker_buttons_wired_data();
    void picker_buttons_wired();
    void ticking_bid_auction();
    void unticking_restores_the_password_row();
    void bid_auction_keeps_passwords_and_masking();
    void switching_mode_re_centres_the_form();
    void unticking_while_progress_shown();
    void eye_buttons_toggle_both_entries_data();
    void eye_buttons_toggle_both_entries();
    void keys_press_a_focused_button_data();
    void keys_press_a_focused_button();
    void rows_hold_still_during_a_run_data();
    void rows_hold_still_during_a_run();
};

void TestFormInteraction::pickers_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("pdf") << 0 << "选择 PDF 文件"
                         << "PDF 文件 (*.pdf)"
                         << "stamped_pdf"
                         << "/docs/投标文件.pdf";
    QTest::newRow("word 1") << 1 << "选择 Word 文件"
                            << "Word 文件 (*.docx)"
                            << "editable_word"
                            << "/docs/editable.docx";
    QTest::newRow("word 2") << 2 << "选择 Word 文件"
                            << "Word 文件 (*.docx)"
                            << "quote_word"
                            << "/docs/投标报价一览表.docx";
    // Stored exactly as returned: no trimming, no check of name or type.
    QTest::newRow("word 2, other name and blanks") << 2 << "选择 Word 文件"
                                                   << "Word 文件 (*.docx)"
                                                   << "quote_word"
                                                   << " /docs/报价 表.DOCX ";
    QTest::newRow("pdf, any file") << 0 << "选择 PDF 文件"
                                   << "PDF 文件 (*.pdf)"
                                   << "stamped_pdf"
                                   << "C:\\Users\\a\\b.txt";
}

void TestFormInteraction::pickers()
{
    QFETCH(int, row);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(QString, slot);
    QFETCH(QString, chosen);
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    QLineEdit* entry = path_entry(app, row);
    QTest::keyClicks(entry, QStringLiteral("typed by hand"));
    QCOMPARE(internals(app).file_vars[slot].get(), QStringLiteral("typed by hand"));

    f.dialogs.queue_open_file(chosen);
    run_picker(app, row);
    QCOMPARE(f.dialogs.shown().size(), 1);
    const ScriptedDialogs::Shown& shown = f.dialogs.shown()[0];
    QCOMPARE(shown.kind, ScriptedDialogs::Kind::OpenFile);
    QCOMPARE(shown.parent, widgets(app).root);
    QCOMPARE(shown.title, title);
    QCOMPARE(shown.filters, QStringList{filter});
    QCOMPARE(internals(app).file_vars[slot].get(), chosen);
    QCOMPARE(entry->text(), chosen);
    // The other slots are untouched.
    for (const QString& key : widgets(app).document_keys())
        if (key != slot)
            QCOMPARE(widgets(app).document_entry(key)->text(), QString());
}

void TestFormInteraction::cancelled_picker_changes_nothing_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("before");
    QTest::newRow("pdf, typed") << 0 << "手工 输入 ";
    QTest::newRow("word 1, empty") << 1 << "";
    QTest::newRow("word 2, chosen earlier") << 2 << "/a/投标报价一览表.docx";
}

void TestFormInteraction::cancelled_picker_changes_nothing()
{
    QFETCH(int, row);
    QFETCH(QString, before);
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    const QString slot = widgets(app).document_keys().at(row);
    // Non-ASCII text cannot be sent as key clicks; insert() edits as pasting does.
    path_entry(app, row)->insert(before);
    f.dialogs.queue_open_file(QString());
    run_picker(app, row);
    QCOMPARE(f.dialogs.shown().size(), 1);
    QCOMPARE(internals(app).file_vars[slot].get(), before);
    QCOMPARE(path_entry(app, row)->text(), before);
}

void TestFormInteraction::picker_buttons_wired_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("slot");
    QTest::newRow("row 0") << 0 << "选择 PDF 文件"
                           << "stamped_pdf";
    QTest::newRow("row 1") << 1 << "选择 Word 文件"
                           << "editable_word";
    QTest::newRow("row 2") << 2 << "选择 Word 文件"
                           << "quote_word";
}

void TestFormInteraction::picker_buttons_wired()
{
    QFETCH(int, row);
    QFETCH(QString, title);
    QFETCH(QString, slot);
    AppFixture f;
    QVERIFY(f.show());
    QPushButton* button = picker_button(*f.app, row);
    QCOMPARE(button->text(), QStringLiteral("选择文件"));
    f.dialogs.queue_open_file(QStringLiteral("/x/picked"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f.dialogs.shown().size(), 1);
    QCOMPARE(f.dialogs.shown()[0].title, title);
    QCOMPARE(widgets(*f.app).document_entry(slot)->text(), QStringLiteral("/x/picked"));
}

void TestFormInteraction::ticking_bid_auction()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    widgets(app).document_entry(QStringLiteral("quote_word"))->setText(QStringLiteral("/a/投标报价一览表.docx"));
    widgets(app).document_entry(QStringLiteral("stamped_pdf"))->setText(QStringLiteral("/a/b.pdf"));
    // The field is set before the handler runs: the handler empties the
    // path only when it reads "1".
    QTest::mouseClick(widgets(app).quote_check_btn, Qt::LeftButton, {},
                      QPoint(5, widgets(app).quote_check_btn->height() / 2));
    QVERIFY(widgets(app).quote_check_btn->isChecked());
    QCOMPARE(internals(app).bid_auction.get(), QStringLiteral("1"));
    QCOMPARE(internals(app).file_vars[QStringLiteral("quote_word")].get(), QString());
    QCOMPARE(widgets(app).quote_entry->text(), QString());
    QCOMPARE(widgets(app).document_entry(QStringLiteral("stamped_pdf"))->text(), QStringLiteral("/a/b.pdf"));
    QVERIFY(!widgets(app).quote_entry->isEnabled());
    QVERIFY(!widgets(app).quote_btn->isEnabled());
    QCOMPARE(stack_names(app), BID_AUCTION_STACK);
    QVERIFY(widgets(app).pwd_frame->isHidden());
    QVERIFY(widgets(app).pwd_hint_label->isHidden());
    // Left as they are.
    QVERIFY(widgets(app).quote_label->isVisibleTo(widgets(app).root));
    QVERIFY(widgets(app).quote_hint_label->isVisibleTo(widgets(app).root));
    QVERIFY(widgets(app).quote_check_btn->isEnabled());
    QVERIFY(f.dialogs.shown().isEmpty());
}

void TestFormInteraction::unticking_restores_the_password_row()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    const QRect pwd_geometry = widgets(app).pwd_frame->geometry();
    const QRect hint_geometry = widgets(app).pwd_hint_label->geometry();

    widgets(app).quote_check_btn->click();
    widgets(app).quote_check_btn->click();
    QVERIFY(!widgets(app).quote_check_btn->isChecked());
    QCOMPARE(internals(app).bid_auction.get(), QStringLiteral("0"));
    QVERIFY(widgets(app).quote_entry->isEnabled());
    QVERIFY(widgets(app).quote_btn->isEnabled());
    QCOMPARE(widgets(app).document_entry(QStringLiteral("quote_word"))->text(), QString());
    QCOMPARE(stack_names(app), FORM_STACK);
    const auto row = widgets(app).main_stack->options_of(widgets(app).pwd_frame);
    const auto hint = widgets(app).main_stack->options_of(widgets(app).pwd_hint_label);
    QVERIFY(row && hint);
    QCOMPARE(row->margins, QMargins(0, 5, 0, 5));
    QVERIFY(row->stretched);
    QCOMPARE(hint->margins, QMargins(0, 3, 0, 2));
    QVERIFY(!hint->stretched);
    f.settle();
    QVERIFY(widgets(app).pwd_frame->isVisible());
    QVERIFY(widgets(app).pwd_hint_label->isVisible());
    QCOMPARE(widgets(app).pwd_frame->geometry(), pwd_geometry);
    QCOMPARE(widgets(app).pwd_hint_label->geometry(), hint_geometry);

    // Twice over gives the same.
    widgets(app).quote_check_btn->click();
    widgets(app).quote_check_btn->click();
    QCOMPARE(stack_names(app), FORM_STACK);
}

void TestFormInteraction::bid_auction_keeps_passwords_and_masking()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    widgets(app).pwd_entry->setText(QStringLiteral("Abc123"));
    widgets(app).confirm_pwd_entry->setText(QStringLiteral("Abc124"));
    widgets(app).quote_check_btn->click();
    QCOMPARE(widgets(app).pwd_entry->text(), QStringLiteral("Abc123"));
    QCOMPARE(widgets(app).confirm_pwd_entry->text(), QStringLiteral("Abc124"));
    // The eye handler works on the hidden row too, and the state survives.
    widgets(app).pwd_toggle_btn->click();
    widgets(app).quote_check_btn->click();
    QCOMPARE(widgets(app).pwd_entry->text(), QStringLiteral("Abc123"));
    QCOMPARE(widgets(app).confirm_pwd_entry->text(), QStringLiteral("Abc124"));
    QVERIFY(widgets(app).passwords_in_clear());
    QCOMPARE(widgets(app).pwd_entry->echoMode(), QLineEdit::Normal);
    QCOMPARE(widgets(app).confirm_pwd_toggle_btn->text(), MONKEY);
}

void TestFormInteraction::switching_mode_re_centres_the_form()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    const QRect normal = widgets(app).main_frame->geometry();
    widgets(app).quote_check_btn->click();
    f.settle();
    const QRect bid = widgets(app).main_frame->geometry();
    QVERIFY(bid.height() < normal.height());
    QCOMPARE(bid.size(), widgets(app).main_frame->sizeHint());
    QVERIFY(qAbs(bid.center().y() - 380) <= 1);
    QVERIFY(qAbs(bid.center().x() - 490) <= 1);
    QCOMPARE(widgets(app).root->size(), QSize(980, 760));
    widgets(app).quote_check_btn->click();
    f.settle();
    QCOMPARE(widgets(app).main_frame->geometry(), normal);
}

void TestFormInteraction::unticking_while_progress_shown()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    widgets(app).quote_check_btn->click();
    internals(app)._show_progress(1, 2, QStringLiteral("打包中..."));
    widgets(app).quote_check_btn->click();
    QStringList expected = FORM_STACK;
    expected << QStringLiteral("progress area");
    QCOMPARE(stack_names(app), expected);
}

void TestFormInteraction::eye_buttons_toggle_both_entries_data()
{
    QTest::addColumn<bool>("first_confirm"); // which eye is pressed first
    QTest::addColumn<bool>("second_confirm");
    QTest::newRow("password eye twice") << false << false;
    QTest::newRow("confirm eye twice") << true << true;
    QTest::newRow("password then confirm") << false << true;
    QTest::newRow("confirm then password") << true << false;
}

void TestFormInteraction::eye_buttons_toggle_both_entries()
{
    QFETCH(bool, first_confirm);
    QFETCH(bool, second_confirm);
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    widgets(app).pwd_entry->setText(QStringLiteral("Pw9!"));
    widgets(app).confirm_pwd_entry->setText(QStringLiteral("Pw9?"));
    auto eye = [&](bool confirm) {
        return confirm ? widgets(app).confirm_pwd_toggle_btn : widgets(app).pwd_toggle_btn;
    };
    auto check = [&](bool clear) {
        const QString caption = clear ? MONKEY : EYE;
        QVERIFY(clear ? widgets(app).passwords_in_clear() : widgets(app).passwords_masked());
        QCOMPARE(widgets(app).pwd_toggle_btn->text(), caption);
        QCOMPARE(widgets(app).confirm_pwd_toggle_btn->text(), caption);
        QCOMPARE(widgets(app).pwd_entry->displayText(), clear ? QStringLiteral("Pw9!") : QStringLiteral("****"));
        QCOMPARE(widgets(app).confirm_pwd_entry->displayText(),
                 clear ? QStringLiteral("Pw9?") : QStringLiteral("****"));
        QCOMPARE(widgets(app).pwd_entry->text(), QStringLiteral("Pw9!"));
        QCOMPARE(widgets(app).confirm_pwd_entry->text(), QStringLiteral("Pw9?"));
    };
    check(false);
    QTest::mouseClick(eye(first_confirm), Qt::LeftButton);
    check(true);
    QTest::mouseClick(eye(second_confirm), Qt::LeftButton);
    check(false);
}

void TestFormInteraction::keys_press_a_focused_button_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("acts");
    for (const char* button : {"picker 0", "picker 1", "picker 2", "eye", "confirm eye", "generate"}) {
        QTest::addRow("Return on %s", button) << QString(button) << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
        QTest::addRow("keypad Enter on %s", button)
            << QString(button) << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::addRow("Space on %s", button) << QString(button) << int(Qt::Key_Space) << int(Qt::NoModifier) << true;
    }
    // Another shortcut, not a press of the button.
    QTest::newRow("Ctrl+Return on generate") << "generate" << int(Qt::Key_Return) << int(Qt::ControlModifier) << false;
}

void TestFormInteraction::keys_press_a_focused_button()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, acts);
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    QPushButton* target = nullptr;
    std::function<bool()> acted;
    if (button.startsWith("picker")) {
        const int row = button.back().digitValue();
        target = picker_button(app, row);
        f.dialogs.queue_open_file(QStringLiteral("/docs/chosen.file"));
        acted = [&app, row] {
            return widgets(app).document_entry(widgets(app).document_keys()[row])->text()
                   == QStringLiteral("/docs/chosen.file");
        };
    } else if (button.endsWith("eye")) {
        target = button == "eye" ? widgets(app).pwd_toggle_btn : widgets(app).confirm_pwd_toggle_btn;
        acted = [&app] { return widgets(app).passwords_in_clear(); };
    } else {
        target = find_button(widgets(app).main_frame, QStringLiteral("生成加密投标文件"));
        // The empty form's run ends at once in the missing-document warning.
        acted = [&f] { return !f.dialogs.shown().isEmpty() && f.dialogs.shown()[0].title == QStringLiteral("注意"); };
    }
    f.root->activateWindow();
    target->setFocus(Qt::TabFocusReason);
    QVERIFY(QTest::qWaitFor([&] { return target->hasFocus(); }));
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (acts) {
        QTRY_VERIFY(acted());
    } else {
        // A press would show the button down at once.
        QVERIFY(!target->isDown());
        QCoreApplication::processEvents();
        QVERIFY(!acted());
    }
    if (button.startsWith("picker"))
        QCOMPARE(f.dialogs.all_answers_used(), acts);
}

QTEST_MAIN(TestFormInteraction)
#include "test_form_interaction.moc"

namespace {

// What a bidder does to the form while a package is being written.
enum class Act {
    click,
    space,
    type,
    backspace,
    paste,
};

// The form's fields as the package must agree with them.
QStringList field_values(EncryptedPackerApp& app)
{
    QStringList values{internals(app).supplier_name.get(), internals(app).bid_auction.get(),
                       internals(app).password.get(), internals(app).confirm_password.get()};
    for (const QString& key : widgets(app).document_keys())
        values << internals(app).file_vars[key].get();
    return values;
}

} // namespace

void TestFormInteraction::rows_hold_still_during_a_run_data()
{
    QTest::addColumn<QString>("widget"); // form_probe's name
    QTest::addColumn<int>("act");
    QTest::addColumn<QString>("note"); // empty: the act is not refused
    QTest::newRow("stamped picker clicked") << "stamped picker" << int(Act::click) << PICKER_REFUSED_DURING_RUN;
    QTest::newRow("editable picker clicked") << "editable picker" << int(Act::click) << PICKER_REFUSED_DURING_RUN;
    QTest::newRow("quote picker by Space") << "quote picker" << int(Act::space) << PICKER_REFUSED_DURING_RUN;
    QTest::newRow("company name typed") << "company entry" << int(Act::type) << TYPING_REFUSED_DURING_RUN;
    QTest::newRow("stamped path shortened") << "stamped entry" << int(Act::backspace) << TYPING_REFUSED_DURING_RUN;
    QTest::newRow("quote path pasted") << "quote entry" << int(Act::paste) << TYPING_REFUSED_DURING_RUN;
    QTest::newRow("password typed") << "password entry" << int(Act::type) << TYPING_REFUSED_DURING_RUN;
    QTest::newRow("confirmation shortened") << "confirm entry" << int(Act::backspace) << TYPING_REFUSED_DURING_RUN;
    QTest::newRow("bid auction clicked") << "quote check box" << int(Act::click) << BID_AUCTION_REFUSED_DURING_RUN;
    QTest::newRow("bid auction by Space") << "quote check box" << int(Act::space) << BID_AUCTION_REFUSED_DURING_RUN;
    // Showing the password changes no row: it works as ever.
    QTest::newRow("eye button clicked") << "password eye" << int(Act::click) << QString();
}

// From the Generate button to the run's end the rows keep what the run
// packs, whatever the bidder does to them, and say why where the bidder
// looks; afterwards they take changes again.
void TestFormInteraction::rows_hold_still_during_a_run()
{
    QFETCH(QString, widget);
    QFETCH(int, act);
    QFETCH(QString, note);
    RunFixture run;
    QVERIFY(run.fixture->show());
    EncryptedPackerApp& app = run.app();
    run.set_password(QStringLiteral("Pw9!x"));
    QWidget* control = row_widget(app, widget);
    QVERIFY(control);
    const QStringList before = field_values(app);
    QGuiApplication::clipboard()->setText(QStringLiteral("/elsewhere/pasted.docx"));

    bool acted = false;
    QStringList during;
    QString status, tooltip;
    bool read_only = false;
    QObject::connect(&app, &EncryptedPackerApp::progress_shown, [&](qint64, qint64, const QString& text) {
        if (acted || !text.contains(QStringLiteral("压缩文件中...")))
            return;
        acted = true;
        control->setFocus();
        switch (Act(act)) {
        case Act::click: QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(5, control->height() / 2)); break;
        case Act::space: QTest::keyClick(control, Qt::Key_Space); break;
        case Act::type: QTest::keyClicks(control, QStringLiteral("x")); break;
        case Act::backspace:
            QTest::keyClick(control, Qt::Key_End);
            QTest::keyClick(control, Qt::Key_Backspace);
            break;
        case Act::paste: QTest::keyClick(control, Qt::Key_V, Qt::ControlModifier); break;
        }
        during = field_values(app);
        status = widgets(app).status_label->text();
        tooltip = QToolTip::isVisible() ? QToolTip::text() : QString();
        if (auto* entry = qobject_cast<QLineEdit*>(control))
            read_only = entry->isReadOnly();
    });
    const QString target = run.target();
    run.dialogs().queue_save_file(target);
    run.generate_button()->click();

    QVERIFY(acted);
    QCOMPARE(during, before);
    if (note.isEmpty()) {
        QCOMPARE(status, QStringLiteral("正在加密打包（AES-256）..."));
        QVERIFY(widgets(app).passwords_in_clear());
    } else {
        QCOMPARE(status, note);
        QCOMPARE(tooltip, note);
    }
    if (qobject_cast<QLineEdit*>(control))
        QVERIFY(read_only);
    // No dialog but the save dialog, and the run ended as it would have.
    QCOMPARE(run.dialogs().shown().size(), 2);
    QCOMPARE(run.boxes().size(), 1);
    QCOMPARE(run.boxes()[0].title, QStringLiteral("成功"));
    // The package holds what the rows show.
    const QList<PackageEntry> entries = read_package(target, QStringLiteral("Pw9!x"));
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].content, read_all(run.word));
    QCOMPARE(entries[1].content, read_all(run.pdf));
    QCOMPARE(entries[2].content, read_all(run.quote));
    QCOMPARE(widgets(app).document_entry(QStringLiteral("stamped_pdf"))->text(), run.pdf);
    QCOMPARE(widgets(app).document_entry(QStringLiteral("quote_word"))->text(), run.quote);
    QCOMPARE(internals(app).bid_auction.get(), QStringLiteral("0"));

    // Once the run is over the rows take changes again.
    auto* company = static_cast<QLineEdit*>(row_widget(app, QStringLiteral("company entry")));
    QVERIFY(!company->isReadOnly());
    QTest::keyClicks(company, QStringLiteral("D"));
    QCOMPARE(widgets(app).supplier_entry->text(), QStringLiteral(" ABC D"));
}
