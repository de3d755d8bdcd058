// The form as built: stack, texts, fonts, colours, entries, grids, centring
// and the heading with and without its image.

#include "app/startup/logging.h"
#include "app/widgets/heading_label.h"
#include "app/widgets/pack_stack.h"
#include "app/widgets/progress_canvas.h"
#include "app/window/encrypted_packer_app.h"
#include "support/window/app_fixture.h"
#include "support/window/app_internals.h"
#include "support/window/form_probe.h"
#include "support/window/window_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(QMargins)

namespace {

QLineEdit* entry_named(const EncryptedPackerApp& app, const QString& name)
{
    const QList<QLineEdit*> entries = widgets(app).main_frame->findChildren<QLineEdit*>();
    // Creation order: company, three paths, password, confirmation.
    static const QStringList order{"supplier_name", "stamped_pdf", "editable_word",
                                   "quote_word",    "password",    "confirm_password"};
    const qsizetype index = order.indexOf(name);
    return index >= 0 && index < entries.size() ? entries[index] : nullptr;
}

BoundText& field_named(EncryptedPackerApp& app, const QString& name)
{
    if (name == "supplier_name")
        return internals(app).supplier_name;
    if (name == "password")
        return internals(app).password;
    if (name == "confirm_password")
        return internals(app).confirm_password;
    return internals(app).file_vars[name];
}

QStringList read_lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << line.trimmed();
    return lines;
}

bool write_png(const QString& path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor("#336699"));
    return image.save(path, "PNG");
}

const QString QUOTE_HINT = QStringLiteral(
    "※ 如投标项目为\"竞价\"项目，须钩选\"竞价\"钩选框，且无需上传投标报价一览表。\n"
    "※ 如投标项目为非\"竞价\"项目，务必编辑打包投标报价一览表，否则将影响投标。");

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initial_state();
    void stack_at_start_data();
    void stack_at_start();
    void texts_fonts_colours_data();
    void texts_fonts_colours();
    void widget_tree_and_button_order();
    void main_frame_centred_at_natural_size();
    void grids_left_aligned_in_stretched_rows();
    void check_box_shares_the_quotation_label_cell();
    void row_widgets_data();
    void row_widgets();
    void entries_data();
    void entries();
    void entry_border_and_cursor_colour();
    void entry_cursor_drawn_in_border_colour();
    void entry_text_in_default_colour();
    void password_entries_mask_with_asterisk();
    void eye_buttons();
    void generate_button();
    void progress_area_built_hidden();
    void heading_data();
    void heading();
    void unreadable_icon_logs_nothing_at_info();
};

void TestMainWindow::initial_state()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    const QList<QObject*> members{widgets(app).main_frame,
                                  widgets(app).main_stack,
                                  widgets(app).title_label,
                                  widgets(app).quote_label,
                                  widgets(app).quote_check_btn,
                                  widgets(app).quote_entry,
                                  widgets(app).quote_btn,
                                  widgets(app).quote_hint_label,
                                  widgets(app).pwd_frame,
                                  widgets(app).pwd_entry,
                                  widgets(app).confirm_pwd_entry,
                                  widgets(app).pwd_toggle_btn,
                                  widgets(app).confirm_pwd_toggle_btn,
                                  widgets(app).pwd_hint_label,
                                  widgets(app).status_label,
                                  widgets(app).progress_frame,
                                  widgets(app).progress_label,
                                  widgets(app).progress_canvas};
    for (QObject* member : members)
        QVERIFY(member);
    QCOMPARE(widgets(app).supplier_entry->text(), QString());
    QCOMPARE(widgets(app).document_keys(), (QStringList{"stamped_pdf", "editable_word", "quote_word"}));
    for (const QString& key : widgets(app).document_keys())
        QCOMPARE(widgets(app).document_entry(key)->text(), QString());
    QCOMPARE(internals(app).bid_auction.get(), QStringLiteral("0"));
    QVERIFY(!widgets(app).quote_check_btn->isChecked());
    QCOMPARE(widgets(app).pwd_entry->text(), QString());
    QCOMPARE(widgets(app).confirm_pwd_entry->text(), QString());
    QVERIFY(widgets(app).passwords_masked());
    QVERIFY(internals(app).toggle_pwd_show);
    QVERIFY(widgets(app).quote_entry->isEnabled());
    QVERIFY(widgets(app).quote_btn->isEnabled());
    QCOMPARE(internals(app)._progress_canvas_width, 400);
    QVERIFY(f.dialogs.shown().isEmpty());
}

