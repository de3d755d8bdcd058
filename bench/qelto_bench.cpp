// The benchmark of the archive writers: packs a generated bid (the large set
// of 250 MB and a small one of three documents) encrypted and plain through
// the program's own writers, both codecs, and in the same run times 7-Zip,
// bsdtar, gzip -6 and pigz -6 on the same files. Every tool runs as a child
// process, the program's writers in this binary's child mode, so that each
// time is wall-clock from start to exit and each peak memory is the
// process's own. The writers' child mode also times, in the same run, the
// writing up to the closed archive and the read-back that follows it.
// Prints the medians, the ratios and the goals they meet.
//
//   qelto_bench [--runs N] [--set large|small|both|window] [--work FOLDER] [--keep]
//               [--driver PATH]
//
// "window" runs only the full runs of the real window, on all processors
// and pinned to two and to one, through the packaging driver (`--driver`:
// another than the one built beside this benchmark, as under wine, where
// the build's own path is not a Windows path).

#include "bench/bench_data.h"
#include "bench/measured_process.h"
#include "packaging/archive_writer.h"
#include "packaging/common/medium.h"
#include "packaging/documents/document_check.h"
#include "packaging/input/rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

// A fixed password of the allowed characters; it protects nothing.
const QString BENCH_PASSWORD = QStringLiteral("Bench_2025#pw");
constexpr int DEFAULT_RUNS = 3;
constexpr double MIB = 1024.0 * 1024.0;

enum class Kind {
    Encrypted,
    Plain
};

struct Job {
    QString label;
    QString program;
    QStringList arguments;
    QString output;         // the package (or stream) the job writes
    bool to_stdout = false; // the program writes `output` on its standard output
    QList<int> cpus{};      // the processors it is pinned to (none: any)
    QString phases{};       // the program's writers: where they note their two phases
};

struct Result {
    QList<double> seconds;
    QList<double> peaks;
    // The program's writers: up to the closed archive, and the read-back.
    QList<double> write_seconds;
    QList<double> read_back_seconds;
    // dd iflag=direct reading the same package, right after it was written.
    QList<double> direct_read_seconds;
    qint64 size = 0;
    QString error;
};

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The child mode: one writer, as the program runs it. Notes in `phases`
// the seconds up to the closed archive and those of the read-back after it.
int run_writer(const QStringList& arguments)
{
    // --write <parallel|libzip> <encrypted|plain> <threads> <staging> <target> <phases>
    if (arguments.size() != 8)
        return 2;
    ArchiveOptions options;
    options.codec = arguments[2] == QLatin1String("libzip") ? ArchiveCodec::Libzip : ArchiveCodec::Parallel;
    options.threads = arguments[4].toInt();
    const QString& staging = arguments[5];
    const QString& target = arguments[6];
    // A run holds every entry to the digest its copy took of the document:
    // the read-back's time includes that check. The copy is not timed here.
    for (const QFileInfo& file : QDir(staging).entryInfoList(QDir::Files)) {
        QFile input(file.filePath());
        DocumentDigester digester;
        if (!input.open(QIODevice::ReadOnly))
            return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 n; (n = input.read(block.data(), block.size())) > 0;)
            digester.add(reinterpret_cast<const unsigned char*>(block.constData()), static_cast<std::size_t>(n));
        const std::optional<DocumentDigest> digest = digester.finish();
        if (!digest)
            return 1;
        options.source_digests.insert(file.fileName(), *digest);
    }
    QElapsedTimer clock;
    qint64 closed_ns = -1;
    options.after_close = [&](const QString&) { closed_ns = clock.nsecsElapsed(); };
    clock.start();
    bool ok = false;
    if (arguments[3] == QLatin1String("encrypted")) {
        const Secret password = Secret::from_text(BENCH_PASSWORD);
        ok = write_encrypted_archive(target, staging, password, {}, options);
    } else {
        ok = write_plain_archive(target, staging, {}, options);
    }
    const qint64 end_ns = clock.nsecsElapsed();
    QFile phases(arguments[7]);
    if (!ok || closed_ns < 0 || !phases.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    phases.write(QByteArray::number(closed_ns / 1e9, 'f', 6) + ' '
                 + QByteArray::number((end_ns - closed_ns) / 1e9, 'f', 6));
    return 0;
}

QString seven_zip()
{
    if (program_exists(QStringLiteral("7zz")))
        return QStringLiteral("7zz");
    if (program_exists(QStringLiteral("7z")))
        return QStringLiteral("7z");
    return {};
}

