#pragma once

// WinZip AES-256 encryption of one entry's compressed data, composed of
// OpenSSL primitives: a random 16-byte salt, PBKDF2-HMAC-SHA1 (1000
// iterations) deriving the AES key, the HMAC key and a 2-byte password
// verifier, AES-256 in the format's counter mode (a little-endian counter
// starting at 1) and HMAC-SHA1 over the ciphertext, truncated to 10 bytes.
// The entry's data is: salt, verifier, ciphertext, authentication code.
//
// libzip's own AES runs the block cipher once per 16 bytes; here the
// counter blocks of a whole buffer go through OpenSSL's AES-256-ECB in one
// call, which is many times faster.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

class WinzipAesEncryptor {
public:
    static constexpr std::size_t SALT_SIZE = 16;
    static constexpr std::size_t VERIFIER_SIZE = 2;
    static constexpr std::size_t HEADER_SIZE = SALT_SIZE + VERIFIER_SIZE;
    static constexpr std::size_t CODE_SIZE = 10;
    // Bytes the format adds to the compressed data of an entry.
    static constexpr std::size_t OVERHEAD = HEADER_SIZE + CODE_SIZE;
    static constexpr int KEY_DERIVATION_ITERATIONS = 1000;

    using Salt = std::array<unsigned char, SALT_SIZE>;
    using Header = std::array<unsigned char, HEADER_SIZE>;
    using Code = std::array<unsigned char, CODE_SIZE>;

    WinzipAesEncryptor();
    ~WinzipAesEncryptor();

    WinzipAesEncryptor(const WinzipAesEncryptor&) = delete;
    WinzipAesEncryptor& operator=(const WinzipAesEncryptor&) = delete;

    // Starts an entry with a fresh random salt. Returns false with `error`.
    bool start(const unsigned char* password, std::size_t password_size, QString* error);
    // The same with a given salt; a salt must never serve two entries.
    bool start(const unsigned char* password, std::size_t password_size, const Salt& salt, QString* error);

    // Salt and password verifier, the first bytes of the entry's data.
    const Header& header() const { return header_; }

    // Encrypts `size` bytes in place, continuing the key stream of the
    // calls before. Returns false with `error`.
    bool encrypt(unsigned char* data, std::size_t size, QString* error);

    // The authentication code over all ciphertext, the entry's last bytes.
    // Wipes the keys; the encryptor can then start another entry.
    bool finish(Code& code, QString* error);

private:
    bool refill_key_stream(std::size_t bytes_wanted, QString* error);
    void wipe();

    EVP_CIPHER_CTX* cipher_ = nullptr;
    EVP_MAC_CTX* mac_ = nullptr;
    Header header_{};
    // Low and high halves of the little-endian 128-bit block counter.
    std::uint64_t counter_low_ = 0;
    std::uint64_t counter_high_ = 0;
    std::vector<unsigned char> counter_blocks_;
    std::vector<unsigned char> key_stream_;
    std::size_t key_stream_used_ = 0;
    std::size_t key_stream_size_ = 0;
    bool started_ = false;
};
