#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every message box and file dialog of the program goes through this seam,
// so that tests can answer them without a person.
class DialogService {
public:
    virtual ~DialogService() = default;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // A yes/no question; true for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
    // One existing file; an empty text when cancelled. `filter` is in Qt's
    // form, e.g. "PDF 文件 (*.pdf)".
    virtual QString open_file(QWidget* parent, const QString& title, const QString& filter) = 0;
    // A path to save to; an empty text when cancelled.
    virtual QString save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                              const QStringList& filters, const QString& initial_name) = 0;
};

// The real dialogs of Qt Widgets.
class QtDialogService final : public DialogService {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    QString open_file(QWidget* parent, const QString& title, const QString& filter) override;
    QString save_file(QWidget* parent, const QString& title, const QString& default_suffix, const QStringList& filters,
                      const QString& initial_name) override;
};
