#pragma once
// The filter expression of a Dataset: comparisons of a column with a value, joined by And / Or,
// with Not and parentheses. Values are quoted texts ('it''s'), numbers, or null.
//   分类串 like '%-12-%'        名称简码 like '%SB%' Or 设备名称 like '%泵%'
//   标准租价 >= 100 And 所在单位 = '一号仓库'       起租日期 is null
// Text comparisons ignore ASCII letter case; like knows the wildcard '%'.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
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

    struct Node;

private:
    static bool eval(const Node& n, const Dataset& ds, std::uint32_t storageRow);
    std::unique_ptr<Node> m_root;
};

// ASCII-case-free LIKE on UTF-8 bytes with '%' as the only wildcard.
bool likeMatch(std::string_view text, std::string_view pattern);
// ASCII-case-free comparison of UTF-8 bytes.
int foldCompare(std::string_view a, std::string_view b);

} // namespace zeph
