#include "packaging/package_verifier.h"

#include "packaging/block_channel.h"
#include "packaging/winzip_aes_reading.h"
#include "packaging/zip_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{256} << 10;
constexpr std::size_t BLOCKS_IN_FLIGHT = 8;
constexpr zip_uint16_t UTF8_NAME_FLAG = 0x0800; // general-purpose bit 11
constexpr int RAW_WINDOW_BITS = -15;            // raw Deflate, as ZIP stores it
constexpr auto CANCEL_POLL_INTERVAL = std::chrono::milliseconds(5);

// The stages of one entry, each on a thread of its own when there are
// cores enough: reading the stored bytes and authenticating them,
// decrypting, inflating, comparing with the staged file.
enum Stage { READING, DECRYPTING, UNPACKING, COMPARING, STAGE_COUNT };

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What differed in one entry; the entry's name goes in front of `reason`.
struct Failure {
    QString reason;
    QString details;
};

// Where a stage puts what it makes: it fills a block in place and hands
// it on, to the next stage on the same thread or through a channel.
class Output {
public:
    virtual ~Output() = default;
    // A block of BLOCK_SIZE bytes to fill; null once stopped.
    virtual unsigned char* block() = 0;
    // Hands on the block's first `size` bytes; false once stopped.
    virtual bool hand_on(std::size_t size) = 0;
};

// The next stage, called on this thread with a buffer of its own.
class DirectOutput final : public Output {
public:
    explicit DirectOutput(std::function<bool(unsigned char* data, std::size_t size)> next)
        : next_(std::move(next))
    {
    }
    unsigned char* block() override
    {
        buffer_.resize(BLOCK_SIZE);
        return buffer_.data();
    }
    bool hand_on(std::size_t size) override { return next_(buffer_.data(), size); }

private:
    std::function<bool(unsigned char* data, std::size_t size)> next_;
    std::vector<unsigned char> buffer_;
};

// The next stage on a thread of its own, fed through `channel`.
class ChannelOutput final : public Output {
public:
    explicit ChannelOutput(BlockChannel& channel)
        : channel_(channel)
    {
    }
    unsigned char* block() override
    {
        if (!held_ && !channel_.acquire(block_))
            return nullptr;
        held_ = true;
        return block_.bytes.data();
    }
    bool hand_on(std::size_t size) override
    {
        block_.size = size;
        held_ = false;
        channel_.push(std::move(block_));
        return true;
    }

private:
    BlockChannel& channel_;
    BlockChannel::Block block_;
    bool held_ = false;
};

// libzip's handles are not shared between threads: every thread that
// reads entries opens the package itself.
struct ArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

Archive open_archive(const QString& path, int flags, QString* error)
{
    int code = 0;
    Archive archive(zip_open(zip_path(path).constData(), ZIP_RDONLY | flags, &code));
    if (!archive) {
        zip_error_t zip_error;
        zip_error_init_with_code(&zip_error, code);
        *error = QString::fromLocal8Bit(zip_error_strerror(&zip_error));
        zip_error_fini(&zip_error);
    }
    return archive;
}

