#include "packaging/winzip_aes_reading.h"

#include "packaging/openssl_support.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace winzip_aes {

namespace {

constexpr int ITERATIONS = 1000;
constexpr std::size_t BLOCK_SIZE = 16;
// Counter blocks encrypted per call into OpenSSL.
constexpr std::size_t STREAM_BLOCKS = 1024;

void store_little_endian(unsigned char* target, std::uint64_t value)
{
    for (std::size_t i = 0; i < sizeof value; ++i, value >>= 8)
        target[i] = static_cast<unsigned char>(value & 0xff);
}

} // namespace

EntryKeys::~EntryKeys()
{
    OPENSSL_cleanse(cipher_key.data(), cipher_key.size());
    OPENSSL_cleanse(mac_key.data(), mac_key.size());
}

bool derive_keys(const unsigned char* password, std::size_t password_size, const unsigned char* salt, EntryKeys& keys,
                 QString* error)
{
    unsigned char derived[64 + VERIFIER_SIZE];
    if (!pbkdf2_hmac_sha1(password, password_size, salt, SALT_SIZE, ITERATIONS, derived, sizeof derived, error))
        return false;
    std::memcpy(keys.cipher_key.data(), derived, 32);
    std::memcpy(keys.mac_key.data(), derived + 32, 32);
    std::memcpy(keys.verifier.data(), derived + 64, VERIFIER_SIZE);
    OPENSSL_cleanse(derived, sizeof derived);
    return true;
}

Authenticator::~Authenticator()
{
    EVP_MAC_CTX_free(mac_);
}

bool Authenticator::start(const EntryKeys& keys, QString* error)
{
    mac_ = new_hmac_sha1(keys.mac_key.data(), keys.mac_key.size(), error);
    return mac_ != nullptr;
}

bool Authenticator::update(const unsigned char* data, std::size_t size, QString* error)
{
    if (size > 0 && EVP_MAC_update(mac_, data, size) != 1) {
        *error = openssl_failure("HMAC-SHA1 update");
        return false;
    }
    return true;
}

bool Authenticator::finish(Code& code, QString* error)
{
    return finish_hmac_sha1(mac_, code.data(), code.size(), error);
}

KeyStream::~KeyStream()
{
    EVP_CIPHER_CTX_free(cipher_); // clears the key schedule
    if (!stream_.empty())
        OPENSSL_cleanse(stream_.data(), stream_.size());
}

bool KeyStream::start(const EntryKeys& keys, QString* error)
{
    cipher_ = new_aes_256_ecb(keys.cipher_key.data(), error);
    if (cipher_ == nullptr)
        return false;
    counters_.resize(STREAM_BLOCKS * BLOCK_SIZE);
    stream_.resize(STREAM_BLOCKS * BLOCK_SIZE);
    used_ = stream_.size();
    return true;
}

bool KeyStream::refill(QString* error)
{
    for (std::size_t at = 0; at < counters_.size(); at += BLOCK_SIZE) {
        if (++counter_low_ == 0)
            ++counter_high_;
        store_little_endian(counters_.data() + at, counter_low_);
        store_little_endian(counters_.data() + at + 8, counter_high_);
    }
    int produced = 0;
    if (EVP_EncryptUpdate(cipher_, stream_.data(), &produced, counters_.data(), static_cast<int>(counters_.size())) != 1
        || static_cast<std::size_t>(produced) != stream_.size()) {
        *error = openssl_failure("AES-256 key stream");
        return false;
    }
    used_ = 0;
    return true;
}

bool KeyStream::seek(std::uint64_t offset, QString* error)
{
    // Block k of the ciphertext is XORed with the cipher of counter k + 1,
    // which the refill makes first from a counter of k.
    counter_low_ = offset / BLOCK_SIZE;
    counter_high_ = 0;
    if (!refill(error))
        return false;
    used_ = static_cast<std::size_t>(offset % BLOCK_SIZE);
    return true;
}

bool KeyStream::apply(unsigned char* data, std::size_t size, QString* error)
{
    while (size > 0) {
        if (used_ == stream_.size() && !refill(error))
            return false;
        const std::size_t n = std::min(size, stream_.size() - used_);
        xor_into(data, stream_.data() + used_, n);
        data += n;
        size -= n;
        used_ += n;
    }
    return true;
}

} // namespace winzip_aes
