#include "data/PasswordHash.h"

#include <sodium.h>

namespace zeph {

QString HashUserPassword(const QString& password) {
    if (password.isEmpty())
        return {};
    if (sodium_init() < 0)
        return {};
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), size_t(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool IsPasswordHash(const QString& stored) { return stored.startsWith(QLatin1String("$argon2id$")); }

bool VerifyUserPassword(const QString& typed, const QString& storedHash) {
    if (sodium_init() < 0 || !IsPasswordHash(storedHash))
        return false;
    const QByteArray pw = typed.toUtf8();
    const QByteArray h = storedHash.toLatin1();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), size_t(pw.size())) == 0;
}

} // namespace zeph