void TestMainWindow::stack_at_start_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<bool>("stretched");
    QTest::newRow("heading") << 0 << "heading" << QMargins(0, 1, 0, 3) << false;
    QTest::newRow("instruction") << 1 << "instruction" << QMargins(0, 0, 0, 2) << false;
    QTest::newRow("company row") << 2 << "company row" << QMargins(0, 0, 0, 7) << true;
    QTest::newRow("document rows") << 3 << "document rows" << QMargins(0, 5, 0, 5) << true;
    QTest::newRow("password row") << 4 << "password row" << QMargins(0, 5, 0, 5) << true;
    QTest::newRow("password hint") << 5 << "password hint" << QMargins(0, 3, 0, 2) << false;
    QTest::newRow("status line") << 6 << "status line" << QMargins(0, 2, 0, 2) << false;
    QTest::newRow("generate") << 7 << "generate" << QMargins(0, 8, 0, 8) << false;
    QTest::newRow("version") << 8 << "version" << QMargins(0, 5, 0, 0) << false;
}

void TestMainWindow::stack_at_start()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QMargins, margins);
    QFETCH(bool, stretched);
    AppFixture f;
    const QList<QWidget*> order = widgets(*f.app).main_stack->order();
    QCOMPARE(order.size(), 9);
    QWidget* item = form_item(*f.app, name);
    QVERIFY(item);
    QCOMPARE(order[index], item);
    const auto options = widgets(*f.app).main_stack->options_of(item);
    QVERIFY(options);
    QCOMPARE(options->margins, margins);
    QCOMPARE(options->stretched, stretched);

    QVERIFY(f.show());
    // Stretched items take the container's width; the others are centred.
    const int frame_width = widgets(*f.app).main_frame->width();
    if (stretched) {
        QCOMPARE(item->width(), frame_width - margins.left() - margins.right());
    } else {
        QCOMPARE(item->width(), item->sizeHint().width());
        QVERIFY(qAbs(item->geometry().center().x() - frame_width / 2) <= 1);
    }
}

void TestMainWindow::texts_fonts_colours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("point_size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("colour"); // empty: the toolkit's default
    QTest::newRow("heading") << "Tolvenar投标文件加密打包工具" << 18 << true << "#1a3a6c";
    QTest::newRow("instruction") << "请按下列要求选择需要加密打包的投标文件" << 10 << false << "#ff0000";
    QTest::newRow("company label") << "投标人公司名称:" << 10 << false << "";
    QTest::newRow("stamped label") << "加盖投标人公章的投标文件(PDF):" << 10 << false << "";
    QTest::newRow("editable label") << "可 编 辑 的 投 标 文 件 (WORD):" << 10 << false << "";
    QTest::newRow("quote label") << "投标报价一览表(WORD):" << 10 << false << "";
    QTest::newRow("quote hint") << QUOTE_HINT << 9 << false << "#ff0000";
    QTest::newRow("password label") << "加密密码:" << 10 << false << "";
    QTest::newRow("confirm label") << "确认密码:" << 10 << false << "";
    QTest::newRow("password hint") << "* 密码留空则不加密(明文打包)；如设置密码，仅限字母数字及 !@#%^()_+=:,./- 字符"
                                   << 10 << false << "#c0392b";
    QTest::newRow("status line") << "将创建 .qelto 加密文件（AES-256），请勿改变加密文件格式！" << 9 << false
                                 << "#008000";
    QTest::newRow("version") << "v1.0" << 9 << false << "#aaaaaa";
}

