#include "packaging/documents/document_check.h"

#include "packaging/common/file_in_use.h"
#include "packaging/documents/docx_check.h"
#include "packaging/documents/pdf_check.h"
#include "packaging/input/rules.h"

#include <QFile>
#include <QFileInfo>

QStringList CheckedDocument::problem_texts() const
{
    const QString name = document.slot->check_label + QStringLiteral("（") + QFileInfo(document.path).fileName()
                         + QStringLiteral("）");
    QStringList texts;
    for (const QString& problem : examination.problems)
        texts << name + problem;
    return texts;
}

bool DocumentCheckReport::has_problems() const
{
    for (const CheckedDocument& checked : documents) {
        if (!checked.examination.problems.isEmpty())
            return true;
    }
    return false;
}

QString DocumentCheckReport::question_text() const
{
    QStringList lines;
    for (const CheckedDocument& checked : documents) {
        for (const QString& text : checked.problem_texts())
            lines << QStringLiteral("• ") + text;
    }
    return QStringLiteral("检查发现以下问题：\n\n") + lines.join(QLatin1Char('\n'))
           + QStringLiteral("\n\n仍要生成投标文件吗？");
}

DocumentCheckReport check_documents(const QList<DocumentToCheck>& documents, const std::atomic<bool>& cancelled)
{
    DocumentCheckReport report;
    for (const DocumentToCheck& document : documents) {
        if (cancelled.load()) {
            report.cancelled = true;
            return report;
        }
        // The slot's required type says what the document must be; the
        // input checks have held its name to it already.
        CheckedDocument checked{document, {}};
        // A document another program holds open is not looked into: its
        // copy waits for the program to let go, and says whose file it is
        // when it does not.
        QFile probe(document.path);
        if (open_for_reading(probe) == FileAttempt::in_use) {
            checked.examination.facts = QStringLiteral("正被其他程序使用，未检查");
            report.documents << checked;
            continue;
        }
        checked.examination = document.slot->required_extension == QStringLiteral(".pdf")
                                  ? examine_pdf(document.path, cancelled)
                                  : examine_docx(document.path, cancelled);
        if (checked.examination.cancelled) {
            report.cancelled = true;
            return report;
        }
        report.documents << checked;
    }
    return report;
}
