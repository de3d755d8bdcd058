#pragma once

// Reads a finished package back from disk, its headers byte for byte
// (package_layout.h) and its entries through libzip's reader, and compares
// it with the staged files it was written from and the documents they were
// copied from. The entries must be exactly the staged files, in the
// package's order, under their names with the UTF-8 flag, Deflate; for the
// encrypted kind WinZip AES-256 with a full salt, the password's verifier
// and an authentication code that matches the ciphertext. Each entry,
// inflated, must give the staged file's size, CRC-32 and bytes, and the
// digest of its source document.
//
// Entries are streamed in blocks, never held whole, and checked in
// parallel: several entries at once, and within an entry reading with
// authenticating, decrypting, inflating and comparing on threads of their
// own. Nothing is logged here; the caller reports the result.

#include "packaging/common/failure.h"
#include "packaging/input/secret.h"
#include "packaging/read_back/expected_entry.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// `expected` in package order. `password` is the encrypted kind's
// password, null for the plain kind. `cancelled` is polled
// every few milliseconds on the calling thread only; true stops the
// verification, which then fails. `threads` 0: worker_thread_count's default.
// `progress`, when given, is told on the calling thread as the check goes
// how many bytes of the staged files were found equal, of `total`: once
// with 0 before the entries are read, then at each poll, and with the whole
// once every entry matched. Nothing when every entry matched; otherwise the
// entry and what differed in one line, and the lines for the log below it
// (the package's own path is the caller's to add).
std::optional<Failure>
verify_package(const QString& package_path, const QList<ExpectedEntry>& expected, const Secret* password,
               const std::function<bool()>& cancelled, int threads = 0,
               const std::function<void(std::uint64_t compared, std::uint64_t total)>& progress = {});
