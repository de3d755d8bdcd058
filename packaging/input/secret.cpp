#include "packaging/input/secret.h"

#include <openssl/crypto.h>

#include <utility>

Secret Secret::from_text(QStringView text)
{
    return Secret(text.toUtf8());
}

Secret::Secret(QByteArray bytes)
    : bytes_(std::move(bytes))
{
}

Secret::Secret(Secret&& other) noexcept
    : bytes_(std::move(other.bytes_))
{
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        clear();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

Secret::~Secret()
{
    clear();
}

void Secret::clear() noexcept
{
    // The buffer is this object's alone (it is never copied), so the whole
    // capacity is overwritten. OPENSSL_cleanse cannot be optimised away.
    if (bytes_.capacity() > 0 && bytes_.isDetached())
        OPENSSL_cleanse(bytes_.data(), static_cast<size_t>(bytes_.capacity()));
    // Emptied without giving the overwritten buffer back: it is released
    // with the Secret.
    bytes_.resize(0);
}

void overwrite_shared_text(QString& text) noexcept
{
    if (text.data_ptr().isMutable() && !text.isEmpty())
        OPENSSL_cleanse(const_cast<QChar*>(text.constData()), static_cast<size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
