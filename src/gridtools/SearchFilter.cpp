/*
 * Builds filter conditions from typed input and runs them against a dataset. BuildCondition checks
 * a value for its column type and gives the filter text and its description; SearchSession joins
 * these in two parallel lists and applies the joined text. Each stepping call applies the filter
 * again before it moves. Engine errors during applying and stepping become message texts, while
 * the candidate listing borrows the dataset's sort and filter and puts them back afterwards.
 */
#include "gridtools/SearchFilter.h"

#include "data/DbError.h"

#include <QDate>
#include <cmath>

namespace zeph {

namespace {

const QString kNoData = QStringLiteral("没有查询到相关数据！");

QString op(Comparison c) {
    switch (c) {
    case Comparison::Equal:
        return QStringLiteral("like");
    case Comparison::Greater:
        return QStringLiteral(">");
    case Comparison::Less:
        return QStringLiteral("<");
    case Comparison::Contains:
        return QStringLiteral("like");
    case Comparison::GreaterEqual:
        return QStringLiteral(">=");
    case Comparison::LessEqual:
        return QStringLiteral("<=");
    case Comparison::NotEqual:
        return QStringLiteral("<>");
    case Comparison::None:
        break;
    }
    return {};
}

// The filter language's like knows '%' as its only wildcard; "escape" makes it literal.
bool hasWildcard(const QString& v) {
    return v.contains(u'%');
}

const QChar kLikeEscape = u'\\';

} // namespace

// The order must match the values of Comparison, because BuildCondition uses the enum value as the
// index.
const QStringList& ComparisonNames() {
    static const QStringList names = {QStringLiteral("等于"),     QStringLiteral("大于"),
                                      QStringLiteral("小于"),     QStringLiteral("包含"),
                                      QStringLiteral("大于等于"), QStringLiteral("小于等于"),
                                      QStringLiteral("不等于")};
    return names;
}

// O'Neil becomes 'O''Neil', so a quote in the value does not end the literal.
QString QuoteFilterText(const QString& text) {
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

QString LikeContainsPattern(const QString& text) {
    if (!hasWildcard(text) && !text.contains(kLikeEscape)) return QuoteFilterText(u'%' + text + u'%');
    QString escaped;
    for (QChar c : text) {
        // The escape character is itself escaped, otherwise a backslash in the text would swallow
        // the character after it.
        if (c == u'%' || c == kLikeEscape) escaped += kLikeEscape;
        escaped += c;
    }
    return QuoteFilterText(u'%' + escaped + u'%') + QStringLiteral(" escape ") + QuoteFilterText(kLikeEscape);
}

// Brackets go around a name that starts with a digit or holds anything but letters, digits and
// underscores: 2nd becomes [2nd], while 设备编码 consists of letters and stays bare.
QString FilterFieldName(const QString& field) {
    if (!field.isEmpty() && field[0].isDigit()) return u'[' + field + u']';
    for (QChar c : field)
        if (!(c.isLetterOrNumber() || c == u'_')) return u'[' + field + u']';
    return field;
}

Condition BuildCondition(const QString& field, const QString& title, FieldType type, Comparison cmp,
                         const QString& typed) {
    Condition r;
    // The text "值" counts as no value entered, so it is refused like a missing column or
    // comparison.
    if (field.isEmpty() || cmp == Comparison::None || typed == QStringLiteral("值")) {
        r.error = QStringLiteral("请选择条件选择项！");
        return r;
    }
    QString v = typed;
    QString literal; // the value as the filter language reads it
    switch (type) {
    case FieldType::Text:
    case FieldType::Unknown: // computed columns: compared as their text
        literal = QuoteFilterText(v);
        break;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::Counter: {
        bool ok = false;
        // Blanks around the number are dropped and the number is written afresh: " 007 " compares
        // as '7'. A number beyond 64 bits fails here like any other non-integer.
        const qlonglong n = v.trimmed().toLongLong(&ok);
        if (!ok) {
            r.error = QStringLiteral("表达式非法:需要整型数据！");
            return r;
        }
        if (cmp == Comparison::Contains) {
            r.error = QStringLiteral("表达式非法:整型数据无法实现包含查询！");
            return r;
        }
        literal = QuoteFilterText(QString::number(n));
        break;
    }
    case FieldType::Money:
    case FieldType::Float: {
        bool ok = false;
        const double d = v.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d)) {
            r.error = QStringLiteral("表达式非法:需要数值型数据！");
            return r;
        }
        if (cmp == Comparison::Contains) {
            r.error = QStringLiteral("表达式非法:数值型数据无法实现包含查询！");
            return r;
        }
        // Money compares with the value as typed, not rounded to the column's four decimals.
        literal = QuoteFilterText(type == FieldType::Money ? v.trimmed() : QString::number(d, 'g', 17));
        break;
    }
    case FieldType::Date: {
        // A time typed after the day is cut off before the check, so the comparison is with the
        // day alone.
        v = v.left(10);
        const QDate d = QDate::fromString(v, QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid()) {
            r.error = QStringLiteral("表达式非法:需要日期型数据！");
            return r;
        }
        literal = QuoteFilterText(v);
        break;
    }
    }
    // The value keeps the user's spelling for the history and the description, even where the
    // filter holds a rewritten number.
    r.value = v;
    const QString name = FilterFieldName(field);
    const bool text = type == FieldType::Text || type == FieldType::Unknown;
    switch (cmp) {
    case Comparison::Equal:
        // Numbers compare by value; a text holding a wildcard character compares whole, as typed.
        if (!text || hasWildcard(v))
            r.filter = name + QStringLiteral(" = ") + literal;
        else
            r.filter = name + QStringLiteral(" like ") + literal;
        break;
    case Comparison::Contains:
        r.filter = name + QStringLiteral(" like ") + LikeContainsPattern(v);
        break;
    // The ordering comparisons and "不等于" share one shape: 数量, GreaterEqual and 5 give 数量 >= '5'.
    default:
        r.filter = name + u' ' + op(cmp) + u' ' + literal;
        break;
    }
    // The index is in range because None, which is -1, was refused at the top.
    r.description = title + u' ' + ComparisonNames()[int(cmp)] + u' ' + v + u' ';
    return r;
}

