#include "support/form_probe.h"
#include "support/app_internals.h"

#include "app/encrypted_packer_app.h"
#include "app/pack_stack.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QStringList ITEM_NAMES{"heading",     "instruction",   "company row",   "document rows",
                             "password row", "password hint", "status line",   "progress area",
                             "generate",    "version"};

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
        return internals(app).title_label;
    if (name == "instruction")
        return find_label(internals(app).main_frame, QStringLiteral("请按下列要求选择需要加密打包的投标文件"));
    if (name == "company row") {
        QLabel* label = find_label(internals(app).main_frame, QStringLiteral("投标人公司名称:"));
        return label ? label->parentWidget() : nullptr;
    }
    if (name == "document rows")
        return internals(app).quote_entry->parentWidget();
    if (name == "password row")
        return internals(app).pwd_frame;
    if (name == "password hint")
        return internals(app).pwd_hint_label;
    if (name == "status line")
        return internals(app).status_label;
    if (name == "progress area")
        return internals(app).progress_frame;
    if (name == "generate")
        return find_button(internals(app).main_frame, QStringLiteral("生成加密投标文件"));
    if (name == "version")
        return find_label(internals(app).main_frame, QStringLiteral("v1.0"));
    return nullptr;
}

QStringList stack_names(const EncryptedPackerApp& app)
{
    QStringList names;
    for (QWidget* widget : internals(app).main_stack->order()) {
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
