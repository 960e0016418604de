/*
 * Checks scanned codes against the equipment registered at one unit and stores the outcome as a
 * head row with numbered detail rows. Begin or Open fills the state; a scan is trimmed and
 * validated, then accept compares it with the codes already seen, the expected list in memory and
 * finally the register, and addRow files the result. Missing rows are not kept as a list but
 * derived from the flags in m_expectedSeen. save rewrites the detail rows in one transaction and
 * uses m_revision to notice a save made elsewhere.
 */
#include "stocktake/StockTake.h"

#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "stocktake/StockTakeTables.h"

#include <QStringDecoder>
#include <algorithm>

namespace zeph {

namespace {

constexpr int kMaxCode = 50;

// Codes compare as the engine compares them: ASCII letters without case.
QString fold(const QString& code) {
    QString k = code;
    // Just a to z change, so jsj-0001 becomes JSJ-0001 while é keeps its case; QString::toUpper
    // would alter such letters too.
    for (QChar& ch : k)
        if (ch.unicode() >= 'a' && ch.unicode() <= 'z') ch = QChar(ch.unicode() - 'a' + 'A');
    return k;
}

// Besides blanks and control characters this covers format characters such as a byte order mark,
// which are invisible yet would stop a code from matching.
bool isCut(QChar ch) {
    return ch.isSpace() || ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format;
}

// The workstation's local time; year first and zero-padded, so the texts sort by time.
QString nowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

const QString kHeadTable = QStringLiteral("设备盘点表");

} // namespace

// save stores these texts as 盘点结果 and kindOfText turns them back, so changing one makes rows saved
// earlier read as Unknown.
QString ScanKindText(ScanKind kind) {
    switch (kind) {
    case ScanKind::Expected:
        return QStringLiteral("在册");
    case ScanKind::Elsewhere:
        return QStringLiteral("在其他单位");
    case ScanKind::Unknown:
        return QStringLiteral("未登记");
    case ScanKind::Repeated:
        return QStringLiteral("重复");
    case ScanKind::Missing:
        return QStringLiteral("缺失");
    }
    return {};
}

namespace {
// Inverse of ScanKindText; an unrecognised text falls back to Unknown, which puts the row among
// the others when a stock-take is reopened.
ScanKind kindOfText(const QString& text) {
    for (ScanKind k :
         {ScanKind::Expected, ScanKind::Elsewhere, ScanKind::Unknown, ScanKind::Repeated, ScanKind::Missing})
        if (ScanKindText(k) == text) return k;
    return ScanKind::Unknown;
}
} // namespace

ScannedCode CleanScannedCode(const QString& typed) {
    // Both ends move inward to the first character to keep: a tab, JSJ-0001, CR and LF give from 1
    // and to 9, so 8 characters remain. Blanks alone leave an empty code without a problem. Such
    // characters inside the code stay.
    qsizetype from = 0, to = typed.size();
    while (from < to && isCut(typed.at(from)))
        ++from;
    while (to > from && isCut(typed.at(to - 1)))
        --to;
    ScannedCode out{typed.mid(from, to - from), {}};
    // A lone surrogate or a replacement character is what is left of bytes that were not UTF-8.
    bool broken = out.code.contains(QChar::ReplacementCharacter);
    for (qsizetype i = 0; i < out.code.size() && !broken; ++i) {
        const QChar ch = out.code.at(i);
        // A proper pair is one character in two units, so its second half is stepped over;
        // otherwise that half would be taken for a lone surrogate.
        if (ch.isHighSurrogate() && i + 1 < out.code.size() && out.code.at(i + 1).isLowSurrogate())
            ++i;
        else if (ch.isSurrogate())
            broken = true;
    }
    // The length counts UTF-16 units: 50 pass, 51 do not. The code is returned uncut beside its
    // problem.
    if (broken)
        out.problem = QStringLiteral("编码不是有效的UTF-8文本");
    else if (out.code.size() > kMaxCode)
        out.problem = QStringLiteral("编码超过%1个字符").arg(kMaxCode);
    return out;
}

ScannedCode CleanScannedBytes(const QByteArray& raw) {
    QStringDecoder decode(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so hasError has to be read after it.
    const QString text = decode(raw);
    ScannedCode out = CleanScannedCode(text);
    if (decode.hasError() && out.problem.isEmpty()) out.problem = QStringLiteral("编码不是有效的UTF-8文本");
    return out;
}

StockTake StockTake::Begin(Connection& c, const QString& unit, const QString& user) {
    const Value stored = c.scalar(QStringLiteral("select 单位简称 from 单位资料表 where 单位简称=:u"),
                                  {{QStringLiteral("u"), unit}});
    // A blank unit is refused even if the table holds such a row.
    if (stored.isNull() || unit.trimmed().isEmpty())
        throw StockTakeError(QStringLiteral("单位“%1”不存在！").arg(unit));
    // Nothing is written here: m_id stays 0, which tells the first save to insert a head row.
    StockTake t;
    // Keeps the spelling of 单位资料表 rather than the caller's, since later queries and comparisons
    // use m_unit.
    t.m_unit = stored.toString();
    t.m_user = user;
    t.m_date = QDate::currentDate();
    t.readExpected(c);
    return t;
}

void StockTake::readExpected(Connection& c) {
    Dataset q(c);
    q.setSql(QStringLiteral(
        "select 设备编码,设备名称,规格型号 from 设备资料表 where 所在单位=:u order by 设备编码"));
    q.setParam(QStringLiteral("u"), m_unit);
    q.open();
    // The expected list and its flags are replaced together, so addRow must run after this method;
    // flags set earlier would be lost.
    m_expected.clear();
    m_expectedIndex.clear();
    m_expected.reserve(size_t(q.rowCount()));
    for (int r = 0; r < q.rowCount(); ++r) {
        StockTakeRow row;
        row.code = q.valueAt(r, 0).toString();
        row.name = q.valueAt(r, 1).toString();
        row.spec = q.valueAt(r, 2).toString();
        row.holder = m_unit;
        row.kind = ScanKind::Missing;
        // The index stores the row's position, taken before push_back, so the first row gets 0.
        // m_expected must not be reordered afterwards, as m_expectedSeen uses the same positions.
        m_expectedIndex.insert(fold(row.code), int(m_expected.size()));
        m_expected.push_back(row);
    }
    m_expectedSeen.assign(m_expected.size(), false);
    m_expectedScanned = 0;
}

// Shared by accept and Open, which is why it leaves m_modified alone: replaying saved rows is not
// a change.
void StockTake::addRow(const StockTakeRow& row) {
    m_seen.insert(fold(row.code), 1);
    if (row.kind == ScanKind::Expected) {
        m_right.push_back(row);
        const auto it = m_expectedIndex.constFind(fold(row.code));
        // A right row may be absent from the index, as with equipment moved here after the list
        // was read; it is listed but does not raise m_expectedScanned. The flag check keeps an
        // expected code from being counted twice, which would make missingCount too low.
        if (it != m_expectedIndex.constEnd() && !m_expectedSeen[size_t(*it)]) {
            m_expectedSeen[size_t(*it)] = true;
            ++m_expectedScanned;
        }
    } else {
        m_others.push_back(row);
    }
}

ScanAnswer StockTake::scan(Connection& c, const QString& typed) {
    return accept(c, CleanScannedCode(typed));
}

ScanAnswer StockTake::scanBytes(Connection& c, const QByteArray& raw) {
    return accept(c, CleanScannedBytes(raw));
}

// The first test that applies decides: empty, finished, already seen, unusable, expected, then the
// register. An empty scan gets the default answer with no text, even on a finished stock-take.
ScanAnswer StockTake::accept(Connection& c, const ScannedCode& code) {
    ScanAnswer a;
    if (code.code.isEmpty() && code.problem.isEmpty()) return a; // an Enter alone
    if (m_finished) throw StockTakeError(QStringLiteral("该盘点已完成，不能继续扫描。"));
    StockTakeRow row;
    row.scanTime = nowText();
    // What is stored of a code that cannot be one: its first 50 characters, and why.
    row.code = code.code.left(kMaxCode);
    const QString key = fold(code.code);
    // A repeat is answered but not stored, so neither the lists nor m_modified change. Its row
    // carries the code as scanned, without name or holder.
    if (m_seen.contains(key)) {
        a.kind = ScanKind::Repeated;
        row.kind = ScanKind::Repeated;
        a.row = row;
        a.text = QStringLiteral("重复：") + row.code;
        return a;
    }
    // An unusable code is filed as Unknown without asking the register.
    if (!code.problem.isEmpty()) {
        row.kind = ScanKind::Unknown;
        row.note = code.problem;
    } else if (const auto it = m_expectedIndex.constFind(key); it != m_expectedIndex.constEnd()) {
        // The list in memory decides without a database read, so equipment moved away since it was
        // read still counts as expected.
        const StockTakeRow& e = m_expected[size_t(*it)];
        row.code = e.code;
        row.name = e.name;
        row.spec = e.spec;
        row.holder = m_unit;
        row.kind = ScanKind::Expected;
    } else {
        Dataset q(c);
        q.setSql(
            QStringLiteral("select 设备编码,设备名称,规格型号,所在单位 from 设备资料表 where 设备编码=:c"));
        q.setParam(QStringLiteral("c"), code.code);
        q.open();
        if (q.isEmpty()) {
            row.kind = ScanKind::Unknown;
        } else {
            row.code = q.valueAt(0, 0).toString();
            row.name = q.valueAt(0, 1).toString();
            row.spec = q.valueAt(0, 2).toString();
            // Trimming makes a holder of blanks count as none, which the answer text and
            // elsewhereCodes test with isEmpty.
            row.holder = q.valueAt(0, 3).toString().trimmed();
            // Moved here since the stock-take began: it is where it should be.
            row.kind = fold(row.holder) == fold(m_unit) ? ScanKind::Expected : ScanKind::Elsewhere;
        }
    }
    // Filed after the lookup, so an exception there leaves the code unseen and it can be scanned
    // again.
    addRow(row);
    m_modified = true;
    a.kind = row.kind;
    a.row = row;
    switch (row.kind) {
    case ScanKind::Expected:
        // One arg call with both texts fills the placeholders in a single pass, so a %2 inside a
        // code is not replaced by the name.
        a.text = QStringLiteral("在册：%1 %2").arg(row.code, row.name);
        break;
    case ScanKind::Elsewhere:
        a.text = row.holder.isEmpty()
                     ? QStringLiteral("在其他单位：%1 %2（未入库）").arg(row.code, row.name)
                     : QStringLiteral("在其他单位：%1 %2 在“%3”").arg(row.code, row.name, row.holder);
        break;
    default:
        // Unknown is the one kind that gets here: a repeat has returned above, and Missing is not
        // assigned in this method.
        a.text = QStringLiteral("未登记：") + row.code +
                 (row.note.isEmpty() ? QString() : QStringLiteral("（%1）").arg(row.note));
        break;
    }
    return a;
}

// Built anew at each call from the flags, in the order of m_expected. With 5 expected and 3
// flagged, missingCount gives 2 and two rows are copied.
std::vector<StockTakeRow> StockTake::missing() const {
    std::vector<StockTakeRow> out;
    out.reserve(size_t(missingCount()));
    for (size_t i = 0; i < m_expected.size(); ++i)
        if (!m_expectedSeen[i]) out.push_back(m_expected[i]);
    return out;
}

// Equipment held by no unit is left out, although it is listed in m_others as Elsewhere.
QStringList StockTake::elsewhereCodes() const {
    QStringList codes;
    for (const StockTakeRow& r : m_others)
        if (r.kind == ScanKind::Elsewhere && !r.holder.isEmpty()) codes << r.code;
    return codes;
}

void StockTake::save(Connection& c, bool finish) {
    EnsureStockTakeTables(c);
    Connection::Transaction tx(c);
    // A finished stock-take saved again keeps its state even when finish is false.
    const QString state = finish || m_finished ? QStringLiteral("已完成") : QStringLiteral("进行中");
    const QString now = nowText();
    // Worked on as a local: the members change after the commit, so a failed first save leaves
    // m_id at 0 and the next try inserts again.
    int id = m_id;
    if (id == 0) {
        c.execute(
            QStringLiteral("insert into 设备盘点表 (单位简称,盘点日期,操作用户,盘点状态,保存时间,修改次数) "
                           "values (:u,:d,:o,:s,:t,1)"),
            {{QStringLiteral("u"), m_unit},
             {QStringLiteral("d"), Value(m_date)},
             {QStringLiteral("o"), m_user},
             {QStringLiteral("s"), state},
             {QStringLiteral("t"), now}});
        id = int(c.lastInsertId());
    } else {
        // Saved by another workstation since this one read it: its rows are not ours to replace.
        const int n =
            c.execute(QStringLiteral("update 设备盘点表 set 盘点状态=:s,保存时间=:t,修改次数=修改次数+1 "
                                     "where 盘点编号=:id and 修改次数=:r"),
                      {{QStringLiteral("s"), state},
                       {QStringLiteral("t"), now},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("r"), m_revision}});
        // No row matched both number and revision. The count tells a deleted head row from one
        // whose revision has moved on; either way the throw comes before the old detail rows are
        // deleted.
        if (n != 1) {
            if (c.scalar(QStringLiteral("select count(*) from 设备盘点表 where 盘点编号=:id"),
                         {{QStringLiteral("id"), id}})
                    .toInt() == 0)
                throw StockTakeError(QStringLiteral("盘点记录（编号%1）已被删除，未能保存。").arg(id));
            throw StockTakeError(
                QStringLiteral(
                    "盘点记录（编号%1）已在其他工作站保存过，本次未保存。请重新打开该盘点后再继续。")
                    .arg(id));
        }
        // The detail rows are replaced as a whole, so missing rows of codes scanned since the last
        // save disappear.
        c.execute(QStringLiteral("delete from 设备盘点明细表 where 盘点编号=:id"),
                  {{QStringLiteral("id"), id}});
    }
    // Runs on across the three loops below: 2 right, 1 other and 3 missing rows get 1 to 6. Open
    // sorts by it to restore the scan order.
    int seq = 0;
    const QString insert =
        QStringLiteral("insert into 设备盘点明细表 "
                       "(盘点编号,序号,设备编码,盘点结果,所在单位,设备名称,规格型号,扫描时间,说明) "
                       "values (:id,:n,:c,:k,:h,:m,:s,:t,:x)");
    // Takes the kind apart from the row so that the list a row comes from decides what is stored.
    // An empty scan time is passed as a default Value instead of an empty text.
    const auto put = [&](const StockTakeRow& r, ScanKind kind) {
        c.execute(insert, {{QStringLiteral("id"), id},
                           {QStringLiteral("n"), ++seq},
                           {QStringLiteral("c"), r.code},
                           {QStringLiteral("k"), ScanKindText(kind)},
                           {QStringLiteral("h"), r.holder},
                           {QStringLiteral("m"), r.name},
                           {QStringLiteral("s"), r.spec},
                           {QStringLiteral("t"), r.scanTime.isEmpty() ? Value() : Value(r.scanTime)},
                           {QStringLiteral("x"), r.note}});
    };
    for (const StockTakeRow& r : m_right)
        put(r, ScanKind::Expected);
    for (const StockTakeRow& r : m_others)
        put(r, r.kind);
    for (size_t i = 0; i < m_expected.size(); ++i)
        if (!m_expectedSeen[i]) put(m_expected[i], ScanKind::Missing);
    tx.commit();
    m_id = id;
    // Keeps step with 修改次数: a new head row is inserted with 1 while m_revision goes from 0 to 1.
    // The next save looks for 1 and leaves 2, so a workstation still holding 1 updates no row.
    m_revision = m_revision + 1;
    m_modified = false;
    if (finish) m_finished = true;
}

StockTake StockTake::Open(Connection& c, int id) {
    // save ensures the tables before writing, so without the head table there is no saved
    // stock-take to open.
    if (!c.tableExists(kHeadTable))
        throw StockTakeError(QStringLiteral("盘点记录（编号%1）不存在！").arg(id));
    Dataset h(c);
    h.setSql(QStringLiteral(
        "select 单位简称,盘点日期,操作用户,盘点状态,修改次数 from 设备盘点表 where 盘点编号=:id"));
    h.setParam(QStringLiteral("id"), id);
    h.open();
    if (h.isEmpty()) throw StockTakeError(QStringLiteral("盘点记录（编号%1）不存在！").arg(id));
    StockTake t;
    t.m_id = id;
    t.m_unit = h.valueAt(0, 0).toString();
    t.m_date = h.valueAt(0, 1).toDateTime().date();
    t.m_user = h.valueAt(0, 2).toString();
    // Must be known before the detail rows are read, as it decides where the expected list comes
    // from.
    t.m_finished = h.valueAt(0, 3).toString() == QStringLiteral("已完成");
    t.m_revision = int(h.valueAt(0, 4).toInt());
    // A finished stock-take shows what it found; one in progress is checked against the register
    // as it is now.
    if (!t.m_finished) t.readExpected(c);
    Dataset d(c);
    d.setSql(QStringLiteral(
        "select 设备编码,盘点结果,所在单位,设备名称,规格型号,扫描时间,说明 from 设备盘点明细表 "
        "where 盘点编号=:id order by 序号"));
    d.setParam(QStringLiteral("id"), id);
    d.open();
    for (int r = 0; r < d.rowCount(); ++r) {
        StockTakeRow row;
        row.code = d.valueAt(r, 0).toString();
        row.kind = kindOfText(d.valueAt(r, 1).toString());
        row.holder = d.valueAt(r, 2).toString();
        row.name = d.valueAt(r, 3).toString();
        row.spec = d.valueAt(r, 4).toString();
        row.scanTime = d.valueAt(r, 5).toString();
        row.note = d.valueAt(r, 6).toString();
        // Saved missing rows of an unfinished stock-take are skipped, since readExpected has just
        // supplied the current list and addRow flags what was scanned.
        if (row.kind != ScanKind::Missing) {
            t.addRow(row);
        } else if (t.m_finished) {
            // readExpected did not run for a finished stock-take, so row, index and flag are added
            // together here; the false flag makes missing() return the row.
            t.m_expectedIndex.insert(fold(row.code), int(t.m_expected.size()));
            t.m_expected.push_back(row);
            t.m_expectedSeen.push_back(false);
        }
    }
    return t;
}

// Gives an empty list while the head table does not exist, so it can be called before a first
// save.
std::vector<StockTakeHead> ListStockTakes(Connection& c) {
    std::vector<StockTakeHead> out;
    if (!c.tableExists(kHeadTable)) return out;
    Dataset h(c);
    h.setSql(QStringLiteral("select 盘点编号,单位简称,盘点日期,操作用户,盘点状态,保存时间 from 设备盘点表 "
                            "order by 盘点编号 desc"));
    h.open();
    // The braces fill StockTakeHead by position, so the column order of the select must follow its
    // fields.
    for (int r = 0; r < h.rowCount(); ++r)
        out.push_back({int(h.valueAt(r, 0).toInt()), h.valueAt(r, 1).toString(),
                       h.valueAt(r, 2).toDateTime().date(), h.valueAt(r, 3).toString(),
                       h.valueAt(r, 4).toString(), h.valueAt(r, 5).toString()});
    return out;
}

} // namespace zeph
