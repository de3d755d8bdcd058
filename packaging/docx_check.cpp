#include "packaging/docx_check.h"

#include "packaging/compound_file.h"
#include "packaging/zip_reading.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <functional>
#include <optional>

namespace {

const QString PROBLEM_NOT_WORD = QStringLiteral("不是Word文档（.docx），评标时无法打开");
const QString PROBLEM_OPEN_PASSWORD = QStringLiteral("设置了打开密码，评标时可能无法打开");
const QString PROBLEM_OLD_FORMAT = QStringLiteral("是旧版 Word 文档（.doc）改名而来，评标时可能无法打开");
const QString PROBLEM_DAMAGED = QStringLiteral("已损坏（可能复制不完整），评标时可能无法打开");
const QString PROBLEM_NO_MAIN_PART = QStringLiteral("缺少正文部分，评标时无法打开");
const QString PROBLEM_MALFORMED = QStringLiteral("内容格式有误（XML 不完整或有错），评标时可能无法打开");
const QString PROBLEM_MACROS = QStringLiteral("是启用宏的文档（含宏），评标时可能被安全设置拦截");

const QByteArray CONTENT_TYPES_PART = "[Content_Types].xml";
const QByteArray PACKAGE_RELATIONSHIPS_PART = "_rels/.rels";
// The relationship type of the main part, transitional and strict.
const QStringList OFFICE_DOCUMENT_TYPES = {
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"),
    QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument"),
};
const QStringList WORD_MAIN_TYPES = {
    QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"),
    QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"),
};
const QStringList MACRO_MAIN_TYPES = {
    QStringLiteral("application/vnd.ms-word.document.macroEnabled.main+xml"),
    QStringLiteral("application/vnd.ms-word.template.macroEnabledTemplate.main+xml"),
};

constexpr qint64 READ_BLOCK = 64 * 1024;

bool starts_as_zip(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "PK";
}

// Takes a member's bytes block by block as they are read.
using BlockSink = std::function<void(const char* bytes, qint64 size)>;

enum class MemberRead {
    whole,
    damaged,
    cancelled
};

// Reads one member to its end: libzip holds the bytes to the member's CRC
// and size when the last block is read.
MemberRead read_member(zip_t* archive, zip_uint64_t index, const BlockSink& sink, const std::atomic<bool>& cancelled)
{
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> member(zip_fopen_index(archive, index, 0), &zip_fclose);
    if (!member)
        return MemberRead::damaged;
    QByteArray block(READ_BLOCK, Qt::Uninitialized);
    for (;;) {
        if (cancelled.load())
            return MemberRead::cancelled;
        const zip_int64_t got = zip_fread(member.get(), block.data(), static_cast<zip_uint64_t>(block.size()));
        if (got < 0)
            return MemberRead::damaged;
        if (got == 0)
            return MemberRead::whole;
        if (sink)
            sink(block.constData(), got);
    }
}

// A streamed XML member: each block goes to the reader as it comes, so a
// large document part is never held whole.
class XmlMember {
public:
    using ElementVisitor = std::function<void(const QXmlStreamReader&)>;
    explicit XmlMember(ElementVisitor visitor = {})
        : visitor_(std::move(visitor))
    {
    }

    BlockSink sink()
    {
        return [this](const char* bytes, qint64 size) {
            reader_.addData(QByteArray(bytes, static_cast<qsizetype>(size)));
            advance();
        };
    }

    // After the last block: whether the member was one well-formed document.
    bool well_formed()
    {
        advance();
        return !reader_.hasError() && reader_.atEnd() && seen_root_;
    }

private:
    void advance()
    {
        while (!reader_.atEnd()) {
            const QXmlStreamReader::TokenType token = reader_.readNext();
            if (token == QXmlStreamReader::Invalid)
                break; // premature end waits for more data; any other error stays
            if (token == QXmlStreamReader::StartElement) {
                seen_root_ = true;
                if (visitor_)
                    visitor_(reader_);
            }
        }
    }