QList<Job> make_jobs(const QString& staging, const QStringList& names, const QString& out_dir,
                     const QList<int>& one_core)
{
    QList<Job> jobs;
    const QString self = QCoreApplication::applicationFilePath();
    QStringList paths;
    for (const QString& name : names)
        paths.append(QDir(staging).filePath(name));
    auto target = [&out_dir](const QString& file) { return QDir(out_dir).filePath(file); };

    struct Own {
        const char* label;
        const char* codec;
        Kind kind;
        int threads;
    };
    const Own own[] = {
        {"program, parallel, AES-256", "parallel", Kind::Encrypted, 0},
        {"program, parallel, plain", "parallel", Kind::Plain, 0},
        {"program, parallel, AES-256, one thread", "parallel", Kind::Encrypted, 1},
        {"program, parallel, plain, one thread", "parallel", Kind::Plain, 1},
        {"program, libzip, AES-256", "libzip", Kind::Encrypted, 0},
        {"program, libzip, plain", "libzip", Kind::Plain, 0},
    };
    int index = 0;
    for (const Own& writer : own) {
        const QString output = target(QStringLiteral("own_%1.qelto").arg(index));
        const QString phases = target(QStringLiteral("own_%1.phases").arg(index++));
        jobs.append({QString::fromLatin1(writer.label),
                     self,
                     {QStringLiteral("--write"), QString::fromLatin1(writer.codec),
                      writer.kind == Kind::Encrypted ? QStringLiteral("encrypted") : QStringLiteral("plain"),
                      QString::number(writer.threads), staging, output, phases},
                     output,
                     false,
                     writer.threads == 1 ? one_core : QList<int>{},
                     phases});
    }

    const QString sevenzip = seven_zip();
    if (!sevenzip.isEmpty()) {
        const QString encrypted = target(QStringLiteral("7zip_aes.zip"));
        const QString plain = target(QStringLiteral("7zip_plain.zip"));
        jobs.append({QStringLiteral("7-Zip (%1), AES-256").arg(sevenzip), sevenzip,
                     QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                                 QStringLiteral("-p") + BENCH_PASSWORD, encrypted}
                         + paths,
                     encrypted});
        jobs.append({QStringLiteral("7-Zip (%1), plain").arg(sevenzip), sevenzip,
                     QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), plain} + paths, plain});
    }
    if (program_exists(QStringLiteral("bsdtar"))) {
        const QString encrypted = target(QStringLiteral("bsdtar_aes.zip"));
        const QString plain = target(QStringLiteral("bsdtar_plain.zip"));
        jobs.append({QStringLiteral("bsdtar, AES-256"), QStringLiteral("bsdtar"),
                     QStringList{QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("--options"),
                                 QStringLiteral("zip:encryption=aes256"), QStringLiteral("--passphrase"),
                                 BENCH_PASSWORD, QStringLiteral("-cf"), encrypted, QStringLiteral("-C"), staging}
                         + names,
                     encrypted});
        jobs.append({QStringLiteral("bsdtar, plain"), QStringLiteral("bsdtar"),
                     QStringList{QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("-cf"), plain,
                                 QStringLiteral("-C"), staging}
                         + names,
                     plain});
    }
    if (program_exists(QStringLiteral("gzip"))) {
        jobs.append({QStringLiteral("gzip -6, one core"), QStringLiteral("gzip"),
                     QStringList{QStringLiteral("-6"), QStringLiteral("-c")} + paths, target(QStringLiteral("gzip.gz")),
                     true, one_core});
    }
    if (program_exists(QStringLiteral("pigz"))) {
        jobs.append({QStringLiteral("pigz -6"), QStringLiteral("pigz"),
                     QStringList{QStringLiteral("-6"), QStringLiteral("-c")} + paths, target(QStringLiteral("pigz.gz")),
                     true});
    }
    return jobs;
}

std::optional<double> time_of(const QList<Job>& jobs, const QList<Result>& results, const QString& label)
{
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (jobs[i].label == label && results[i].error.isEmpty() && !results[i].seconds.isEmpty())
            return median(results[i].seconds);
    }
    return std::nullopt;
}

const Result* result_of(const QList<Job>& jobs, const QList<Result>& results, const QString& label)
{
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (jobs[i].label == label && results[i].error.isEmpty())
            return &results[i];
    }
    return nullptr;
}

QString ratio_text(std::optional<double> a, std::optional<double> b)
{
    return a && b && *b > 0 ? QString::number(*a / *b, 'f', 3) : QStringLiteral("-");
}

