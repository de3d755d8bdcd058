// Progress area, Generate button switching and the emptying of the password
// fields.

#include "app/widgets/pack_stack.h"
#include "app/widgets/progress_canvas.h"
#include "app/window/encrypted_packer_app.h"
#include "support/window/app_fixture.h"
#include "support/window/app_internals.h"
#include "support/window/form_probe.h"
#include "support/window/window_widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(QMargins)

namespace {

const QStringList FORM_STACK{"heading",       "instruction", "company row", "document rows", "password row",
                             "password hint", "status line", "generate",    "version"};

QStringList with_progress(QStringList names)
{
    names << QStringLiteral("progress area");
    return names;
}

QList<QPushButton*> disabled_buttons(const EncryptedPackerApp& app)
{
    QList<QPushButton*> result;
    for (QPushButton* button : internals(app)._all_button_descendants(widgets(app).root))
        if (!button->isEnabled())
            result << button;
    return result;
}

} // namespace

class TestRunFeedback : public QObject {
    Q_OBJECT
private slots:
    void progress_text_and_bar_data();
    void progress_text_and_bar();
    void bar_is_painted();
    void bar_scales_against_stored_width();
    void progress_area_appears_last_and_stays();
    void hiding_empties_and_forgets_the_place();
    void hiding_a_hidden_area_changes_nothing();
    void showing_re_centres_the_form();
    void progress_processes_pending_events();
    void generate_disabled_and_enabled();
    void enabling_leaves_quote_button_disabled();
    void switching_finds_every_button_with_the_caption();
    void button_walk_is_depth_first();
    void clearing_sensitive_data_empties_the_passwords();
    void clearing_sensitive_data_in_bid_auction_mode();
};

void TestRunFeedback::progress_text_and_bar_data()
{
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fill_w"); // 0: nothing drawn
    QTest::newRow("0 of 3") << qint64(0) << qint64(3) << "复制文件中..."
                            << "[处理中] 复制文件中... 0/3 (0%)" << 0;
    QTest::newRow("1 of 3") << qint64(1) << qint64(3) << "复制文件中..."
                            << "[处理中] 复制文件中... 1/3 (33%)" << 132;
    QTest::newRow("2 of 3 truncates") << qint64(2) << qint64(3) << "压缩文件中..."
                                      << "[处理中] 压缩文件中... 2/3 (66%)" << 264;
    QTest::newRow("1 of 2") << qint64(1) << qint64(2) << "打包中..."
                            << "[处理中] 打包中... 1/2 (50%)" << 200;
    QTest::newRow("3 of 3") << qint64(3) << qint64(3) << "打包中..."
                            << "[处理中] 打包中... 3/3 (100%)" << 400;
    QTest::newRow("100 of 100") << qint64(100) << qint64(100) << "完成！"
                                << "[处理中] 完成！ 100/100 (100%)" << 400;
    QTest::newRow("total 0") << qint64(0) << qint64(0) << "复制文件中..."
                             << "[处理中] 复制文件中... 0/0 (0%)" << 0;
    QTest::newRow("current with total 0") << qint64(2) << qint64(0) << "x"
                                          << "[处理中] x 2/0 (0%)" << 0;
    QTest::newRow("negative total") << qint64(1) << qint64(-4) << "x"
                                    << "[处理中] x 1/-4 (0%)" << 0;
    QTest::newRow("current above total") << qint64(5) << qint64(3) << "打包中..."
                                         << "[处理中] 打包中... 5/3 (166%)" << 664;
    QTest::newRow("empty message") << qint64(1) << qint64(4) << ""
                                   << "[处理中]  1/4 (25%)" << 100;
    QTest::newRow("1 of 7") << qint64(1) << qint64(7) << "m"
                            << "[处理中] m 1/7 (14%)" << 56;
    // 29/100*100 is 28.999... in binary floating point.
    QTest::newRow("29 of 100") << qint64(29) << qint64(100) << "m"
                               << "[处理中] m 29/100 (28%)" << 112;
    QTest::newRow("large counts") << qint64(1234567) << qint64(2469134) << "m"
                                  << "[处理中] m 1234567/2469134 (50%)" << 200;
}

