#include "app/window/encrypted_packer_app.h"

#include "app/startup/app_paths.h"
#include "app/startup/logging.h"
#include "app/startup/version.h"
#include "app/widgets/average_char_width.h"
#include "app/widgets/coloured_cursor_entry.h"
#include "app/widgets/heading_label.h"
#include "app/widgets/lanczos_resize.h"
#include "app/widgets/pack_stack.h"
#include "app/widgets/progress_canvas.h"
#include "app/window/form_layout.h"
#include "packaging/input/rules.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <climits>

namespace {

const QString FONT_FAMILY = QStringLiteral("Microsoft YaHei");
constexpr int TITLE_ICON_SIZE = 32;
constexpr int HINT_WRAP_LENGTH = 800;
// Inside its border QLineEdit keeps this much room on each side of the text.
constexpr int ENTRY_TEXT_MARGIN = 2;

QFont form_font(int point_size, bool bold = false)
{
    // Qt substitutes a family with the same glyph coverage where this one is missing.
    QFont font(FONT_FAMILY, point_size);
    font.setBold(bold);
    return font;
}

void set_background(QWidget* widget, const QColor& colour)
{
    // Buttons, the check box among them, fill with the Button role.
    QPalette palette = widget->palette();
    palette.setColor(widget->backgroundRole(), colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void set_text_colour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel* make_label(QWidget* parent, const QString& text, int point_size, const QColor& colour = QColor())
{
    auto* label = new QLabel(text, parent);
    label->setFont(form_font(point_size));
    set_background(label, EncryptedPackerApp::BG_WHITE);
    if (colour.isValid())
        set_text_colour(label, colour);
    return label;
}

QFrame* make_container(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    set_background(frame, EncryptedPackerApp::BG_WHITE);
    return frame;
}

// A grid that keeps its natural size at the top-left corner of its container.
QGridLayout* make_grid(QWidget* container)
{
    auto* grid = new QGridLayout(container);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return grid;
}

// A grid cell whose content stands behind per-side margins.
void place_in_grid(QGridLayout* grid, QWidget* widget, int row, int column, const QMargins& margins,
                   Qt::Alignment alignment, int column_span = 1)
{
    auto* cell = new QHBoxLayout;
    cell->setContentsMargins(margins);
    cell->setSpacing(0);
    cell->addWidget(widget, 0, alignment);
    grid->addLayout(cell, row, column, 1, column_span);
}

constexpr Qt::Alignment LEFT = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment CENTRED = Qt::AlignCenter;

// Whole pixels per character, as the toolkit counts them.
int average_chars_width(const QFont& font, int chars)
{
    return chars * qRound(average_char_width(font));
}

// Entry style shared by all five entries: flat, a thin border line that does
// not change with the focus, and the insertion cursor in the border colour.
QLineEdit* make_entry(QWidget* parent, int width_chars)
{
    auto* entry = new ColouredCursorEntry(QColor(EncryptedPackerApp::BORDER_COLOR), parent);
    entry->setFont(form_font(10));
    entry->setFrame(false);
    // Disabled, it takes the toolkit's colours for a disabled entry, so
    // that it does not look like one that can be typed into.
    const QPalette toolkit = QApplication::palette(entry);
    entry->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; border: %2px solid %3; "
                                        "lineedit-password-character: 42; }"
                                        "QLineEdit:disabled { background-color: %4; color: %5; }")
                             .arg(QLatin1String(EncryptedPackerApp::BG_WHITE))
                             .arg(EncryptedPackerApp::BORDER_WIDTH)
                             .arg(QLatin1String(EncryptedPackerApp::BORDER_COLOR))
                             .arg(toolkit.color(QPalette::Disabled, QPalette::Window).name(),
                                  toolkit.color(QPalette::Disabled, QPalette::Text).name()));
    entry->setFixedWidth(average_chars_width(entry->font(), width_chars)
                         + 2 * (EncryptedPackerApp::BORDER_WIDTH + ENTRY_TEXT_MARGIN));
    return entry;
}

// A button whose text area is `width_chars` average characters wide, plus
// the frame and margins its style puts around the text.
void set_button_width(QPushButton* button, int width_chars)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = button->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    const QFontMetrics fm(button->font());
    const QSize content(average_chars_width(button->font(), width_chars), fm.height());
    button->setFixedWidth(button->style()->sizeFromContents(QStyle::CT_PushButton, &option, content, button).width());
}

