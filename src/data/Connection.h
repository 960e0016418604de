#pragma once
// The one shared database connection. It accepts the system's SQL dialect (see SqlDialect.h),
// opens on the first query, and reports every engine failure as a DbError.
#include "data/DbError.h"
#include "data/Value.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zeph {

// A named parameter: the name without its colon, and its value.
struct Param {
    QString name;
    Value value;
};
using Params = std::vector<Param>;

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

    // Opens the file; throws DbError (missing, not a database, truncated, wrong password).
    void open();
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs one statement that returns no rows; returns the number of rows changed.
    int execute(const QString& sql, const Params& params = {});
    // The same for a statement in SQLite's own spelling, as SQLite keeps it (an index's stored
    // definition, say): the dialect is not applied.
    int executeNative(const QString& sqliteSql, const Params& params = {});
    // The same with positional parameters ("?"): values[i] is bound to the (i + 1)-th. For
    // statements run many times in a row, where looking parameters up by name would show.
    int executePositional(const QString& sql, std::span<const Value> values);
    // The single value of the first row, or null when there is no row.
    Value scalar(const QString& sql, const Params& params = {});
    std::int64_t lastInsertId() const;

    // Whether a statement of the dialect only reads: the engine answers, from the prepared
    // statement, before anything runs. A statement that returns no columns (a transaction's
    // BEGIN, an ATTACH) counts as not reading either. Throws DbError when it cannot be prepared.
    bool onlyReads(const QString& sql);

    // Table names of the database, the engine's own and internal ones left out.
    QStringList tableNames();
    bool tableExists(const QString& name);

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

    // Opened automatically when closed; throws DbError on failure.
    sqlite3* handle();

    // Prepares (through the dialect) and binds; the statement comes from a small cache and must
    // be given back with release(). Used by Dataset.
    sqlite3_stmt* prepare(const QString& sql, const Params& params);
    // The same for a statement already in SQLite's own spelling (translated, or a PRAGMA): the
    // dialect is never applied twice.
    sqlite3_stmt* prepareNative(const QString& sqliteSql, const Params& params);
    void release(sqlite3_stmt* st);
    // Raises the DbError for the last failure of this connection.
    [[noreturn]] void fail(int rc, const QString& context = {});

    // The DbError for an engine result code and the engine's message, with our text for it.
    static DbError engineError(int rc, const QString& engineMessage, const QString& context = {});

    // Stored hash of a database password: written into a new file, checked at open.
    static QString hashPassword(const QString& password);
    static bool checkPassword(const QString& password, const QString& stored);

private:
    // A prepared statement with its parameter names (position i holds parameter i + 1).
    struct Statement {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
        std::vector<QString> names;
        QHash<QString, int> index;
        // The bound texts as UTF-8, read by SQLite in place until release. Grown by hand: a
        // std::string would clear every byte it grows by.
        std::unique_ptr<char[]> scratch;
        std::size_t scratchSize = 0;
        std::size_t scratchCapacity = 0;
        // Room for n more bytes at the end of the scratch buffer.
        char* scratchSpace(std::size_t n);
    };
    struct TextHash {
        size_t operator()(const QString& s) const { return qHash(s); }
    };
    // The texts of one binding, as positions in the statement's scratch buffer.
    struct TextParam {
        int idx;
        std::size_t at;
        std::size_t len;
    };
    void bind(Statement& entry, const Params& params);
    void bind(Statement& entry, std::span<const Value> values);
    void bindValue(Statement& entry, int idx, const Value& v, std::vector<TextParam>& texts);
    void bindTexts(Statement& entry, const std::vector<TextParam>& texts);
    Statement& statementFor(const QString& sql, bool dialect);
    // statementFor() and bind(); the statement is given back when binding fails.
    template <class Values>
    sqlite3_stmt* prepareBound(const QString& sql, const Values& values, bool dialect);
    // Opens the file read-only and checks that it is ours, whole, and that the password matches;
    // rolls back a crash's hot journal first when allowed to.
    void verifyReadOnly(bool mayRecover);
    int run(sqlite3_stmt* st);
    void begin(bool immediate);
    void commitTx();
    void rollbackTx();

    sqlite3* m_db = nullptr;
    QString m_connectionString;
    QString m_path;
    QString m_password;
    int m_busyMs = 10000;
    int m_maxPages = 0;
    int m_txDepth = 0;
    std::unordered_map<QString, std::unique_ptr<Statement>, TextHash> m_cache; // by statement text
    std::unordered_map<sqlite3_stmt*, std::unique_ptr<Statement>> m_loose; // not cached: finalized on release
    QHash<sqlite3_stmt*, Statement*> m_inUse;

    friend class Transaction;
};

} // namespace zeph
