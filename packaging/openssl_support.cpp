#include "packaging/openssl_support.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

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