void TestRunFeedback::progress_text_and_bar()
{
    QFETCH(qint64, current);
    QFETCH(qint64, total);
    QFETCH(QString, message);
    QFETCH(QString, text);
    QFETCH(int, fill_w);
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    internals(app)._show_progress(current, total, message);
    QCOMPARE(widgets(app).progress_label->text(), text);
    const QList<ProgressCanvas::Item>& items = widgets(app).progress_canvas->items();
    if (fill_w == 0) {
        QVERIFY(items.isEmpty());
        return;
    }
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].rect, QRectF(0, 0, fill_w, 14));
    QCOMPARE(items[0].fill, QColor("#28a745"));
}

void TestRunFeedback::bar_is_painted()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    internals(app)._show_progress(1, 2, QStringLiteral("打包中..."));
    f.settle();
    QVERIFY(widgets(app).progress_canvas->width() > 400);
    QCOMPARE(widgets(app).progress_canvas->height(), 14);
    const QImage image = render(widgets(app).progress_canvas);
    QCOMPARE(pixel_name(image, 0, 0), QStringLiteral("#28a745"));
    QCOMPARE(pixel_name(image, 199, 13), QStringLiteral("#28a745"));
    QCOMPARE(pixel_name(image, 200, 7), QStringLiteral("#ffffff"));
    QCOMPARE(pixel_name(image, image.width() - 1, 7), QStringLiteral("#ffffff"));

    // A full bar covers only the leftmost 400 px of the wider canvas.
    internals(app)._show_progress(3, 3, QStringLiteral("打包中..."));
    const QImage full = render(widgets(app).progress_canvas);
    QCOMPARE(pixel_name(full, 399, 7), QStringLiteral("#28a745"));
    QCOMPARE(pixel_name(full, 400, 7), QStringLiteral("#ffffff"));

    internals(app)._show_progress(0, 3, QStringLiteral("复制文件中..."));
    const QImage empty = render(widgets(app).progress_canvas);
    QCOMPARE(pixel_name(empty, 0, 7), QStringLiteral("#ffffff"));
}

void TestRunFeedback::bar_scales_against_stored_width()
{
    AppFixture f;
    internals(*f.app)._progress_canvas_width = 250;
    internals(*f.app)._show_progress(1, 2);
    QCOMPARE(widgets(*f.app).progress_canvas->items().size(), 1);
    QCOMPARE(widgets(*f.app).progress_canvas->items()[0].rect.width(), 125.0);
}

void TestRunFeedback::progress_area_appears_last_and_stays()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    QCOMPARE(stack_names(app), FORM_STACK);

    internals(app)._show_progress(0, 3, QStringLiteral("复制文件中..."));
    QCOMPARE(stack_names(app), with_progress(FORM_STACK));
    const auto options = widgets(app).main_stack->options_of(widgets(app).progress_frame);
    QVERIFY(options);
    QCOMPARE(options->margins, QMargins(10, 10, 10, 0));
    QVERIFY(options->stretched);
    f.settle();
    QVERIFY(widgets(app).progress_frame->isVisible());
    QWidget* version = form_item(app, "version");
    QCOMPARE(widgets(app).progress_frame->y(), version->geometry().bottom() + 1 + 10);
    QCOMPARE(widgets(app).progress_frame->width(), widgets(app).main_frame->width() - 20);
    const QRect first_place = widgets(app).progress_frame->geometry();

    for (qint64 current = 1; current <= 3; ++current) {
        internals(app)._show_progress(current, 3, QStringLiteral("复制文件中..."));
        f.settle();
        QCOMPARE(stack_names(app), with_progress(FORM_STACK));
        QCOMPARE(widgets(app).main_stack->options_of(widgets(app).progress_frame)->margins, QMargins(10, 10, 10, 0));
        QCOMPARE(widgets(app).progress_frame->geometry(), first_place);
    }
    internals(app)._show_progress(100, 100, QStringLiteral("完成！"));
    QCOMPARE(stack_names(app), with_progress(FORM_STACK));
}

