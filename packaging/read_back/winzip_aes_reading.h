#pragma once

// The reading side of WinZip AES-256, composed of OpenSSL primitives and
// kept apart from the writer's encryptor so that a package is checked by a
// second implementation: the keys derived from the password and an entry's
// salt (PBKDF2-HMAC-SHA1, 1000 iterations), the authentication code
// (HMAC-SHA1 over the ciphertext, truncated to 10 bytes) and the key stream
// (AES-256 over a little-endian block counter starting at 1), which
// decrypts in place or into another buffer.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace winzip_aes {

constexpr std::size_t SALT_SIZE = 16;
constexpr std::size_t VERIFIER_SIZE = 2;
constexpr std::size_t HEADER_SIZE = SALT_SIZE + VERIFIER_SIZE;
constexpr std::size_t CODE_SIZE = 10;
// Bytes the format adds around an entry's compressed data.
constexpr std::size_t OVERHEAD = HEADER_SIZE + CODE_SIZE;

using Verifier = std::array<unsigned char, VERIFIER_SIZE>;
using Code = std::array<unsigned char, CODE_SIZE>;

// The keys of one entry; wiped when destroyed.
struct EntryKeys {
    EntryKeys() = default;
    ~EntryKeys();
    EntryKeys(const EntryKeys&) = delete;
    EntryKeys& operator=(const EntryKeys&) = delete;

    std::array<unsigned char, 32> cipher_key{};
    std::array<unsigned char, 32> mac_key{};
    Verifier verifier{};
};

// Derives the keys of the entry whose data begins with `salt`. Returns
// false with `error`.
bool derive_keys(const unsigned char* password, std::size_t password_size, const unsigned char* salt, EntryKeys& keys,
                 QString* error);

// HMAC-SHA1 over an entry's ciphertext, fed in order.
class Authenticator {
public:
    Authenticator() = default;
    ~Authenticator();
    Authenticator(const Authenticator&) = delete;
    Authenticator& operator=(const Authenticator&) = delete;

    bool start(const EntryKeys& keys, QString* error);
    bool update(const unsigned char* data, std::size_t size, QString* error);
    // The first CODE_SIZE bytes of the HMAC, as the entry's last bytes hold them.
    bool finish(Code& code, QString* error);

private:
    EVP_MAC_CTX* mac_ = nullptr;
};

// The entry's key stream; XORed over the ciphertext it gives the
// compressed data back. The counter blocks are built a word at a time and
// encrypted many at once, so that it keeps pace with OpenSSL's own counter
// mode, which counts big-endian and cannot serve.
class KeyStream {
public:
    KeyStream() = default;
    ~KeyStream();
    KeyStream(const KeyStream&) = delete;
    KeyStream& operator=(const KeyStream&) = delete;

    bool start(const EntryKeys& keys, QString* error);
    // Decrypts `size` bytes of `ciphertext` into `plain`, which may be
    // `ciphertext` itself, continuing from the calls before.
    bool apply(const unsigned char* ciphertext, unsigned char* plain, std::size_t size, QString* error);
    // Goes on from `offset` bytes into the ciphertext, so that a part of
    // it can be decrypted on its own.
    bool seek(std::uint64_t offset, QString* error);

private:
    bool refill(QString* error);

    EVP_CIPHER_CTX* cipher_ = nullptr;
    // The blocks of key stream made so far, counted from the ciphertext's start.
    std::uint64_t blocks_made_ = 0;
    // Two words a block: the counter blocks, then, encrypted in place, the key stream.
    std::vector<std::uint64_t> stream_;
    std::size_t used_ = 0; // bytes of `stream_` used
};

} // namespace winzip_aes
