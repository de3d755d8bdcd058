#include "app/dialogs.h"

#include "app/dialog_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

void QtDialogService::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void QtDialogService::error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

void QtDialogService::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

bool QtDialogService::question(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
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