void TestMainWindow::texts_fonts_colours()
{
    QFETCH(QString, text);
    QFETCH(int, point_size);
    QFETCH(bool, bold);
    QFETCH(QString, colour);
    AppFixture f;
    QLabel* label = find_label(widgets(*f.app).main_frame, text);
    QVERIFY2(label, qPrintable(text));
    QCOMPARE(label->font().family(), QStringLiteral("Microsoft YaHei"));
    QCOMPARE(label->font().pointSize(), point_size);
    QCOMPARE(label->font().bold(), bold);
    if (!colour.isEmpty())
        QCOMPARE(label->palette().color(QPalette::WindowText).name(), colour);
    QCOMPARE(label->palette().color(QPalette::Window), QColor("white"));
    QVERIFY(label->autoFillBackground());
}

void TestMainWindow::widget_tree_and_button_order()
{
    AppFixture f;
    EncryptedPackerApp& app = *f.app;
    const QList<QWidget*> root_children = widgets(app).root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(root_children, QList<QWidget*>{static_cast<QWidget*>(widgets(app).form_scroll)});
    QCOMPARE(widgets(app).main_frame->parentWidget(), widgets(app).form_scroll->widget());

    const QList<QPushButton*> buttons = internals(app)._all_button_descendants(widgets(app).root);
    QCOMPARE(buttons.size(), 6);
    QCOMPARE(buttons[0]->text(), QStringLiteral("选择文件"));
    QCOMPARE(buttons[1]->text(), QStringLiteral("选择文件"));
    QCOMPARE(buttons[2], widgets(app).quote_btn);
    QCOMPARE(buttons[3], widgets(app).pwd_toggle_btn);
    QCOMPARE(buttons[4], widgets(app).confirm_pwd_toggle_btn);
    QCOMPARE(buttons[5]->text(), QStringLiteral("生成加密投标文件"));
    // The two first pickers sit in rows 0 and 1, above the quotation row.
    QVERIFY(buttons[0]->y() < buttons[1]->y());
    QVERIFY(buttons[1]->y() < buttons[2]->y());
}

void TestMainWindow::main_frame_centred_at_natural_size()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    QCOMPARE(widgets(app).root->size(), QSize(980, 760));
    QCOMPARE(widgets(app).root->minimumSize(), QSize(980, 760));
    QCOMPARE(widgets(app).root->maximumSize(), QSize(980, 760));
    QCOMPARE(widgets(app).main_frame->size(), widgets(app).main_frame->sizeHint());
    const QPoint centre = widgets(app).main_frame->geometry().center();
    QVERIFY2(qAbs(centre.x() - 490) <= 1 && qAbs(centre.y() - 380) <= 1,
             qPrintable(QStringLiteral("centre at %1,%2").arg(centre.x()).arg(centre.y())));
    QCOMPARE(widgets(app).main_frame->palette().color(QPalette::Window), QColor("white"));
}

void TestMainWindow::grids_left_aligned_in_stretched_rows()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    const struct {
        const char* row;
        const char* first_label;
        int label_top_margin;
    } rows[] = {
        {"company row", "投标人公司名称:", 3},
        {"document rows", "加盖投标人公章的投标文件(PDF):", 8},
        {"password row", "加密密码:", 8},
    };
    for (const auto& row : rows) {
        QWidget* container = form_item(app, row.row);
        QLabel* label = find_label(container, QString::fromUtf8(row.first_label));
        QVERIFY2(label, row.first_label);
        QCOMPARE(container->width(), widgets(app).main_frame->width());
        // The grid keeps its natural size at the container's top-left corner.
        QCOMPARE(label->x(), 0);
        QVERIFY(label->y() >= row.label_top_margin);
        QCOMPARE(container->layout()->sizeHint().height(), container->height());
    }
    // Column 1 starts where column 0 ends: the entries line up.
    const QList<QLineEdit*> entries = widgets(app).main_frame->findChildren<QLineEdit*>();
    QCOMPARE(entries[1]->x(), entries[2]->x());
    QCOMPARE(entries[2]->x(), widgets(app).quote_entry->x());
}