struct SourceFree {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// The entry's bytes as stored: still compressed and, for the encrypted
// kind, still encrypted, with salt, verifier and authentication code.
Source open_stored_source(zip_t* archive, zip_uint64_t index)
{
    return Source(zip_source_zip(archive, archive, index, ZIP_FL_ENCRYPTED, 0, -1));
}

QString archive_error(zip_t* archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

QString hex(zip_uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

// The central directory's record of one entry against the staged file:
// name, UTF-8 flag, methods and size. Fills `stat` for the data check.
std::optional<Failure> check_directory_entry(zip_t* archive, zip_uint64_t index, const ExpectedEntry& expected,
                                             bool encrypted, qint64 staged_size, zip_stat_t& stat)
{
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr)
        return Failure{QStringLiteral("的名称读不出: %1").arg(archive_error(archive)), {}};
    if (QByteArray(raw_name) != expected.entry_name.toUtf8())
        return Failure{QStringLiteral("的名称不符：包内该位置的文件名为 %1").arg(QString::fromUtf8(raw_name)), {}};

    const Source source = open_stored_source(archive, index);
    zip_file_attributes_t attributes;
    zip_file_attributes_init(&attributes);
    if (!source || zip_source_get_file_attributes(source.get(), &attributes) != 0
        || !(attributes.valid & ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS)
        || !(attributes.general_purpose_bit_mask & UTF8_NAME_FLAG))
        return Failure{QStringLiteral("的通用标志读不出: %1").arg(archive_error(archive)), {}};
    // libzip leaves the flag off a name of ASCII alone, which every reader
    // reads the same either way; any other name needs it.
    const bool ascii_name = std::all_of(raw_name, raw_name + std::strlen(raw_name),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii_name && !(attributes.general_purpose_bit_flags & UTF8_NAME_FLAG))
        return Failure{QStringLiteral("的文件名未标记为 UTF-8（通用标志第 11 位）"),
                       QStringLiteral("通用标志: 0x%1").arg(attributes.general_purpose_bit_flags, 4, 16, QLatin1Char('0'))};

    zip_stat_init(&stat);
    // WinZip AES (AE-2) may leave the CRC out; the plain kind must carry it.
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD
        | (encrypted ? 0 : ZIP_STAT_CRC);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & needed) != needed)
        return Failure{QStringLiteral("的目录记录读不出: %1").arg(archive_error(archive)), {}};
    if (stat.comp_method != ZIP_CM_DEFLATE)
        return Failure{QStringLiteral("的压缩方式为 %1，应为 Deflate (8)").arg(stat.comp_method), {}};
    const zip_uint16_t expected_encryption = encrypted ? ZIP_EM_AES_256 : ZIP_EM_NONE;
    if (stat.encryption_method != expected_encryption)
        return Failure{encrypted ? QStringLiteral("未以 AES-256 加密") : QStringLiteral("不应加密，却已加密"),
                       QStringLiteral("加密方式: %1").arg(stat.encryption_method)};
    if (stat.size != static_cast<zip_uint64_t>(staged_size))
        return Failure{QStringLiteral("的大小不符：包内记为 %1 字节，暂存文件 %2 字节").arg(stat.size).arg(staged_size), {}};
    return std::nullopt;
}

// The data of one entry, checked through its stages.
class EntryCheck {
public:
    EntryCheck(const ExpectedEntry& expected, const zip_stat_t& stat, const QByteArray* password,
               std::atomic<bool>& stop)
        : expected_(expected), stat_(stat), password_(password), stop_(stop)
    {
    }

    ~EntryCheck()
    {
        if (inflating_)
            inflateEnd(&inflater_);
    }

    EntryCheck(const EntryCheck&) = delete;
    EntryCheck& operator=(const EntryCheck&) = delete;

    // Reads the entry from `archive`, a handle of the calling thread's own.
    // Nothing when the entry matches or the check was stopped from outside.
    std::optional<Failure> run(zip_t* archive, zip_uint64_t index, bool pipelined)
    {
        if (open_staged() && open_stored(archive, index) && start_unpacking()) {
            if (pipelined)
                run_on_threads(steps());
            else
                run_here(steps());
        }
        stored_.reset();
        for (const std::optional<Failure>& failure : failures_)
            if (failure)
                return failure;
        return std::nullopt;
    }

private:
    bool fail(Stage stage, const QString& reason, const QString& details = {})
    {
        if (!failures_[stage])
            failures_[stage] = Failure{reason, details};
        stop_.store(true); // one mismatch decides the outcome
        return false;
    }

    // A stage after the reading: takes a block, hands what it makes on
    // (the last stage has no `next`).
    struct Step {
        Stage stage;
        std::function<bool(unsigned char* data, std::size_t size, Output* next)> consume;
        std::function<bool()> finish;
    };

    std::vector<Step> steps()
    {
        std::vector<Step> steps;
        if (password_)
            steps.push_back({DECRYPTING,
                             [this](unsigned char* data, std::size_t size, Output* next) {
                                 return decrypt(data, size, *next);
                             },
                             [] { return true; }});
        steps.push_back({UNPACKING,
                         [this](unsigned char* data, std::size_t size, Output* next) {
                             return unpack(data, size, *next);
                         },
                         [this] { return finish_unpacking(); }});
        steps.push_back({COMPARING,
                         [this](unsigned char* data, std::size_t size, Output*) { return compare(data, size); },
                         [this] { return finish_comparing(); }});
        return steps;
    }

