#include "packaging/common/openssl_support.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>

namespace {

constexpr std::size_t SHA1_SIZE = 20;

} // namespace

QString openssl_failure(const char* step)
{
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return QStringLiteral("OpenSSL %1 failed: %2")
        .arg(QLatin1String(step), code != 0 ? QLatin1String(text) : QLatin1String("unknown error"));
}

bool pbkdf2_hmac_sha1(const unsigned char* password, std::size_t password_size, const unsigned char* salt,
                      std::size_t salt_size, int iterations, unsigned char* output, std::size_t output_size,
                      QString* error)
{
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password), static_cast<int>(password_size), salt,
                          static_cast<int>(salt_size), iterations, EVP_sha1(), static_cast<int>(output_size), output)
        != 1) {
        OPENSSL_cleanse(output, output_size);
        *error = openssl_failure("PKCS5_PBKDF2_HMAC");
        return false;
    }
    return true;
}

EVP_CIPHER_CTX* new_aes_256_ecb(const unsigned char* key, QString* error)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr || EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key, nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(context, 0) != 1) {
        *error = openssl_failure("AES-256 set-up");
        EVP_CIPHER_CTX_free(context);
        return nullptr;
    }
    return context;
}

EVP_MAC_CTX* new_hmac_sha1(const unsigned char* key, std::size_t key_size, QString* error)
{
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* context = hmac != nullptr ? EVP_MAC_CTX_new(hmac) : nullptr;
    EVP_MAC_free(hmac);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (context == nullptr || EVP_MAC_init(context, key, key_size, params) != 1) {
        *error = openssl_failure("HMAC-SHA1 set-up");
        EVP_MAC_CTX_free(context);
        return nullptr;
    }
    return context;
}

bool finish_hmac_sha1(EVP_MAC_CTX* mac, unsigned char* code, std::size_t code_size, QString* error)
{
    unsigned char full[SHA1_SIZE];
    std::size_t full_size = 0;
    const bool ok = code_size <= SHA1_SIZE && EVP_MAC_final(mac, full, &full_size, sizeof full) == 1
                    && full_size == SHA1_SIZE;
    if (ok)
        std::copy(full, full + code_size, code);
    else
        *error = openssl_failure("HMAC-SHA1 final");
    OPENSSL_cleanse(full, sizeof full);
    return ok;
}