QString SearchSession::rowCountText() const {
    return QString::number(m_ds.countRows()) + QStringLiteral("条记录");
}

// Does not force a count: when the dataset does not know it yet, the caller is told to ask later.
void SearchSession::setCountStatus(Outcome& out) const {
    if (m_ds.rowCountKnown())
        out.status = rowCountText();
    else
        out.countLater = true;
}

// False means the engine refused the expression; the condition lists are not touched here, so
// undoing is up to the caller.
bool SearchSession::apply() {
    try {
        m_ds.setFilter(filterExpression());
        m_ds.setFiltered(m_filterSwitch);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

// Both lists shrink together, so each description stays beside its condition.
void SearchSession::dropLast() {
    if (!m_conditions.isEmpty()) m_conditions.removeLast();
    if (!m_descriptions.isEmpty()) m_descriptions.removeLast();
}

// A value already listed keeps its place; beyond 30 the oldest goes.
void SearchSession::remember(const QString& value) {
    if (m_history.contains(value)) return;
    m_history.append(value);
    while (m_history.size() > 30)
        m_history.removeFirst();
}

SearchSession::Outcome SearchSession::add(const QString& field, const QString& title, FieldType type,
                                          Comparison cmp, const QString& value, JoinMode join) {
    Outcome out;
    const Condition c = BuildCondition(field, title, type, cmp, value);
    out.value = c.error.isEmpty() ? c.value : value;
    if (!c.error.isEmpty()) {
        out.error = c.error;
        return out;
    }
    // The first condition carries no joining word, whatever join was chosen. A second one brings
    // its own, so the parts make "a > '5'" followed by " And b < '3'".
    if (m_conditions.isEmpty() || join == JoinMode::None) {
        m_conditions = QStringList{c.filter};
        m_descriptions = QStringList{c.description};
    } else if (join == JoinMode::Or) {
        m_conditions << QStringLiteral(" Or ") + c.filter;
        m_descriptions << QStringLiteral(" 或者 ") + c.description;
    } else {
        m_conditions << QStringLiteral(" And ") + c.filter;
        m_descriptions << QStringLiteral(" 并且 ") + c.description;
    }
    if (!apply()) {
        dropLast();
        apply(); // back to the conditions that held
        out.error = kExpressionLogicError;
        return out;
    }
    // A condition that matches no row stays in force, but its value is not remembered.
    if (m_ds.isEmpty()) {
        out.status = kNoData;
    } else if (m_ds.findFirst()) {
        remember(c.value);
        setCountStatus(out);
    } else {
        out.status = kNoData;
    }
    return out;
}

QString SearchSession::stepFirst() {
    if (!apply()) return QStringLiteral("查询第一个失败！");
    try {
        if (m_ds.isEmpty() || !m_ds.findFirst()) return kNoData;
    } catch (const DbError&) {
        return QStringLiteral("查询第一个失败！");
    }
    return {};
}

QString SearchSession::stepNext() {
    if (!apply()) return QStringLiteral("向下查询失败！");
    // Checked before moving, so the end of the list gets its own text, distinct from finding no
    // further match.
    if (m_ds.eof() || m_ds.isEmpty()) return QStringLiteral("已经到结尾！");
    try {
        if (!m_ds.findNext()) return QStringLiteral("后面没有符合条件的数据！");
    } catch (const DbError&) {
        return QStringLiteral("向下查询失败！");
    }
    return {};
}

QString SearchSession::stepPrior() {
    if (!apply()) return QStringLiteral("向上查询失败！");
    if (m_ds.bof() || m_ds.isEmpty()) return QStringLiteral("已经到结尾！");
    try {
        if (!m_ds.findPrior()) return QStringLiteral("前面没有符合条件的数据！");
    } catch (const DbError&) {
        return QStringLiteral("向上查询失败！");
    }
    return {};
}

QString SearchSession::stepLast() {
    if (!apply()) return QStringLiteral("查询最后一个失败！");
    try {
        if (m_ds.isEmpty() || !m_ds.findLast()) return kNoData;
    } catch (const DbError&) {
        return QStringLiteral("查询最后一个失败！");
    }
    return {};
}

SearchSession::Outcome SearchSession::setFilterSwitch(bool on) {
    Outcome out;
    // Stored before the dataset is asked, since apply() reads it when the last condition has to be
    // dropped.
    m_filterSwitch = on;
    try {
        m_ds.setFiltered(on);
    } catch (const DbError&) {
        dropLast();
        apply();
        out.error = kExpressionLogicError;
    }
    setCountStatus(out);
    return out;
}

QString SearchSession::clear() {
    m_conditions.clear();
    m_descriptions.clear();
    // With no conditions left this sets an empty filter; the switch and the history stay.
    apply();
    return rowCountText();
}

std::optional<QStringList> SearchSession::candidates(const QString& field) {
    if (field.isEmpty() || field == m_candidateField) return std::nullopt;
    const int fi = m_ds.fieldIndex(field);
    if (fi < 0) return std::nullopt;
    m_candidateField = field;
    QStringList list;
    const QString oldSort = m_ds.sort();
    const QString oldFilter = m_ds.filter();
    // 0 stands for no row to return to.
    const Dataset::Bookmark here = m_ds.isEmpty() ? 0 : m_ds.bookmark();
    m_ds.disableControls(); // the grid does not repaint during the walk
    try {
        // Sorting puts equal values side by side, so comparing with the previous one is enough to
        // drop duplicates. As that starts out empty, empty texts at the head of the column are not
        // listed.
        m_ds.setSort(field + QStringLiteral(" ASC"));
        // The candidates come from the whole column, not just from the rows the conditions leave.
        m_ds.setFilter(QString());
        QString last;
        // A long list is read on only as far as the values listed need.
        for (int r = 0; list.size() <= 50; ++r) {
            // Reads on when the walk reaches the end of the rows in memory, and stops if that
            // brought nothing new. The loop itself ends once 51 values are listed.
            if (r >= m_ds.rowsReadSoFar()) {
                if (m_ds.allRowsRead()) break;
                m_ds.readRemainingRows();
                if (r >= m_ds.rowsReadSoFar()) break;
            }
            const QString t = m_ds.textAt(r, fi);
            if (t != last) {
                list << t;
                last = t;
            }
        }
    } catch (const DbError&) {
    }
    // Has its own try block, so the old sort and filter are put back even after the walk has
    // failed.
    try {
        m_ds.setSort(oldSort);
        m_ds.setFilter(oldFilter);
    } catch (const DbError&) {
    }
    // The row may no longer be there after the reread, so its bookmark is checked before the jump.
    if (here != 0 && m_ds.bookmarkValid(here)) m_ds.gotoBookmark(here);
    m_ds.enableControls();
    return list;
}

} // namespace zeph