void goal(const QString& what, std::optional<double> value, double limit, bool strict_below = false)
{
    if (!value) {
        out() << QStringLiteral("  %1  not measured\n").arg(what, -44);
        return;
    }
    const bool met = strict_below ? *value < limit : *value <= limit;
    out() << QStringLiteral("  %1  %2  (%3 %4)  %5\n")
                 .arg(what, -44)
                 .arg(*value, 8, 'f', 3)
                 .arg(strict_below ? QStringLiteral("<") : QStringLiteral("<="))
                 .arg(limit)
                 .arg(met ? QStringLiteral("met") : QStringLiteral("NOT MET"));
}

std::optional<double> divide(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

std::optional<double> size_of(const QList<Job>& jobs, const QList<Result>& results, const QString& label)
{
    const Result* result = result_of(jobs, results, label);
    return result ? std::optional<double>(static_cast<double>(result->size)) : std::nullopt;
}

// `with_goals`: the goals hold for the large set; on small documents the
// fixed costs of a run (processes, threads, key derivation) dominate.
// The look inside the documents that a window run makes before packing,
// timed here in the benchmark's own process on the set's files: once with
// the documents in the system's cache (as after the bidder's own copy),
// once with every document dropped from it first (as on a document not
// read since the PC started), when the check reads them from the disk.
struct DocumentCheckTimes {
    double cached = 0;
    double from_disk = 0;
};

std::optional<DocumentCheckTimes> time_document_check(const QString& folder, const QStringList& names, int runs)
{
    QList<DocumentToCheck> documents;
    for (const QString& name : names) {
        const int slot = name.endsWith(QLatin1String(".pdf")) ? 0 : name == QUOTE_FILE_REQUIRED_NAME ? 2 : 1;
        documents.append({&document_slots()[slot], QDir(folder).filePath(name)});
    }
    const std::atomic<bool> cancelled{false};
    QList<double> cached;
    QList<double> from_disk;
    for (int run = 0; run < runs; ++run) {
        for (const bool drop : {false, true}) {
            if (drop) {
                for (const DocumentToCheck& document : documents) {
                    QString reason;
                    if (!commit_to_medium(document.path, &reason)) {
                        out() << "  cannot drop " << document.path << " from the cache: " << reason << '\n';
                        return std::nullopt;
                    }
                }
            }
            QElapsedTimer timer;
            timer.start();
            const DocumentCheckReport checked = check_documents(documents, cancelled);
            (drop ? from_disk : cached).append(static_cast<double>(timer.nsecsElapsed()) / 1e9);
            if (checked.has_problems()) {
                out() << "  the document check found problems in the generated set:\n"
                      << checked.question_text() << '\n';
                return std::nullopt;
            }
        }
    }
    return DocumentCheckTimes{median(cached), median(from_disk)};
}

void report(const QString& set_name, qint64 input_size, const QList<Job>& jobs, const QList<Result>& results,
            std::optional<DocumentCheckTimes> check, bool with_goals)
{
    const std::optional<double> seven_aes = time_of(jobs, results,
                                                    QStringLiteral("7-Zip (%1), AES-256").arg(seven_zip()));
    const std::optional<double> seven_plain = time_of(jobs, results,
                                                      QStringLiteral("7-Zip (%1), plain").arg(seven_zip()));
    const std::optional<double> gzip = time_of(jobs, results, QStringLiteral("gzip -6, one core"));
    const std::optional<double> pigz = time_of(jobs, results, QStringLiteral("pigz -6"));

    out() << QStringLiteral("\nData set \"%1\": %2 MiB\n")
                 .arg(set_name)
                 .arg(static_cast<double>(input_size) / MIB, 0, 'f', 1);
    out() << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7\n")
                 .arg(QStringLiteral("writer"), -42)
                 .arg(QStringLiteral("median s"), 9)
                 .arg(QStringLiteral("peak MiB"), 9)
                 .arg(QStringLiteral("size MiB"), 9)
                 .arg(QStringLiteral("x 7-Zip"), 8)
                 .arg(QStringLiteral("x gzip"), 8)
                 .arg(QStringLiteral("x pigz"), 8);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const Result& result = results[i];
        if (!result.error.isEmpty()) {
            out() << QStringLiteral("  %1 failed: %2\n").arg(jobs[i].label, -42).arg(result.error);
            continue;
        }
        const double seconds = median(result.seconds);
        const bool encrypted = jobs[i].label.contains(QLatin1String("AES"));
        out() << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7\n")
                     .arg(jobs[i].label, -42)
                     .arg(seconds, 9, 'f', 3)
                     .arg(median(result.peaks), 9, 'f', 1)
                     .arg(static_cast<double>(result.size) / MIB, 9, 'f', 2)
                     .arg(ratio_text(seconds, encrypted ? seven_aes : seven_plain), 8)
                     .arg(ratio_text(seconds, gzip), 8)
                     .arg(ratio_text(seconds, pigz), 8);
    }

    // Every package of the program's writers is read back before the writer
    // reports it written; the writing itself ends with the closed archive.
    out() << QStringLiteral("  Read-back of the finished package, in the same runs:\n");
    out() << QStringLiteral("  %1 %2 %3 %4\n")
                 .arg(QStringLiteral("writer"), -42)
                 .arg(QStringLiteral("write s"), 9)
                 .arg(QStringLiteral("check s"), 9)
                 .arg(QStringLiteral("x write"), 8);
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const Result& result = results[i];
        if (!result.error.isEmpty() || result.write_seconds.isEmpty())
            continue;
        out() << QStringLiteral("  %1 %2 %3 %4\n")
                     .arg(jobs[i].label, -42)
                     .arg(median(result.write_seconds), 9, 'f', 3)
                     .arg(median(result.read_back_seconds), 9, 'f', 3)
                     .arg(ratio_text(median(result.read_back_seconds), median(result.write_seconds)), 8);
    }

    const QString parallel_aes = QStringLiteral("program, parallel, AES-256");
    const Result* fast_aes = result_of(jobs, results, parallel_aes);
    // The goal holds for the check from the disk, its dearer case.
    std::optional<double> check_share;
    if (check && fast_aes && !fast_aes->write_seconds.isEmpty()) {
        const double write = median(fast_aes->write_seconds);
        check_share = check->from_disk / write;
        out() << QStringLiteral("  Document check before packing: %1 s cached (%2 of the parallel AES-256 write), "
                                "%3 s from the disk (%4)\n")
                     .arg(check->cached, 0, 'f', 3)
                     .arg(check->cached / write, 0, 'f', 3)
                     .arg(check->from_disk, 0, 'f', 3)
                     .arg(*check_share, 0, 'f', 3);
    }

    // The fast packages must also open: 7-Zip tests them with the password.
    const QString sevenzip = seven_zip();
    if (!sevenzip.isEmpty()) {
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            if (!jobs[i].label.startsWith(QLatin1String("program, parallel")) || !results[i].error.isEmpty())
                continue;
            const Measurement check = run_measured(
                sevenzip, {QStringLiteral("t"), QStringLiteral("-p") + BENCH_PASSWORD, jobs[i].output});
            out() << QStringLiteral("  %1 test of \"%2\": %3\n")
                         .arg(sevenzip, jobs[i].label, check.ok ? QStringLiteral("ok") : check.error);
        }
    }
    if (!with_goals) {
        out().flush();
        return;
    }
    const QString parallel_plain = QStringLiteral("program, parallel, plain");
    const Result* fast_plain = result_of(jobs, results, parallel_plain);
    std::optional<double> peak;
    for (const Result* result : {fast_aes, fast_plain}) {
        if (result)
            peak = std::max(peak.value_or(0), *std::max_element(result->peaks.begin(), result->peaks.end()));
    }
    out() << QStringLiteral("  Goals:\n");
    for (const auto& [label, result] : {std::pair{parallel_aes, fast_aes}, std::pair{parallel_plain, fast_plain}}) {
        std::optional<double> ratio;
        if (result && !result->write_seconds.isEmpty())
            ratio = median(result->read_back_seconds) / median(result->write_seconds);
        goal(QStringLiteral("%1: read-back / write").arg(label.mid(9)), ratio, 0.15);
        std::optional<double> direct;
        if (result && !result->direct_read_seconds.isEmpty())
            direct = median(result->read_back_seconds) / median(result->direct_read_seconds);
        goal(QStringLiteral("%1: read-back / dd iflag=direct of the package").arg(label.mid(9)), direct, 1.3);
    }
    goal(QStringLiteral("AES-256 time / 7-Zip AES-256"), divide(time_of(jobs, results, parallel_aes), seven_aes), 0.15);
    goal(QStringLiteral("AES-256 time / pigz -6"), divide(time_of(jobs, results, parallel_aes), pigz), 1.5);
    goal(QStringLiteral("plain time / pigz -6"), divide(time_of(jobs, results, parallel_plain), pigz), 1.2);
    goal(QStringLiteral("one thread, AES-256 / gzip -6 (one core)"),
         divide(time_of(jobs, results, QStringLiteral("program, parallel, AES-256, one thread")), gzip), 1.05);
    goal(QStringLiteral("one thread, plain / gzip -6 (one core)"),
         divide(time_of(jobs, results, QStringLiteral("program, parallel, plain, one thread")), gzip), 1.05);
    goal(QStringLiteral("AES-256 size / libzip codec's"),
         divide(size_of(jobs, results, parallel_aes),
                size_of(jobs, results, QStringLiteral("program, libzip, AES-256"))),
         1.005);
    goal(QStringLiteral("plain size / libzip codec's"),
         divide(size_of(jobs, results, parallel_plain),
                size_of(jobs, results, QStringLiteral("program, libzip, plain"))),
         1.005);
    goal(QStringLiteral("peak memory of the parallel writer, MiB"), peak, 128, true);
    goal(QStringLiteral("document check / parallel AES-256 write"), check_share, 0.10, true);

    out().flush();
}

