/*
 * Splits SQL text into tokens and rewrites statements token by token, so that whatever is not
 * rewritten keeps its spelling and spacing. translate picks a rewrite by the statement's first
 * word and asks a SqlWriter for the parts that differ between databases, then runs up to two
 * further passes over the result, each tokenizing it afresh. For selects, editableSources lists
 * the tables a result row can be traced to, withRowids adds a key column for each table it is
 * given, and lookupJoin cuts out a left join made on a table's key. No state is kept between
 * calls.
 */
#include "data/SqlDialect.h"

#include <QRegularExpression>

namespace zeph::sql {

// Only a bare word can be a keyword: a column written [select] or "select" is an Ident token and
// so never matches, whatever the case of its letters.
bool Token::is(const char* keyword) const {
    return kind == Word && text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

namespace {
// Everything from U+0080 up counts as a letter, so Chinese table and column names are words
// without being quoted.
bool isWordStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}
} // namespace

// Every pass takes at least one character and stores exactly the text it took, so
// join(tokenize(s)) gives s back. The rewriters rely on this to copy the parts they do not
// understand. A literal or quoted name that is never closed runs to the end of the text instead of
// failing.
std::vector<Token> tokenize(const QString& s) {
    std::vector<Token> out;
    const int n = s.size();
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        const int start = i;
        if (c.isSpace()) {
            while (i < n && s[i].isSpace())
                ++i;
            out.push_back({Token::Space, s.mid(start, i - start)});
        } else if (c == QLatin1Char('\'')) {
            ++i;
            while (i < n) {
                if (s[i] == QLatin1Char('\'')) {
                    // A doubled quote belongs to the literal, so 'it''s' is one token. Ending at
                    // the first of the two would split it into two literals.
                    if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({Token::Quoted, s.mid(start, i - start)});
        } else if (c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            // The quoting marks stay in the token's text; unquote takes them off where the bare
            // name is needed.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n && s[i] != close)
                ++i;
            if (i < n) ++i;
            out.push_back({Token::Ident, s.mid(start, i - start)});
        } else if (c == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-')) {
            // The line break is left for the next Space token. A rewrite that drops or moves
            // tokens after the comment therefore does not pull code into it.
            while (i < n && s[i] != QLatin1Char('\n'))
                ++i;
            out.push_back({Token::Comment, s.mid(start, i - start)});
        } else if ((c == QLatin1Char(':') || c == QLatin1Char('@')) && i + 1 < n && isWordChar(s[i + 1])) {
            // Reached only when a word character follows the mark, digits included, so :1 and
            // @name are parameters while a lone colon falls through to Punct.
            ++i;
            while (i < n && isWordChar(s[i]))
                ++i;
            out.push_back({Token::Param, s.mid(start, i - start)});
        } else if (c.isDigit()) {
            while (i < n && (s[i].isDigit() || s[i] == QLatin1Char('.')))
                ++i;
            // A name may start with digits in the dialect only when quoted; digits then letters
            // (rare) are still taken as one word.
            if (i < n && isWordStart(s[i])) {
                while (i < n && isWordChar(s[i]))
                    ++i;
                out.push_back({Token::Word, s.mid(start, i - start)});
            } else {
                out.push_back({Token::Number, s.mid(start, i - start)});
            }
        } else if (isWordStart(c)) {
            while (i < n && isWordChar(s[i]))
                ++i;
            out.push_back({Token::Word, s.mid(start, i - start)});
        } else {
            ++i;
            // two-character operators
            if (i < n) {
                // Taking the pair as one token lets later code compare whole operators: the "="
                // that lookupJoin looks for cannot be the second half of "<=" or "!=".
                const QString two = s.mid(start, 2);
                if (two == QLatin1String("<>") || two == QLatin1String("<=") || two == QLatin1String(">=") ||
                    two == QLatin1String("!=") || two == QLatin1String("||"))
                    ++i;
            }
            out.push_back({Token::Punct, s.mid(start, i - start)});
        }
    }
    return out;
}

QString join(const std::vector<Token>& tokens) {
    QString r;
    for (const auto& t : tokens)
        r += t.text;
    return r;
}

QString unquote(const QString& ident) {
    // The length test matters for a lone quote mark, which both starts and ends with itself and
    // would otherwise become an empty name.
    if (ident.size() >= 2 && ((ident.startsWith(QLatin1Char('"')) && ident.endsWith(QLatin1Char('"'))) ||
                              (ident.startsWith(QLatin1Char('[')) && ident.endsWith(QLatin1Char(']'))) ||
                              (ident.startsWith(QLatin1Char('`')) && ident.endsWith(QLatin1Char('`')))))
        return ident.mid(1, ident.size() - 2);
    return ident;
}

QString quoteIdent(const QString& name) {
    QString n = name;
    // A quote mark inside the name is doubled so that it does not end the identifier: a"b becomes
    // "a""b".
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString nameInStatement(const QString& name) {
    // [^\W\d] means a word character that is not a digit. With Unicode properties on, 基础定义表 passes
    // and stays bare, while a name that starts with a digit or holds a space gets quoted. The
    // expression is static, so it is built once.
    static const QRegularExpression plain(QStringLiteral("^[^\\W\\d]\\w*$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    return plain.match(name).hasMatch() ? name : quoteIdent(name);
}

// The table name is part of the index name because some databases keep index names in one space
// for the whole schema, where two tables could not both have an index of the same name.
// createIndex and dropIndex must both build the name here, or a drop would miss what was created.
QString indexName(const QString& table, const QString& index) {
    return table + QLatin1Char('.') + index;
}

DeclaredType declaredType(const QString& type) {
    // The whole word is compared in lower case, so the caller must pass the type without its size:
    // "text", not "text(50)". An unknown type is no error but becomes Other.
    const QString t = type.toLower();
    const auto is = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (t == QLatin1String(n)) return true;
        return false;
    };
    if (is({"counter", "autoincrement"})) return DeclaredType::Counter;
    if (is({"string", "text", "varchar", "char", "nvarchar", "memo"})) return DeclaredType::Text;
    if (is({"smallint", "short", "byte"})) return DeclaredType::Short;
    if (is({"long", "int", "integer"})) return DeclaredType::Long;
    if (is({"money", "currency"})) return DeclaredType::Money;
    if (is({"date", "datetime"})) return DeclaredType::Date;
    if (is({"double", "float", "real"})) return DeclaredType::Float;
    return DeclaredType::Other;
}

QString SqlWriter::limit(const QString& select, const QString& count) const {
    // The clause goes at the very end, so select must not end in a semicolon; rewriteSelectTop
    // removes it first.
    return select + QStringLiteral(" LIMIT ") + count;
}

QString SqlWriter::createIndex(bool unique, const QString& table, const QString& index,
                               const QString& columns) const {
    // columns brings its own parentheses. Index i on columns (a,b) of table T gives CREATE INDEX
    // "T.i" ON "T"(a,b). The texts are passed in one arg call, so a percent sign in a name is not
    // taken for a place marker.
    return QStringLiteral("CREATE %1INDEX %2 ON %3%4")
        .arg(unique ? QStringLiteral("UNIQUE ") : QString(), quoteIdent(indexName(table, index)),
             quoteIdent(table), columns);
}

QString SqlWriter::dropIndex(const QString& table, const QString& index) const {
    return QStringLiteral("DROP INDEX %1").arg(quoteIdent(indexName(table, index)));
}

namespace {

// Index of the next non-space token at or after i, or -1.
int nextSig(const std::vector<Token>& t, int i) {
    // The caller must test the result for -1 before adding 1 to it, since a search from -1 + 1
    // would start over at the first token.
    for (; i < int(t.size()); ++i)
        if (t[size_t(i)].kind != Token::Space && t[size_t(i)].kind != Token::Comment) return i;
    return -1;
}

// Rewrites one column definition list: "name type[(n)] [null|not null] ..." items separated by commas.
// `t` holds the tokens; [from, to) is the range inside the parentheses (or after ADD COLUMN).
QString rewriteColumns(const std::vector<Token>& t, int from, int to, const SqlWriter& w) {
    // For "ID COUNTER,name text(50) null" the writer is asked for columnType("ID", Counter,
    // "COUNTER", 0) and columnType("name", Text, "text", 50); the name before each answer and the
    // " null" after the second are copied from the source.
    QString out;
    int i = from;
    while (i < to) {
        // collect one item up to a top-level comma
        int depth = 0;
        int end = i;
        // Commas inside parentheses do not end an item, so a type such as decimal(10,2) stays
        // whole.
        while (end < to) {
            const Token& k = t[size_t(end)];
            if (k.kind == Token::Punct && k.text == QLatin1String("("))
                ++depth;
            else if (k.kind == Token::Punct && k.text == QLatin1String(")"))
                --depth;
            else if (depth == 0 && k.kind == Token::Punct && k.text == QLatin1String(","))
                break;
            ++end;
        }
        int a = nextSig(t, i);
        // Table constraints are not columns and are copied unchanged below. A column really called
        // primary is still handled as one when it is quoted, because is() matches bare words only.
        if (a >= 0 && a < end && (t[size_t(a)].kind == Token::Word || t[size_t(a)].kind == Token::Ident) &&
            !t[size_t(a)].is("constraint") && !t[size_t(a)].is("primary") && !t[size_t(a)].is("unique")) {
            const QString column = unquote(t[size_t(a)].text);
            int b = nextSig(t, a + 1);
            QString item = t[size_t(a)].text;
            if (b >= 0 && b < end && t[size_t(b)].kind == Token::Word) {
                const QString type = t[size_t(b)].text;
                int size = 0;
                int after = b + 1;
                int p = nextSig(t, b + 1);
                if (p >= 0 && p < end && t[size_t(p)].text == QLatin1String("(")) {
                    int q = nextSig(t, p + 1);
                    // Only the first number is kept as the size. Everything up to the closing
                    // parenthesis is then skipped, because the writer's type text replaces the
                    // type and its size together.
                    if (q >= 0 && t[size_t(q)].kind == Token::Number) size = t[size_t(q)].text.toInt();
                    int r = q;
                    while (r < end && t[size_t(r)].text != QLatin1String(")"))
                        ++r;
                    after = r + 1;
                }
                const DeclaredType kind = declaredType(type);
                const bool counter = kind == DeclaredType::Counter;
                item += QLatin1Char(' ') + w.columnType(column, kind, type, size);
                QString rest;
                // Whatever follows the type, such as null, not null or a default, is carried over
                // as written.
                for (int k = after; k < end; ++k)
                    rest += t[size_t(k)].text;
                if (counter) {
                    // "null" means nothing for an auto-numbered key, which is never null
                    rest.replace(QRegularExpression(QStringLiteral("\\bnull\\b"),
                                                    QRegularExpression::CaseInsensitiveOption),
                                 QString());
                }
                item += rest;
            } else {
                for (int k = a + 1; k < end; ++k)
                    item += t[size_t(k)].text;
            }
            // leading whitespace of the item is kept
            QString lead;
            for (int k = i; k < a; ++k)
                lead += t[size_t(k)].text;
            out += lead + item;
        } else {
            for (int k = i; k < end; ++k)
                out += t[size_t(k)].text;
        }
        // The scan stopped on the comma without taking it, so it is put back here. The last item
        // ends at "to" and gets none.
        if (end < to) out += QLatin1Char(',');
        i = end + 1;
    }
    return out;
}

// With the default limit, "Select Top 5 a From t;" becomes "Select a From t LIMIT 5". The tokens
// are taken by value because some are erased. Only the outermost select is looked at, so a TOP
// inside a subquery stays as written.
QString rewriteSelectTop(std::vector<Token> t, const SqlWriter& w) {
    const int s = nextSig(t, 0);
    if (s < 0 || !t[size_t(s)].is("select")) return join(t);
    int k = nextSig(t, s + 1);
    if (k >= 0 && (t[size_t(k)].is("distinct") || t[size_t(k)].is("all"))) k = nextSig(t, k + 1);
    if (k < 0 || !t[size_t(k)].is("top")) return join(t);
    const int n = nextSig(t, k + 1);
    // Without a number after it, "top" may be a column's name, so the statement is left alone.
    if (n < 0 || t[size_t(n)].kind != Token::Number) return join(t);
    const QString count = t[size_t(n)].text;
    // drop "top N" and the space after it
    int end = n + 1;
    if (end < int(t.size()) && t[size_t(end)].kind == Token::Space) ++end;
    t.erase(t.begin() + k, t.begin() + end);
    QString body = join(t).trimmed();
    // LIMIT is added after the body, and a semicolon left here would end the statement before it.
    while (body.endsWith(QLatin1Char(';')))
        body.chop(1);
    return w.limit(body, count);
}

} // namespace

namespace {

// Gives every unnamed subquery of a FROM clause a name: "from (select ...) where" becomes
// "from (select ...) AS zeph_sub1 where".
QString nameSubqueries(const QString& sqlText) {
    // The parentheses are tracked on a stack, with -1 for those that need no name, so that each
    // ")" is matched to its own "(" even when subqueries are nested. Names are numbered in the
    // order the subqueries close, so an inner one gets the lower number.
    std::vector<Token> t = tokenize(sqlText);
    std::vector<int> opens; // token index of each open "(" that starts a subquery in FROM, else -1
    int named = 0;
    bool changed = false;
    for (int i = 0; i < int(t.size()); ++i) {
        // Comparing the text alone is enough: literals and comments keep their marks, so a token
        // that reads exactly "(" is a real parenthesis.
        const QString& x = t[size_t(i)].text;
        if (x == QLatin1String("(")) {
            int before = i - 1;
            while (before >= 0 &&
                   (t[size_t(before)].kind == Token::Space || t[size_t(before)].kind == Token::Comment))
                --before;
            const int after = nextSig(t, i + 1);
            const bool inFrom = before >= 0 && after >= 0 && t[size_t(after)].is("select") &&
                                (t[size_t(before)].is("from") || t[size_t(before)].is("join") ||
                                 t[size_t(before)].text == QLatin1String(","));
            opens.push_back(inFrom ? i : -1);
        } else if (x == QLatin1String(")") && !opens.empty()) {
            const int open = opens.back();
            opens.pop_back();
            if (open < 0) continue;
            const int next = nextSig(t, i + 1);
            const Token* n = next >= 0 ? &t[size_t(next)] : nullptr;
            // After the closing parenthesis, a quoted name, AS, or a word that does not open
            // another clause or join counts as the subquery's existing name. "(select ...) x" is
            // left alone, while "(select ...) where" gets a name.
            const bool hasName =
                n &&
                (n->is("as") || n->kind == Token::Ident ||
                 (n->kind == Token::Word &&
                  !(n->is("where") || n->is("group") || n->is("order") || n->is("having") || n->is("limit") ||
                    n->is("union") || n->is("join") || n->is("left") || n->is("right") || n->is("inner") ||
                    n->is("outer") || n->is("cross") || n->is("on") || n->is("full") || n->is("natural") ||
                    n->is("except") || n->is("intersect") || n->is("for") || n->is("offset"))));
            if (hasName) continue;
            // The name is put into the token's own text instead of a new token, so the indexes
            // held in opens and the loop counter stay valid.
            t[size_t(i)].text = QStringLiteral(") AS zeph_sub%1").arg(++named);
            changed = true;
        }
    }
    return changed ? join(t) : sqlText;
}

// Declared ahead because translate, which must lie outside the unnamed namespace to be callable
// from other files, comes before the definition.
QString translateStatement(const QString& sqlText, const SqlWriter& w);

} // namespace

// Gives every LIKE without an ESCAPE clause "ESCAPE ''": its pattern is the expression after it,
// up to the word or mark at its own level that ends it.
static QString likeWithoutEscape(const QString& sqlText) {
    std::vector<Token> t = tokenize(sqlText);
    bool any = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!t[i].is("like")) continue;
        int depth = 0;
        size_t k = i + 1;
        for (; k < t.size(); ++k) {
            const Token& x = t[k];
            if (x.kind == Token::Punct && x.text == QLatin1String("(")) {
                ++depth;
            } else if (x.kind == Token::Punct && x.text == QLatin1String(")")) {
                // A closing parenthesis at the pattern's own level belongs to one opened before
                // the LIKE, so it ends the pattern: in "(a like b) or c" the pattern is b.
                if (depth-- == 0) break;
            } else if (depth == 0 && x.kind == Token::Punct &&
                       (x.text == QLatin1String(",") || x.text == QLatin1String(";"))) {
                break;
            } else if (depth == 0 && x.kind == Token::Word) {
                bool stops = false;
                for (const char* w : {"and",   "or",     "escape",    "order", "group",  "having", "limit",
                                      "union", "except", "intersect", "then",  "when",   "else",   "end",
                                      "is",    "not",    "collate",   "for",   "offset", "window"})
                    stops = stops || x.is(w);
                if (stops) break;
            }
        }
        // The pattern's scan also stops at an ESCAPE the statement already has; a second one would
        // be a syntax error.
        if (k < t.size() && t[k].is("escape")) continue;
        // Just after the pattern's last token, before any space that follows it.
        size_t at = k;
        while (at > i + 1 && (t[at - 1].kind == Token::Space || t[at - 1].kind == Token::Comment))
            --at;
        // In "a like 'x%' and b" the clause lands right after 'x%', ahead of the space before
        // "and". It is inserted as one Space token, so the outer loop passes over it and does not
        // read its words as keywords.
        t.insert(t.begin() + std::ptrdiff_t(at), Token{Token::Space, QStringLiteral(" ESCAPE ''")});
        any = true;
    }
    return any ? join(t) : sqlText;
}

QString translate(const QString& sqlText, const SqlWriter& w) {
    // The dialect's rewrite runs first, so the LIKE pass already sees the LIMIT made from a TOP
    // and, as that word ends a pattern, puts its clause before it. Updates, deletes and inserts
    // come through the first step unchanged but still get the later passes.
    QString r = translateStatement(sqlText, w);
    if (w.subqueriesNeedNames()) r = nameSubqueries(r);
    return w.likeEscapesByDefault() ? likeWithoutEscape(r) : r;
}

namespace {

QString translateStatement(const QString& sqlText, const SqlWriter& w) {
    // Statements of a kind or shape not handled below are returned exactly as given. Leading
    // spaces and comments do not hide the first word.
    std::vector<Token> t = tokenize(sqlText);
    const int a = nextSig(t, 0);
    if (a < 0) return sqlText;
    if (t[size_t(a)].is("select")) return rewriteSelectTop(t, w);

    if (t[size_t(a)].is("create")) {
        int b = nextSig(t, a + 1);
        bool unique = false;
        if (b >= 0 && t[size_t(b)].is("unique")) {
            unique = true;
            b = nextSig(t, b + 1);
        }
        if (b >= 0 && t[size_t(b)].is("table")) {
            // columns between the first "(" and its matching ")"
            int open = b;
            while (open < int(t.size()) && t[size_t(open)].text != QLatin1String("("))
                ++open;
            if (open >= int(t.size())) return sqlText;
            // The depth count is needed because sizes such as text(50) have parentheses of their
            // own; the first ")" would otherwise end the column list too early.
            int depth = 0, close = open;
            for (; close < int(t.size()); ++close) {
                if (t[size_t(close)].text == QLatin1String("("))
                    ++depth;
                else if (t[size_t(close)].text == QLatin1String(")") && --depth == 0)
                    break;
            }
            QString head;
            for (int k = 0; k <= open; ++k)
                head += t[size_t(k)].text;
            QString tail;
            for (int k = close; k < int(t.size()); ++k)
                tail += t[size_t(k)].text;
            return head + rewriteColumns(t, open + 1, close, w) + tail;
        }
        if (b >= 0 && t[size_t(b)].is("index")) {
            // Create [UNIQUE] INDEX name ON table(cols) [WITH PRIMARY | DISALLOW NULL | IGNORE NULL]
            const int nameTok = nextSig(t, b + 1);
            const int on = nameTok >= 0 ? nextSig(t, nameTok + 1) : -1;
            const int tableTok = on >= 0 ? nextSig(t, on + 1) : -1;
            if (tableTok < 0 || !t[size_t(on)].is("on")) return sqlText;
            const QString index = unquote(t[size_t(nameTok)].text);
            const QString table = unquote(t[size_t(tableTok)].text);
            // The list is taken with its parentheses, as createIndex expects it. Collecting stops
            // at the first ")", so a WITH option after it is not carried over.
            QString cols;
            int k = tableTok + 1;
            for (; k < int(t.size()); ++k) {
                cols += t[size_t(k)].text;
                if (t[size_t(k)].text == QLatin1String(")")) break;
            }
            return w.createIndex(unique, table, index, cols.trimmed());
        }
        return sqlText;
    }

    if (t[size_t(a)].is("alter")) {
        // Alter Table t Add [COLUMN] c type null
        int k = a;
        for (; k < int(t.size()); ++k)
            if (t[size_t(k)].is("add")) break;
        if (k >= int(t.size())) return sqlText;
        int c = nextSig(t, k + 1);
        if (c >= 0 && t[size_t(c)].is("column")) c = nextSig(t, c + 1);
        if (c < 0) return sqlText;
        QString head;
        for (int m = 0; m <= k; ++m)
            head += t[size_t(m)].text;
        // COLUMN was skipped above if present and is written here in either case, so "Add c long
        // null" and "Add COLUMN c long null" give the same result. The column goes through the
        // same rewriting as in Create Table.
        return head + QStringLiteral(" COLUMN ") + rewriteColumns(t, c, int(t.size()), w).trimmed();
    }

    if (t[size_t(a)].is("drop")) {
        // drop index i on t
        int b = nextSig(t, a + 1);
        if (b >= 0 && t[size_t(b)].is("index")) {
            const int nameTok = nextSig(t, b + 1);
            const int on = nameTok >= 0 ? nextSig(t, nameTok + 1) : -1;
            const int tableTok = on >= 0 ? nextSig(t, on + 1) : -1;
            // The table is needed as well as the index, because its name is part of the index's
            // real name. A drop without ON is therefore left as written.
            if (tableTok >= 0 && t[size_t(on)].is("on"))
                return w.dropIndex(unquote(t[size_t(tableTok)].text), unquote(t[size_t(nameTok)].text));
        }
    }
    return sqlText;
}

} // namespace

// Returns the tables in the order of the FROM clause, each with the name the statement refers to
// it by. An empty result means that the rows cannot be traced to single table rows and must be
// treated as read-only.
std::vector<FromTable> editableSources(const QString& sqlText) {
    const std::vector<Token> t = tokenize(sqlText);
    std::vector<FromTable> out;
    const int s = nextSig(t, 0);
    if (s < 0 || !t[size_t(s)].is("select")) return out;
    int depth = 0;
    int from = -1;
    for (int i = s + 1; i < int(t.size()); ++i) {
        const Token& k = t[size_t(i)];
        if (k.text == QLatin1String("("))
            ++depth;
        else if (k.text == QLatin1String(")"))
            --depth;
        else if (k.kind == Token::Word) {
            // These words merge or combine rows, so a result row no longer stands for one row of
            // each table. Only the outermost level counts here.
            if (depth == 0 && (k.is("distinct") || k.is("union") || k.is("group") || k.is("having") ||
                               k.is("intersect") || k.is("except")))
                return {};
            // An aggregate is refused at any depth, even within a scalar subquery. The parenthesis
            // after it is required so that a column merely named count or total does not make the
            // list read-only.
            if ((k.is("count") || k.is("sum") || k.is("avg") || k.is("min") || k.is("max") ||
                 k.is("group_concat") || k.is("total")) &&
                nextSig(t, i + 1) >= 0 && t[size_t(nextSig(t, i + 1))].text == QLatin1String("("))
                return {};
            // The depth test skips the FROM of a subquery in the select list, and the first match
            // at the outer level is kept.
            if (depth == 0 && k.is("from") && from < 0) from = i;
        }
    }
    if (from < 0) return out;
    // Walk the FROM clause: a table follows FROM, JOIN, ',' or '('.
    bool expectTable = true;
    depth = 0;
    for (int i = from + 1; i < int(t.size()); ++i) {
        const Token& k = t[size_t(i)];
        if (k.kind == Token::Space || k.kind == Token::Comment) continue;
        if (k.is("where") || k.is("order") || k.is("limit")) break;
        // Parentheses here group joins, as in "from (a left join b on ...) left join c", so a
        // table name may follow directly.
        if (k.text == QLatin1String("(")) {
            const int n = nextSig(t, i + 1);
            if (n >= 0 && t[size_t(n)].is("select")) return {}; // sub-select in FROM: keep read-only
            ++depth;
            expectTable = true;
            continue;
        }
        if (k.text == QLatin1String(")")) {
            --depth;
            continue;
        }
        if (k.text == QLatin1String(",") || k.is("join")) {
            expectTable = true;
            continue;
        }
        // The names in a join condition are columns and must not be read as tables or aliases. d
        // counts the condition's own parentheses, so a ")" at zero closes the group around the
        // join and ends the skip.
        if (k.is("on")) {
            // skip the join condition up to the next JOIN / ')' at this depth
            int d = 0;
            int j = i + 1;
            for (; j < int(t.size()); ++j) {
                const Token& q = t[size_t(j)];
                if (q.text == QLatin1String("("))
                    ++d;
                else if (q.text == QLatin1String(")")) {
                    if (d == 0) break;
                    --d;
                } else if (d == 0 &&
                           (q.is("left") || q.is("right") || q.is("inner") || q.is("join") || q.is("where") ||
                            q.is("order") || q.is("cross") || q.is("full") || q.text == QLatin1String(",")))
                    break;
            }
            // The loop's own increment then lands on token j, which still has to be handled as a
            // join word, comma or parenthesis.
            i = j - 1;
            continue;
        }
        if (expectTable && (k.kind == Token::Word || k.kind == Token::Ident)) {
            // Until an alias is found, the table goes by its own name.
            FromTable ft{unquote(k.text), unquote(k.text), {}, {}};
            int n = nextSig(t, i + 1);
            if (n >= 0 && t[size_t(n)].is("as")) {
                const int m = nextSig(t, n + 1);
                if (m >= 0) {
                    ft.ref = unquote(t[size_t(m)].text);
                    i = m;
                }
            } else if (n >= 0 && (t[size_t(n)].kind == Token::Word || t[size_t(n)].kind == Token::Ident) &&
                       !t[size_t(n)].is("left") && !t[size_t(n)].is("right") && !t[size_t(n)].is("inner") &&
                       !t[size_t(n)].is("join") && !t[size_t(n)].is("on") && !t[size_t(n)].is("where") &&
                       !t[size_t(n)].is("order") && !t[size_t(n)].is("outer") && !t[size_t(n)].is("cross") &&
                       !t[size_t(n)].is("limit") && !t[size_t(n)].is("full")) {
                ft.ref = unquote(t[size_t(n)].text);
                i = n;
            }
            // the same table twice cannot be told apart by its columns' origin: read-only
            for (const auto& o : out)
                if (o.table.compare(ft.table, Qt::CaseInsensitive) == 0) return {};
            out.push_back(ft);
            // Cleared so that the words left and inner that follow are not taken for tables; the
            // next join, comma or "(" sets it again.
            expectTable = false;
        }
    }
    return out;
}

// Key columns go at the end of the select list, so the positions of the existing columns do not
// change, and __keyN belongs to sources[N]. With one source t keyed by ID, "select a from t"
// becomes: select a , "t"."ID" AS "__key0" from t. A source without a key column uses
// implicitRowId, which is written unquoted.
QString withRowids(const QString& sqlText, const std::vector<FromTable>& sources,
                   const QString& implicitRowId) {
    if (sources.empty()) return sqlText;
    const std::vector<Token> t = tokenize(sqlText);
    int depth = 0;
    int from = -1;
    for (int i = 0; i < int(t.size()); ++i) {
        const Token& k = t[size_t(i)];
        if (k.text == QLatin1String("("))
            ++depth;
        else if (k.text == QLatin1String(")"))
            --depth;
        else if (depth == 0 && k.is("from")) {
            from = i;
            break;
        }
    }
    if (from < 0) return sqlText;
    QString extra;
    for (size_t n = 0; n < sources.size(); ++n)
        extra += QStringLiteral(", %1.%2 AS \"__key%3\" ")
                     .arg(quoteIdent(sources[n].ref),
                          sources[n].keyColumn.isEmpty() ? implicitRowId : quoteIdent(sources[n].keyColumn))
                     .arg(n);
    QString r;
    for (int i = 0; i < int(t.size()); ++i) {
        if (i == from) r += extra;
        r += t[size_t(i)].text;
    }
    return r;
}

// A left join on the joined table's key finds at most one row and keeps rows without a match, so
// removing it changes neither the number of rows nor which rows of the other tables appear.
// Returns the statement without the join and the column that held the key, or nothing when the
// join is not exactly of this form.
std::optional<LookupJoin> lookupJoin(const QString& sqlText, const FromTable& joined,
                                     const QString& implicitRowId) {
    const QString key = joined.keyColumn.isEmpty() ? implicitRowId : joined.keyColumn;
    // Without a key there is no promise that at most one row matches.
    if (key.isEmpty()) return std::nullopt;
    const std::vector<Token> t = tokenize(sqlText);
    const auto name = [&](int i) {
        return i >= 0 && (t[size_t(i)].kind == Token::Word || t[size_t(i)].kind == Token::Ident)
                   ? unquote(t[size_t(i)].text)
                   : QString();
    };
    const auto same = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) == 0;
    };
    for (int i = nextSig(t, 0); i >= 0; i = nextSig(t, i + 1)) {
        if (!t[size_t(i)].is("left")) continue;
        int k = nextSig(t, i + 1);
        if (k >= 0 && t[size_t(k)].is("outer")) k = nextSig(t, k + 1);
        if (k < 0 || !t[size_t(k)].is("join")) continue;
        const int tableTok = nextSig(t, k + 1);
        // Joins of other tables are skipped, but once the table is found any deviation gives up
        // instead of searching on.
        if (!same(name(tableTok), joined.table)) continue;
        int on = nextSig(t, tableTok + 1);
        if (on >= 0 && t[size_t(on)].is("as")) on = nextSig(t, on + 1);
        if (on >= 0 && !t[size_t(on)].is("on")) {
            if (!same(name(on), joined.ref)) return std::nullopt;
            on = nextSig(t, on + 1);
        } else if (!same(joined.ref, joined.table)) {
            return std::nullopt;
        }
        if (on < 0 || !t[size_t(on)].is("on")) return std::nullopt;
        // "a . b = c . d", and nothing more before the next join, WHERE or closing parenthesis.
        int sig[7];
        // The seven tokens are read as name, dot, name, equals sign, name, dot, name at positions
        // 0 to 6. A condition in parentheses starts with "(" and fails the test for the dots.
        int at = on;
        for (int& s : sig) {
            at = nextSig(t, at + 1);
            if (at < 0) return std::nullopt;
            s = at;
        }
        const auto dot = [&](int j) { return t[size_t(sig[j])].text == QLatin1String("."); };
        if (!dot(1) || !dot(5) || t[size_t(sig[3])].text != QLatin1String("=")) return std::nullopt;
        const bool left = same(name(sig[0]), joined.ref) && same(name(sig[2]), key);
        const bool right = same(name(sig[4]), joined.ref) && same(name(sig[6]), key);
        // Exactly one side must be the key. If neither is, several rows could match; if both are,
        // the condition does not depend on another table.
        if (left == right) return std::nullopt;
        // A further condition such as "and b.x = 1" could turn a match into none, so only the end
        // of the statement or a token that starts something new may follow.
        const int after = nextSig(t, sig[6] + 1);
        if (after >= 0) {
            const Token& n = t[size_t(after)];
            if (!(n.text == QLatin1String(")") || n.text == QLatin1String(",") || n.is("left") ||
                  n.is("inner") || n.is("right") || n.is("join") || n.is("cross") || n.is("full") ||
                  n.is("where") || n.is("order") || n.is("group") || n.is("limit")))
                return std::nullopt;
        }
        LookupJoin r;
        // For b keyed by id, "from a left join b on b.id = a.bid where x" loses everything from
        // left to bid, and column becomes a.bid. The key is on the left there, so the other side
        // starts at sig[4]; with the sides swapped it starts at sig[0].
        for (int j = 0; j < int(t.size()); ++j)
            if (j < i || j > sig[6]) r.without += t[size_t(j)].text;
        const int from = left ? 4 : 0;
        for (int j = sig[from]; j <= sig[from + 2]; ++j)
            r.column += t[size_t(j)].text;
        return r;
    }
    return std::nullopt;
}

} // namespace zeph::sql