void TestMainWindow::check_box_shares_the_quotation_label_cell()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    QCOMPARE(widgets(app).quote_check_btn->text(), QStringLiteral("竞价"));
    QCOMPARE(widgets(app).quote_check_btn->font().pointSize(), 10);
    const QImage box = render(widgets(app).quote_check_btn);
    QCOMPARE(pixel_name(box, 0, 0), QStringLiteral("#ffffff"));
    QCOMPARE(pixel_name(box, box.width() - 1, box.height() - 1), QStringLiteral("#ffffff"));
    QCOMPARE(widgets(app).quote_label->parentWidget(), widgets(app).quote_check_btn->parentWidget());
    QCOMPARE(widgets(app).quote_label->x(), 0);
    QCOMPARE(widgets(app).quote_check_btn->x(), 230);
    // Same row: both centred on the same line.
    QVERIFY(
        qAbs(widgets(app).quote_label->geometry().center().y() - widgets(app).quote_check_btn->geometry().center().y())
        <= 1);
    // Column 0 is at least the margin plus the box wide; the entry's cell
    // starts after it (the entry keeps 8 px on its left).
    QVERIFY(widgets(app).quote_entry->x() - 8 >= 230 + widgets(app).quote_check_btn->width());
    QVERIFY(widgets(app).quote_label->width() < 230);
}

