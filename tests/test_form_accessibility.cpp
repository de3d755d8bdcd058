// The form for a bidder who works by keyboard or with a screen reader:
// every entry and button named after its row, read through the
// accessibility interface; the eye buttons' tooltips following their state;
// a focus frame that shows on every button; the disabled quotation entry
// drawn as disabled; and the focus back on the Generate button after a run.
#include "app/window/encrypted_packer_app.h"
#include "support/window/app_fixture.h"
#include "support/window/app_internals.h"
#include "support/window/form_probe.h"
#include "support/window/run_fixture.h"
#include "support/window/window_widgets.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>

namespace {

QString accessible_name(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

int luminance(QRgb pixel)
{
    return (299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel)) / 1000;
}

// The largest change of brightness between two paintings of one widget.
int largest_change(const QImage& before, const QImage& after)
{
    int largest = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y)
        for (int x = 0; x < std::min(before.width(), after.width()); ++x)
            largest = std::max(largest, qAbs(luminance(before.pixel(x, y)) - luminance(after.pixel(x, y))));
    return largest;
}

// Moves the keyboard focus with Tab, as the bidder does, until `target`
// has it.
bool tab_to(QWidget* window, QWidget* target)
{
    for (int presses = 0; presses < 40 && QApplication::focusWidget() != target; ++presses)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

} // namespace

