#include "packaging/documents/docx_check.h"

#include "packaging/common/zip_reading.h"
#include "packaging/documents/compound_file.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QUrl>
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
const QString PROBLEM_COMPRESSION = QStringLiteral(
    "用了 Word 不支持的压缩或加密方式（可能经其他工具重新打包），评标时可能无法打开");
const QString PROBLEM_SAME_NAMES = QStringLiteral("已损坏（其中有重名的部分），评标时可能无法打开");
// The part a relationship names is put between the brackets.
const QString PROBLEM_MISSING_PART = QStringLiteral("缺少其中引用的部分（%1），评标时可能无法打开");

const QString CONTENT_TYPES_PART = QStringLiteral("[Content_Types].xml");
const QString PACKAGE_RELATIONSHIPS_PART = QStringLiteral("_rels/.rels");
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

// A part name as the content types give it ("/word/document.xml"), made a
// member name.
QString member_name_of(const QString& part_name)
{
    QString name = part_name;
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

// Where the relationships of a part are kept: "word/document.xml" has
// "word/_rels/document.xml.rels", the package itself "_rels/.rels".
QString relationships_part_of(const QString& member_name)
{
    const qsizetype slash = member_name.lastIndexOf(QLatin1Char('/'));
    return member_name.left(slash + 1) + QStringLiteral("_rels/") + member_name.mid(slash + 1)
           + QStringLiteral(".rels");
}

// The member names a relationship's target may have: the target is a URI
// reference relative to its source part, percent-encoded where the member
// name may be either. None for a target outside the package.
QStringList members_of_target(const QString& source_member, const QString& target)
{
    const QUrl reference(target, QUrl::TolerantMode);
    if (target.isEmpty() || !reference.isValid() || !reference.scheme().isEmpty() || !reference.host().isEmpty())
        return {};
    const QUrl part = QUrl(QStringLiteral("/") + source_member).resolved(reference);
    QStringList names;
    for (const QUrl::ComponentFormattingOptions form : {QUrl::FullyDecoded, QUrl::FullyEncoded}) {
        const QString name = member_name_of(part.path(form));
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

// An imported chunk is whatever it was (HTML, RTF, a whole Word package),
// often under the main part's XML type; Word converts it as it comes.
const QString IMPORTED_CHUNK_TYPE = QStringLiteral(
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/aFChunk");

bool is_xml_type(const QString& content_type)
{
    return content_type.endsWith(QLatin1String("+xml")) || content_type == QLatin1String("application/xml")
           || content_type == QLatin1String("text/xml");
}

struct Relationship {
    QString type;
    QStringList members; // empty for an external target
};

// The relationships of one part, read as its relationships part streams by.
XmlMember::ElementVisitor relationship_collector(const QString& source_member, QList<Relationship>* relationships)
{
    return [source_member, relationships](const QXmlStreamReader& reader) {
        if (reader.name() != QLatin1String("Relationship"))
            return;
        const QXmlStreamAttributes attributes = reader.attributes();
        Relationship relationship{attributes.value(QLatin1String("Type")).toString(), {}};
        if (attributes.value(QLatin1String("TargetMode")) != QLatin1String("External"))
            relationship.members = members_of_target(source_member,
                                                     attributes.value(QLatin1String("Target")).toString());
        relationships->append(relationship);
    };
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
        // libzip holds the central directory to its own rules, and every
        // member to its CRC and size as it is read. Its stricter rule that
        // each local header repeat the central one is left out: Word reads
        // the central directory and opens packages whose local times differ
        // or whose sizes follow the data, as zip tools write them.
        QString error;
        archive_ = open_archive(path_, 0, &error);
        if (!archive_)
            return problem(PROBLEM_DAMAGED);
        if (const auto end = check_members())
            return *end;

        // The package's relationships name the main part and the content
        // types say what each part is, so both are read first, then the
        // main part's relationships; every other member follows in the
        // archive's order, each read once.
        const std::optional<zip_uint64_t> relationships = index_of(PACKAGE_RELATIONSHIPS_PART);
        const std::optional<zip_uint64_t> content_types = index_of(CONTENT_TYPES_PART);
        // A ZIP archive with neither is some other kind of package.
        if (!relationships && !content_types)
            return problem(PROBLEM_NOT_WORD);
        if (!relationships || !content_types)
            return problem(PROBLEM_NO_MAIN_PART);

        QList<Relationship> package_relationships;
        if (const auto end = read_xml(*relationships, relationship_collector(QString(), &package_relationships)))
            return *end;
        QString main_part;
        for (const Relationship& relationship : package_relationships) {
            if (OFFICE_DOCUMENT_TYPES.contains(relationship.type) && !relationship.members.isEmpty()) {
                main_part = relationship.members.first();
                break;
            }
        }

        QHash<QString, QString> overrides; // part name, lower-cased: content type
        QHash<QString, QString> defaults;  // extension, lower-cased: content type
        const auto types = [&](const QXmlStreamReader& reader) {
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString type = attributes.value(QLatin1String("ContentType")).toString();
            if (reader.name() == QLatin1String("Override"))
                overrides.insert(member_name_of(attributes.value(QLatin1String("PartName")).toString()).toLower(),
                                 type);
            else if (reader.name() == QLatin1String("Default"))
                defaults.insert(attributes.value(QLatin1String("Extension")).toString().toLower(), type);
        };
        if (const auto end = read_xml(*content_types, types))
            return *end;
        // Part names compare without regard to case, as members are located.
        const auto type_of = [&](const QString& member) {
            return overrides.value(member.toLower(), defaults.value(extension_of(member).toLower()));
        };

        const std::optional<zip_uint64_t> main_index = main_part.isEmpty() ? std::nullopt : index_of(main_part);
        if (!main_index)
            return problem(PROBLEM_NO_MAIN_PART);
        const QString main_type = type_of(main_part);
        const bool macros = MACRO_MAIN_TYPES.contains(main_type);
        if (!macros && !WORD_MAIN_TYPES.contains(main_type))
            return problem(PROBLEM_NOT_WORD);

        // Styles, settings, numbering, fonts, headers, footers, notes and
        // comments hang from the main part; Word reads each as it opens
        // the document.
        QList<Relationship> main_relationships;
        const std::optional<zip_uint64_t> main_relationships_index = index_of(relationships_part_of(main_part));
        if (main_relationships_index) {
            if (const auto end = read_xml(*main_relationships_index,
                                          relationship_collector(main_part, &main_relationships)))
                return *end;
        }

        // Every part a relationship reaches must be in the package, and
        // each of the XML ones well-formed.
        QSet<zip_uint64_t> xml_members{*main_index};
        QStringList missing;
        for (const Relationship& relationship : package_relationships + main_relationships) {
            if (relationship.members.isEmpty())
                continue;
            std::optional<zip_uint64_t> index;
            for (const QString& member : relationship.members) {
                if ((index = index_of(member)))
                    break;
            }
            if (!index) {
                if (!missing.contains(relationship.members.first()))
                    missing << relationship.members.first();
            } else if (relationship.type != IMPORTED_CHUNK_TYPE && is_xml_type(type_of(relationship.members.first()))) {
                xml_members.insert(*index);
            }
        }

        const QSet<zip_uint64_t> read_already{*relationships, *content_types,
                                              main_relationships_index.value_or(*relationships)};
        bool well_formed = true;
        const zip_int64_t members = zip_get_num_entries(archive_.get(), 0);
        for (zip_int64_t i = 0; i < members; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            if (read_already.contains(index))
                continue;
            if (!xml_members.contains(index)) {
                if (const auto end = read_whole(index, {}))
                    return *end;
                continue;
            }
            XmlMember xml;
            if (const auto end = read_whole(index, xml.sink()))
                return *end;
            well_formed = well_formed && xml.well_formed();
        }

        DocumentExamination examination;
        if (!well_formed)
            examination.problems << PROBLEM_MALFORMED;
        if (!missing.isEmpty())
            examination.problems << PROBLEM_MISSING_PART.arg(
                missing.size() == 1 ? missing.first()
                                    : QStringLiteral("%1 等 %2 个").arg(missing.first()).arg(missing.size()));
        if (macros)
            examination.problems << PROBLEM_MACROS;
        examination.facts = QStringLiteral("成员 %1, 正文 %2 (%3), 检查的 XML 部分 %4")
                                .arg(members)
                                .arg(main_part, main_type)
                                .arg(xml_members.size() + read_already.size());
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

    // What Word's own reader takes: members stored or deflated, without
    // ZIP encryption, and no two of one name, which part names compare
    // without regard to case.
    std::optional<DocumentExamination> check_members() const
    {
        QSet<QString> names;
        const zip_int64_t members = zip_get_num_entries(archive_.get(), 0);
        for (zip_int64_t i = 0; i < members; ++i) {
            zip_stat_t stat;
            if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0)
                return problem(PROBLEM_DAMAGED);
            if ((stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
                || stat.encryption_method != ZIP_EM_NONE)
                return problem(PROBLEM_COMPRESSION);
            const QString name = QString::fromUtf8(stat.name).toLower();
            if (names.contains(name))
                return problem(PROBLEM_SAME_NAMES);
            names.insert(name);
        }
        return std::nullopt;
    }

    std::optional<zip_uint64_t> index_of(const QString& name) const
    {
        const zip_int64_t index = zip_name_locate(archive_.get(), name.toUtf8().constData(),
                                                  ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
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

    // Reads a member that the rest of the check depends on: it ends the
    // check when it is not well-formed XML.
    std::optional<DocumentExamination> read_xml(zip_uint64_t index, XmlMember::ElementVisitor visitor) const
    {
        XmlMember xml(std::move(visitor));
        if (const auto end = read_whole(index, xml.sink()))
            return end;
        if (!xml.well_formed())
            return problem(PROBLEM_MALFORMED);
        return std::nullopt;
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
