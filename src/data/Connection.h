#pragma once
// The one shared database connection. It accepts the system's SQL dialect (see SqlDialect.h),
// opens on the first query, and reports every engine failure as a DbError. The server under it
// (the file database, or another) answers through Engine; nothing here depends on which.
#include "data/DbError.h"
#include "data/Engine.h"
#include "data/Value.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zeph {

struct ServerSettings;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // "Provider=...;Data Source=<path>;...;Jet OLEDB:Database Password='<pw>'" (quotes inside the
    // password doubled). Only Data Source and the database password matter here.
    void setConnectionString(const QString& cs);
    QString connectionString() const { return m_connectionString; }
    QString databasePath() const { return m_path; }
    static QString makeConnectionString(const QString& path, const QString& password);
    // A database server in place of the file: libpq's connection settings ("host=... dbname=...
    // user=..."). Empty for the file database. The password, when the user typed one, is kept in
    // memory only and passed to the server apart from the settings.
    void setServer(const QString& conninfo, const QString& password = {});
    QString server() const { return m_server; }
    // The server's settings with the password for tools that connect on their own (the
    // server's backup); only for a connection set to a server.
    ServerSettings serverSettings() const;
    // Points this connection at the database `other` is set to (a second workstation's view of
    // the same data), closed; the next query opens it.
    void sameDatabaseAs(const Connection& other);

    // Opens the file; throws DbError (missing, not a database, truncated, wrong password).
    void open();
    void close();
    bool isOpen() const { return m_engine && m_engine->isOpen(); }

    // Runs one statement that returns no rows; returns the number of rows changed.
    int execute(const QString& sql, const Params& params = {});
    // The same for a statement in the server's own spelling, as the server keeps it (an index's
    // stored definition, say): the dialect is not applied.
    int executeNative(const QString& serverSql, const Params& params = {});
    // The same with positional parameters ("?"): values[i] is bound to the (i + 1)-th. For
    // statements run many times in a row, where looking parameters up by name would show.
    int executePositional(const QString& sql, std::span<const Value> values);
    // The single value of the first row, or null when there is no row.
    Value scalar(const QString& sql, const Params& params = {});
    std::int64_t lastInsertId();

    // Whether a statement of the dialect only reads: the engine answers, from the prepared
    // statement, before anything runs. A statement that returns no columns (a transaction's
    // BEGIN, an ATTACH) counts as not reading either. Throws DbError when it cannot be prepared.
    bool onlyReads(const QString& sql);

    // Table names of the database, the engine's own and internal ones left out.
    QStringList tableNames();
    bool tableExists(const QString& name);
    // Inside a transaction: takes turns with other programs on the name until it ends (see
    // Engine::lockName). Check for a table and make it under this lock, never between the two.
    void lockName(const QString& name);
    // The columns and indexes of a table (see Engine::tableDefinition).
    TableDef tableDefinition(const QString& table);

    // Substring search through the server's index (see Engine::substringIndexColumns,
    // addSubstringIndex and substringCondition).
    QStringList substringIndexColumns(const QString& table);
    QString addSubstringIndex(const QString& table, const QStringList& columns,
                              const std::function<void(qint64 done, qint64 total)>& progress);
    std::optional<QString> substringCondition(const QString& table, const QString& tableRef,
                                              const std::vector<SubstringTerm>& terms, Params& params);

    // Transactions. Read-then-write work starts with BEGIN IMMEDIATE, so a second program on the
    // same file waits for the lock instead of failing half-way.
    class Transaction {
    public:
        explicit Transaction(Connection& c);
        ~Transaction(); // rolls back unless committed
        // Throws DbError when the commit fails; the transaction is then rolled back, and the
        // connection is out of it.
        void commit();

    private:
        Connection& m_c;
        bool m_done = false;
    };
    bool inTransaction() const { return m_txDepth > 0; }

    // A bulk run: one transaction, one savepoint per row. step() runs one row's work; when it
    // throws, that row alone is undone and the error text returned, rows before it stay done.
    // Leaving the run's scope normally commits what was done (the windows' failure rules keep
    // earlier rows) and throws DbError when that commit fails; leaving it by an exception undoes
    // the whole run. commit() does the same explicitly.
    class BulkRun {
    public:
        explicit BulkRun(Connection& c);
        ~BulkRun() noexcept(false);
        // Returns an empty text on success, else the error's text. Throws DbError when the run's
        // transaction is gone (the engine undid it after an earlier failure).
        QString step(const std::function<void()>& work);
        void commit();

    private:
        Connection& m_c;
        Transaction m_tx;
        int m_uncaught;
        bool m_committed = false;
    };

    // Busy timeout in milliseconds (at least 5000 by default).
    void setBusyTimeout(int ms);
    int busyTimeout() const { return m_busyMs; }
    // Limits the file size in pages (tests use it to simulate a full disk).
    void setMaxPageCount(int pages);
    // The file database's page cache in KB, set before the connection opens (default 32,000). A
    // run that reads every row once and keeps none gains nothing from a large one. A server
    // keeps its own cache: there it changes nothing.
    void setPageCacheKb(int kb) { m_cacheKb = kb; }

    // A statement being read, row by row: the cursor of its engine, given back when the query
    // goes. Move-only.
    class Query {
    public:
        Query(Engine& engine, Cursor& cursor) : m_engine(&engine), m_cursor(&cursor) {}
        Query(Query&& o) noexcept : m_engine(o.m_engine), m_cursor(o.m_cursor) { o.m_cursor = nullptr; }
        Query& operator=(Query&&) = delete;
        Query(const Query&) = delete;
        ~Query() {
            if (m_cursor) m_engine->release(*m_cursor);
        }
        Cursor& operator*() const { return *m_cursor; }
        Cursor* operator->() const { return m_cursor; }

    private:
        Engine* m_engine;
        Cursor* m_cursor;
    };
    // Prepares (through the dialect) and binds a statement to read. Opens the database when
    // closed; throws DbError.
    Query query(const QString& sql, const Params& params = {});
    // The same for a statement already in the server's own spelling.
    Query queryNative(const QString& sql, const Params& params = {});
    // The system's SQL in the server's spelling, as query() would run it.
    QString translate(const QString& sql);

    // What the server under this connection can do and how it spells it (opens it when closed).
    const Capabilities& capabilities();
    // The column that names a row of a table for an update or delete (see Engine::keyColumn).
    QString keyColumn(const QString& table);
    // The column that keeps the order in which a table's rows were made (see Engine::orderColumn).
    QString orderColumn(const QString& table);
    // Whole-database work of the engine, for DatabaseFile.h.
    Engine& engine();

    // Stored hash of a database password: written into a new file, checked at open.
    static QString hashPassword(const QString& password);
    static bool checkPassword(const QString& password, const QString& stored);

private:
    int run(Query q);
    void begin(bool immediate);
    void commitTx();
    void rollbackTx();

    std::unique_ptr<Engine> m_engine;
    QString m_connectionString;
    QString m_path;
    QString m_password;
    QString m_server;
    QString m_serverPassword;
    int m_busyMs = 10000;
    int m_maxPages = 0;
    int m_cacheKb = 32000;
    int m_txDepth = 0;

    friend class Transaction;
};

} // namespace zeph