// Every widget of the company row, the document rows, the password row and
// the Generate button: font, the margins the layout leaves outside it (a
// side of -1 is not checked), width in average characters (0: natural
// width) and inner space (-1: the toolkit's).
void TestMainWindow::row_widgets_data()
{
    QTest::addColumn<int>("point_size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("width_chars");
    QTest::addColumn<QSize>("inner_space");
    const QMargins doc_label(0, 8, 0, 8), doc_entry(8, 8, 8, 8), picker(0, 8, 0, 8), none(-1, -1, -1, -1);
    const QSize toolkit(-1, -1);
    QTest::newRow("company label") << 10 << false << QMargins(0, 3, 0, 3) << 0 << toolkit;
    QTest::newRow("company entry") << 10 << false << QMargins(3, 2, 3, 2) << 57 << toolkit;
    QTest::newRow("stamped label") << 10 << false << doc_label << 0 << toolkit;
    QTest::newRow("stamped entry") << 10 << false << doc_entry << 34 << toolkit;
    QTest::newRow("stamped picker") << 10 << false << picker << 8 << toolkit;
    QTest::newRow("editable label") << 10 << false << doc_label << 0 << toolkit;
    QTest::newRow("editable entry") << 10 << false << doc_entry << 34 << toolkit;
    QTest::newRow("editable picker") << 10 << false << picker << 8 << toolkit;
    QTest::newRow("quote label") << 10 << false << doc_label << 0 << toolkit;
    QTest::newRow("quote check box") << 10 << false << QMargins(230, 8, 0, 8) << 0 << toolkit;
    QTest::newRow("quote entry") << 10 << false << doc_entry << 34 << toolkit;
    QTest::newRow("quote picker") << 10 << false << picker << 8 << toolkit;
    QTest::newRow("quote hint") << 9 << false << QMargins(0, 0, 0, 4) << 0 << toolkit;
    QTest::newRow("password label") << 10 << false << QMargins(0, 8, 0, 8) << 0 << toolkit;
    QTest::newRow("password box") << -1 << false << QMargins(8, 8, 8, 8) << 0 << toolkit;
    QTest::newRow("password entry") << 10 << false << none << 21 << toolkit;
    QTest::newRow("password eye") << 10 << false << QMargins(2, -1, 0, -1) << 2 << toolkit;
    QTest::newRow("confirm label") << 10 << false << QMargins(15, 8, 0, 8) << 0 << toolkit;
    QTest::newRow("confirm box") << -1 << false << QMargins(2, 8, 2, 8) << 0 << toolkit;
    QTest::newRow("confirm entry") << 10 << false << none << 21 << toolkit;
    QTest::newRow("confirm eye") << 10 << false << QMargins(2, -1, 0, -1) << 2 << toolkit;
    QTest::newRow("generate") << 12 << true << none << 0 << QSize(10, 4);
}

void TestMainWindow::row_widgets()
{
    QFETCH(int, point_size);
    QFETCH(bool, bold);
    QFETCH(QMargins, margins);
    QFETCH(int, width_chars);
    QFETCH(QSize, inner_space);
    AppFixture f;
    QVERIFY(f.show());
    QWidget* widget = row_widget(*f.app, QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(widget);
    if (point_size > 0) {
        QCOMPARE(widget->font().family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(widget->font().pointSize(), point_size);
        QCOMPARE(widget->font().bold(), bold);
    }
    const QMargins measured = margins_around(widget);
    const int expected_sides[] = {margins.left(), margins.top(), margins.right(), margins.bottom()};
    const int measured_sides[] = {measured.left(), measured.top(), measured.right(), measured.bottom()};
    const char* const side_names[] = {"left", "top", "right", "bottom"};
    for (int side = 0; side < 4; ++side)
        if (expected_sides[side] >= 0)
            QVERIFY2(measured_sides[side] == expected_sides[side],
                     qPrintable(QStringLiteral("%1 margin %2, expected %3")
                                    .arg(QLatin1String(side_names[side]), QString::number(measured_sides[side]),
                                         QString::number(expected_sides[side]))));
    const QFontMetrics fm(widget->font());
    if (width_chars > 0) {
        // The given number of average characters, and on top no more than
        // the frame and text margins the toolkit puts around them: less
        // than one character less or two more would show.
        const int text_area = width_chars * fm.averageCharWidth();
        QVERIFY2(widget->width() >= text_area && widget->width() <= text_area + 12,
                 qPrintable(QStringLiteral("%1 px for %2 px of text").arg(widget->width()).arg(text_area)));
    }
    if (inner_space.isValid()) {
        // Inner space around the caption, inside the button's 2 px raised border.
        auto* button = qobject_cast<QPushButton*>(widget);
        QVERIFY(button);
        QCOMPARE(button->width(), fm.horizontalAdvance(button->text()) + 2 * (inner_space.width() + 2));
        QVERIFY(button->height() >= fm.height() + 2 * (inner_space.height() + 2));
    }
    if (widget == widgets(*f.app).quote_hint_label) {
        // Wrapped at 800 px: both lines stand unbroken.
        QLabel* hint = widgets(*f.app).quote_hint_label;
        QVERIFY(hint->wordWrap());
        const QRect wrapped = fm.boundingRect(QRect(0, 0, 800, 10000), Qt::TextWordWrap | Qt::AlignLeft, hint->text());
        QCOMPARE(hint->size(), wrapped.size());
        QCOMPARE(wrapped.size(), fm.boundingRect(QRect(0, 0, 100000, 10000), Qt::AlignLeft, hint->text()).size());
    }
}

void TestMainWindow::entries_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("width_chars");
    QTest::newRow("company") << "supplier_name" << 57;
    QTest::newRow("stamped pdf") << "stamped_pdf" << 34;
    QTest::newRow("editable word") << "editable_word" << 34;
    QTest::newRow("quote word") << "quote_word" << 34;
    QTest::newRow("password") << "password" << 21;
    QTest::newRow("confirmation") << "confirm_password" << 21;
}

void TestMainWindow::entries()
{
    QFETCH(QString, field);
    QFETCH(int, width_chars);
    AppFixture f;
    QVERIFY(f.show());
    QLineEdit* entry = entry_named(*f.app, field);
    QVERIFY(entry);
    QCOMPARE(entry->font().family(), QStringLiteral("Microsoft YaHei"));
    QCOMPARE(entry->font().pointSize(), 10);
    QVERIFY(!entry->isReadOnly());
    // The text area is the given number of average characters; the border
    // line and the entry's own text margins come on top.
    const int text_area = width_chars * QFontMetrics(entry->font()).averageCharWidth();
    QVERIFY2(entry->width() >= text_area && entry->width() <= text_area + 8,
             qPrintable(QStringLiteral("%1 px for %2 px of text").arg(entry->width()).arg(text_area)));

    // Bound both ways: typing changes the field, setting the field the entry.
    BoundText& value = field_named(*f.app, field);
    entry->setFocus();
    QTest::keyClicks(entry, QStringLiteral("ab c"));
    QCOMPARE(value.get(), QStringLiteral("ab c"));
    value.set(QStringLiteral("从代码设置"));
    QCOMPARE(entry->text(), QStringLiteral("从代码设置"));
    value.set(QString());
    QCOMPARE(entry->text(), QString());
}

void TestMainWindow::entry_border_and_cursor_colour()
{
    AppFixture f;
    QVERIFY(f.show());
    for (QLineEdit* entry : widgets(*f.app).main_frame->findChildren<QLineEdit*>()) {
        for (bool focused : {false, true}) {
            if (focused) {
                f.root->activateWindow();
                entry->setFocus();
                QVERIFY(QTest::qWaitFor([&] { return entry->hasFocus(); }));
            }
            const QImage image = render(entry);
            const int mid_y = image.height() / 2;
            QCOMPARE(pixel_name(image, 0, mid_y), QStringLiteral("#2c3e50"));
            QCOMPARE(pixel_name(image, image.width() - 1, mid_y), QStringLiteral("#2c3e50"));
            QCOMPARE(pixel_name(image, image.width() / 2, 0), QStringLiteral("#2c3e50"));
            QCOMPARE(pixel_name(image, image.width() / 2, image.height() - 1), QStringLiteral("#2c3e50"));
            // One pixel thick, white inside.
            QCOMPARE(pixel_name(image, image.width() - 2, mid_y), QStringLiteral("#ffffff"));
            QCOMPARE(pixel_name(image, image.width() / 2, 1), QStringLiteral("#ffffff"));
        }
    }
}

void TestMainWindow::entry_cursor_drawn_in_border_colour()
{
    AppFixture f;
    QVERIFY(f.show());
    // A cursor that does not blink, so every rendering shows it.
    const int flash_time = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    f.root->activateWindow();
    for (QLineEdit* entry : widgets(*f.app).main_frame->findChildren<QLineEdit*>()) {
        entry->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return entry->hasFocus(); }));
        // An empty entry: inside the border only the cursor is drawn.
        const QImage image = render(entry);
        QMap<QString, int> colours;
        int top = image.height(), bottom = -1, left = image.width(), right = -1;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x) {
                const QString colour = pixel_name(image, x, y);
                if (colour == QStringLiteral("#ffffff"))
                    continue;
                ++colours[colour];
                top = qMin(top, y), bottom = qMax(bottom, y), left = qMin(left, x), right = qMax(right, x);
            }
        QCOMPARE(colours.keys(), QStringList{QStringLiteral("#2c3e50")});
        // A thin upright bar about a line of text high.
        QVERIFY2(bottom - top + 1 >= QFontMetrics(entry->font()).ascent(), qPrintable(QString::number(bottom - top)));
        QVERIFY(right - left + 1 <= 2);
    }
    QApplication::setCursorFlashTime(flash_time);
}

