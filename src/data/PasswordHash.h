#pragma once
// User passwords are kept as Argon2id hashes (libsodium's crypto_pwhash_str format).
#include <QString>

namespace zeph {

// Hash of a password; an empty password stays empty ("no password").
QString HashUserPassword(const QString& password);
// True when the stored text looks like one of our hashes (and not a password stored as typed).
bool IsPasswordHash(const QString& stored);
// Checks a typed password against a stored hash.
bool VerifyUserPassword(const QString& typed, const QString& storedHash);

} // namespace zeph