bool run_set(const QString& set_name, const QList<BenchFile>& files, const QString& work, int runs,
             const QList<int>& one_core, bool with_goals)
{
    const QString staging = QDir(work).filePath(set_name + QStringLiteral("/staging"));
    const QString out_dir = QDir(work).filePath(set_name + QStringLiteral("/out"));
    QString error;
    if (!generate_set(files, staging, &error) || !QDir().mkpath(out_dir)) {
        out() << QStringLiteral("cannot prepare %1: %2\n").arg(set_name, error);
        return false;
    }
    QStringList names;
    for (const BenchFile& file : files)
        names.append(file.name);

    const QList<Job> jobs = make_jobs(staging, names, out_dir, one_core);
    QList<Result> results(jobs.size());
    // Round by round, every job once, so a busy moment of the machine falls
    // on all of them alike.
    for (int run = 0; run < runs; ++run) {
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            const Job& job = jobs[i];
            Result& result = results[i];
            if (!result.error.isEmpty())
                continue;
            QFile::remove(job.output); // 7-Zip would add to an existing archive
            const Measurement measurement = run_measured(job.program, job.arguments,
                                                         job.to_stdout ? job.output : QString(), job.cpus);
            if (!measurement.ok) {
                result.error = measurement.error;
                continue;
            }
            result.seconds.append(measurement.seconds);
            result.peaks.append(measurement.peak_mib);
            result.size = QFileInfo(job.output).size();
            if (!job.phases.isEmpty()) {
                QFile phases(job.phases);
                const QList<QByteArray> seconds = phases.open(QIODevice::ReadOnly) ? phases.readAll().split(' ')
                                                                                   : QList<QByteArray>();
                if (seconds.size() == 2) {
                    result.write_seconds.append(seconds[0].toDouble());
                    result.read_back_seconds.append(seconds[1].toDouble());
                    if (!program_exists(QStringLiteral("dd")))
                        continue; // Windows has none
                    // The read-back reads the package from the medium: its
                    // floor is reading the same file from the same disk past
                    // the cache, outside the writer's own time.
                    const Measurement direct = run_measured(
                        QStringLiteral("dd"),
                        {QStringLiteral("if=") + job.output, QStringLiteral("of=/dev/null"), QStringLiteral("bs=4M"),
                         QStringLiteral("iflag=direct"), QStringLiteral("status=none")},
                        QString());
                    if (direct.ok)
                        result.direct_read_seconds.append(direct.seconds);
                }
            }
        }
        out() << QStringLiteral("  %1: round %2 of %3 done\n").arg(set_name).arg(run + 1).arg(runs);
        out().flush();
    }
    report(set_name, total_size(files), jobs, results, time_document_check(staging, names, runs), with_goals);
    return true;
}

} // namespace