QPushButton* make_picker_button(QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("选择文件"), parent);
    button->setFont(form_font(10));
    set_button_width(button, 8);
    return button;
}

QPushButton* make_eye_button(QWidget* parent)
{
    auto* button = new QPushButton(form_layout::EYE_MASKED, parent);
    button->setFont(form_font(10));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: none; padding: 0px 3px; }")
                              .arg(QLatin1String(EncryptedPackerApp::BG_WHITE)));
    button->setToolTip(form_layout::EYE_MASKED_TIP);
    button->setAccessibleName(form_layout::EYE_MASKED_TIP);
    set_button_width(button, 2);
    return button;
}

// A password entry with its eye button right of it, in a small container.
QFrame* make_password_box(QWidget* parent, QLineEdit*& entry, QPushButton*& eye_button)
{
    QFrame* box = make_container(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    entry = make_entry(box, 21);
    entry->setEchoMode(QLineEdit::Password);
    layout->addWidget(entry, 1);
    eye_button = make_eye_button(box);
    layout->addSpacing(2);
    layout->addWidget(eye_button, 0, Qt::AlignVCenter);
    return box;
}

// Wraps the label's text at `wrap_length` pixels, like a label whose lines
// may not grow wider than that, and sizes it to the wrapped text.
void apply_wrap_length(QLabel* label, int wrap_length)
{
    const QFontMetrics fm(label->font());
    const QRect wrapped = fm.boundingRect(QRect(0, 0, wrap_length, INT_MAX / 2), Qt::TextWordWrap | Qt::AlignLeft,
                                          label->text());
    label->setWordWrap(true);
    label->setFixedSize(wrapped.size());
}

// What a screen reader calls the entry and the picker of a row: its
// label's text without the spacing and the colon that are there for the eye.
QString row_name(const QLabel* label)
{
    QString name = label->text();
    name.remove(QLatin1Char(' '));
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

void name_picker(QPushButton* picker, const QLabel* label)
{
    picker->setAccessibleName(picker->text() + QStringLiteral("：") + row_name(label));
}

} // namespace

void EncryptedPackerApp::_create_widgets()
{
    using namespace form_layout;

    // The main container keeps its natural size and stays centred in the
    // window as its content grows and shrinks. It stands in a scroll area
    // that shows no bars where the window has room for it: on a screen too
    // small for the whole form the window is smaller than the form, and
    // every control is still reached by scrolling.
    // Object names let the tests find the widgets as a user finds them on screen.
    form_scroll = new QScrollArea(root);
    form_scroll->setObjectName(QStringLiteral("form_scroll"));
    form_scroll->setFrameShape(QFrame::NoFrame);
    form_scroll->setWidgetResizable(true);
    // Not a stop of its own for Tab: the keyboard goes from control to
    // control, and the area scrolls to each.
    form_scroll->setFocusPolicy(Qt::NoFocus);
    QFrame* page = make_container(form_scroll);
    main_frame = make_container(page);
    main_frame->setObjectName(QStringLiteral("main_frame"));
    auto* page_layout = new QGridLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->addWidget(main_frame, 0, 0, Qt::AlignCenter);
    form_scroll->setWidget(page);
    auto* root_layout = new QGridLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->addWidget(form_scroll, 0, 0);
    main_stack = new PackStack(main_frame);
    main_stack->setObjectName(QStringLiteral("main_stack"));
    // Never squeezed below its natural size: where the window is too small
    // the scroll area scrolls instead.
    main_frame->layout()->setSizeConstraint(QLayout::SetFixedSize);

    _add_title_icon();

    title_label = new HeadingLabel(PRODUCT_NAME, title_icon, main_frame);
    title_label->setObjectName(QStringLiteral("title_label"));
    title_label->setFont(form_font(18, true));
    set_background(title_label, BG_WHITE);
    set_text_colour(title_label, ACCENT_COLOR);
    main_stack->append(title_label, {QMargins(0, 1, 0, 3), false});

    QLabel* instruction = make_label(main_frame, QStringLiteral("请按下列要求选择需要加密打包的投标文件"), 10, "red");
    instruction->setObjectName(QStringLiteral("instruction_label"));
    main_stack->append(instruction, {QMargins(0, 0, 0, 2), false});

    _build_supplier_section(main_frame);
    _build_file_section(main_frame);
    _build_password_section(main_frame);

    pwd_hint_label = make_label(
        main_frame, QStringLiteral("* 密码留空则不加密(明文打包)；如设置密码，仅限字母数字及 !@#%^()_+=:,./- 字符"), 10,
        "#c0392b");
    pwd_hint_label->setObjectName(QStringLiteral("pwd_hint_label"));
    main_stack->append(pwd_hint_label, PWD_HINT);

    status_label = make_label(main_frame, form_layout::IDLE_STATUS, 9, QColor(form_layout::IDLE_STATUS_COLOR));
    status_label->setObjectName(QStringLiteral("status_label"));
    main_stack->append(status_label, {QMargins(0, 2, 0, 2), false});

    progress_frame = make_container(main_frame);
    progress_frame->setObjectName(QStringLiteral("progress_frame"));
    auto* progress_layout = new QVBoxLayout(progress_frame);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    progress_layout->setSpacing(0);
    progress_label = make_label(progress_frame, QString(), 9, "#555555");
    progress_label->setObjectName(QStringLiteral("progress_label"));
    progress_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progress_layout->addWidget(progress_label);
    progress_canvas = new ProgressCanvas(QSize(_progress_canvas_width, 14), progress_frame);
    progress_canvas->setObjectName(QStringLiteral("progress_canvas"));
    set_background(progress_canvas, BG_WHITE);
    progress_layout->addWidget(progress_canvas);
    // Hidden until the first progress update of a run.
    main_stack->append(progress_frame, PROGRESS_INITIAL);
    main_stack->take_out(progress_frame);

    auto* generate_btn = new QPushButton(GENERATE_CAPTION, main_frame);
    generate_btn->setObjectName(QStringLiteral("generate_btn"));
    generate_btn->setFont(form_font(12, true));
    generate_btn->setCursor(Qt::PointingHandCursor);
    // The focus frame is dark, so that it shows on the green face.
    generate_btn->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: %1; "
                                               "border: 2px outset %1; padding: 4px 10px; }"
                                               "QPushButton:focus { border: 2px solid %2; }"
                                               "QPushButton:pressed { border-style: inset; }"
                                               "QPushButton:disabled { color: gray; }")
                                    .arg(QLatin1String(SUCCESS_COLOR), QLatin1String(BORDER_COLOR)));
    connect(generate_btn, &QPushButton::clicked, this, [this] { _generate_package(); });
    main_stack->append(generate_btn, {QMargins(0, 8, 0, 8), false});

    QLabel* version = make_label(main_frame, VERSION_TEXT, 9, "#aaaaaa");
    version->setObjectName(QStringLiteral("version_label"));
    main_stack->append(version, {QMargins(0, 5, 0, 0), false});
}