    void run_here(const std::vector<Step>& steps)
    {
        // outputs[k] feeds steps[k]; the last step hands nothing on.
        std::vector<std::unique_ptr<Output>> outputs(steps.size() + 1);
        for (std::size_t k = steps.size(); k-- > 0;)
            outputs[k] = std::make_unique<DirectOutput>([&, k](unsigned char* data, std::size_t size) {
                return steps[k].consume(data, size, outputs[k + 1].get());
            });
        if (!read_stored(*outputs[0]))
            return;
        for (const Step& step : steps)
            if (!step.finish())
                return;
    }

    // Each stage runs on a thread of its own and hands its blocks to the
    // next through a channel; a stage that fails raises the stop flag,
    // which ends the others too.
    void run_on_threads(const std::vector<Step>& steps)
    {
        // channels[k] feeds steps[k].
        std::vector<std::unique_ptr<BlockChannel>> channels;
        for (std::size_t k = 0; k < steps.size(); ++k)
            channels.push_back(std::make_unique<BlockChannel>(BLOCK_SIZE, BLOCKS_IN_FLIGHT, stop_));
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < steps.size(); ++k) {
            threads.emplace_back([&, k] {
                BlockChannel* next = k + 1 < channels.size() ? channels[k + 1].get() : nullptr;
                guarded(steps[k].stage, [&] {
                    std::optional<ChannelOutput> to_next;
                    if (next)
                        to_next.emplace(*next);
                    BlockChannel::Block block;
                    bool ok = true;
                    while (ok && channels[k]->take(block)) {
                        ok = steps[k].consume(block.bytes.data(), block.size, to_next ? &*to_next : nullptr);
                        channels[k]->give_back(std::move(block));
                    }
                    if (ok && !stop_.load())
                        steps[k].finish();
                });
                if (next)
                    next->close();
            });
        }
        guarded(READING, [&] {
            ChannelOutput to_first(*channels[0]);
            read_stored(to_first);
        });
        channels[0]->close();
        for (std::thread& thread : threads)
            thread.join();
    }

    // Nothing may escape a thread: a failure of memory ends the check.
    void guarded(Stage stage, const std::function<void()>& work)
    {
        try {
            work();
        } catch (const std::exception& error) {
            fail(stage, QStringLiteral("校验时出错: %1").arg(QString::fromLocal8Bit(error.what())));
        } catch (...) {
            fail(stage, QStringLiteral("校验时出错"));
        }
    }

    bool open_staged()
    {
        staged_.setFileName(expected_.staged_path);
        if (!staged_.open(QIODevice::ReadOnly))
            return fail(COMPARING, QStringLiteral("的暂存文件无法读取: %1").arg(staged_.errorString()));
        staged_buffer_.resize(BLOCK_SIZE);
        return true;
    }

    // Opens the stored bytes and, for the encrypted kind, reads the salt
    // and the verifier: a wrong verifier means the keys are not the
    // password's, and nothing after it can match.
    bool open_stored(zip_t* archive, zip_uint64_t index)
    {
        stored_ = open_stored_source(archive, index);
        if (!stored_ || zip_source_open(stored_.get()) != 0)
            return fail(READING, QStringLiteral("的数据无法读取: %1")
                                     .arg(stored_ ? QString::fromLocal8Bit(zip_error_strerror(zip_source_error(stored_.get())))
                                                  : archive_error(archive)));
        if (!password_)
            return true;
        if (stat_.comp_size < winzip_aes::OVERHEAD)
            return fail(READING, QStringLiteral("的加密数据只有 %1 字节，容不下 %2 字节的盐值、密码校验值和认证码")
                                     .arg(stat_.comp_size)
                                     .arg(winzip_aes::OVERHEAD));
        std::array<unsigned char, winzip_aes::HEADER_SIZE> header;
        std::size_t have = 0;
        while (have < header.size()) {
            const zip_int64_t n = zip_source_read(stored_.get(), header.data() + have, header.size() - have);
            if (n <= 0)
                return fail(READING, QStringLiteral("的盐值和密码校验值读不全"));
            have += static_cast<std::size_t>(n);
        }
        position_ = have;
        winzip_aes::EntryKeys keys;
        QString error;
        if (!winzip_aes::derive_keys(reinterpret_cast<const unsigned char*>(password_->constData()),
                                     static_cast<std::size_t>(password_->size()), header.data(), keys, &error))
            return fail(READING, QStringLiteral("的密钥无法生成: %1").arg(error));
        if (CRYPTO_memcmp(keys.verifier.data(), header.data() + winzip_aes::SALT_SIZE, winzip_aes::VERIFIER_SIZE) != 0)
            return fail(READING, QStringLiteral("的密码校验值不符"));
        if (!authenticator_.start(keys, &error) || !key_stream_.start(keys, &error))
            return fail(READING, QStringLiteral("无法解密: %1").arg(error));
        return true;
    }

    // Reading stage: every stored byte after the header; the ciphertext,
    // authenticated (or the plain kind's Deflate stream), handed on; the
    // authentication code at the end compared with the HMAC of the
    // ciphertext.
    bool read_stored(Output& next)
    {
        const zip_uint64_t code_size = password_ ? winzip_aes::CODE_SIZE : 0;
        const zip_uint64_t data_end = stat_.comp_size - code_size;
        winzip_aes::Code stored_code{};
        std::size_t code_have = 0;
        QString error;
        while (true) {
            unsigned char* const block = next.block();
            if (block == nullptr || stop_.load())
                return false;
            const zip_int64_t n = zip_source_read(stored_.get(), block, BLOCK_SIZE);
            if (n < 0)
                return fail(READING, QStringLiteral("的数据读取失败: %1")
                                         .arg(QString::fromLocal8Bit(zip_error_strerror(zip_source_error(stored_.get())))));
            if (n == 0)
                break;
            std::size_t left = static_cast<std::size_t>(n);
            std::size_t part = 0;
            if (position_ < data_end) {
                part = static_cast<std::size_t>(std::min<zip_uint64_t>(left, data_end - position_));
                if (password_ && !authenticator_.update(block, part, &error))
                    return fail(READING, QStringLiteral("无法计算认证码: %1").arg(error));
                left -= part;
                position_ += part;
            }
            if (left > 0) {
                if (position_ + left > stat_.comp_size)
                    return fail(READING, QStringLiteral("的数据比目录所记的 %1 字节长").arg(stat_.comp_size));
                std::memcpy(stored_code.data() + code_have, block + part, left);
                code_have += left;
                position_ += left;
            }
            if (part > 0 && !next.hand_on(part))
                return false;
        }
        if (position_ != stat_.comp_size)
            return fail(READING, QStringLiteral("的数据不完整：读到 %1 字节，目录记为 %2 字节").arg(position_).arg(stat_.comp_size));
        if (!password_)
            return true;
        winzip_aes::Code computed{};
        if (!authenticator_.finish(computed, &error))
            return fail(READING, QStringLiteral("无法计算认证码: %1").arg(error));
        if (CRYPTO_memcmp(computed.data(), stored_code.data(), computed.size()) != 0)
            return fail(READING, QStringLiteral("的认证码（HMAC-SHA1）与加密数据不符"));
        return true;
    }

    // Decrypting stage, encrypted kind only.
    bool decrypt(unsigned char* data, std::size_t size, Output& next)
    {
        QString error;
        if (!key_stream_.apply(data, size, &error))
            return fail(DECRYPTING, QStringLiteral("无法解密: %1").arg(error));
        unsigned char* const block = next.block();
        if (block == nullptr)
            return false;
        std::memcpy(block, data, size);
        return next.hand_on(size);
    }

    bool start_unpacking()
    {
        std::memset(&inflater_, 0, sizeof inflater_);
        const int code = inflateInit2(&inflater_, RAW_WINDOW_BITS);
        if (code != Z_OK)
            return fail(UNPACKING, QStringLiteral("无法解压: zlib %1").arg(code));
        inflating_ = true;
        return true;
    }

    // Unpacking stage: inflates; the Deflate stream must end exactly with
    // the stored data.
    bool unpack(unsigned char* data, std::size_t size, Output& next)
    {
        if (stream_ended_)
            return size == 0 || fail(UNPACKING, QStringLiteral("的压缩数据结束之后还有多余的字节"));
        inflater_.next_in = data;
        inflater_.avail_in = static_cast<uInt>(size);
        do {
            unsigned char* const block = next.block();
            if (block == nullptr || stop_.load())
                return false;
            inflater_.next_out = block;
            inflater_.avail_out = static_cast<uInt>(BLOCK_SIZE);
            const int code = inflate(&inflater_, Z_NO_FLUSH);
            if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
                return fail(UNPACKING, QStringLiteral("的压缩数据无法解压: %1")
                                           .arg(QLatin1String(inflater_.msg ? inflater_.msg : zError(code))));
            const std::size_t produced = BLOCK_SIZE - inflater_.avail_out;
            if (produced > 0 && !next.hand_on(produced))
                return false;
            if (code == Z_STREAM_END) {
                stream_ended_ = true;
                return inflater_.avail_in == 0 || fail(UNPACKING, QStringLiteral("的压缩数据结束之后还有多余的字节"));
            }
            if (code == Z_BUF_ERROR)
                break; // it needs the next block
        } while (inflater_.avail_in > 0 || inflater_.avail_out == 0);
        return true;
    }

    bool finish_unpacking()
    {
        return stream_ended_ || fail(UNPACKING, QStringLiteral("的压缩数据不完整：Deflate 流没有结束"));
    }

    // Comparing stage: CRC-32 and bytes against the staged file.
    bool compare(unsigned char* data, std::size_t size)
    {
        crc_ = static_cast<zip_uint32_t>(crc32_z(crc_, data, size));
        std::size_t have = 0;
        while (have < size) {
            const qint64 n = staged_.read(reinterpret_cast<char*>(staged_buffer_.data()) + have,
                                          static_cast<qint64>(size - have));
            if (n < 0)
                return fail(COMPARING, QStringLiteral("的暂存文件无法读取: %1").arg(staged_.errorString()));
            if (n == 0)
                break;
            have += static_cast<std::size_t>(n);
        }
        if (std::memcmp(data, staged_buffer_.data(), have) != 0) {
            const auto at = std::mismatch(data, data + have, staged_buffer_.data()).first - data;
            return fail(COMPARING, QStringLiteral("的内容与暂存文件不同：自第 %1 字节起").arg(compared_ + at + 1));
        }
        if (have < size)
            return fail(COMPARING, QStringLiteral("解压后比暂存文件长"));
        compared_ += size;
        return true;
    }

    bool finish_comparing()
    {
        char more = 0;
        if (staged_.read(&more, 1) != 0)
            return fail(COMPARING, QStringLiteral("解压后比暂存文件短：只有 %1 字节").arg(compared_));
        if (compared_ != stat_.size)
            return fail(COMPARING, QStringLiteral("解压后为 %1 字节，目录记为 %2 字节").arg(compared_).arg(stat_.size));
        // Only the encrypted kind may leave the CRC out (WinZip AES, AE-2):
        // its authentication code protects the data instead.
        const bool crc_stored = (stat_.valid & ZIP_STAT_CRC) && !(password_ && stat_.crc == 0);
        if (crc_stored && crc_ != stat_.crc)
            return fail(COMPARING, QStringLiteral("的 CRC-32 不符：目录记为 %1，内容为 %2").arg(hex(stat_.crc), hex(crc_)));
        return true;
    }

    const ExpectedEntry& expected_;
    const zip_stat_t stat_;
    const QByteArray* password_;
    std::atomic<bool>& stop_;
    // Each stage writes only its own slot; read after the stages ended.
    std::array<std::optional<Failure>, STAGE_COUNT> failures_;

    // Reading stage.
    Source stored_;
    zip_uint64_t position_ = 0;
    winzip_aes::Authenticator authenticator_;
    // Decrypting stage.
    winzip_aes::KeyStream key_stream_;
    // Unpacking stage.
    z_stream inflater_{};
    bool inflating_ = false;
    bool stream_ended_ = false;
    // Comparing stage.
    QFile staged_;
    std::vector<unsigned char> staged_buffer_;
    zip_uint32_t crc_ = 0;
    zip_uint64_t compared_ = 0;
};