void TestMainWindow::entry_text_in_default_colour()
{
    AppFixture f;
    QVERIFY(f.show());
    const QColor default_text = QApplication::palette().color(QPalette::Active, QPalette::Text);
    // No entry has the focus, so no cursor is drawn.
    QPushButton* generate = find_button(widgets(*f.app).main_frame, QStringLiteral("生成加密投标文件"));
    generate->setFocus();
    QVERIFY(QTest::qWaitFor([&] { return generate->hasFocus(); }));
    for (QLineEdit* entry : widgets(*f.app).main_frame->findChildren<QLineEdit*>()) {
        entry->setEchoMode(QLineEdit::Normal);
        // Solid squares: their insides show the text colour unblended.
        entry->setText(QStringLiteral("\u25A0\u25A0\u25A0\u25A0"));
        const QImage image = render(entry);
        QMap<QString, int> colours;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 1; x < image.width() - 1; ++x)
                ++colours[pixel_name(image, x, y)];
        QVERIFY2(colours.value(default_text.name()) > 20, qPrintable(QStringList(colours.keys()).join(' ')));
        QCOMPARE(colours.value(QStringLiteral("#2c3e50")), 0);
    }
}

void TestMainWindow::password_entries_mask_with_asterisk()
{
    AppFixture f;
    for (QLineEdit* entry : {widgets(*f.app).pwd_entry, widgets(*f.app).confirm_pwd_entry}) {
        QCOMPARE(entry->echoMode(), QLineEdit::Password);
        entry->setText(QStringLiteral("Ab1!x"));
        QCOMPARE(entry->displayText(), QStringLiteral("*****"));
    }
    QCOMPARE(widgets(*f.app).pwd_entry->text(), QStringLiteral("Ab1!x"));
    QCOMPARE(widgets(*f.app).confirm_pwd_entry->text(), QStringLiteral("Ab1!x"));
}

