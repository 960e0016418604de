/*
 * Probes the server before the login, so that a refused password can be asked for here; other
 * failures return true.
 */
#include "admin/ServerLogin.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Startup.h"
#include "data/pg/PgEngine.h"

#include <QInputDialog>
#include <QLineEdit>

namespace zeph {

bool ConnectToServer(QWidget* parent) {
    const QString server = ServerConnInfo();
    if (server.isEmpty()) return true;
    // Three probes, each with a fresh Connection prepared after the last password was set. A
    // password typed in the third round is not probed here; the login tries it first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Connection probe;
        PrepareConnection(probe);
        try {
            probe.open();
            return true;
        } catch (const DbError& e) {
            if (e.code() != DbError::Code::WrongPassword) return true;
            bool ok = false;
            const QString password = QInputDialog::getText(
                parent, QStringLiteral("数据库服务器"),
                e.message() +
                    QStringLiteral("\n请输入数据库服务器（%1）的密码：").arg(DescribeServer(server)),
                QLineEdit::Password, QString(), &ok);
            if (!ok) return false;
            SetServerPassword(password);
        }
    }
    return true; // the login reports the last refusal
}

} // namespace zeph