void TestRunFeedback::hiding_empties_and_forgets_the_place()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    internals(app)._show_progress(2, 3, QStringLiteral("复制文件中..."));
    internals(app)._hide_progress();
    QCOMPARE(widgets(app).progress_label->text(), QString());
    QVERIFY(widgets(app).progress_canvas->items().isEmpty());
    QCOMPARE(stack_names(app), FORM_STACK);
    QVERIFY(!widgets(app).main_stack->options_of(widgets(app).progress_frame));
    f.settle();
    QVERIFY(!widgets(app).progress_frame->isVisible());

    // Back at the bottom, with the new text and bar only.
    internals(app)._show_progress(1, 4, QStringLiteral("打包中..."));
    QCOMPARE(stack_names(app), with_progress(FORM_STACK));
    QCOMPARE(widgets(app).main_stack->options_of(widgets(app).progress_frame)->margins, QMargins(10, 10, 10, 0));
    QCOMPARE(widgets(app).progress_label->text(), QStringLiteral("[处理中] 打包中... 1/4 (25%)"));
    QCOMPARE(widgets(app).progress_canvas->items().size(), 1);
    QCOMPARE(widgets(app).progress_canvas->items()[0].rect.width(), 100.0);

    // Shown after "竞价" was ticked and unticked it still stands last.
    widgets(app).quote_check_btn->click();
    widgets(app).quote_check_btn->click();
    QCOMPARE(stack_names(app), with_progress(FORM_STACK));
}

void TestRunFeedback::hiding_a_hidden_area_changes_nothing()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    const QRect before = widgets(app).main_frame->geometry();
    internals(app)._hide_progress();
    f.settle();
    QCOMPARE(stack_names(app), FORM_STACK);
    QCOMPARE(widgets(app).main_frame->geometry(), before);
}

void TestRunFeedback::showing_re_centres_the_form()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    const QRect before = widgets(app).main_frame->geometry();
    internals(app)._show_progress(1, 3, QStringLiteral("复制文件中..."));
    f.settle();
    const QRect shown = widgets(app).main_frame->geometry();
    QVERIFY(shown.height() > before.height());
    QCOMPARE(shown.size(), widgets(app).main_frame->sizeHint());
    QVERIFY(qAbs(shown.center().y() - 380) <= 1);
    QVERIFY(qAbs(shown.center().x() - 490) <= 1);
    QCOMPARE(widgets(app).root->size(), QSize(980, 760));
    internals(app)._hide_progress();
    f.settle();
    QCOMPARE(widgets(app).main_frame->geometry(), before);
}

void TestRunFeedback::progress_processes_pending_events()
{
    AppFixture f;
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    internals(*f.app)._show_progress(1, 3, QStringLiteral("复制文件中..."));
    QVERIFY(ran);
}

void TestRunFeedback::generate_disabled_and_enabled()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    QPushButton* generate = find_button(widgets(app).main_frame, QStringLiteral("生成加密投标文件"));
    QVERIFY(generate);
    for (int repeat = 0; repeat < 2; ++repeat) {
        internals(app)._disable_generate_btn();
        QCOMPARE(disabled_buttons(app), QList<QPushButton*>{generate});
        QVERIFY(widgets(app).quote_check_btn->isEnabled());
        QVERIFY(widgets(app).quote_entry->isEnabled());
    }
    for (int repeat = 0; repeat < 2; ++repeat) {
        internals(app)._enable_generate_btn();
        QVERIFY(disabled_buttons(app).isEmpty());
    }
}

void TestRunFeedback::enabling_leaves_quote_button_disabled()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    QPushButton* generate = find_button(widgets(app).main_frame, QStringLiteral("生成加密投标文件"));
    widgets(app).quote_check_btn->click();
    QVERIFY(!widgets(app).quote_btn->isEnabled());
    internals(app)._disable_generate_btn();
    QCOMPARE(disabled_buttons(app), (QList<QPushButton*>{widgets(app).quote_btn, generate}));
    internals(app)._enable_generate_btn();
    QCOMPARE(disabled_buttons(app), QList<QPushButton*>{widgets(app).quote_btn});
    QVERIFY(!widgets(app).quote_entry->isEnabled());
}

