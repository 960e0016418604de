// zephctl export DIR QUERY FILE: every column of a query into a spreadsheet (".xlsx" by the name,
// otherwise ".xls"), titled by the column names; for administrators and scheduled reports.
#include "CtlExport.h"
#include "CtlArgs.h"
#include "CtlOutput.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"
#include "gridtools/SpreadsheetExport.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace zeph {

int RunExport(const QString& dir, const CtlArgs& args) {
    const QString query = args.args[0];
    // The file is named relative to where the command runs, not to the database folder.
    const QString file = QFileInfo(args.args[1]).absoluteFilePath();
    Connection c;
    openIn(c, dir);
    // An export reads: a statement that would change anything is refused before it runs, as the
    // engine judges it (not by its first word: "with ... delete", a pragma that sets something).
    if (!c.onlyReads(query)) {
        writeLine(stderr, QStringLiteral("导出只能执行查询语句，这条语句会修改数据，没有执行。"));
        return 1;
    }
    // Read as it is written: a million rows take no more memory than ten.
    qint64 rows = 0;
    const ExportResult r = ExportQueryToSpreadsheet(file, c, query, &rows);
    if (!r.ok()) {
        writeLine(stderr, r.detail.isEmpty()
                              ? r.message
                              : r.message + QStringLiteral("（") + r.detail + QStringLiteral("）"));
        return 1;
    }
    writeLine(stdout, QStringLiteral("%1\t%2").arg(r.fileName).arg(rows));
    return 0;
}

} // namespace zeph
