#include "packaging/read_back/entry_data_check.h"

#include "packaging/common/document_digest.h"
#include "packaging/common/worker_threads.h"
#include "packaging/common/zip_error_text.h"
#include "packaging/common/zip_reading.h"
#include "packaging/read_back/winzip_aes_reading.h"
#include "packaging/writing/stage_output.h"

#include <QFile>

#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{256} << 10;
constexpr std::size_t BLOCKS_IN_FLIGHT = 8;
constexpr int RAW_WINDOW_BITS = -15; // raw Deflate, as ZIP stores it
// WinZip AES entries below this size leave the CRC out.
constexpr zip_uint64_t AES_SMALL_ENTRY_SIZE = 20;

// The stages of one entry, each on a thread of its own when pipelined:
// reading the stored bytes and authenticating them, decrypting,
// inflating, comparing with the staged file.
enum Stage {
    READING,
    DECRYPTING,
    UNPACKING,
    COMPARING,
    STAGE_COUNT
};
static_assert(STAGE_COUNT == ENTRY_CHECK_THREADS);

QString hex(zip_uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

// The data of one entry, checked through its stages.
class EntryCheck {
public:
    EntryCheck(const ExpectedEntry& expected, const zip_stat_t& stat, const Secret* password, std::atomic<bool>& stop,
               std::atomic<std::uint64_t>& all_compared, int digest_threads)
        : staged_path_(expected.staged_path)
        , source_digest_(expected.source_digest)
        , stat_(stat)
        , password_(password)
        , stop_(stop)
        , all_compared_(all_compared)
    {
        if (source_digest_)
            digester_.emplace(digest_threads);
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
            steps.push_back(
                {DECRYPTING,
                 [this](unsigned char* data, std::size_t size, Output* next) { return decrypt(data, size, *next); },
                 [] { return true; }});
        steps.push_back(
            {UNPACKING,
             [this](unsigned char* data, std::size_t size, Output* next) { return unpack(data, size, *next); },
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
            outputs[k] = std::make_unique<DirectOutput>(BLOCK_SIZE, [&, k](unsigned char* data, std::size_t size) {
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
            threads.push_back(start_worker_thread([&, k] {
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
            }));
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
        staged_.setFileName(staged_path_);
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
                                     .arg(stored_ ? zip_error_text(zip_source_error(stored_.get()))
                                                  : zip_archive_error_text(archive)));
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
        if (!winzip_aes::derive_keys(password_->bytes(), static_cast<std::size_t>(password_->size()), header.data(),
                                     keys, &error))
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
                return fail(READING,
                            QStringLiteral("的数据读取失败: %1").arg(zip_error_text(zip_source_error(stored_.get()))));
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
            return fail(
                READING,
                QStringLiteral("的数据不完整：读到 %1 字节，目录记为 %2 字节").arg(position_).arg(stat_.comp_size));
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
        unsigned char* const block = next.block();
        if (block == nullptr)
            return false;
        QString error;
        if (!key_stream_.apply(data, block, size, &error))
            return fail(DECRYPTING, QStringLiteral("无法解密: %1").arg(error));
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
        if (digester_ && !digester_->add(data, size))
            return fail(COMPARING, QStringLiteral("的摘要无法计算: %1").arg(digester_->error()));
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
        all_compared_.fetch_add(size, std::memory_order_relaxed);
        return true;
    }

    bool finish_comparing()
    {
        char more = 0;
        if (staged_.read(&more, 1) != 0)
            return fail(COMPARING, QStringLiteral("解压后比暂存文件短：只有 %1 字节").arg(compared_));
        if (compared_ != stat_.size)
            return fail(COMPARING, QStringLiteral("解压后为 %1 字节，目录记为 %2 字节").arg(compared_).arg(stat_.size));
        // WinZip AES entries under 20 bytes carry no CRC (AE-2): their
        // authentication code protects the data instead.
        const zip_uint32_t meant_crc = (password_ && stat_.size < AES_SMALL_ENTRY_SIZE) ? 0 : crc_;
        if (!(stat_.valid & ZIP_STAT_CRC) || stat_.crc != meant_crc)
            return fail(COMPARING,
                        QStringLiteral("的 CRC-32 不符：目录记为 %1，应为 %2").arg(hex(stat_.crc), hex(meant_crc)));
        return finish_digest();
    }

    // The inflated bytes against the document they were copied from.
    bool finish_digest()
    {
        if (!digester_)
            return true;
        const std::optional<DocumentDigest> digest = digester_->finish();
        if (!digest)
            return fail(COMPARING, QStringLiteral("的摘要无法计算: %1").arg(digester_->error()));
        if (*digest != *source_digest_)
            return fail(COMPARING, QStringLiteral("的内容与原文件不同（SHA-256 不符）"),
                        QStringLiteral("原文件 SHA-256: %1\n包内 SHA-256: %2")
                            .arg(digest_hex(*source_digest_), digest_hex(*digest)));
        return true;
    }

    const QString& staged_path_;
    const std::optional<DocumentDigest>& source_digest_;
    const zip_stat_t stat_;
    const Secret* password_;
    std::atomic<bool>& stop_;
    std::atomic<std::uint64_t>& all_compared_; // of every entry the verification checks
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
    std::optional<DocumentDigester> digester_;
};

} // namespace

std::optional<Failure> check_entry_data(zip_t* archive, zip_uint64_t index, const zip_stat_t& stat,
                                        const ExpectedEntry& expected, const Secret* password, std::atomic<bool>& stop,
                                        std::atomic<std::uint64_t>& compared, bool pipelined, int digest_threads)
{
    EntryCheck check(expected, stat, password, stop, compared, digest_threads);
    return check.run(archive, index, pipelined);
}
