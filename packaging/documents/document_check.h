#pragma once

// Looks inside the bidder's documents before anything is packed: a PDF or
// Word file that the evaluators cannot open voids the bid as surely as a
// wrong name. The check only warns; the bidder decides, since a document it
// misjudges must still reach the tender in time.

#include "packaging/documents/document_examination.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

struct DocumentSlot;

struct DocumentToCheck {
    const DocumentSlot* slot = nullptr;
    QString path; // as entered
};

struct CheckedDocument {
    DocumentToCheck document;
    DocumentExamination examination;
    // The problems in full, each naming the document:
    // "盖章版PDF（标书.pdf）设置了打开密码，评标时可能无法打开".
    QStringList problem_texts() const;
};

struct DocumentCheckReport {
    QList<CheckedDocument> documents; // in the order given
    bool cancelled = false;

    bool has_problems() const;
    // The question put to the bidder: every problem, then whether to go on.
    QString question_text() const;
};

// Reads each document once, in the order given; `cancelled` is polled
// between the documents and within them.
DocumentCheckReport check_documents(const QList<DocumentToCheck>& documents, const std::atomic<bool>& cancelled);
