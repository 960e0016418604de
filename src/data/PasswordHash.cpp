/*
 * Turns typed passwords into Argon2id strings and checks typed text against them through
 * libsodium. Hashing and checking both encode the text as UTF-8, so equal characters give equal
 * bytes. The process-wide memory setting is read for each new hash, while checking takes its cost
 * from the stored string.
 */
#include "data/PasswordHash.h"

#include "data/DbError.h"

#include <atomic>
#include <sodium.h>

namespace zeph {

namespace {
std::atomic<std::size_t> g_memory{0};

[[noreturn]] void hashFailed() {
    throw DbError(DbError::Code::Generic, QStringLiteral("密码加密失败（内存不足），密码没有保存。"));
}
} // namespace

void SetUserPasswordHashMemory(std::size_t bytes) {
    g_memory = bytes;
}

QString HashUserPassword(const QString& password) {
    if (password.isEmpty()) return {};
    if (sodium_init() < 0) hashFailed();
    const QByteArray pw = password.toUtf8();
    const std::size_t memory = g_memory ? g_memory.load() : std::size_t(crypto_pwhash_MEMLIMIT_INTERACTIVE);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), size_t(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          memory) != 0)
        hashFailed();
    return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString& stored) {
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool VerifyUserPassword(const QString& typed, const QString& storedHash) {
    // An empty stored text lacks the prefix, so it gives false even when the typed password is
    // empty too.
    if (sodium_init() < 0 || !IsPasswordHash(storedHash)) return false;
    const QByteArray pw = typed.toUtf8();
    const QByteArray h = storedHash.toLatin1();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), size_t(pw.size())) == 0;
}

} // namespace zeph