void TestMainWindow::eye_buttons()
{
    AppFixture f;
    QVERIFY(f.show());
    for (QPushButton* eye : {widgets(*f.app).pwd_toggle_btn, widgets(*f.app).confirm_pwd_toggle_btn}) {
        QCOMPARE(eye->text(), QStringLiteral("\U0001F441"));
        QCOMPARE(eye->font().pointSize(), 10);
        QVERIFY(eye->isFlat());
        QCOMPARE(eye->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(eye->width() >= 2 * QFontMetrics(eye->font()).averageCharWidth());
        // Right of its entry, 2 px apart, in the same small container.
        QLineEdit* entry = eye == widgets(*f.app).pwd_toggle_btn ? widgets(*f.app).pwd_entry
                                                                 : widgets(*f.app).confirm_pwd_entry;
        QCOMPARE(eye->parentWidget(), entry->parentWidget());
        QCOMPARE(eye->x(), entry->geometry().right() + 1 + 2);
        const QImage image = render(eye);
        QCOMPARE(pixel_name(image, 0, 0), QStringLiteral("#ffffff"));
    }
}

void TestMainWindow::generate_button()
{
    AppFixture f;
    QVERIFY(f.show());
    QPushButton* button = find_button(widgets(*f.app).main_frame, QStringLiteral("生成加密投标文件"));
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->font().pointSize(), 12);
    QVERIFY(button->font().bold());
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    // Inner space 10 px beside and 4 px above and below the text.
    const QFontMetrics fm(button->font());
    QVERIFY(button->width() >= fm.horizontalAdvance(button->text()) + 20);
    QVERIFY(button->height() >= fm.height() + 8);
    const QImage image = render(button);
    QCOMPARE(pixel_name(image, 5, image.height() / 2), QStringLiteral("#28a745"));
    // White text somewhere on the button's face.
    bool white_text = false;
    for (int x = 0; x < image.width() && !white_text; ++x)
        white_text = pixel_name(image, x, image.height() / 2) == QStringLiteral("#ffffff");
    QVERIFY(white_text);
}

void TestMainWindow::progress_area_built_hidden()
{
    AppFixture f;
    QVERIFY(f.show());
    EncryptedPackerApp& app = *f.app;
    QVERIFY(!widgets(app).main_stack->contains(widgets(app).progress_frame));
    QVERIFY(!widgets(app).progress_frame->isVisible());
    QCOMPARE(widgets(app).progress_frame->parentWidget(), widgets(app).main_frame);
    QCOMPARE(widgets(app).progress_label->text(), QString());
    QCOMPARE(widgets(app).progress_label->font().pointSize(), 9);
    QCOMPARE(widgets(app).progress_label->palette().color(QPalette::WindowText), QColor("#555555"));
    QVERIFY(widgets(app).progress_label->alignment().testFlag(Qt::AlignLeft));
    QVERIFY(widgets(app).progress_canvas->items().isEmpty());
    QCOMPARE(widgets(app).progress_canvas->sizeHint(), QSize(400, 14));
    QCOMPARE(widgets(app).progress_canvas->palette().color(QPalette::Window), QColor("white"));
    // Created between the status line and the Generate button.
    const QObjectList children = widgets(app).main_frame->children();
    QVERIFY(children.indexOf(widgets(app).status_label) < children.indexOf(widgets(app).progress_frame));
    QVERIFY(children.indexOf(widgets(app).progress_frame) < children.indexOf(form_item(app, "generate")));
}

void TestMainWindow::heading_data()
{
    QTest::addColumn<QString>("icon"); // "none", "png", "garbage", "directory"
    QTest::addColumn<QSize>("file_size");
    QTest::addColumn<bool>("image_lib");
    QTest::addColumn<QSize>("expected_image"); // invalid: no image
    QTest::addColumn<bool>("debug_line");
    QTest::newRow("no file, image library") << "none" << QSize() << true << QSize() << false;
    QTest::newRow("no file, no image library") << "none" << QSize() << false << QSize() << false;
    QTest::newRow("64x48, image library") << "png" << QSize(64, 48) << true << QSize(32, 32) << false;
    QTest::newRow("20x10, image library") << "png" << QSize(20, 10) << true << QSize(32, 32) << false;
    QTest::newRow("64x48, no image library") << "png" << QSize(64, 48) << false << QSize(64, 48) << false;
    QTest::newRow("unreadable, image library") << "garbage" << QSize() << true << QSize() << true;
    QTest::newRow("unreadable, no image library") << "garbage" << QSize() << false << QSize() << true;
    QTest::newRow("a folder of that name") << "directory" << QSize() << true << QSize() << true;
}

