#pragma once
// Stock-taking by scanning: the codes expected at a unit (a yard or a lessee) against the codes
// scanned there. Each scan is answered at once; three lists are kept as the scans come: scanned
// and right, expected but not scanned, scanned but held elsewhere or unknown. A stock-take is
// saved as a head row and one row per scanned or missing code, reopened and continued. It never
// moves equipment.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace zeph {

class Connection;

// A code as a scanner delivers it: surrounding blanks and a scanner's prefix or suffix characters
// (tab, CR, LF, other control characters) are cut. `problem` is set when the code cannot be a
// 设备编码: not valid UTF-8, or longer than 50 characters.
struct ScannedCode {
    QString code;
    QString problem;
};
ScannedCode CleanScannedCode(const QString& typed);
ScannedCode CleanScannedBytes(const QByteArray& raw);

enum class ScanKind {
    Expected,  // 在册: held by this unit
    Elsewhere, // 在其他单位: in the register, held by another unit (or by none)
    Unknown,   // 未登记: not in the register, or not a code at all
    Repeated,  // 重复: scanned before in this stock-take
    Missing,   // 缺失: expected here, not scanned (a saved row, never a scan's answer)
};
QString ScanKindText(ScanKind kind); // "在册", "在其他单位", "未登记", "重复", "缺失"

struct StockTakeRow {
    QString code;
    ScanKind kind = ScanKind::Expected;
    QString holder; // 所在单位 of the register at the scan
    QString name;
    QString spec;
    QString note;     // why a code is unknown, when it is not just absent from the register
    QString scanTime; // "yyyy-mm-dd hh:mm:ss"; empty for a missing row
};

struct ScanAnswer {
    ScanKind kind = ScanKind::Unknown;
    StockTakeRow row; // the code as the register spells it, with its holder
    QString text;     // what the window shows: "在册：JSJ-0001 挖掘机" ...
};

class StockTakeError : public std::runtime_error {
public:
    explicit StockTakeError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

class StockTake {
public:
    // A new stock-take of a unit: reads the unit's expected codes. Throws StockTakeError for an
    // unknown unit.
    static StockTake Begin(Connection& c, const QString& unit, const QString& user);
    // A saved stock-take, continued: its scanned rows as saved, the expected codes read again
    // from the register. Throws StockTakeError when there is no such stock-take.
    static StockTake Open(Connection& c, int id);

    // One scan. Looks a code that is not expected here up in the register (one indexed read).
    ScanAnswer scan(Connection& c, const QString& typed);
    ScanAnswer scanBytes(Connection& c, const QByteArray& raw);

    // Saves the stock-take in one transaction (a new head row the first time), with its scanned
    // rows and the missing codes. A stock-take saved meanwhile from another workstation is not
    // overwritten: StockTakeError, nothing written. `finish` sets the state "已完成".
    void save(Connection& c, bool finish = false);

    int id() const { return m_id; }
    const QString& unit() const { return m_unit; }
    const QString& user() const { return m_user; }
    QDate date() const { return m_date; }
    bool finished() const { return m_finished; }
    bool modified() const { return m_modified; }

    // The three lists. Right and other rows come in scan order; missing rows by code.
    const std::vector<StockTakeRow>& right() const { return m_right; }
    const std::vector<StockTakeRow>& others() const { return m_others; }
    std::vector<StockTakeRow> missing() const;
    int expectedCount() const { return int(m_expected.size()); }
    int missingCount() const { return int(m_expected.size()) - m_expectedScanned; }
    // Codes of the rows held by another unit, for the transfer window.
    QStringList elsewhereCodes() const;

private:
    StockTakeRow classify(Connection& c, const ScannedCode& code, ScanAnswer& answer);
    ScanAnswer accept(Connection& c, const ScannedCode& code);
    void readExpected(Connection& c);
    void addRow(const StockTakeRow& row);

    int m_id = 0;
    int m_revision = 0;
    QString m_unit;
    QString m_user;
    QDate m_date;
    bool m_finished = false;
    bool m_modified = false;
    std::vector<StockTakeRow> m_expected; // by code
    QHash<QString, int> m_expectedIndex;  // folded code -> index in m_expected
    std::vector<bool> m_expectedSeen;
    int m_expectedScanned = 0;
    QHash<QString, char> m_seen; // folded codes scanned so far
    std::vector<StockTakeRow> m_right;
    std::vector<StockTakeRow> m_others;
};

// Saved stock-takes, newest first: 盘点编号, 单位简称, 盘点日期, 操作用户, 盘点状态, and the counts.
struct StockTakeHead {
    int id = 0;
    QString unit;
    QDate date;
    QString user;
    QString state;
    QString savedAt;
};
std::vector<StockTakeHead> ListStockTakes(Connection& c);

} // namespace zeph
