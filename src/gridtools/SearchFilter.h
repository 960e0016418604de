#pragma once
// The logic of the search window: conditions from a column, a comparison and a typed value,
// joined with And / Or into the dataset's filter expression, stepping through matching rows,
// and the candidate values of a column. No widgets here.
#include "data/Dataset.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zeph {

enum class Comparison { None = -1, Equal, Greater, Less, Contains, GreaterEqual, LessEqual, NotEqual };
enum class JoinMode { None, And, Or };

// "等于", "大于", "小于", "包含", "大于等于", "小于等于", "不等于", in Comparison order.
const QStringList& ComparisonNames();

// The message of a filter expression the dataset cannot read.
inline const QString kExpressionLogicError = QStringLiteral("表达式逻辑错误！");

struct Condition {
    QString error;       // a validation message; the rest is empty then
    QString value;       // the value as used (a date cut to its first 10 characters)
    QString filter;      // the filter condition
    QString description; // title + " 等于 " + value + " "
};
// Validates a typed value for the column's type and builds its filter condition.
Condition BuildCondition(const QString& field, const QString& title, FieldType type, Comparison cmp,
                         const QString& value);
// A quoted text literal of the filter language (quotes doubled).
QString QuoteFilterText(const QString& text);
// The pattern of a "contains" like: '%' + text + '%' quoted, where a '%' or '\' of the text is
// escaped and the pattern names its escape character ("'%10\%%' escape '\'").
QString LikeContainsPattern(const QString& text);
// A column name as the filter language reads it.
QString FilterFieldName(const QString& field);

class SearchSession {
public:
    explicit SearchSession(Dataset& ds) : m_ds(ds) {}

    Dataset& dataset() const { return m_ds; }
    const QStringList& conditions() const { return m_conditions; }
    const QStringList& descriptions() const { return m_descriptions; }
    QString filterExpression() const { return m_conditions.join(u'\n'); }
    QString descriptionText() const { return m_descriptions.join(u'\n'); }
    const QStringList& history() const { return m_history; }

    bool filterSwitch() const { return m_filterSwitch; }

    struct Outcome {
        QString error;  // message box text (validation or "表达式逻辑错误！")
        QString status; // status bar text
        QString value;  // the value as used
        // The count of a long list is not known yet: rowCountText() tells it once the rows are
        // shown (status is empty until then).
        bool countLater = false;
    };
    // "确定(&O)": validates, joins and applies; returns what to show.
    Outcome add(const QString& field, const QString& title, FieldType type, Comparison cmp,
                const QString& value, JoinMode join);
    // The stepping buttons; each returns the status text (empty when a row was found).
    QString stepFirst();
    QString stepNext();
    QString stepPrior();
    QString stepLast();
    // "筛选 " toggled; returns the outcome (error "表达式逻辑错误！" drops the last condition).
    Outcome setFilterSwitch(bool on);
    // "清空".
    QString clear();
    // Sorted distinct values of a column (at most 51); nullopt when the column is the one last
    // listed or has no field name, so the list stays as it is.
    std::optional<QStringList> candidates(const QString& field);

    // "<n>条记录"; a long list is counted in the database, its rows not read for it.
    QString rowCountText() const;

private:
    void setCountStatus(Outcome& out) const;
    bool apply();
    void dropLast();
    void remember(const QString& value);

    Dataset& m_ds;
    QStringList m_conditions;
    QStringList m_descriptions;
    QStringList m_history;
    bool m_filterSwitch = true;
    QString m_candidateField;
};

} // namespace zeph
