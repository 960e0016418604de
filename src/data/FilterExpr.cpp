/*
 * Turns a filter text into a tree of conditions and answers it in two ways: row by row against a
 * Dataset's cells, or as an SQL condition with its values bound as parameters. The Parser resolves
 * field names against the Dataset while it reads and converts each value to its column's type, so
 * evaluating a row parses nothing again. The tree keeps column indexes, so it has to be used with
 * a Dataset whose fields stand as they did in parse(). Building SQL gives nullopt where a column
 * or comparison has no SQL form; matches() can still answer then. In both ways a comparison is
 * false on a null cell.
 */
#include "data/FilterExpr.h"

#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/SqlDialect.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zeph {

namespace {
// Folds ASCII capitals and nothing else. The bytes of a multi-byte UTF-8 character are 0x80 or
// above and pass unchanged, so Chinese text is not damaged.
inline unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Finds needle (already folded) in hay, ignoring ASCII case; npos when absent.
size_t foldFind(std::string_view hay, std::string_view needle, size_t from) {
    // An empty needle is found at from itself, so the empty middle piece of a pattern like "a%%b"
    // uses up no text.
    if (needle.empty()) return from <= hay.size() ? from : std::string_view::npos;
    // Must come before last is computed: the sizes are unsigned and the subtraction would wrap
    // around.
    if (needle.size() > hay.size()) return std::string_view::npos;
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    const bool firstIsLetter = first >= 'a' && first <= 'z';
    const size_t last = hay.size() - needle.size();
    for (size_t i = from; i <= last; ++i) {
        const unsigned char h = static_cast<unsigned char>(hay[i]);
        // The needle is in lower case, so a letter may also start as its capital, 32 below it.
        // Other bytes have no such twin.
        if (h != first && !(firstIsLetter && h == first - 32)) {
            // jump to the next possible start with memchr when the first byte is not a letter
            if (!firstIsLetter) {
                // Searches i + 1 to last, the final position where the needle still fits. At i ==
                // last the length is 0 and memchr finds nothing.
                const void* p = std::memchr(hay.data() + i + 1, first, last - i);
                if (!p) return std::string_view::npos;
                // One before the byte found, because the loop's ++i then lands on it.
                i = size_t(static_cast<const char*>(p) - hay.data()) - 1;
            }
            continue;
        }
        size_t k = 1;
        while (k < needle.size() &&
               fold(static_cast<unsigned char>(hay[i + k])) == static_cast<unsigned char>(needle[k]))
            ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// The second argument must be folded already; text is folded here, byte by byte.
bool foldEqualPrefix(std::string_view text, std::string_view folded) {
    if (folded.size() > text.size()) return false;
    for (size_t i = 0; i < folded.size(); ++i)
        if (fold(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(folded[i])) return false;
    return true;
}
} // namespace

// Orders by unsigned UTF-8 bytes after folding, so non-ASCII text sorts after ASCII. When one text
// begins the other, the shorter comes first: "AB" is below "abc".
int foldCompare(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(static_cast<unsigned char>(a[i])),
                            y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A LIKE pattern split once at its '%' wildcards, folded to lower case. With an escape character,
// the character after it stands for itself ('%' and the escape character included).
struct LikePattern {
    // There is at least one piece, and a single one means no wildcard. "a%b%c" gives "a", "b",
    // "c"; "%a%" gives "", "a", "", whose empty ends anchor nothing.
    std::vector<std::string> pieces; // first anchors the start, last the end

    explicit LikePattern(std::string_view pattern, int escape = -1) {
        std::string piece;
        for (size_t i = 0; i < pattern.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(pattern[i]);
            // An escape character at the very end has nothing to stand for and falls to the
            // branches below.
            if (escape >= 0 && c == escape && i + 1 < pattern.size()) {
                piece += char(fold(static_cast<unsigned char>(pattern[++i])));
            } else if (c == '%') {
                pieces.push_back(std::move(piece));
                // A moved-from string has no specified content, so it is cleared before it is used
                // again.
                piece.clear();
            } else {
                piece += char(fold(c));
            }
        }
        pieces.push_back(std::move(piece));
    }

    // Checks both anchored ends first, then places the middle pieces from left to right.
    // "ab%cd%ef" on "abxcdyef": pos starts at 2, endLimit is 6, "cd" is found at 3, pos becomes 5,
    // and 5 <= 6 matches.
    bool matches(std::string_view text) const {
        if (pieces.size() == 1) return text.size() == pieces[0].size() && foldEqualPrefix(text, pieces[0]);
        if (!foldEqualPrefix(text, pieces.front())) return false;
        size_t pos = pieces.front().size();
        const std::string& lastPiece = pieces.back();
        // The two ends may not share characters: "ab%ba" needs at least four, so it does not match
        // "aba".
        if (lastPiece.size() + pos > text.size()) return false;
        const size_t endLimit = text.size() - lastPiece.size();
        if (!foldEqualPrefix(text.substr(endLimit), lastPiece)) return false;
        for (size_t i = 1; i + 1 < pieces.size(); ++i) {
            // Taking the leftmost place leaves the most room for the pieces after it, so no
            // earlier choice has to be tried again. The cut at endLimit keeps a middle piece out
            // of the last one.
            const size_t at = foldFind(text.substr(0, endLimit), pieces[i], pos);
            if (at == std::string_view::npos) return false;
            pos = at + pieces[i].size();
        }
        return pos <= endLimit;
    }
};

// Splits the pattern on each call; a filter's like keeps its LikePattern in the node instead, for
// use on many rows.
bool likeMatch(std::string_view text, std::string_view pattern, int escape) {
    return LikePattern(pattern, escape).matches(text);
}

// Scales by moving decimal digits, not through a double, so nothing is lost to binary rounding.
// With scaleDigits 4, "1,234.56" gives digits "123456", exponent -2 and shift 2, hence 12345600
// units. Text that is not wholly a number gives nullopt.
std::optional<ExactDecimal> ExactDecimal::parse(const QString& typed, int scaleDigits) {
    QString t = typed.trimmed();
    t.remove(QLatin1Char(','));
    qsizetype i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        neg = t[i++] == QLatin1Char('-');
    std::string digits; // significant digits, no leading zeros
    int exponent = 0;   // value = digits * 10^exponent
    bool any = false;
    bool point = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            any = true;
            // Leading zeros are not stored, but those after the point still lower the exponent:
            // "0.05" becomes "5" with exponent -2.
            if (!(digits.empty() && c == QLatin1Char('0'))) digits += char(c.unicode());
            if (point) --exponent;
        } else if (c == QLatin1Char('.') && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return std::nullopt;
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool eneg = false;
        if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
            eneg = t[i++] == QLatin1Char('-');
        int e = 0;
        bool edigits = false;
        for (; i < t.size() && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); ++i) {
            edigits = true;
            // The exponent stops growing once it has six digits, so it cannot overflow an int,
            // while the remaining digits are still read past.
            if (e < 100000) e = e * 10 + (t[i].unicode() - '0');
        }
        if (!edigits) return std::nullopt;
        exponent += eneg ? -e : e;
    }
    if (i != t.size()) return std::nullopt;

    ExactDecimal r;
    // Has to come before the scaling: "0e50" would otherwise be taken for a number beyond the
    // range.
    if (digits.empty()) return r; // zero
    // In units of 10^-scaleDigits the value is digits * 10^shift.
    const long long shift = (long long)exponent + scaleDigits;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // A value too large for the units. With the floor at the maximum and exact false,
    // compareUnits() puts every amount below it; a negative one gets the minimum as its floor.
    const auto beyond = [&] {
        r.floorUnits = neg ? std::numeric_limits<std::int64_t>::min() : kMax;
        r.exact = false;
        return r;
    };
    std::string whole = digits; // the whole units
    bool rest = false;          // non-zero digits below one unit
    if (shift >= 0) {
        // The largest int64 has 19 digits. Testing the length first also keeps a huge exponent
        // from appending that many zeros.
        if ((long long)digits.size() + shift > 19) return beyond();
        whole.append(size_t(shift), '0');
    } else {
        // The cut is limited to the digits there are: "0.00001" at scale 4 has one digit and shift
        // -1, which leaves no whole digits, so units is 0 and rest is true.
        const size_t cut = size_t(std::min<long long>(-shift, (long long)digits.size()));
        rest = digits.find_first_not_of('0', digits.size() - cut) != std::string::npos;
        whole.resize(digits.size() - cut);
    }
    std::int64_t units = 0;
    for (char d : whole) {
        // Tests before multiplying, so units * 10 plus the digit stays within kMax.
        if (units > (kMax - (d - '0')) / 10) return beyond();
        units = units * 10 + (d - '0');
    }
    r.exact = !rest;
    // The floor goes towards minus infinity: "-1.00005" at scale 4 is -10000.5 units, so its floor
    // is -10001, not -10000.
    r.floorUnits = !neg ? units : (rest ? -units - 1 : -units);
    return r;
}

// Tells where u stands against the value: -1 below, 0 equal, 1 above. An inexact value gives no 0:
// for 1.00005 at scale 4 the floor is 10000, so 10000 is below and 10001 above.
int ExactDecimal::compareUnits(std::int64_t u) const {
    if (exact) return u < floorUnits ? -1 : (u > floorUnits ? 1 : 0);
    // The value lies strictly between floorUnits and floorUnits + 1.
    return u <= floorUnits ? -1 : 1;
}

// One condition of the tree. And and Or use both children, Not uses a alone, and the other kinds
// are leaves that read col. The kind has no default, so whoever makes a node must set it.
struct FilterExpr::Node {
    enum Kind { And, Or, Not, Compare, IsNull, NotNull } kind;
    // sqlOf() indexes its table of operators with this value, so Eq to Ge must stay first and in
    // this order.
    enum Op { Eq, Ne, Lt, Le, Gt, Ge, Like, NotLike } op = Eq;
    std::unique_ptr<Node> a, b;
    int col = -1;
    FieldType type = FieldType::Unknown;
    // the value in the column's terms
    std::string text; // the value as UTF-8
    // Set for Like and NotLike. The text beside it keeps the pattern as typed, escapes included,
    // because the SQL side rewrites it from there.
    std::unique_ptr<LikePattern> like;
    std::int64_t units = 0; // integers and money units
    ExactDecimal money;     // a money value as typed, not rounded to the column's units
    double real = 0;
    // Tells that the value was put in real or money and not in text.
    bool numeric = false;
    int escape = -1; // a like's escape character
};

namespace {

// A recursive descent parser with one method for each level of precedence: parseOr() calls
// parseAnd(), which calls parseFactor(). So "a=1 or b=2 and c=3" groups as a=1 or (b=2 and c=3).
// Each method returns a node or throws, so callers need not test for null.
struct Parser {
    std::vector<sql::Token> toks;
    size_t pos = 0;
    const Dataset& ds;
    QString source;

    [[noreturn]] void error(const QString& why) const {
        throw DbError(DbError::Code::Syntax, QStringLiteral("筛选条件有误：%1（%2）").arg(why, source));
    }
    // Moves pos past spaces and comments, so that afterwards it stands on the token returned; null
    // means the end. The pointer stays good after ++pos, because toks does not change during
    // parsing.
    const sql::Token* peek() {
        while (pos < toks.size() &&
               (toks[pos].kind == sql::Token::Space || toks[pos].kind == sql::Token::Comment))
            ++pos;
        return pos < toks.size() ? &toks[pos] : nullptr;
    }
    // Moves on only when the word matches, so callers can try one alternative after another.
    bool acceptWord(const char* w) {
        const sql::Token* t = peek();
        if (t && t->is(w)) {
            ++pos;
            return true;
        }
        return false;
    }
    bool acceptPunct(const char* p) {
        const sql::Token* t = peek();
        if (t && t->kind == sql::Token::Punct && t->text == QLatin1String(p)) {
            ++pos;
            return true;
        }
        return false;
    }

    std::unique_ptr<FilterExpr::Node> parseOr() {
        auto left = parseAnd();
        while (acceptWord("or")) {
            auto n = std::make_unique<FilterExpr::Node>();
            n->kind = FilterExpr::Node::Or;
            // What was read so far becomes the left child, so a chain groups from the left: (a or
            // b) or c.
            n->a = std::move(left);
            n->b = parseAnd();
            left = std::move(n);
        }
        return left;
    }
    std::unique_ptr<FilterExpr::Node> parseAnd() {
        auto left = parseFactor();
        while (acceptWord("and")) {
            auto n = std::make_unique<FilterExpr::Node>();
            n->kind = FilterExpr::Node::And;
            n->a = std::move(left);
            n->b = parseFactor();
            left = std::move(n);
        }
        return left;
    }
    std::unique_ptr<FilterExpr::Node> parseFactor() {
        if (acceptWord("not")) {
            auto n = std::make_unique<FilterExpr::Node>();
            n->kind = FilterExpr::Node::Not;
            // Takes a single factor, so "not a=1 and b=2" means (not a=1) and b=2. Calling itself
            // also allows "not not".
            n->a = parseFactor();
            return n;
        }
        if (acceptPunct("(")) {
            auto inner = parseOr();
            if (!acceptPunct(")")) error(QStringLiteral("缺少右括号"));
            return inner;
        }
        return parseComparison();
    }
    // Reads a field, an operator and a value, or a field with is [not] null. The field comes first
    // because its type decides how prepareValue() converts the value.
    std::unique_ptr<FilterExpr::Node> parseComparison() {
        const sql::Token* t = peek();
        if (!t || !(t->kind == sql::Token::Word || t->kind == sql::Token::Ident))
            error(QStringLiteral("缺少字段名"));
        QString name = sql::unquote(t->text);
        ++pos;
        // "表.列" names the column by its plain name
        if (acceptPunct(".")) {
            const sql::Token* c = peek();
            if (!c) error(QStringLiteral("缺少字段名"));
            // The name before the point is simply replaced; it is not compared with any table.
            name = sql::unquote(c->text);
            ++pos;
        }
        const int col = ds.fieldIndex(name);
        if (col < 0) error(QStringLiteral("没有字段“%1”").arg(name));
        auto n = std::make_unique<FilterExpr::Node>();
        n->col = col;
        n->type = ds.field(col).type;
        if (acceptWord("is")) {
            const bool negate = acceptWord("not");
            if (!acceptWord("null")) error(QStringLiteral("is 之后应为 null"));
            n->kind = negate ? FilterExpr::Node::NotNull : FilterExpr::Node::IsNull;
            return n;
        }
        n->kind = FilterExpr::Node::Compare;
        if (acceptWord("not")) {
            if (!acceptWord("like")) error(QStringLiteral("not 之后应为 like"));
            n->op = FilterExpr::Node::NotLike;
        } else if (acceptWord("like")) {
            n->op = FilterExpr::Node::Like;
        } else {
            const sql::Token* o = peek();
            if (!o || o->kind != sql::Token::Punct) error(QStringLiteral("缺少比较符"));
            const QString op = o->text;
            ++pos;
            if (op == QLatin1String("="))
                n->op = FilterExpr::Node::Eq;
            else if (op == QLatin1String("<>") || op == QLatin1String("!="))
                n->op = FilterExpr::Node::Ne;
            else if (op == QLatin1String("<"))
                n->op = FilterExpr::Node::Lt;
            else if (op == QLatin1String("<="))
                n->op = FilterExpr::Node::Le;
            else if (op == QLatin1String(">"))
                n->op = FilterExpr::Node::Gt;
            else if (op == QLatin1String(">="))
                n->op = FilterExpr::Node::Ge;
            else
                error(QStringLiteral("不认识的比较符“%1”").arg(op));
        }
        const sql::Token* v = peek();
        if (!v) error(QStringLiteral("缺少比较的值"));
        QString value;
        bool quoted = false;
        if (v->kind == sql::Token::Quoted) {
            // Strips the outer quotes and turns each doubled quote into one: 'it''s' becomes it's.
            value = v->text.mid(1, v->text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            quoted = true;
            // The length is tested too, since a lone quote both begins and ends with one.
            if (!v->text.endsWith(QLatin1Char('\'')) || v->text.size() < 2)
                error(QStringLiteral("引号不配对"));
        } else if (v->kind == sql::Token::Number) {
            value = v->text;
        } else if (v->kind == sql::Token::Punct &&
                   (v->text == QLatin1String("-") || v->text == QLatin1String("+"))) {
            ++pos;
            const sql::Token* num = peek();
            if (!num || num->kind != sql::Token::Number) error(QStringLiteral("缺少比较的值"));
            // The sign is a token of its own and is joined to the number again: "-" and "5" give
            // "-5". Here pos already stands on the number, so the shared ++pos below passes it.
            value = v->text + num->text;
            v = num;
        } else if (v->is("null")) {
            // This branch returns early, so it has to pass its token itself.
            ++pos;
            // "= null" and "<> null" mean is null / is not null
            n->kind = n->op == FilterExpr::Node::Ne ? FilterExpr::Node::NotNull : FilterExpr::Node::IsNull;
            return n;
        } else {
            error(QStringLiteral("值“%1”应加引号").arg(v->text));
        }
        ++pos;
        int escape = -1;
        if (acceptWord("escape")) {
            if (!quoted) error(QStringLiteral("只有 like 的引号值可以有 escape"));
            if (n->op != FilterExpr::Node::Like && n->op != FilterExpr::Node::NotLike)
                error(QStringLiteral("escape 只用于 like"));
            const sql::Token* e = peek();
            if (!e || e->kind != sql::Token::Quoted || !e->text.endsWith(QLatin1Char('\'')))
                error(QStringLiteral("escape 之后应为引号中的一个字符"));
            const QString ch =
                e->text.mid(1, e->text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            // Matching works on bytes, so the escape must be a single one. A '%' is refused
            // because it could then no longer be a wildcard.
            if (ch.size() != 1 || ch[0].unicode() >= 0x80 || ch[0] == QLatin1Char('%'))
                error(QStringLiteral("escape 应为一个 ASCII 字符"));
            escape = ch[0].unicode();
            ++pos;
            // An escape character must be followed by the character it stands for.
            const std::string bytes = value.toStdString();
            // Walks the pattern as LikePattern does, skipping the character after each escape.
            // With '!' as the escape, "a!!" passes and "a!" is refused.
            for (size_t k = 0; k < bytes.size(); ++k)
                if (static_cast<unsigned char>(bytes[k]) == escape && ++k >= bytes.size())
                    error(QStringLiteral("escape 字符之后缺少字符"));
        }
        n->escape = escape;
        prepareValue(*n, value, escape);
        return n;
    }

    // Fills the fields of the node that eval() and sqlOf() read, by operator first and then by
    // column type. A like keeps its pattern as text whatever the column's type. Throws when the
    // value does not fit the type.
    void prepareValue(FilterExpr::Node& n, const QString& value, int escape) {
        const bool like = n.op == FilterExpr::Node::Like || n.op == FilterExpr::Node::NotLike;
        if (like) {
            n.text = value.toStdString();
            n.like = std::make_unique<LikePattern>(n.text, escape);
            return;
        }
        switch (n.type) {
        case FieldType::Short:
        case FieldType::Long:
        case FieldType::Counter:
        case FieldType::Float: {
            bool ok = false;
            // Integer columns are compared as doubles as well, so a condition such as > 1.5 keeps
            // its fraction.
            n.real = value.trimmed().toDouble(&ok);
            if (!ok) error(QStringLiteral("“%1”不是数值").arg(value));
            n.numeric = true;
            return;
        }
        case FieldType::Money: {
            // Four decimals. "0.12345" is kept as floor 1234 with exact false, not rounded to a
            // neighbouring amount that it would then wrongly equal.
            const auto m = ExactDecimal::parse(value, 4);
            if (!m) error(QStringLiteral("“%1”不是金额").arg(value));
            n.money = *m;
            n.numeric = true;
            return;
        }
        case FieldType::Date: {
            const QDateTime dt = Value::parseDate(value);
            if (!dt.isValid()) error(QStringLiteral("“%1”不是日期").arg(value));
            // Written again in one format, so that different ways of typing a date give the same
            // text to compare.
            n.text = Value::formatDate(dt).toStdString();
            return;
        }
        default:
            n.text = value.toStdString();
            return;
        }
    }
};

} // namespace

// Returns null for a text that is empty or holds nothing but spaces and comments, so callers must
// test for it. Throws DbError with code Syntax when the text cannot be read.
std::unique_ptr<FilterExpr> FilterExpr::parse(const QString& text, const Dataset& ds) {
    Parser p{sql::tokenize(text), 0, ds, text};
    auto e = std::unique_ptr<FilterExpr>(new FilterExpr);
    if (!p.peek()) return nullptr;
    e->m_root = p.parseOr();
    // A complete condition followed by more, as in "a=1 b=2", is refused; otherwise the second
    // part would be silently ignored.
    if (p.peek()) p.error(QStringLiteral("多余的内容“%1”").arg(p.peek()->text));
    return e;
}

// Defined here, where Node is a complete type, as deleting the tree requires.
FilterExpr::~FilterExpr() = default;

bool FilterExpr::matches(const Dataset& ds, std::uint32_t storageRow) const {
    return !m_root || eval(*m_root, ds, storageRow);
}

// When this gives nullopt, params may already hold values added by the parts translated before the
// one that failed.
std::optional<QString> FilterExpr::toSql(const std::function<QString(int)>& columnSql, Params& params,
                                         const AtomWrap& wrap) const {
    if (!m_root) return QStringLiteral("1=1");
    return sqlOf(*m_root, columnSql, params, wrap);
}

// For a tree, true means that it cannot hold when all the columns it names are null: comparisons
// and NotNull are false there, and And and Or of such parts stay false. Not and IsNull can hold on
// null, so one of them anywhere gives false.
bool FilterExpr::holdsOnlyThroughComparisons() const {
    const std::function<bool(const Node&)> walk = [&](const Node& n) {
        switch (n.kind) {
        case Node::And:
        case Node::Or:
            return walk(*n.a) && walk(*n.b);
        case Node::Compare:
        case Node::NotNull:
            return true;
        case Node::Not:
        case Node::IsNull:
            break;
        }
        return false;
    };
    return !m_root || walk(*m_root);
}

std::optional<QString> FilterExpr::toSql(const std::function<QString(int)>& columnSql, Params& params,
                                         const SubstringIndex& substringIndex, const AtomWrap& wrap) const {
    std::vector<std::pair<int, QString>> terms;
    // Without an index, or when the tree is more than an Or of substring searches, the plain
    // condition is used.
    if (!m_root || !substringIndex || !substringTerms(*m_root, terms)) return toSql(columnSql, params, wrap);
    const auto exact = sqlOf(*m_root, columnSql, params, wrap);
    if (!exact) return std::nullopt;
    const auto indexed = substringIndex(terms, params);
    if (!indexed) return exact;
    // The exact condition still decides which rows match; the index's condition beside it narrows
    // down the rows to look at.
    return QStringLiteral("(%1 AND %2)").arg(*indexed, *exact);
}

// Collects the searches of a tree made of Or and like '%text%' on Text columns. A matching row
// must then satisfy at least one term, so the terms together miss none. On false, terms may be
// partly filled and must not be used.
bool FilterExpr::substringTerms(const Node& n, std::vector<std::pair<int, QString>>& terms) {
    if (n.kind == Node::Or) return substringTerms(*n.a, terms) && substringTerms(*n.b, terms);
    if (n.kind != Node::Compare || n.op != Node::Like || n.type != FieldType::Text) return false;
    // '%' text '%', the text without a wildcard of its own; an escaped character stands for itself.
    const std::string& t = n.text;
    if (t.size() < 2 || t.front() != '%') return false;
    std::string literal;
    bool closed = false;
    for (size_t i = 1; i < t.size(); ++i) {
        // Anything after the closing '%' means a second wildcard part, as in '%a%b%', which is not
        // one plain text.
        if (closed) return false;
        const char ch = t[i];
        // With '!' as the escape, '%50!%%' gives the text "50%": the escaped '%' is literal and
        // the last one closes.
        if (n.escape >= 0 && static_cast<unsigned char>(ch) == n.escape && i + 1 < t.size())
            literal += t[++i];
        else if (ch == '%')
            closed = true;
        else
            literal += ch;
    }
    // '%%' has no text to look for, so the index could not narrow anything.
    if (!closed || literal.empty()) return false;
    terms.emplace_back(n.col, QString::fromStdString(literal));
    return true;
}

std::optional<QString> FilterExpr::sqlOf(const Node& n, const std::function<QString(int)>& columnSql,
                                         Params& params, const AtomWrap& wrap) {
    // The leaf is built by a second call with an empty wrap, which keeps this branch from calling
    // itself without end. IsNull is not wrapped.
    if (wrap && (n.kind == Node::Compare || n.kind == Node::NotNull)) {
        const auto atom = sqlOf(n, columnSql, params, {});
        if (!atom) return std::nullopt;
        return wrap(n.col, *atom);
    }
    switch (n.kind) {
    case Node::And:
    case Node::Or: {
        const auto a = sqlOf(*n.a, columnSql, params, wrap);
        if (!a) return std::nullopt;
        const auto b = sqlOf(*n.b, columnSql, params, wrap);
        if (!b) return std::nullopt;
        // Each level adds its own parentheses, so the tree's grouping does not depend on SQL
        // precedence.
        return QStringLiteral("(%1 %2 %3)")
            .arg(*a, n.kind == Node::And ? QStringLiteral("AND") : QStringLiteral("OR"), *b);
    }
    case Node::Not: {
        const auto a = sqlOf(*n.a, columnSql, params, wrap);
        if (!a) return std::nullopt;
        return QStringLiteral("(NOT %1)").arg(*a);
    }
    case Node::IsNull:
    case Node::NotNull: {
        const QString c = columnSql(n.col);
        // An empty name from columnSql means that the column cannot be named in the statement.
        if (c.isEmpty()) return std::nullopt;
        return QStringLiteral("(%1 %2)").arg(c, n.kind == Node::IsNull ? QStringLiteral("IS NULL")
                                                                       : QStringLiteral("IS NOT NULL"));
    }
    case Node::Compare:
        break;
    }
    const QString c = columnSql(n.col);
    if (c.isEmpty()) return std::nullopt;
    const auto bind = [&](const Value& v) {
        // Numbered by the current size of params, so names stay distinct as long as the list only
        // grows: with two parameters present the next is f__2.
        const QString name = QStringLiteral("f__%1").arg(params.size());
        params.push_back({name, v});
        return QLatin1Char(':') + name;
    };
    // An empty value matches nothing, not even its negation: every comparison is false on it.
    const auto known = [&](const QString& cond) {
        return QStringLiteral("(%1 IS NOT NULL AND %2)").arg(c, cond);
    };
    if (n.op == Node::Like || n.op == Node::NotLike) {
        // For other types eval() matches the text made by toString(), so the comparison is left to
        // it.
        if (n.type != FieldType::Text) return std::nullopt;
        // '%' is the only wildcard: '_' and the escape character of SQL stand for themselves.
        std::string pattern;
        // Rewrites the filter's own escape as a backslash. With '!' as the escape, "50!%_" becomes
        // "50\%\_": both signs are literal, while an unescaped '%' passes through as a wildcard.
        const std::string& t = n.text;
        for (size_t i = 0; i < t.size(); ++i) {
            const char ch = t[i];
            if (n.escape >= 0 && static_cast<unsigned char>(ch) == n.escape && i + 1 < t.size()) {
                const char lit = t[++i];
                if (lit == '%' || lit == '_' || lit == '\\') pattern += '\\';
                pattern += lit;
            } else if (ch == '_' || ch == '\\') {
                pattern += '\\';
                pattern += ch;
            } else {
                pattern += ch;
            }
        }
        const QString like =
            QStringLiteral("%1 LIKE %2 ESCAPE '\\'").arg(c, bind(Value(QString::fromStdString(pattern))));
        return known(n.op == Node::Like ? like : QStringLiteral("NOT (%1)").arg(like));
    }
    static const char* const ops[] = {"=", "<>", "<", "<=", ">", ">="};
    // Like and NotLike have returned above, so op is within the table here.
    QString op = QString::fromLatin1(ops[int(n.op)]);
    Value v;
    switch (n.type) {
    case FieldType::Text:
        v = Value(QString::fromStdString(n.text));
        break;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::Counter:
    case FieldType::Float:
        v = Value(n.real);
        break;
    case FieldType::Money:
        if (n.money.exact) {
            v = Value(Money::fromUnits(n.money.floorUnits));
        } else {
            // Strictly between two amounts: no amount equals it, and an order compares with
            // the amount on the side asked.
            switch (n.op) {
            case Node::Eq:
                return QStringLiteral("(1=0)");
            case Node::Ne:
                // Every amount differs from a value between two amounts, so all that is left to
                // ask is that there is one.
                return QStringLiteral("(%1 IS NOT NULL)").arg(c);
            case Node::Lt:
            case Node::Le:
                // For 0.12345 the floor is 1234 units: < and <= both ask for at most 0.1234, while
                // > and >= below ask for at least 0.1235.
                op = QStringLiteral("<=");
                v = Value(Money::fromUnits(n.money.floorUnits));
                break;
            default:
                op = QStringLiteral(">=");
                // Adding 1 to the maximum would overflow, and no amount lies above it anyway.
                if (n.money.floorUnits == std::numeric_limits<std::int64_t>::max())
                    return QStringLiteral("(1=0)");
                v = Value(Money::fromUnits(n.money.floorUnits + 1));
                break;
            }
        }
        break;
    case FieldType::Date:
        v = Value(Value::parseDate(QString::fromStdString(n.text)));
        break;
    default:
        return std::nullopt;
    }
    return known(QStringLiteral("%1 %2 %3").arg(c, op, bind(v)));
}

// Answers for one row by walking the tree; And and Or stop at the first side that decides.
bool FilterExpr::eval(const Node& n, const Dataset& ds, std::uint32_t row) {
    switch (n.kind) {
    case Node::And:
        return eval(*n.a, ds, row) && eval(*n.b, ds, row);
    case Node::Or:
        return eval(*n.a, ds, row) || eval(*n.b, ds, row);
    case Node::Not:
        return !eval(*n.a, ds, row);
    case Node::IsNull:
        return ds.cell(row, n.col).type == Dataset::Cell::Null;
    case Node::NotNull:
        return ds.cell(row, n.col).type != Dataset::Cell::Null;
    case Node::Compare:
        break;
    }
    const Dataset::Cell& c = ds.cell(row, n.col);
    // Null fails every operator, <> and not like included. A Not around the comparison therefore
    // holds on a null cell.
    if (c.type == Dataset::Cell::Null) return false;
    if (n.op == Node::Like || n.op == Node::NotLike) {
        bool m;
        // A text cell is matched on its stored bytes; other cells are first turned into text by
        // the column's type.
        if (c.type == Dataset::Cell::Text)
            m = n.like->matches(ds.cellText(c));
        else
            m = n.like->matches(ds.cellValue(c, n.type).toString().toStdString());
        return n.op == Node::Like ? m : !m;
    }
    int cmp;
    if (n.numeric && c.type != Dataset::Cell::Text) {
        if (n.type == FieldType::Money) {
            // Brings the cell to money units whatever its storage. compareUnits() answers for its
            // argument, the cell, so cmp has the same direction as in the other branches.
            const std::optional<Money> m = c.type == Dataset::Cell::Money ? Money::fromUnits(c.i)
                                           : c.type == Dataset::Cell::Int ? Money::checkedFromInt(c.i)
                                                                          : Money::checkedFromDouble(c.d);
            // A number beyond every amount lies beyond the compared one too.
            if (m)
                cmp = n.money.compareUnits(m->units());
            else
                cmp = (c.type == Dataset::Cell::Int ? c.i < 0 : c.d < 0) ? -1 : 1;
        } else {
            // Money cells hold units, so they are divided by the scale before being compared with
            // the typed number.
            const double d = c.type == Dataset::Cell::Real    ? c.d
                             : c.type == Dataset::Cell::Money ? double(c.i) / Money::kScale
                                                              : double(c.i);
            cmp = d < n.real ? -1 : (d > n.real ? 1 : 0);
        }
    } else if (c.type == Dataset::Cell::Text) {
        std::string_view t = ds.cellText(c);
        // A stored midnight is compared as the date alone; with its time it would be the longer
        // text and sort after the same day written without one.
        if (n.type == FieldType::Date && t.size() > 10 && t.substr(10) == " 00:00:00") t = t.substr(0, 10);
        cmp = foldCompare(t, n.text);
    } else {
        cmp = foldCompare(ds.cellValue(c, n.type).toString().toStdString(), n.text);
    }
    // Here cmp is the cell against the value: negative when the cell is smaller.
    switch (n.op) {
    case Node::Eq:
        return cmp == 0;
    case Node::Ne:
        return cmp != 0;
    case Node::Lt:
        return cmp < 0;
    case Node::Le:
        return cmp <= 0;
    case Node::Gt:
        return cmp > 0;
    case Node::Ge:
        return cmp >= 0;
    default:
        return false;
    }
}

} // namespace zeph
