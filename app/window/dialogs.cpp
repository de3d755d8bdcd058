#include "app/window/dialogs.h"

#include "app/widgets/message_text_width.h"
#include "app/window/dialog_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

namespace {

// A message box whose long text, wrapped, never leaves one character alone
// on a paragraph's last line ("生成失败：…: 输入/输出错误" ending in "误"
// on a line of its own): the box is widened as far as that takes.
class MessageBox final : public QMessageBox {
public:
    MessageBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* parent)
        : QMessageBox(icon, title, text, buttons, parent)
    {
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // The box sizes itself and decides on wrapping as it is shown.
        QMessageBox::showEvent(event);
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!label || !label->wordWrap() || !screen())
            return;
        const int width = label->contentsRect().width();
        const int room = screen()->availableGeometry().width() - (this->width() - width);
        const int needed = message_text_width(label->text(), label->font(), width, room);
        if (needed == width)
            return;
        label->setMinimumWidth(needed + label->width() - width);
        // Setting the text sizes the box again, around the wider label.
        setText(text());
    }
};

QMessageBox::StandardButton show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton)
{
    MessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(default_button);
    box.exec();
    return box.standardButton(box.clickedButton());
}

} // namespace

void QtDialogService::warning(QWidget* parent, const QString& title, const QString& text)
{
    show_box(QMessageBox::Warning, parent, title, text);
}

void QtDialogService::error(QWidget* parent, const QString& title, const QString& text)
{
    show_box(QMessageBox::Critical, parent, title, text);
}

void QtDialogService::information(QWidget* parent, const QString& title, const QString& text)
{
    show_box(QMessageBox::Information, parent, title, text);
}

bool QtDialogService::question(QWidget* parent, const QString& title, const QString& text)
{
    return show_box(QMessageBox::Question, parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

QString QtDialogService::open_file(QWidget* parent, const QString& title, const QString& filter)
{
    // Qt hands back '/' on every system; the bidder reads the path in the
    // form of the system, as a dropped file shows it too.
    return QDir::toNativeSeparators(QFileDialog::getOpenFileName(parent, title, initial_dialog_folder(), filter));
}

QString QtDialogService::save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                                   const QStringList& filters, const QString& initial_name)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    QString suffix = default_suffix;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (const QString folder = initial_dialog_folder(); !folder.isEmpty())
        dialog.setDirectory(folder);
    dialog.selectFile(initial_name);
    // The program asks its own overwrite question, with its own wording.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