class TestFormAccessibility : public QObject {
    Q_OBJECT
private slots:
    void entries_and_buttons_named_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("name");
        QTest::newRow("company entry") << "company entry"
                                       << "投标人公司名称";
        QTest::newRow("stamped entry") << "stamped entry"
                                       << "加盖投标人公章的投标文件(PDF)";
        QTest::newRow("stamped picker") << "stamped picker"
                                        << "选择文件：加盖投标人公章的投标文件(PDF)";
        QTest::newRow("editable entry") << "editable entry"
                                        << "可编辑的投标文件(WORD)";
        QTest::newRow("editable picker") << "editable picker"
                                         << "选择文件：可编辑的投标文件(WORD)";
        QTest::newRow("quote entry") << "quote entry"
                                     << "投标报价一览表(WORD)";
        QTest::newRow("quote picker") << "quote picker"
                                      << "选择文件：投标报价一览表(WORD)";
        QTest::newRow("quote check box") << "quote check box"
                                         << "竞价";
        QTest::newRow("password entry") << "password entry"
                                        << "加密密码";
        QTest::newRow("password eye") << "password eye"
                                      << "显示密码";
        QTest::newRow("confirm entry") << "confirm entry"
                                       << "确认密码";
        QTest::newRow("confirm eye") << "confirm eye"
                                     << "显示密码";
        QTest::newRow("generate") << "generate"
                                  << "生成加密投标文件";
    }
    void entries_and_buttons_named()
    {
        QFETCH(QString, widget);
        QFETCH(QString, name);
        AppFixture f;
        QVERIFY(f.show());
        QWidget* found = row_widget(*f.app, widget);
        QVERIFY(found);
        QCOMPARE(accessible_name(found), name);
    }

    // No entry or button is left for the screen reader to call only "text"
    // or "button": the table above holds every one of them.
    void no_entry_or_button_unnamed()
    {
        AppFixture f;
        QVERIFY(f.show());
        int named = 0;
        for (QWidget* widget : widgets(*f.app).main_frame->findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(widget) && !qobject_cast<QAbstractButton*>(widget))
                continue;
            QVERIFY2(!accessible_name(widget).isEmpty(), widget->metaObject()->className());
            ++named;
        }
        QCOMPARE(named, 13);
    }

    // The eye buttons say what pressing them does next; their caption and
    // font stay.
    void eye_buttons_tell_what_they_do()
    {
        AppFixture f;
        QVERIFY(f.show());
        const QList<QPushButton*> eyes{widgets(*f.app).pwd_toggle_btn, widgets(*f.app).confirm_pwd_toggle_btn};
        const QString expected[] = {QStringLiteral("显示密码"), QStringLiteral("隐藏密码"), QStringLiteral("显示密码")};
        for (int presses = 0; presses < 3; ++presses) {
            if (presses > 0)
                eyes[presses % 2]->click();
            for (QPushButton* eye : eyes) {
                QCOMPARE(eye->toolTip(), expected[presses]);
                QCOMPARE(accessible_name(eye), expected[presses]);
                QCOMPARE(eye->font().pointSize(), 10);
            }
        }
        QCOMPARE(eyes[0]->text(), QStringLiteral("\U0001F441"));
    }

    // Each button, the check box among them, looks different once the
    // keyboard focus is on it, by a change that can be seen.
    void focus_frame_on_every_button_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* name : {"stamped picker", "editable picker", "quote picker", "quote check box", "password eye",
                                 "confirm eye", "generate"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void focus_frame_on_every_button()
    {
        QFETCH(QString, button);
        AppFixture f;
        QVERIFY(f.show());
        f.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        QWidget* company = row_widget(*f.app, QStringLiteral("company entry"));
        company->setFocus(Qt::OtherFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return company->hasFocus(); }));
        QWidget* target = row_widget(*f.app, button);
        const QImage unfocused = render(target).convertToFormat(QImage::Format_RGB32);
        QVERIFY(tab_to(f.root.get(), target));
        const QImage focused = render(target).convertToFormat(QImage::Format_RGB32);
        const int change = largest_change(unfocused, focused);
        QVERIFY2(change >= 60, qPrintable(QStringLiteral("largest change of brightness %1").arg(change)));
    }

    // In bid-auction mode the quotation entry takes the toolkit's disabled
    // colours, background and text, and its own white again afterwards.
    void disabled_quotation_entry_looks_disabled()
    {
        AppFixture f;
        QVERIFY(f.show());
        QLineEdit* entry = widgets(*f.app).quote_entry;
        const QPalette toolkit = QApplication::palette(entry);
        const QString disabled_background = toolkit.color(QPalette::Disabled, QPalette::Window).name();
        const QString disabled_text = toolkit.color(QPalette::Disabled, QPalette::Text).name();
        QVERIFY(disabled_background != QStringLiteral("#ffffff"));

        widgets(*f.app).quote_check_btn->click();
        QVERIFY(!entry->isEnabled());
        // Solid squares show the text colour unblended.
        entry->setText(QStringLiteral("\u25A0\u25A0\u25A0\u25A0"));
        QImage image = render(entry);
        QCOMPARE(pixel_name(image, image.width() - 3, image.height() / 2), disabled_background);
        QCOMPARE(pixel_name(image, 0, image.height() / 2), QStringLiteral("#2c3e50"));
        int text_pixels = 0;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x)
                text_pixels += pixel_name(image, x, y) == disabled_text;
        QVERIFY2(text_pixels > 20, qPrintable(QString::number(text_pixels)));

        widgets(*f.app).quote_check_btn->click();
        QVERIFY(entry->isEnabled());
        image = render(entry);
        QCOMPARE(pixel_name(image, image.width() - 3, image.height() / 2), QStringLiteral("#ffffff"));
    }

    // Started from the keyboard, a run gives the focus back to the Generate
    // button at its end, whichever end it was.
    void focus_back_on_generate_after_a_run_data()
    {
        QTest::addColumn<bool>("document_lost");
        QTest::addColumn<QString>("end_title");
        QTest::newRow("written") << false << "成功";
        QTest::newRow("document gone before the copy") << true << "错误";
    }
    void focus_back_on_generate_after_a_run()
    {
        QFETCH(bool, document_lost);
        QFETCH(QString, end_title);
        RunFixture run;
        QVERIFY(run.fixture->show());
        run.fixture->root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(run.fixture->root.get()));
        run.set_password(QStringLiteral("Abc123"));
        run.dialogs().queue_save_file(run.target());
        if (document_lost)
            run.dialogs().on_next_save([&run] { QFile::remove(run.pdf); });
        QPushButton* generate = run.generate_button();
        generate->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return generate->hasFocus(); }));
        QTest::keyClick(generate, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return !internals(run.app()).run_in_progress() && !run.boxes().isEmpty(); }));
        QCOMPARE(run.boxes().constLast().title, end_title);
        QVERIFY(generate->isEnabled());
        QCOMPARE(QApplication::focusWidget(), generate);
    }
};

QTEST_MAIN(TestFormAccessibility)
#include "test_form_accessibility.moc"
