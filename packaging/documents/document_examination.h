#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// What looking inside one document found. A problem is what the evaluators
// will meet when they open it, worded to follow the document's name
// ("设置了打开密码，评标时可能无法打开"); the facts are for the log.
struct DocumentExamination {
    QStringList problems;
    QString facts;
    bool cancelled = false;
};
