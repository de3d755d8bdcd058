#include "support/window/scripted_dialogs.h"

#include <utility>

#include <QTest>

const char* to_string(ScriptedDialogs::Kind kind)
{
    switch (kind) {
    case ScriptedDialogs::Kind::Warning: return "warning";
    case ScriptedDialogs::Kind::Error: return "error";
    case ScriptedDialogs::Kind::Information: return "information";
    case ScriptedDialogs::Kind::Question: return "question";
    case ScriptedDialogs::Kind::OpenFile: return "open file";
    case ScriptedDialogs::Kind::SaveFile: return "save file";
    }
    return "?";
}

namespace {

ScriptedDialogs::Shown record(ScriptedDialogs::Kind kind, QWidget* parent, const QString& title,
                              const QString& text = QString())
{
    ScriptedDialogs::Shown shown;
    shown.kind = kind;
    shown.parent = parent;
    shown.title = title;
    shown.text = text;
    return shown;
}

} // namespace

bool ScriptedDialogs::all_answers_used() const
{
    return open_answers_.isEmpty() && save_answers_.isEmpty() && question_answers_.isEmpty();
}

void ScriptedDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    show_box(record(Kind::Warning, parent, title, text));
}

void ScriptedDialogs::error(QWidget* parent, const QString& title, const QString& text)
{
    show_box(record(Kind::Error, parent, title, text));
}

void ScriptedDialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    show_box(record(Kind::Information, parent, title, text));
}

bool ScriptedDialogs::question(QWidget* parent, const QString& title, const QString& text)
{
    Shown shown = record(Kind::Question, parent, title, text);
    if (question_answers_.isEmpty()) {
        report_unexpected(shown);
        return false;
    }
    show_box(shown);
    return question_answers_.dequeue();
}

QString ScriptedDialogs::open_file(QWidget* parent, const QString& title, const QString& filter)
{
    Shown shown = record(Kind::OpenFile, parent, title);
    shown.filters = QStringList{filter};
    if (open_answers_.isEmpty()) {
        report_unexpected(shown);
        return QString();
    }
    shown_.append(shown);
    return open_answers_.dequeue();
}

QString ScriptedDialogs::save_file(QWidget* parent, const QString& title, const QString& default_suffix,
                                   const QStringList& filters, const QString& initial_name)
{
    Shown shown = record(Kind::SaveFile, parent, title);
    shown.filters = filters;
    shown.default_suffix = default_suffix;
    shown.initial_name = initial_name;
    if (save_answers_.isEmpty()) {
        report_unexpected(shown);
        return QString();
    }
    shown_.append(shown);
    if (save_action_)
        std::exchange(save_action_, {})();
    return save_answers_.dequeue();
}

void ScriptedDialogs::show_box(const Shown& shown)
{
    shown_.append(shown);
    if (box_watcher_)
        box_watcher_(shown);
}

void ScriptedDialogs::report_unexpected(const Shown& shown)
{
    Shown record = shown;
    record.answered = false;
    shown_.append(record);
    const QByteArray message = QStringLiteral("unexpected %1 dialog \"%2\" without a queued answer")
                                   .arg(QLatin1String(to_string(shown.kind)), shown.title)
                                   .toUtf8();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
}
