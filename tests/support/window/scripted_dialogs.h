#pragma once

#include "app/window/dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// A DialogService for tests: answers are queued in advance, and every box or
// dialog the program shows is recorded in order. A dialog that needs an
// answer and finds none queued fails the running test, is recorded, and is
// answered as if cancelled (empty path, No).
class ScriptedDialogs final : public DialogService {
public:
    enum class Kind {
        Warning,
        Error,
        Information,
        Question,
        OpenFile,
        SaveFile
    };

    struct Shown {
        Kind kind = Kind::Warning;
        QWidget* parent = nullptr;
        QString title;
        QString text;        // the message; empty for file dialogs
        QStringList filters; // file dialogs only
        QString default_suffix;
        QString initial_name;
        bool answered = true; // false: nothing was queued for it
    };

    // The next file-open dialog returns `path`; an empty text cancels it.
    void queue_open_file(const QString& path) { open_answers_.enqueue(path); }
    // The next save dialog returns `path`; an empty text cancels it.
    void queue_save_file(const QString& path) { save_answers_.enqueue(path); }
    // The next yes/no question is answered Yes (true) or No.
    void queue_question(bool yes) { question_answers_.enqueue(yes); }
    // Runs once, when the next save dialog is answered: a test's way to act
    // between validation and the copies (remove a source, say).
    void on_next_save(std::function<void()> action) { save_action_ = std::move(action); }
    // Runs while each box is open, as the user would see the window then:
    // a test's way to look at the status line or the log at that moment.
    void while_each_box_is_open(std::function<void(const Shown&)> watcher) { box_watcher_ = std::move(watcher); }

    const QList<Shown>& shown() const { return shown_; }
    // True when every queued answer has been used.
    bool all_answers_used() const;

    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    QString open_file(QWidget* parent, const QString& title, const QString& filter) override;
    QString save_file(QWidget* parent, const QString& title, const QString& default_suffix, const QStringList& filters,
                      const QString& initial_name) override;

private:
    void report_unexpected(const Shown& shown);
    void show_box(const Shown& shown);

    QQueue<QString> open_answers_;
    QQueue<QString> save_answers_;
    QQueue<bool> question_answers_;
    QList<Shown> shown_;
    std::function<void()> save_action_;
    std::function<void(const Shown&)> box_watcher_;
};

const char* to_string(ScriptedDialogs::Kind kind);