// What the window runs of one setting measured, run by run, and in the
// same rounds what the quickest tools at hand took for the same documents
// on the same processors.
struct WindowRuns {
    QList<double> run_seconds;
    QList<double> gaps;
    QString worst_gap_between; // the status lines around the longest gap
    QList<double> key_latencies;
    QList<double> by_hand_seconds;   // pigz -6, its flush and its read-back from the disk
    QList<double> seven_zip_seconds; // 7-Zip's AES-256 archive and its test
};

// The seconds of `steps` run one after the other, each pinned to `cpus`;
// nothing, with the failure told, when one of them fails.
struct Step {
    QString program;
    QStringList arguments;
    QString stdout_path{};
};
std::optional<double> time_steps(const QList<Step>& steps, const QList<int>& cpus)
{
    double seconds = 0;
    for (const Step& step : steps) {
        const Measurement measured = run_measured(step.program, step.arguments, step.stdout_path, cpus);
        if (!measured.ok) {
            out() << "window runs: " << measured.error << "\n";
            return std::nullopt;
        }
        seconds += measured.seconds;
    }
    return seconds;
}

// What a careful user could do by hand with the fastest tools: pigz -6 of
// the documents, its output flushed to the disk (`sync -f`) and read back
// from there past the cache (`dd iflag=direct`), as the program flushes
// and reads back its package. Nothing where one of them is missing (on
// Windows all are).
std::optional<double> time_by_hand(const QStringList& paths, const QString& output, const QList<int>& cpus)
{
    for (const char* tool : {"pigz", "sync", "dd"}) {
        if (!program_exists(QString::fromLatin1(tool)))
            return std::nullopt;
    }
    return time_steps(
        {{QStringLiteral("pigz"), QStringList{QStringLiteral("-6"), QStringLiteral("-c")} + paths, output},
         {QStringLiteral("sync"), {QStringLiteral("-f"), output}},
         {QStringLiteral("dd"),
          {QStringLiteral("if=") + output, QStringLiteral("of=/dev/null"), QStringLiteral("bs=4M"),
           QStringLiteral("iflag=direct"), QStringLiteral("status=none")}}},
        cpus);
}

