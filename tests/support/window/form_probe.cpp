#include "support/window/form_probe.h"
#include "support/window/window_widgets.h"

#include "app/widgets/pack_stack.h"
#include "app/window/encrypted_packer_app.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QStringList ITEM_NAMES{"heading",       "instruction", "company row",   "document rows", "password row",
                             "password hint", "status line", "progress area", "generate",      "version"};

} // namespace

QLabel* find_label(QWidget* ancestor, const QString& text)
{
    for (QLabel* label : ancestor->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

QPushButton* find_button(QWidget* ancestor, const QString& text)
{
    for (QPushButton* button : ancestor->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QWidget* form_item(const EncryptedPackerApp& app, const QString& name)
{
    if (name == "heading")
        return widgets(app).title_label;
    if (name == "instruction")
        return find_label(widgets(app).main_frame, QStringLiteral("请按下列要求选择需要加密打包的投标文件"));
    if (name == "company row") {
        QLabel* label = find_label(widgets(app).main_frame, QStringLiteral("投标人公司名称:"));
        return label ? label->parentWidget() : nullptr;
    }
    if (name == "document rows")
        return widgets(app).quote_entry->parentWidget();
    if (name == "password row")
        return widgets(app).pwd_frame;
    if (name == "password hint")
        return widgets(app).pwd_hint_label;
    if (name == "status line")
        return widgets(app).status_label;
    if (name == "progress area")
        return widgets(app).progress_frame;
    if (name == "generate")
        return find_button(widgets(app).main_frame, QStringLiteral("生成加密投标文件"));
    if (name == "version")
        return find_label(widgets(app).main_frame, QStringLiteral("v1.0"));
    return nullptr;
}

QWidget* row_widget(const EncryptedPackerApp& app, const QString& name)
{
    QWidget* const documents = form_item(app, QStringLiteral("document rows"));
    const QList<QLineEdit*> entries = widgets(app).main_frame->findChildren<QLineEdit*>();
    QList<QPushButton*> pickers;
    for (QPushButton* button : documents->findChildren<QPushButton*>())
        pickers << button;
    if (entries.size() != 6 || pickers.size() != 3)
        return nullptr;
    const WindowWidgets form = widgets(app);
    const QMap<QString, QWidget*> by_name{
        {"company label", find_label(form.main_frame, QStringLiteral("投标人公司名称:"))},
        {"company entry", entries[0]},
        {"stamped label", find_label(documents, QStringLiteral("加盖投标人公章的投标文件(PDF):"))},
        {"stamped entry", entries[1]},
        {"stamped picker", pickers[0]},
        {"editable label", find_label(documents, QStringLiteral("可 编 辑 的 投 标 文 件 (WORD):"))},
        {"editable entry", entries[2]},
        {"editable picker", pickers[1]},
        {"quote label", form.quote_label},
        {"quote check box", form.quote_check_btn},
        {"quote entry", form.quote_entry},
        {"quote picker", form.quote_btn},
        {"quote hint", form.quote_hint_label},
        {"password label", find_label(form.pwd_frame, QStringLiteral("加密密码:"))},
        {"password box", form.pwd_entry->parentWidget()},
        {"password entry", form.pwd_entry},
        {"password eye", form.pwd_toggle_btn},
        {"confirm label", find_label(form.pwd_frame, QStringLiteral("确认密码:"))},
        {"confirm box", form.confirm_pwd_entry->parentWidget()},
        {"confirm entry", form.confirm_pwd_entry},
        {"confirm eye", form.confirm_pwd_toggle_btn},
        {"generate", form_item(app, QStringLiteral("generate"))},
    };
    return by_name.value(name);
}

namespace {

// The layout below `layout` (or `layout` itself) that holds `widget` directly.
QLayout* layout_holding(QLayout* layout, QWidget* widget)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(widget) >= 0)
        return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* found = layout_holding(layout->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

} // namespace

QMargins margins_around(QWidget* widget)
{
    QWidget* parent = widget->parentWidget();
    QLayout* holder = parent ? layout_holding(parent->layout(), widget) : nullptr;
    if (!holder)
        return {};
    int widgets_held = 0;
    for (int i = 0; i < holder->count(); ++i)
        widgets_held += holder->itemAt(i)->widget() ? 1 : 0;
    if (widgets_held == 1)
        return holder->contentsMargins();
    int left_edge = 0;
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (sibling != widget && sibling->geometry().right() < widget->x())
            left_edge = qMax(left_edge, sibling->geometry().right() + 1);
    const QRect box = parent->rect();
    const QRect own = widget->geometry();
    return QMargins(own.left() - left_edge, own.top() - box.top(), box.right() - own.right(),
                    box.bottom() - own.bottom());
}

QStringList stack_names(const EncryptedPackerApp& app)
{
    QStringList names;
    for (QWidget* widget : widgets(app).main_stack->order()) {
        QString found = QStringLiteral("?");
        for (const QString& name : ITEM_NAMES)
            if (form_item(app, name) == widget)
                found = name;
        names << found;
    }
    return names;
}

QImage render(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString pixel_name(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y)).name();
}
