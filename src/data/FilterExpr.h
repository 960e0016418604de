#pragma once
// The filter expression of a Dataset: comparisons of a column with a value, joined by And / Or,
// with Not and parentheses. Values are quoted texts ('it''s'), numbers, or null.
//   分类串 like '%-12-%'        名称简码 like '%SB%' Or 设备名称 like '%泵%'
//   标准租价 >= 100 And 所在单位 = '一号仓库'       起租日期 is null
// Text comparisons ignore ASCII letter case; like knows the wildcard '%'. A like may name an
// escape character, after which '%' (or the escape character) stands for itself:
//   备注说明 like '%10\%%' escape '\'
// A money column compares with the value as written, however many decimals it has.
#include "data/Engine.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zeph {

class Dataset;

class FilterExpr {
public:
    // Throws DbError(Syntax) with a clear text when the expression cannot be parsed or names a
    // column the dataset lacks, or compares a number column with a text that is not a number.
    static std::unique_ptr<FilterExpr> parse(const QString& text, const Dataset& ds);
    ~FilterExpr();

    bool matches(const Dataset& ds, std::uint32_t storageRow) const;

    // The same condition in SQL, true and false where matches() is (never null), with its values
    // bound as parameters added to `params`. `columnSql` gives a column's SQL, empty when it has
    // none (a computed column): the expression then has no SQL (nullopt), nor has a like over a
    // column that is not text.
    // `wrap`, when given, gets the SQL of each comparison (and not-null test) with its column and
    // returns what stands in its place.
    using AtomWrap = std::function<QString(int col, const QString& atom)>;
    std::optional<QString> toSql(const std::function<QString(int col)>& columnSql, Params& params,
                                 const AtomWrap& wrap = {}) const;
    // The same, with a condition the server answers through a substring index put before it when
    // the whole expression is texts searched for inside columns ("a like '%x%' or b like '%y%'",
    // each pattern one text between two '%'). `substringIndex` gets the (column, text) pairs and
    // returns a condition that holds at least where the expression does, or nullopt when its
    // index cannot answer; the exact comparison stays after it.
    using SubstringIndex =
        std::function<std::optional<QString>(const std::vector<std::pair<int, QString>>& terms, Params& params)>;
    std::optional<QString> toSql(const std::function<QString(int col)>& columnSql, Params& params,
                                 const SubstringIndex& substringIndex, const AtomWrap& wrap = {}) const;
    // Whether the expression holds only through comparisons that hold (no Not, no "is null"): a
    // row where a column is missing altogether then fails every comparison of it, as it fails
    // the whole expression.
    bool holdsOnlyThroughComparisons() const;

    struct Node;

private:
    static bool eval(const Node& n, const Dataset& ds, std::uint32_t storageRow);
    // Collects the (column, text) pairs of an Or of contains-likes; false for any other shape.
    static bool substringTerms(const Node& n, std::vector<std::pair<int, QString>>& terms);
    static std::optional<QString> sqlOf(const Node& n, const std::function<QString(int)>& columnSql,
                                        Params& params, const AtomWrap& wrap);
    std::unique_ptr<Node> m_root;
};

// ASCII-case-free LIKE on UTF-8 bytes with '%' as the only wildcard; escape is an ASCII
// character that makes the next character literal, or -1 for none.
bool likeMatch(std::string_view text, std::string_view pattern, int escape = -1);

// A decimal number as written ("12.34567", "-3", "1e-5"), compared exactly with fixed-point
// values of scaleDigits decimals: no rounding to the column's units.
struct ExactDecimal {
    std::int64_t floorUnits = 0; // the largest unit count not above the value
    bool exact = true;           // the value is exactly floorUnits
    // nullopt when the text is not a number.
    static std::optional<ExactDecimal> parse(const QString& text, int scaleDigits);
    // Sign of (u - value), u in units.
    int compareUnits(std::int64_t u) const;
};
// ASCII-case-free comparison of UTF-8 bytes.
int foldCompare(std::string_view a, std::string_view b);

} // namespace zeph