void TestMainWindow::heading()
{
    QFETCH(QString, icon);
    QFETCH(QSize, file_size);
    QFETCH(bool, image_lib);
    QFETCH(QSize, expected_image);
    QFETCH(bool, debug_line);

    QTemporaryDir app_dir;
    const QString png = app_dir.filePath(QStringLiteral("qelto.png"));
    if (icon == "png") {
        QVERIFY(write_png(png, file_size));
    } else if (icon == "garbage") {
        QFile file(png);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a png at all");
    } else if (icon == "directory") {
        QVERIFY(QDir(app_dir.path()).mkdir(QStringLiteral("qelto.png")));
    }
    QTemporaryDir log_dir;
    const QString log_path = log_dir.filePath(QStringLiteral("test.log"));
    QVERIFY(open_log_destination(log_path, LogLevel::Debug));

    use_app_dir(app_dir.path());
    ScriptedDialogs dialogs;
    QWidget root;
    auto app = make_app(&root, dialogs, Capabilities{true, image_lib});
    close_log_destination();

    auto* heading = qobject_cast<HeadingLabel*>(widgets(*app).title_label);
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("Tolvenar投标文件加密打包工具"));
    QCOMPARE(heading->font().pointSize(), 18);
    QVERIFY(heading->font().bold());
    QCOMPARE(heading->palette().color(QPalette::WindowText), QColor("#1a3a6c"));

    // Only the heading's own lines; the window icon logs its route too.
    QStringList lines;
    for (const QString& line : read_lines(log_path))
        if (line.contains(QStringLiteral("标题图标")))
            lines << line;
    if (debug_line) {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral(" [DEBUG] 标题图标加载失败: ")), qPrintable(lines[0]));
    } else {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    }

    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    const QFontMetrics fm(heading->font());
    if (!expected_image.isValid()) {
        QVERIFY(!internals(*app).title_icon);
        QVERIFY(!heading->image());
        QCOMPARE(heading->height(), 2 * fm.lineSpacing());
        return;
    }
    QVERIFY(internals(*app).title_icon);
    QCOMPARE(internals(*app).title_icon->size(), expected_image);
    QVERIFY(heading->image());
    QCOMPARE(heading->image()->cacheKey(), internals(*app).title_icon->cacheKey());
    QCOMPARE(heading->height(), 80);
    // 10 px at both ends and between image and text; both centred vertically.
    const QRect image_rect = heading->image_rect();
    const QRect text_rect = heading->text_rect();
    QCOMPARE(image_rect.left(), 10);
    QCOMPARE(image_rect.size(), expected_image);
    QCOMPARE(image_rect.top(), (80 - expected_image.height()) / 2);
    QCOMPARE(text_rect.left(), image_rect.right() + 1 + 10);
    QCOMPARE(heading->width(), text_rect.right() + 1 + 10);
    const QImage shot = render(heading);
    QCOMPARE(pixel_name(shot, image_rect.center().x(), image_rect.center().y()), QStringLiteral("#336699"));
}

void TestMainWindow::unreadable_icon_logs_nothing_at_info()
{
    QTemporaryDir app_dir;
    QFile file(app_dir.filePath(QStringLiteral("qelto.png")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("garbage");
    file.close();
    QTemporaryDir log_dir;
    const QString log_path = log_dir.filePath(QStringLiteral("test.log"));
    QVERIFY(open_log_destination(log_path, LogLevel::Info));
    use_app_dir(app_dir.path());
    ScriptedDialogs dialogs;
    QWidget root;
    auto app = make_app(&root, dialogs, Capabilities{true, true});
    close_log_destination();
    QVERIFY(!widgets(*app).title_label->image());
    for (const QString& line : read_lines(log_path))
        QVERIFY2(!line.contains(QStringLiteral("标题图标")), qPrintable(line));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