    QXmlStreamReader reader_;
    ElementVisitor visitor_;
    bool seen_root_ = false;
};

// A part name as the package's relationships give it, made a member name.
QString member_name_of(const QString& target)
{
    QString name = target;
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

QString extension_of(const QString& member_name)
{
    const qsizetype dot = member_name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = member_name.lastIndexOf(QLatin1Char('/'));
    return dot > slash ? member_name.mid(dot + 1) : QString();
}

class DocxExamination {
public:
    DocxExamination(const QString& path, const std::atomic<bool>& cancelled)
        : path_(path)
        , cancelled_(cancelled)
    {
    }

    DocumentExamination run()
    {
        if (!starts_as_zip(path_))
            return not_a_zip();
        QString error;
        archive_ = open_archive(path_, ZIP_CHECKCONS, &error);
        if (!archive_)
            return problem(PROBLEM_DAMAGED);

        // The relationships name the main part and the content types say
        // what it is, so both are read first; every other member follows
        // in the archive's order, each read once.
        const std::optional<zip_uint64_t> relationships = index_of(PACKAGE_RELATIONSHIPS_PART);
        const std::optional<zip_uint64_t> content_types = index_of(CONTENT_TYPES_PART);
        if (!relationships || !content_types)
            return problem(PROBLEM_NO_MAIN_PART);

        QString main_part;
        XmlMember relationship_xml([&main_part](const QXmlStreamReader& reader) {
            if (main_part.isEmpty() && reader.name() == QLatin1String("Relationship")
                && OFFICE_DOCUMENT_TYPES.contains(reader.attributes().value(QLatin1String("Type"))))
                main_part = member_name_of(reader.attributes().value(QLatin1String("Target")).toString());
        });
        if (const auto end = read_whole(*relationships, relationship_xml.sink()))
            return *end;
        if (!relationship_xml.well_formed())
            return problem(PROBLEM_MALFORMED);

        QHash<QString, QString> overrides; // part name, lower-cased: content type
        QHash<QString, QString> defaults;  // extension, lower-cased: content type
        XmlMember content_types_xml([&](const QXmlStreamReader& reader) {
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString type = attributes.value(QLatin1String("ContentType")).toString();
            if (reader.name() == QLatin1String("Override"))
                overrides.insert(member_name_of(attributes.value(QLatin1String("PartName")).toString()).toLower(),
                                 type);
            else if (reader.name() == QLatin1String("Default"))
                defaults.insert(attributes.value(QLatin1String("Extension")).toString().toLower(), type);
        });
        if (const auto end = read_whole(*content_types, content_types_xml.sink()))
            return *end;
        if (!content_types_xml.well_formed())
            return problem(PROBLEM_MALFORMED);

        const std::optional<zip_uint64_t> main_index = main_part.isEmpty() ? std::nullopt
                                                                           : index_of(main_part.toUtf8());
        if (!main_index)
            return problem(PROBLEM_NO_MAIN_PART);
        // Part names compare without regard to case, as members are located.
        const QString main_type = overrides.value(main_part.toLower(),
                                                  defaults.value(extension_of(main_part).toLower()));
        const bool macros = MACRO_MAIN_TYPES.contains(main_type);
        if (!macros && !WORD_MAIN_TYPES.contains(main_type))
            return problem(PROBLEM_NOT_WORD);

        bool main_well_formed = true;
        const zip_int64_t members = zip_get_num_entries(archive_.get(), 0);
        for (zip_int64_t i = 0; i < members; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            if (index == *relationships || index == *content_types)
                continue;
            if (index == *main_index) {
                XmlMember main_xml;
                if (const auto end = read_whole(index, main_xml.sink()))
                    return *end;
                main_well_formed = main_xml.well_formed();
            } else if (const auto end = read_whole(index, {})) {
                return *end;
            }
        }

        DocumentExamination examination;
        if (!main_well_formed)
            examination.problems << PROBLEM_MALFORMED;
        if (macros)
            examination.problems << PROBLEM_MACROS;
        examination.facts = QStringLiteral("成员 %1, 正文 %2 (%3)").arg(members).arg(main_part, main_type);
        return examination;
    }

private:
    DocumentExamination not_a_zip() const
    {
        switch (sniff_compound_file(path_)) {
        case CompoundFileKind::encrypted: return problem(PROBLEM_OPEN_PASSWORD);
        case CompoundFileKind::other: return problem(PROBLEM_OLD_FORMAT);
        case CompoundFileKind::not_compound: break;
        }
        return problem(PROBLEM_NOT_WORD);
    }

    static DocumentExamination problem(const QString& text)
    {
        DocumentExamination examination;
        examination.problems << text;
        return examination;
    }

    std::optional<zip_uint64_t> index_of(const QByteArray& name) const
    {
        const zip_int64_t index = zip_name_locate(archive_.get(), name.constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
        if (index < 0)
            return std::nullopt;
        return static_cast<zip_uint64_t>(index);
    }

    // Reads a member; an examination that ends the check when the member is
    // damaged or the check was cancelled.
    std::optional<DocumentExamination> read_whole(zip_uint64_t index, const BlockSink& sink) const
    {
        switch (read_member(archive_.get(), index, sink, cancelled_)) {
        case MemberRead::whole: return std::nullopt;
        case MemberRead::damaged: return problem(PROBLEM_DAMAGED);
        case MemberRead::cancelled: break;
        }
        DocumentExamination examination;
        examination.cancelled = true;
        return examination;
    }

    const QString path_;
    const std::atomic<bool>& cancelled_;
    Archive archive_;
};

} // namespace

DocumentExamination examine_docx(const QString& path, const std::atomic<bool>& cancelled)
{
    return DocxExamination(path, cancelled).run();
}