QString entry_list(const QList<ExpectedEntry>& expected)
{
    QStringList names;
    for (const ExpectedEntry& entry : expected)
        names.append(entry.entry_name);
    return names.join(QStringLiteral("、"));
}

// A failure of the package as a whole names every entry it leaves unchecked.
VerificationResult package_failure(const QString& what, const QList<ExpectedEntry>& expected)
{
    const QString unchecked = expected.isEmpty() ? QString() : QStringLiteral("；未能校验：") + entry_list(expected);
    return {false, QStringLiteral("投标文件校验失败：%1%2").arg(what, unchecked), QString()};
}

VerificationResult entry_failure(const QList<ExpectedEntry>& expected, qsizetype index, const Failure& failure)
{
    QString details = QStringLiteral("第 %1 个文件（共 %2 个）\n暂存文件: %3")
                          .arg(index + 1)
                          .arg(expected.size())
                          .arg(shown(expected[index].staged_path));
    if (!failure.details.isEmpty())
        details += QLatin1Char('\n') + failure.details;
    return {false, QStringLiteral("投标文件校验失败：%1 %2").arg(expected[index].entry_name, failure.reason), details};
}

bool poll(const std::function<bool()>& cancelled)
{
    try {
        return cancelled && cancelled();
    } catch (...) {
        return true; // a poll that cannot answer stops the check
    }
}

} // namespace

