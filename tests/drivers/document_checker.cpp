// Runs the document check on files given by path, one line each on
// standard output, for measuring the check against other readers on many
// documents: the path, the seconds the check took, the problems (" | "
// between them, "-" for none) and the facts, separated by tabs. A name
// ending in ".pdf" is checked as the stamped PDF, any other as a Word file.
//   document_checker <file>...
#include "packaging/documents/document_check.h"
#include "packaging/input/rules.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList paths = application.arguments().mid(1);
    if (paths.isEmpty()) {
        std::fputs("usage: document_checker <file>...\n", stderr);
        return 2;
    }
    const std::atomic<bool> cancelled{false};
    for (const QString& path : paths) {
        const bool pdf = path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
        QElapsedTimer timer;
        timer.start();
        const DocumentCheckReport report = check_documents({{&document_slots()[pdf ? 0 : 1], path}}, cancelled);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        const DocumentExamination& examination = report.documents.first().examination;
        const QString problems = examination.problems.isEmpty() ? QStringLiteral("-")
                                                                : examination.problems.join(QStringLiteral(" | "));
        const QString line =
            QStringLiteral("%1\t%2\t%3\t%4\n").arg(path).arg(seconds, 0, 'f', 4).arg(problems, examination.facts);
        std::fputs(line.toUtf8().constData(), stdout);
    }
    return 0;
}