// 7-Zip's AES-256 ZIP archive of the documents and its test of it with
// the password, the other peer's whole work for a checked package.
std::optional<double> time_seven_zip(const QStringList& paths, const QString& archive, const QList<int>& cpus)
{
    const QString sevenzip = seven_zip();
    if (sevenzip.isEmpty())
        return std::nullopt;
    QFile::remove(archive); // 7-Zip would add to an existing archive
    return time_steps(
        {{sevenzip, QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                                QStringLiteral("-p") + BENCH_PASSWORD, archive}
                        + paths},
         {sevenzip, {QStringLiteral("t"), QStringLiteral("-p") + BENCH_PASSWORD, archive}}},
        cpus);
}

// Drives full packaging runs of the real window class on the offscreen
// platform (the packaging driver), round by round with the work by hand and
// 7-Zip's on the same documents, all pinned to `cpus` (empty: all usable):
// the time from the Generate button's handler to the success box;
// the longest time the UI event loop went without a turn, as a 10 ms timer
// measured it; and the longest time from a key press to the entry painted
// with it. All include the read-back of the package.
std::optional<WindowRuns> window_runs(const QString& driver_path, const QStringList& paths, const QString& root,
                                      const QList<int>& cpus, int runs)
{
    WindowRuns measured;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(QDir(root).filePath(QStringLiteral("out/run.qelto")));
        QProcess driver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString temp = QDir::toNativeSeparators(QDir(root).filePath(QStringLiteral("tmp")));
#ifdef _WIN32
        // The window as a bidder has it: the event dispatcher, the timers
        // and the waits of the Windows platform are part of what is timed.
        env.insert(QStringLiteral("TEMP"), temp);
        env.insert(QStringLiteral("TMP"), temp);
#else
        env.insert(QStringLiteral("TMPDIR"), temp);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
        driver.setProcessEnvironment(env);
        const QStringList arguments{QStringLiteral("--company"),
                                    QStringLiteral("ABC"),
                                    QStringLiteral("--pdf"),
                                    paths[0],
                                    QStringLiteral("--word"),
                                    paths[1],
                                    QStringLiteral("--quote"),
                                    paths[2],
                                    QStringLiteral("--save"),
                                    QDir(root).filePath(QStringLiteral("out/run.qelto")),
                                    QStringLiteral("--password-stdin"),
                                    QStringLiteral("--report-ui-gap"),
                                    QStringLiteral("--report-run-time"),
                                    QStringLiteral("--report-key-latency")};
#ifdef _WIN32
        driver.start(driver_path, arguments);
        QString pin_error;
        if (!cpus.isEmpty() && driver.waitForStarted() && !pin_process(driver.processId(), cpus, &pin_error)) {
            out() << "window runs: the packaging driver could not be pinned: " << pin_error << "\n";
            driver.kill();
            driver.waitForFinished();
            return std::nullopt;
        }
#else
        QStringList cpu_list;
        for (int cpu : cpus)
            cpu_list.append(QString::number(cpu));
        if (cpus.isEmpty())
            driver.start(driver_path, arguments);
        else
            driver.start(QStringLiteral("taskset"),
                         QStringList{QStringLiteral("-c"), cpu_list.join(QLatin1Char(',')), driver_path} + arguments);
#endif
        driver.write((BENCH_PASSWORD + QLatin1Char('\n')).toUtf8());
        driver.closeWriteChannel();
        if (!driver.waitForFinished(600000) || driver.exitCode() != 0) {
            out() << "window runs: the packaging driver failed\n";
            return std::nullopt;
        }
        const QStringList lines = QString::fromUtf8(driver.readAllStandardOutput()).split(QLatin1Char('\n'));
        const qsizetype success = lines.indexOf(QRegularExpression(QStringLiteral("^BOX 成功\\|.*")));
        const qsizetype gap = lines.indexOf(QRegularExpression(QStringLiteral("^UI_GAP_MAX_MS .*")));
        const qsizetype gap_between = lines.indexOf(QRegularExpression(QStringLiteral("^UI_GAP_BETWEEN .*")));
        const qsizetype key = lines.indexOf(QRegularExpression(QStringLiteral("^KEY_LATENCY_MAX_MS .*")));
        if (success < 1 || gap < 0 || key < 0 || !lines[success - 1].startsWith(QLatin1String("BOX_AT_MS "))) {
            out() << "window runs: the run did not succeed (exit " << driver.exitCode() << "):\n"
                  << lines.join(QLatin1Char('\n')) << "\n"
                  << QString::fromUtf8(driver.readAllStandardError());
            return std::nullopt;
        }
        measured.run_seconds << lines[success - 1].mid(10).toDouble() / 1000.0;
        const double gap_ms = lines[gap].mid(14).trimmed().toDouble();
        if (measured.gaps.isEmpty() || gap_ms > *std::max_element(measured.gaps.begin(), measured.gaps.end()))
            measured.worst_gap_between = gap_between >= 0 ? lines[gap_between].mid(15) : QString();
        measured.gaps << gap_ms;
        measured.key_latencies << lines[key].mid(19).trimmed().toDouble();
        const QString out_dir = QDir(root).filePath(QStringLiteral("out"));
        if (const std::optional<double> seconds = time_by_hand(paths, QDir(out_dir).filePath(QStringLiteral("pigz.gz")),
                                                               cpus))
            measured.by_hand_seconds << *seconds;
        if (const std::optional<double> seconds = time_seven_zip(
                paths, QDir(out_dir).filePath(QStringLiteral("7zip.zip")), cpus))
            measured.seven_zip_seconds << *seconds;
    }
    return measured;
}

