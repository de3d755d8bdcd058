#include "packaging/read_back/winzip_aes_reading.h"

#include "packaging/common/openssl_support.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace winzip_aes {

namespace {

constexpr int ITERATIONS = 1000;
constexpr std::size_t BLOCK_SIZE = 16;
constexpr std::size_t WORDS_PER_BLOCK = BLOCK_SIZE / sizeof(std::uint64_t);
// Counter blocks encrypted per call into OpenSSL: enough that the call
// costs nothing, few enough to stay in the first-level cache.
constexpr std::size_t STREAM_BLOCKS = 256;
constexpr std::size_t STREAM_BYTES = STREAM_BLOCKS * BLOCK_SIZE;

// A counter block is the block's number as a 128-bit little-endian
// integer: its low word is the number in the processor's own order, its
// high word zero, as a byte offset below 2^64 counts fewer than 2^60 blocks.
static_assert(std::endian::native == std::endian::little, "counter blocks are written as native words");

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
        OPENSSL_cleanse(stream_.data(), stream_.size() * sizeof(std::uint64_t));
}

bool KeyStream::start(const EntryKeys& keys, QString* error)
{
    cipher_ = new_aes_256_ecb(keys.cipher_key.data(), error);
    if (cipher_ == nullptr)
        return false;
    stream_.resize(STREAM_BLOCKS * WORDS_PER_BLOCK);
    used_ = STREAM_BYTES;
    return true;
}

bool KeyStream::refill(QString* error)
{
    // Block k of the ciphertext is XORed with the cipher of counter k + 1.
    std::uint64_t* const words = stream_.data();
    const std::uint64_t first = blocks_made_ + 1;
    for (std::size_t block = 0; block < STREAM_BLOCKS; ++block) {
        words[WORDS_PER_BLOCK * block] = first + block;
        words[WORDS_PER_BLOCK * block + 1] = 0;
    }
    auto* const bytes = reinterpret_cast<unsigned char*>(words);
    int produced = 0;
    if (EVP_EncryptUpdate(cipher_, bytes, &produced, bytes, static_cast<int>(STREAM_BYTES)) != 1
        || static_cast<std::size_t>(produced) != STREAM_BYTES) {
        *error = openssl_failure("AES-256 key stream");
        return false;
    }
    blocks_made_ += STREAM_BLOCKS;
    used_ = 0;
    return true;
}

bool KeyStream::seek(std::uint64_t offset, QString* error)
{
    blocks_made_ = offset / BLOCK_SIZE;
    if (!refill(error))
        return false;
    used_ = static_cast<std::size_t>(offset % BLOCK_SIZE);
    return true;
}

bool KeyStream::apply(const unsigned char* ciphertext, unsigned char* plain, std::size_t size, QString* error)
{
    const auto* const stream = reinterpret_cast<const unsigned char*>(stream_.data());
    while (size > 0) {
        if (used_ == STREAM_BYTES && !refill(error))
            return false;
        const std::size_t n = std::min(size, STREAM_BYTES - used_);
        xor_into(plain, ciphertext, stream + used_, n);
        ciphertext += n;
        plain += n;
        size -= n;
        used_ += n;
    }
    return true;
}

} // namespace winzip_aes
