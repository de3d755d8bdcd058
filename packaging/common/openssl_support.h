#pragma once

// Small pieces of OpenSSL use that the WinZip AES writing and reading
// sides share.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

// The description of a failed OpenSSL call: the step and OpenSSL's own
// text of the first queued error, which it takes off the queue.
QString openssl_failure(const char* step);

// PBKDF2-HMAC-SHA1 of `password` and `salt`, `output_size` bytes into
// `output`. Returns false with `error`; `output` is then wiped.
bool pbkdf2_hmac_sha1(const unsigned char* password, std::size_t password_size, const unsigned char* salt,
                      std::size_t salt_size, int iterations, unsigned char* output, std::size_t output_size,
                      QString* error);

// An AES-256-ECB encryption context without padding, keyed with the 32
// bytes at `key`; null with `error` set.
EVP_CIPHER_CTX* new_aes_256_ecb(const unsigned char* key, QString* error);

// An HMAC-SHA1 context keyed with `key`; null with `error` set.
EVP_MAC_CTX* new_hmac_sha1(const unsigned char* key, std::size_t key_size, QString* error);

// Finishes the HMAC-SHA1 of `mac` and keeps its first `code_size` bytes
// (at most the 20 of SHA-1) in `code`. Returns false with `error`.
bool finish_hmac_sha1(EVP_MAC_CTX* mac, unsigned char* code, std::size_t code_size, QString* error);

// `output` = `input` XOR `stream`, a word at a time (`output` may be
// `input`): a byte loop costs more than the cipher that makes the key
// stream.
inline void xor_into(unsigned char* output, const unsigned char* input, const unsigned char* stream, std::size_t size)
{
    std::size_t i = 0;
    for (; i + sizeof(std::uint64_t) <= size; i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::uint64_t key;
        std::memcpy(&word, input + i, sizeof word);
        std::memcpy(&key, stream + i, sizeof key);
        word ^= key;
        std::memcpy(output + i, &word, sizeof word);
    }
    for (; i < size; ++i)
        output[i] = static_cast<unsigned char>(input[i] ^ stream[i]);
}
