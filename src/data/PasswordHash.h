#pragma once
// User passwords are kept as Argon2id hashes (libsodium's crypto_pwhash_str format).
#include <QString>
#include <cstddef>

namespace zeph {

// Hash of a password; an empty password stays empty ("no password"). Throws DbError when the
// hash cannot be made (Argon2id needs 64 MB and fails under memory pressure): a failed hash never
// comes back as an empty text, which would be stored as "no password".
QString HashUserPassword(const QString& password);
// The memory Argon2id may use, in bytes; 0 restores libsodium's interactive limit. Tests set an
// impossible one to see a hash fail.
void SetUserPasswordHashMemory(std::size_t bytes);
// True when the stored text looks like one of our hashes (and not a password stored as typed).
bool IsPasswordHash(const QString& stored);
// Checks a typed password against a stored hash.
bool VerifyUserPassword(const QString& typed, const QString& storedHash);

} // namespace zeph