// The worst of a setting's runs.
double worst(const QList<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

// The window runs pinned to one, two, three and four processors, as on the
// PCs bidders have, then on all usable ones.
bool measure_window_runs(const QString& driver_path, const QList<BenchFile>& files, const QString& work, int runs)
{
    const QString root = QDir(work).filePath(QStringLiteral("window"));
    const QString docs = QDir(root).filePath(QStringLiteral("docs"));
    QDir().mkpath(QDir(root).filePath(QStringLiteral("tmp")));
    QDir().mkpath(QDir(root).filePath(QStringLiteral("out")));
    QString error;
    if (!generate_set(files, docs, &error)) {
        out() << "window runs: " << error << "\n";
        return false;
    }
    QStringList paths;
    for (const BenchFile& file : files)
        paths.append(QDir(docs).filePath(file.name));

    const QList<int> usable = usable_cpus();
    struct Setting {
        QString name;
        QList<int> cpus;
    };
    QList<Setting> settings;
    for (const int count : {1, 2, 3, 4}) {
        if (count < usable.size())
            settings.append({count == 1 ? QStringLiteral("1 core") : QStringLiteral("%1 cores").arg(count),
                             usable.mid(usable.size() - count)});
    }
    settings.append({QStringLiteral("all %1 cores").arg(usable.size()), {}});

    out() << QStringLiteral("\nFull packaging runs of the real window, large set, encrypted (%1 runs each, with the "
                            "read-back), beside pigz -6 + sync -f + dd iflag=direct of its output (\"by hand\") "
                            "and 7-Zip's a + t, on the same processors:\n")
                 .arg(runs);
    out() << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8\n")
                 .arg(QStringLiteral("processors"), -14)
                 .arg(QStringLiteral("run s"), 8)
                 .arg(QStringLiteral("by hand s"), 10)
                 .arg(QStringLiteral("x hand"), 7)
                 .arg(QStringLiteral("7-Zip s"), 8)
                 .arg(QStringLiteral("x 7-Zip"), 8)
                 .arg(QStringLiteral("UI gap ms"), 15)
                 .arg(QStringLiteral("key ms"), 15);
    out() << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8\n")
                 .arg(QString(), -14)
                 .arg(QStringLiteral("median"), 8)
                 .arg(QStringLiteral("median"), 10)
                 .arg(QString(), 7)
                 .arg(QStringLiteral("median"), 8)
                 .arg(QString(), 8)
                 .arg(QStringLiteral("median / worst"), 15)
                 .arg(QStringLiteral("median / worst"), 15);
    auto median_of = [](const QList<double>& values) {
        return values.isEmpty() ? std::nullopt : std::optional<double>(median(values));
    };
    auto seconds_text = [](std::optional<double> seconds) {
        return seconds ? QString::number(*seconds, 'f', 3) : QStringLiteral("-");
    };
    QList<std::pair<Setting, WindowRuns>> all;
    for (const Setting& setting : settings) {
        const std::optional<WindowRuns> measured = window_runs(driver_path, paths, root, setting.cpus, runs);
        if (!measured)
            return false;
        const WindowRuns& m = *measured;
        const double run = median(m.run_seconds);
        const std::optional<double> by_hand = median_of(m.by_hand_seconds);
        const std::optional<double> seven = median_of(m.seven_zip_seconds);
        out() << QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8\n")
                     .arg(setting.name, -14)
                     .arg(run, 8, 'f', 3)
                     .arg(seconds_text(by_hand), 10)
                     .arg(ratio_text(run, by_hand), 7)
                     .arg(seconds_text(seven), 8)
                     .arg(ratio_text(run, seven), 8)
                     .arg(QStringLiteral("%1 / %2").arg(median(m.gaps), 0, 'f', 0).arg(worst(m.gaps), 0, 'f', 0), 15)
                     .arg(QStringLiteral("%1 / %2")
                              .arg(median(m.key_latencies), 0, 'f', 0)
                              .arg(worst(m.key_latencies), 0, 'f', 0),
                          15);
        out() << QStringLiteral("  %1 longest UI gap between: %2\n").arg(QString(), -14).arg(m.worst_gap_between);
        out().flush();
        all.append({setting, m});
    }
    out() << QStringLiteral("  Goals:\n");
    for (const auto& [setting, m] : all) {
        const double run = median(m.run_seconds);
        goal(QStringLiteral("%1: whole run / by hand").arg(setting.name), divide(run, median_of(m.by_hand_seconds)),
             1.2);
        goal(QStringLiteral("%1: whole run / 7-Zip a + t").arg(setting.name),
             divide(run, median_of(m.seven_zip_seconds)), 0.25);
        goal(QStringLiteral("%1: longest UI gap (worst run), ms").arg(setting.name), worst(m.gaps), 50, true);
        goal(QStringLiteral("%1: key press shown (worst run), ms").arg(setting.name), worst(m.key_latencies), 100,
             true);
    }
    out().flush();
    return true;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1 && arguments[1] == QLatin1String("--write"))
        return run_writer(arguments);

    int runs = DEFAULT_RUNS;
    QString set = QStringLiteral("both");
    QString work = QDir::temp().filePath(QStringLiteral("qelto_bench"));
    bool keep = false;
    QString driver = QStringLiteral(QELTO_DRIVER_PATH);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--runs") && i + 1 < arguments.size()) {
            runs = std::max(1, arguments[++i].toInt());
        } else if (argument == QLatin1String("--set") && i + 1 < arguments.size()) {
            set = arguments[++i];
        } else if (argument == QLatin1String("--work") && i + 1 < arguments.size()) {
            work = arguments[++i];
        } else if (argument == QLatin1String("--keep")) {
            keep = true;
        } else if (argument == QLatin1String("--driver") && i + 1 < arguments.size()) {
            driver = arguments[++i];
        } else {
            out() << "usage: qelto_bench [--runs N] [--set large|small|both|window] [--work FOLDER] [--keep] "
                     "[--driver PATH]\n";
            return 2;
        }
    }

    const QList<int> cpus = usable_cpus();
    // The one-core runs share the last usable processor.
    const QList<int> one_core = cpus.isEmpty() ? QList<int>{} : QList<int>{cpus.last()};
    out() << QStringLiteral("qelto_bench: %1 cores (%2 usable), median of %3 runs, one-core runs on CPU %4\n")
                 .arg(std::thread::hardware_concurrency())
                 .arg(cpus.size())
                 .arg(runs)
                 .arg(one_core.isEmpty() ? -1 : one_core.first());
    for (const char* tool : {"7zz", "7z", "bsdtar", "gzip", "pigz"}) {
        if (!program_exists(QString::fromLatin1(tool)))
            out() << QStringLiteral("  (%1 is not installed)\n").arg(QString::fromLatin1(tool));
    }
    out().flush();

    bool ok = true;
    if (set == QLatin1String("small") || set == QLatin1String("both"))
        ok = run_set(QStringLiteral("small"), small_set(), work, runs, one_core, false) && ok;
    if (set == QLatin1String("large") || set == QLatin1String("both"))
        ok = run_set(QStringLiteral("large"), large_set(), work, runs, one_core, true) && ok;
    if (set == QLatin1String("large") || set == QLatin1String("both") || set == QLatin1String("window"))
        ok = measure_window_runs(driver, large_set(), work, runs) && ok;
    if (!keep)
        QDir(work).removeRecursively();
    return ok ? 0 : 1;
}