VerificationResult verify_package(const QString& package_path, const QList<ExpectedEntry>& expected,
                                  const QByteArray* password, const std::function<bool()>& cancelled, int threads)
{
    const VerificationResult cancelled_result{false, QStringLiteral("校验已取消"), QString()};
    if (poll(cancelled))
        return cancelled_result;

    // The consistency check compares every local header with the central
    // directory. When it fails, the lenient reading still finds which
    // entry's record differs from what was staged.
    QString error;
    Archive archive = open_archive(package_path, ZIP_CHECKCONS, &error);
    QString inconsistency;
    if (!archive) {
        inconsistency = error;
        archive = open_archive(package_path, 0, &error);
        if (!archive)
            return package_failure(QStringLiteral("无法作为 ZIP 文件读取（%1）").arg(error), expected);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count != expected.size())
        return package_failure(QStringLiteral("包内有 %1 个文件，应有 %2 个").arg(count).arg(expected.size()),
                               expected);

    std::vector<zip_stat_t> stats(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QFileInfo staged(expected[i].staged_path);
        std::optional<Failure> failure =
            staged.isFile() ? check_directory_entry(archive.get(), static_cast<zip_uint64_t>(i), expected[i],
                                                    password != nullptr, staged.size(), stats[static_cast<std::size_t>(i)])
                            : Failure{QStringLiteral("的暂存文件不存在"), {}};
        if (failure)
            return entry_failure(expected, i, *failure);
    }
    if (!inconsistency.isEmpty())
        return package_failure(QStringLiteral("文件头与中央目录不一致（%1）").arg(inconsistency), expected);
    archive.reset();
    if (expected.isEmpty())
        return {true, {}, {}};

    const int budget = threads > 0 ? threads : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const bool pipelined = budget >= STAGE_COUNT;
    const int workers = static_cast<int>(std::clamp<qsizetype>(pipelined ? budget / STAGE_COUNT : budget, 1,
                                                                std::max<qsizetype>(1, expected.size())));
    std::atomic<bool> stop{false};
    std::atomic<qsizetype> next{0};
    std::vector<std::optional<Failure>> failures(static_cast<std::size_t>(expected.size()));
    std::mutex mutex;
    std::condition_variable finished;
    int running = workers;

    auto verify_entries = [&] {
        QString open_error;
        const Archive own = open_archive(package_path, 0, &open_error);
        for (qsizetype i = next++; i < expected.size() && !stop.load(); i = next++) {
            auto& failure = failures[static_cast<std::size_t>(i)];
            if (!own) {
                failure = Failure{QStringLiteral("无法读取: %1").arg(open_error), {}};
                stop.store(true);
                break;
            }
            try {
                EntryCheck check(expected[i], stats[static_cast<std::size_t>(i)], password, stop);
                failure = check.run(own.get(), static_cast<zip_uint64_t>(i), pipelined);
            } catch (const std::exception& exception) {
                failure = Failure{QStringLiteral("校验时出错: %1").arg(QString::fromLocal8Bit(exception.what())), {}};
                stop.store(true);
            }
        }
        const std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < workers; ++i)
        pool.emplace_back(verify_entries);
    {
        // Closing the window must stop the check as promptly as the writing.
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, CANCEL_POLL_INTERVAL);
            lock.unlock();
            if (!stop.load() && poll(cancelled))
                stop.store(true);
            lock.lock();
        }
    }
    for (std::thread& thread : pool)
        thread.join();

    for (qsizetype i = 0; i < expected.size(); ++i)
        if (const auto& failure = failures[static_cast<std::size_t>(i)])
            return entry_failure(expected, i, *failure);
    if (stop.load())
        return cancelled_result;
    return {true, {}, {}};
}