void EncryptedPackerApp::_add_title_icon()
{
    const QString path = get_icon_path(QStringLiteral("qelto.png"));
    if (!QFileInfo::exists(path))
        return;
    QImageReader reader(path);
    QImage image;
    if (!reader.read(&image)) {
        logger().debug(QStringLiteral("标题图标加载失败: %1").arg(reader.errorString()));
        return;
    }
    if (capabilities().has_image_lib) {
        // Resampled for the screen's pixels, so that the image is sharp at
        // 150 % and 200 % too rather than blown up from 32 x 32.
        const qreal ratio = root->screen() ? root->screen()->devicePixelRatio() : 1.0;
        const int side = qRound(TITLE_ICON_SIZE * ratio);
        image = lanczos_resize(image, QSize(side, side));
        image.setDevicePixelRatio(ratio);
    }
    title_icon = QPixmap::fromImage(image);
}

void EncryptedPackerApp::_build_supplier_section(QWidget* parent)
{
    QFrame* row = make_container(parent);
    row->setObjectName(QStringLiteral("supplier_row"));
    QGridLayout* grid = make_grid(row);

    QLabel* label = make_label(row, QStringLiteral("投标人公司名称:"), 10);
    label->setObjectName(QStringLiteral("supplier_label"));
    place_in_grid(grid, label, 0, 0, QMargins(0, 3, 0, 3), LEFT);
    QLineEdit* entry = make_entry(row, 57);
    entry->setObjectName(QStringLiteral("supplier_entry"));
    entry->setAccessibleName(row_name(label));
    supplier_name.bind(entry);
    place_in_grid(grid, entry, 0, 1, QMargins(3, 2, 3, 2), CENTRED);

    main_stack->append(row, {QMargins(0, 0, 0, 7), true});
}

