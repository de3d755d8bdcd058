#include "packaging/writing/winzip_aes.h"

#include "packaging/common/openssl_support.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t AES_KEY_SIZE = 32;
constexpr std::size_t HMAC_KEY_SIZE = 32;
constexpr std::size_t DERIVED_SIZE = AES_KEY_SIZE + HMAC_KEY_SIZE + WinzipAesEncryptor::VERIFIER_SIZE;
constexpr std::size_t BLOCK_SIZE = 16;
// Counter blocks encrypted per call to the cipher: large enough that the
// call overhead vanishes, small enough to stay in the first-level cache.
constexpr std::size_t KEY_STREAM_BLOCKS = 1024;

void put_little_endian(unsigned char* target, std::uint64_t value)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(target, &value, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof value; ++i) {
            target[i] = static_cast<unsigned char>(value & 0xff);
            value >>= 8;
        }
    }
}

} // namespace

WinzipAesEncryptor::WinzipAesEncryptor() = default;

WinzipAesEncryptor::~WinzipAesEncryptor()
{
    wipe();
}

void WinzipAesEncryptor::wipe()
{
    // Freeing the contexts clears the key schedules they hold.
    EVP_CIPHER_CTX_free(cipher_);
    cipher_ = nullptr;
    EVP_MAC_CTX_free(mac_);
    mac_ = nullptr;
    if (!key_stream_.empty())
        OPENSSL_cleanse(key_stream_.data(), key_stream_.size());
    key_stream_used_ = 0;
    key_stream_size_ = 0;
    counter_low_ = 0;
    counter_high_ = 0;
    started_ = false;
}

bool WinzipAesEncryptor::start(const unsigned char* password, std::size_t password_size, QString* error)
{
    Salt salt;
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        *error = openssl_failure("RAND_bytes");
        return false;
    }
    return start(password, password_size, salt, error);
}

bool WinzipAesEncryptor::start(const unsigned char* password, std::size_t password_size, const Salt& salt,
                               QString* error)
{
    wipe();
    unsigned char derived[DERIVED_SIZE];
    if (!pbkdf2_hmac_sha1(password, password_size, salt.data(), salt.size(), KEY_DERIVATION_ITERATIONS, derived,
                          sizeof derived, error))
        return false;

    cipher_ = new_aes_256_ecb(derived, error);
    bool ok = cipher_ != nullptr;
    if (ok) {
        mac_ = new_hmac_sha1(derived + AES_KEY_SIZE, HMAC_KEY_SIZE, error);
        ok = mac_ != nullptr;
    }
    if (ok) {
        std::copy(salt.begin(), salt.end(), header_.begin());
        std::copy(derived + AES_KEY_SIZE + HMAC_KEY_SIZE, derived + DERIVED_SIZE, header_.begin() + SALT_SIZE);
        counter_blocks_.resize(KEY_STREAM_BLOCKS * BLOCK_SIZE);
        key_stream_.resize(KEY_STREAM_BLOCKS * BLOCK_SIZE + BLOCK_SIZE);
        started_ = true;
    }
    OPENSSL_cleanse(derived, sizeof derived);
    if (!ok)
        wipe();
    return ok;
}

// Produces the key stream for at least `bytes_wanted` bytes (whole blocks,
// at most one buffer): the counter blocks 1, 2, 3, … in little-endian
// order, encrypted together.
bool WinzipAesEncryptor::refill_key_stream(std::size_t bytes_wanted, QString* error)
{
    const std::size_t blocks = std::min(KEY_STREAM_BLOCKS, (bytes_wanted + BLOCK_SIZE - 1) / BLOCK_SIZE);
    unsigned char* block = counter_blocks_.data();
    for (std::size_t i = 0; i < blocks; ++i, block += BLOCK_SIZE) {
        if (++counter_low_ == 0)
            ++counter_high_;
        put_little_endian(block, counter_low_);
        put_little_endian(block + 8, counter_high_);
    }
    int produced = 0;
    if (EVP_EncryptUpdate(cipher_, key_stream_.data(), &produced, counter_blocks_.data(),
                          static_cast<int>(blocks * BLOCK_SIZE))
            != 1
        || static_cast<std::size_t>(produced) != blocks * BLOCK_SIZE) {
        *error = openssl_failure("AES-256 encryption");
        return false;
    }
    key_stream_size_ = blocks * BLOCK_SIZE;
    key_stream_used_ = 0;
    return true;
}

bool WinzipAesEncryptor::encrypt(unsigned char* data, std::size_t size, QString* error)
{
    if (!started_) {
        *error = QStringLiteral("WinZip AES encryption used before it was started");
        return false;
    }
    unsigned char* const begin = data;
    std::size_t left = size;
    while (left > 0) {
        if (key_stream_used_ == key_stream_size_ && !refill_key_stream(left, error))
            return false;
        const std::size_t n = std::min(left, key_stream_size_ - key_stream_used_);
        xor_into(data, data, key_stream_.data() + key_stream_used_, n);
        data += n;
        left -= n;
        key_stream_used_ += n;
    }
    if (size > 0 && EVP_MAC_update(mac_, begin, size) != 1) {
        *error = openssl_failure("HMAC-SHA1 update");
        return false;
    }
    return true;
}

bool WinzipAesEncryptor::finish(Code& code, QString* error)
{
    if (!started_) {
        *error = QStringLiteral("WinZip AES encryption finished before it was started");
        return false;
    }
    const bool ok = finish_hmac_sha1(mac_, code.data(), code.size(), error);
    wipe();
    return ok;
}
