// The document check over fuzzed files: it never crashes or hangs, and
// every document it finishes either has problems, each a text that ends as
// the question to the bidder needs it, or facts for the log.
//
// Input: the first byte chooses the kind (even: a PDF, odd: a Word file);
// the rest is the file's content.

#include "packaging/documents/docx_check.h"
#include "packaging/documents/pdf_check.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("document"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data) + 1, static_cast<qint64>(size - 1))
               != static_cast<qint64>(size - 1))
        std::abort();
    file.close();
    const std::atomic<bool> cancelled{false};
    const DocumentExamination examination = data[0] % 2 == 0 ? examine_pdf(path, cancelled)
                                                             : examine_docx(path, cancelled);
    if (examination.cancelled || (examination.problems.isEmpty() && examination.facts.isEmpty())) {
        std::fputs("an examination with neither problems nor facts\n", stderr);
        std::abort();
    }
    for (const QString& problem : examination.problems) {
        if (!problem.contains(QStringLiteral("，评标时"))) {
            std::fprintf(stderr, "a problem text out of form: %s\n", problem.toUtf8().constData());
            std::abort();
        }
    }
    return 0;
}
