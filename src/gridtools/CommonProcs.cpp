#include "gridtools/CommonProcs.h"

#include "data/AppDir.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <iconv.h>
#include <string>

namespace zeph {

namespace {

// One iconv descriptor per direction and thread: opening one costs far more than a conversion,
// and the short-code tool recomputes every row of a table.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts one whole input; false when any byte cannot be converted.
    bool convert(const char* in, size_t inLen, std::string& out) {
        if (!ok()) return false;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        auto* src = const_cast<char*>(in);
        size_t left = inLen;
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            size_t r = iconv(m_cd, &src, &left, &dst, &room);
            out.append(buf, size_t(dst - buf));
            if (r == size_t(-1) && errno != E2BIG) return false;
        }
        return true;
    }

private:
    iconv_t m_cd;
};

// One character as bytes of code page 936; empty when the code page lacks it.
std::string toCodePage936(char32_t cp) {
    thread_local Iconv toGbk("GBK", "UTF-8");
    const QByteArray utf8 = QString::fromUcs4(&cp, 1).toUtf8();
    std::string bytes;
    if (!toGbk.convert(utf8.constData(), size_t(utf8.size()), bytes)) bytes.clear();
    return bytes;
}

struct InitialRange {
    char letter;
    int from;
    int to;
};

// Zone-position ranges of the level-1 characters, which GB2312 orders by pinyin.
constexpr std::array<InitialRange, 23> kInitials{{
    {'A', 1601, 1636}, {'B', 1637, 1832}, {'C', 1833, 2077}, {'D', 2078, 2273}, {'E', 2274, 2301},
    {'F', 2302, 2432}, {'G', 2433, 2593}, {'H', 2594, 2786}, {'J', 2787, 3105}, {'K', 3106, 3211},
    {'L', 3212, 3471}, {'M', 3472, 3634}, {'N', 3635, 3722}, {'O', 3723, 3729}, {'P', 3730, 3857},
    {'Q', 3858, 4026}, {'R', 4027, 4085}, {'S', 4086, 4389}, {'T', 4390, 4557}, {'W', 4558, 4683},
    {'X', 4684, 4924}, {'Y', 4925, 5248}, {'Z', 5249, 5589},
}};

void appendPair(unsigned char c, unsigned char d, std::string& out) {
    if (c == 0xA1 && d == 0xD3) { // ∮
        out += 'F';
        return;
    }
    if (c == 0xA1 && d == 0xE6) { // ℃
        out += 'D';
        return;
    }
    if (c == 0xA2 && d >= 0xF1 && d <= 0xFC) { // Roman numerals Ⅰ to Ⅻ
        out += std::to_string(d - 0xF0);
        return;
    }
    const int q = (c - 160) * 100 + (d - 160);
    for (const auto& r : kInitials) {
        if (q >= r.from && q <= r.to) {
            out += r.letter;
            return;
        }
    }
}

} // namespace

QString MakeNameShortCode(const QString& name) {
    // Character by character: for GB2312 text this is the byte rule exactly, while a GBK-extension
    // character (second byte below 0xA0) can no longer be split into half characters.
    std::string out;
    for (char32_t cp : name.toUcs4()) {
        if (cp < 0x80) {
            const char c = char(cp);
            out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            continue;
        }
        const std::string bytes = toCodePage936(cp);
        if (bytes.size() != 2) continue;
        const auto c = static_cast<unsigned char>(bytes[0]);
        const auto d = static_cast<unsigned char>(bytes[1]);
        // Outside GB2312 (both bytes from 0xA1 on): nothing.
        if (c >= 0xA1 && d >= 0xA1) appendPair(c, d, out);
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString MakeTempFileName(const QString& prefix) {
    const QString folder = appDir() + QStringLiteral("tempfile/");
    QDir().mkpath(folder);
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    QString name = folder + prefix;
    for (int part : {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()})
        name += QString::number(part);
    if (QFileInfo::exists(name)) QFile::remove(name);
    return name;
}

QDateTime StrToDateYmd(const QString& text) {
    // "yyyy-mm-dd" or "yyyy-mm-dd HH:mm:ss", every part with its leading zeros, ASCII digits only.
    static const QRegularExpression re(
        QStringLiteral(R"(^([0-9]{4})-([0-9]{2})-([0-9]{2})(?: ([0-9]{2}):([0-9]{2}):([0-9]{2}))?$)"));
    const auto m = re.match(text.trimmed());
    if (m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        QTime time(0, 0);
        if (m.hasCaptured(4))
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        if (date.isValid() && time.isValid()) return QDateTime(date, time);
    }
    throw DbError(DbError::Code::BadValue, QStringLiteral("\"%1\"不是正确的日期").arg(text));
}

QString GetVersionString(const QString& path, const QString& item) {
    if (!QFileInfo::exists(path)) return {};
    if (item == QLatin1String("FileVersion") || item == QLatin1String("ProductVersion"))
        return QStringLiteral(ZEPH_VERSION);
    return {};
}

} // namespace zeph
