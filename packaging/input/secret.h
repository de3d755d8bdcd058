#pragma once

// The password on its way from the form to the key derivation: the UTF-8
// bytes of the entry's text, held in one place and overwritten when they
// are released. It cannot be copied, only handed on; whoever needs the
// bytes for a while borrows them through a pointer.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class Secret {
public:
    // The text's UTF-8 bytes, in a buffer of their own.
    static Secret from_text(QStringView text);

    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();

    // Followed by a NUL, for the ZIP writer's C interface.
    const char* data() const { return bytes_.constData(); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(bytes_.constData()); }
    qsizetype size() const { return bytes_.size(); }
    bool empty() const { return bytes_.isEmpty(); }
    QByteArrayView view() const { return QByteArrayView(bytes_); }

    // Overwrites the bytes in place now; the Secret is empty afterwards.
    // The destructor does the same.
    void clear() noexcept;

private:
    explicit Secret(QByteArray bytes);

    QByteArray bytes_;
};

// Overwrites, in place, the characters of a text whose buffer others share
// (the password entry and its bound value), then empties this holder; the
// other holders must drop their share right after. Static data is never
// written. Never throws.
void overwrite_shared_text(QString& text) noexcept;