void EncryptedPackerApp::_build_file_section(QWidget* parent)
{
    for (const DocumentSlot& slot : document_slots())
        file_vars.add(QString::fromLatin1(slot.key));

    QFrame* rows = make_container(parent);
    rows->setObjectName(QStringLiteral("document_rows"));
    QGridLayout* grid = make_grid(rows);
    const QMargins label_margins(0, 8, 0, 8);
    const QMargins entry_margins(8, 8, 8, 8);
    const QMargins button_margins(0, 8, 0, 8);

    const QStringList slot_keys = file_vars.keys();
    const QString captions[] = {QStringLiteral("加盖投标人公章的投标文件(PDF):"),
                                QStringLiteral("可 编 辑 的 投 标 文 件 (WORD):")};
    void (EncryptedPackerApp::*const pickers[])() = {&EncryptedPackerApp::_select_pdf,
                                                     &EncryptedPackerApp::_select_word1};
    for (int row = 0; row < 2; ++row) {
        QLabel* label = make_label(rows, captions[row], 10);
        label->setObjectName(slot_keys[row] + QStringLiteral("_label"));
        place_in_grid(grid, label, row, 0, label_margins, LEFT);
        QLineEdit* entry = make_entry(rows, 34);
        entry->setObjectName(slot_keys[row] + QStringLiteral("_entry"));
        entry->setAccessibleName(row_name(label));
        file_vars[slot_keys[row]].bind(entry);
        place_in_grid(grid, entry, row, 1, entry_margins, CENTRED);
        QPushButton* button = make_picker_button(rows);
        button->setObjectName(slot_keys[row] + QStringLiteral("_picker"));
        name_picker(button, label);
        picker_buttons.insert(slot_keys[row], button);
        connect(button, &QPushButton::clicked, this, [this, picker = pickers[row]] { (this->*picker)(); });
        place_in_grid(grid, button, row, 2, button_margins, CENTRED);
    }

    quote_label = make_label(rows, QStringLiteral("投标报价一览表(WORD):"), 10);
    quote_label->setObjectName(slot_keys[2] + QStringLiteral("_label"));
    place_in_grid(grid, quote_label, 2, 0, label_margins, LEFT);
    // The box shares the label's cell, behind a fixed margin that clears the label.
    quote_check_btn = new QCheckBox(QStringLiteral("竞价"), rows);
    quote_check_btn->setObjectName(QStringLiteral("quote_check_btn"));
    quote_check_btn->setFont(form_font(10));
    set_background(quote_check_btn, BG_WHITE);
    bid_auction.bind(quote_check_btn, BID_AUCTION_ON, BID_AUCTION_OFF);
    // clicked follows the user only and comes after the binding has set the field.
    connect(quote_check_btn, &QCheckBox::clicked, this, [this] { _on_bid_auction_toggle(); });
    place_in_grid(grid, quote_check_btn, 2, 0, QMargins(230, 8, 0, 8), LEFT);
    quote_entry = make_entry(rows, 34);
    quote_entry->setObjectName(slot_keys[2] + QStringLiteral("_entry"));
    quote_entry->setAccessibleName(row_name(quote_label));
    file_vars[slot_keys[2]].bind(quote_entry);
    place_in_grid(grid, quote_entry, 2, 1, entry_margins, CENTRED);
    quote_btn = make_picker_button(rows);
    quote_btn->setObjectName(slot_keys[2] + QStringLiteral("_picker"));
    name_picker(quote_btn, quote_label);
    picker_buttons.insert(slot_keys[2], quote_btn);
    connect(quote_btn, &QPushButton::clicked, this, [this] { _select_word2(); });
    place_in_grid(grid, quote_btn, 2, 2, button_margins, CENTRED);

    const QString bid = QStringLiteral("\"竞价\"");
    quote_hint_label = make_label(rows,
                                  QStringLiteral("※ 如投标项目为") + bid + QStringLiteral("项目，须钩选") + bid
                                      + QStringLiteral("钩选框，且无需上传投标报价一览表。\n※ 如投标项目为非") + bid
                                      + QStringLiteral("项目，务必编辑打包投标报价一览表，否则将影响投标。"),
                                  9, "red");
    quote_hint_label->setObjectName(QStringLiteral("quote_hint_label"));
    quote_hint_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    apply_wrap_length(quote_hint_label, HINT_WRAP_LENGTH);
    place_in_grid(grid, quote_hint_label, 3, 0, QMargins(0, 0, 0, 4), LEFT, 3);

    main_stack->append(rows, {QMargins(0, 5, 0, 5), true});
}