void TestRunFeedback::switching_finds_every_button_with_the_caption()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    // A second button with the caption below the window is switched too; a
    // child of the window itself is not looked at.
    auto* nested = new QPushButton(QStringLiteral("生成加密投标文件"), widgets(app).pwd_frame);
    auto* direct = new QPushButton(QStringLiteral("生成加密投标文件"), widgets(app).root);
    auto* similar = new QPushButton(QStringLiteral("生成加密投标文件 "), widgets(app).main_frame);
    internals(app)._disable_generate_btn();
    QVERIFY(!nested->isEnabled());
    QVERIFY(direct->isEnabled());
    QVERIFY(similar->isEnabled());
    QCOMPARE(disabled_buttons(app).size(), 2);
    internals(app)._enable_generate_btn();
    QVERIFY(nested->isEnabled());
}

void TestRunFeedback::button_walk_is_depth_first()
{
    AppFixture f;
    QWidget top;
    auto* b1 = new QPushButton(QStringLiteral("1"), &top);
    auto* b2 = new QPushButton(QStringLiteral("2"), b1); // below a button
    auto* frame = new QFrame(&top);
    new QCheckBox(QStringLiteral("box"), frame);
    new QLabel(QStringLiteral("label"), frame);
    auto* inner = new QFrame(frame);
    auto* b3 = new QPushButton(QStringLiteral("3"), inner);
    auto* b4 = new QPushButton(QStringLiteral("4"), frame);
    auto* b5 = new QPushButton(QStringLiteral("5"), &top);
    QCOMPARE(internals(*f.app)._all_button_descendants(&top), (QList<QPushButton*>{b1, b2, b3, b4, b5}));
    QCOMPARE(internals(*f.app)._all_button_descendants(b1), QList<QPushButton*>{b2});
    QVERIFY(internals(*f.app)._all_button_descendants(b5).isEmpty());
}

void TestRunFeedback::clearing_sensitive_data_empties_the_passwords()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    widgets(app).pwd_entry->setText(QStringLiteral("Secret1"));
    widgets(app).confirm_pwd_entry->setText(QStringLiteral("Secret1"));
    widgets(app).supplier_entry->setText(QStringLiteral("公司"));
    widgets(app).pwd_toggle_btn->click();
    internals(app)._clear_sensitive_data();
    QCOMPARE(internals(app).password.get(), QString());
    QCOMPARE(internals(app).confirm_password.get(), QString());
    QCOMPARE(widgets(app).pwd_entry->text(), QString());
    QCOMPARE(widgets(app).confirm_pwd_entry->text(), QString());
    QCOMPARE(widgets(app).supplier_entry->text(), QStringLiteral("公司"));
    // Visibility is left as chosen.
    QVERIFY(widgets(app).passwords_in_clear());
    QCOMPARE(widgets(app).pwd_entry->echoMode(), QLineEdit::Normal);
    QCOMPARE(widgets(app).pwd_toggle_btn->text(), QStringLiteral("\U0001F648"));
}

void TestRunFeedback::clearing_sensitive_data_in_bid_auction_mode()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    widgets(app).pwd_entry->setText(QStringLiteral("Secret1"));
    widgets(app).confirm_pwd_entry->setText(QStringLiteral("Secret2"));
    widgets(app).quote_check_btn->click();
    QVERIFY(!widgets(app).main_stack->contains(widgets(app).pwd_frame));
    internals(app)._clear_sensitive_data();
    QCOMPARE(internals(app).password.get(), QString());
    QCOMPARE(internals(app).confirm_password.get(), QString());
    widgets(app).quote_check_btn->click();
    QVERIFY(widgets(app).main_stack->contains(widgets(app).pwd_frame));
    QCOMPARE(widgets(app).pwd_entry->text(), QString());
    QCOMPARE(widgets(app).confirm_pwd_entry->text(), QString());
    QCOMPARE(widgets(app).pwd_entry->echoMode(), QLineEdit::Password);
}

QTEST_MAIN(TestRunFeedback)
#include "test_run_feedback.moc"