void EncryptedPackerApp::_build_password_section(QWidget* parent)
{
    pwd_frame = make_container(parent);
    pwd_frame->setObjectName(QStringLiteral("pwd_frame"));
    QGridLayout* grid = make_grid(pwd_frame);

    QLabel* pwd_label = make_label(pwd_frame, QStringLiteral("加密密码:"), 10);
    pwd_label->setObjectName(QStringLiteral("pwd_label"));
    place_in_grid(grid, pwd_label, 0, 0, QMargins(0, 8, 0, 8), LEFT);
    QFrame* pwd_box = make_password_box(pwd_frame, pwd_entry, pwd_toggle_btn);
    pwd_box->setObjectName(QStringLiteral("pwd_box"));
    pwd_entry->setObjectName(QStringLiteral("pwd_entry"));
    pwd_toggle_btn->setObjectName(QStringLiteral("pwd_toggle_btn"));
    pwd_entry->setAccessibleName(row_name(pwd_label));
    password.bind(pwd_entry);
    place_in_grid(grid, pwd_box, 0, 1, QMargins(8, 8, 8, 8), CENTRED);

    QLabel* confirm_label = make_label(pwd_frame, QStringLiteral("确认密码:"), 10);
    confirm_label->setObjectName(QStringLiteral("confirm_pwd_label"));
    place_in_grid(grid, confirm_label, 0, 2, QMargins(15, 8, 0, 8), LEFT);
    QFrame* confirm_box = make_password_box(pwd_frame, confirm_pwd_entry, confirm_pwd_toggle_btn);
    confirm_box->setObjectName(QStringLiteral("confirm_pwd_box"));
    confirm_pwd_entry->setObjectName(QStringLiteral("confirm_pwd_entry"));
    confirm_pwd_toggle_btn->setObjectName(QStringLiteral("confirm_pwd_toggle_btn"));
    confirm_pwd_entry->setAccessibleName(row_name(confirm_label));
    confirm_password.bind(confirm_pwd_entry);
    place_in_grid(grid, confirm_box, 0, 3, QMargins(2, 8, 2, 8), CENTRED);

    toggle_pwd_show = _create_toggle_pwd_show();
    for (QPushButton* eye : {pwd_toggle_btn, confirm_pwd_toggle_btn})
        connect(eye, &QPushButton::clicked, this, [this] { toggle_pwd_show(); });

    main_stack->append(pwd_frame, form_layout::PWD_FRAME);
}
