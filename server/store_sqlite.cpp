// The board on one SQLite file: WAL, and a connection for reading beside the one that writes,
// so the top list reads while a submission commits; a full sync on every commit, so an entry
// that was answered 201 survives a crash.
#include <sqlite3.h>

#include <mutex>

#include "store.h"

namespace {

// The version migrate leaves a database at, one past the last index of MIGRATIONS; a file
// reporting more is refused.
constexpr int SCHEMA_VERSION = 2;

// The migrations, in order: a database at version n runs every step after its n-th.
const char *const MIGRATIONS[] = {
    "CREATE TABLE scores ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  hash TEXT NOT NULL UNIQUE,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL, hits INTEGER NOT NULL, misses INTEGER NOT NULL,"
    "  items INTEGER NOT NULL, glass INTEGER NOT NULL, drinks INTEGER NOT NULL,"
    "  frames INTEGER NOT NULL, seed INTEGER NOT NULL, rules TEXT NOT NULL,"
    "  platform TEXT NOT NULL, version TEXT NOT NULL,"
    "  played_at INTEGER NOT NULL, submitted_at INTEGER NOT NULL,"
    "  standing TEXT NOT NULL DEFAULT 'current',"
    "  replay BLOB NOT NULL);"
    "CREATE INDEX scores_by_score ON scores (standing, score DESC, id);",
    // The change counter (Store::changes): raised by the database itself, so every writer,
    // this board or another on the same file, raises it in the transaction that writes.
    "CREATE TABLE board_changes (id INTEGER PRIMARY KEY CHECK (id = 1), counter INTEGER NOT NULL);"
    "INSERT INTO board_changes (id, counter) VALUES (1, 0);"
    "CREATE TRIGGER scores_added AFTER INSERT ON scores BEGIN"
    "  UPDATE board_changes SET counter = counter + 1 WHERE id = 1; END;"
    "CREATE TRIGGER scores_changed AFTER UPDATE ON scores BEGIN"
    "  UPDATE board_changes SET counter = counter + 1 WHERE id = 1; END;"
    "CREATE TRIGGER scores_removed AFTER DELETE ON scores BEGIN"
    "  UPDATE board_changes SET counter = counter + 1 WHERE id = 1; END;",
};
static_assert(sizeof MIGRATIONS / sizeof MIGRATIONS[0] == SCHEMA_VERSION, "one migration per schema version");

// The eighteen columns entryFrom reads, in its order. The rank is 1 plus the current entries
// scoring strictly higher, a subquery run for each row returned: scores 900, 800, 800, 700 rank 1,
// 2, 2, 4, and an entry that is not current gets 0.
const char *const ENTRY_COLUMNS =
    "s.id, s.hash, s.name, s.score, s.hits, s.misses, s.items, s.glass, s.drinks, s.frames, s.seed, s.rules,"
    " s.platform, s.version, s.played_at, s.submitted_at, s.standing,"
    " CASE WHEN s.standing = 'current' THEN"
    "  (SELECT COUNT(*) FROM scores o WHERE o.standing = 'current' AND o.score > s.score) + 1 ELSE 0 END";

// The same for the top list, where every row is current: the rank counted once over the
// rows in order, not again for each row (1 + the current entries with a higher score, as above).
const char *const TOP_COLUMNS =
    "s.id, s.hash, s.name, s.score, s.hits, s.misses, s.items, s.glass, s.drinks, s.frames, s.seed, s.rules,"
    " s.platform, s.version, s.played_at, s.submitted_at, s.standing, RANK() OVER (ORDER BY s.score DESC)";

// Owns one prepared statement on a connection and finalizes it when it goes out of scope; copying
// is deleted so it is finalized only once. Each failure becomes a StoreError with the connection's
// own message. Parameter indexes are 1-based, matching ?1 in the SQL.
class Statement {
  public:
    Statement(sqlite3 *db, const char *sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) fail("prepare");
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int i, int64_t v)
    {
        if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) fail("bind");
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before step runs.
    // The length is passed, so text holding zero bytes is bound whole.
    Statement &bind(int i, const std::string &v)
    {
        if (sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail("bind");
        return *this;
    }
    // Bound as a BLOB so blob() returns the replay byte for byte.
    Statement &bindBlob(int i, const std::string &v)
    {
        if (sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail("bind");
        return *this;
    }
    // True while there is a row; throws on an error, which a constraint is too (see rc()).
    bool step()
    {
        // rc_ keeps the raw result, so after a false return rc() tells a finished statement from a
        // constraint failure.
        rc_ = sqlite3_step(st_);
        if (rc_ == SQLITE_ROW) return true;
        if (rc_ == SQLITE_DONE) return false;
        // The low byte is the primary result code, so extended codes such as a unique-constraint
        // failure match too; a constraint failure ends the step as no row instead of throwing, and
        // insert then learns what happened from sqlite3_changes.
        if ((rc_ & 0xff) == SQLITE_CONSTRAINT) return false;
        fail("step");
        return false;
    }
    int rc() const { return rc_; }
    int64_t i64(int c) const { return sqlite3_column_int64(st_, c); }
    std::string text(int c) const
    {
        // The text is asked for before its length, so the length counts the bytes of that text; a
        // NULL column gives an empty string.
        const auto *p = sqlite3_column_text(st_, c);
        return p ? std::string(reinterpret_cast<const char *>(p), sqlite3_column_bytes(st_, c)) : std::string();
    }
    std::string blob(int c) const
    {
        const void *p = sqlite3_column_blob(st_, c);
        return p ? std::string(static_cast<const char *>(p), sqlite3_column_bytes(st_, c)) : std::string();
    }

  private:
    [[noreturn]] void fail(const char *what) const
    {
        // sqlite3_errmsg is read at throw time, so the message is the connection's latest error.
        throw StoreError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_));
    }
    sqlite3 *db_;
    sqlite3_stmt *st_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Reads the same eighteen columns by position as the column lists give them; changing either means
// changing both.
BoardEntry entryFrom(const Statement &s)
{
    BoardEntry e;
    e.id = s.i64(0);
    e.hash = s.text(1);
    e.name = s.text(2);
    e.tally = {static_cast<int32_t>(s.i64(3)), static_cast<int32_t>(s.i64(4)), static_cast<int32_t>(s.i64(5)),
               static_cast<int32_t>(s.i64(6)), static_cast<int32_t>(s.i64(7)), static_cast<int32_t>(s.i64(8))};
    e.frames = static_cast<uint32_t>(s.i64(9));
    e.seed = static_cast<uint32_t>(s.i64(10));
    e.rules = s.text(11);
    e.platform = s.text(12);
    e.version = s.text(13);
    e.playedAt = s.i64(14);
    e.submittedAt = s.i64(15);
    e.standing = s.text(16);
    e.rank = s.i64(17);
    return e;
}

// Writes go through db_ under mutex_ and reads through reader_ under readMutex_. With WAL, reader_
// sees each write once its commit is done, and reads do not queue behind this process's writes.
class SqliteStore : public Store {
  public:
    // The order matters: WAL and full sync are set on the writer, the schema is brought up to
    // date, and only then is reader_ opened and changes_ prepared, since board_changes must exist
    // for that statement to compile. On any failure both connections are closed; sqlite3_close on
    // a still-null reader_ does nothing.
    explicit SqliteStore(const std::string &path)
    {
        db_ = open(path);
        try {
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=FULL");
            migrate();
            reader_ = open(path);
            if (sqlite3_prepare_v2(reader_, "SELECT counter FROM board_changes WHERE id = 1", -1, &changes_,
                                   nullptr) != SQLITE_OK)
                throw StoreError(std::string("sqlite prepare: ") + sqlite3_errmsg(reader_));
        } catch (...) {
            sqlite3_close(reader_);
            sqlite3_close(db_);
            throw;
        }
    }
    // changes_ is finalized first, since a connection still holding an unfinalized statement does
    // not close.
    ~SqliteStore() override
    {
        sqlite3_finalize(changes_);
        sqlite3_close(reader_);
        sqlite3_close(db_);
    }

    std::optional<BoardEntry> byHash(const std::string &hash) override
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        // Prepared on each call; only the counter query is kept prepared.
        Statement s(reader_, (std::string("SELECT ") + ENTRY_COLUMNS + " FROM scores s WHERE s.hash = ?1").c_str());
        s.bind(1, hash);
        if (!s.step()) return std::nullopt;
        return entryFrom(s);
    }

    std::optional<BoardEntry> byId(int64_t id) override
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        Statement s(reader_, (std::string("SELECT ") + ENTRY_COLUMNS + " FROM scores s WHERE s.id = ?1").c_str());
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return entryFrom(s);
    }

    // The insert runs in autocommit under mutex_, so it is committed and synced when step returns.
    // That lock is dropped before byHash or byId take readMutex_, so the two locks are never held
    // together.
    bool insert(BoardEntry &e, const std::string &replay, BoardEntry *existing) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Statement s(db_, "INSERT INTO scores (hash, name, score, hits, misses, items, glass, drinks, frames, seed,"
                             " rules, platform, version, played_at, submitted_at, standing, replay)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"
                             " ON CONFLICT (hash) DO NOTHING");
            s.bind(1, e.hash).bind(2, e.name).bind(3, e.tally.score).bind(4, e.tally.hits).bind(5, e.tally.misses);
            s.bind(6, e.tally.itemsLaunched).bind(7, e.tally.glassCracks).bind(8, e.tally.drinks);
            s.bind(9, static_cast<int64_t>(e.frames)).bind(10, static_cast<int64_t>(e.seed)).bind(11, e.rules);
            s.bind(12, e.platform).bind(13, e.version).bind(14, e.playedAt).bind(15, e.submittedAt);
            s.bind(16, e.standing).bindBlob(17, replay);
            s.step();
            // When the hash is taken, ON CONFLICT DO NOTHING writes no row and sqlite3_changes is
            // 0; the trigger's update of board_changes is not counted in it, so 1 means this row
            // was written. AUTOINCREMENT ids start at 1, so 0 marks nothing stored.
            if (sqlite3_changes(db_) == 1) {
                e.id = sqlite3_last_insert_rowid(db_);
            } else {
                e.id = 0;
            }
        }
        // The row already there is read back for the caller; if none is found the call throws
        // rather than report a duplicate it cannot show.
        if (e.id == 0) {
            if (auto found = byHash(e.hash)) {
                if (existing) *existing = *found;
                return false;
            }
            throw StoreError("the entry was neither stored nor found");
        }
        // Read back so the caller gets the rank and any values the database filled in.
        if (auto stored = byId(e.id)) e = *stored;
        return true;
    }

    std::vector<BoardEntry> top(int limit, int offset) override
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        // Ties in score are ordered by id, so pages by OFFSET neither repeat nor skip a row:
        // offset 100, limit 100 gives rows 101 to 200. RANK() here gives the same numbers as the
        // per-row count in ENTRY_COLUMNS.
        Statement s(reader_, (std::string("SELECT ") + TOP_COLUMNS +
                          " FROM scores s WHERE s.standing = 'current' ORDER BY s.score DESC, s.id LIMIT ?1 OFFSET ?2")
                             .c_str());
        s.bind(1, limit).bind(2, offset);
        std::vector<BoardEntry> out;
        while (s.step()) out.push_back(entryFrom(s));
        return out;
    }

    int64_t countCurrent() override
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        Statement s(reader_, "SELECT COUNT(*) FROM scores WHERE standing = 'current'");
        // COUNT(*) yields a row even on an empty table; the 0 only covers a step that returns
        // none.
        return s.step() ? s.i64(0) : 0;
    }

    std::optional<std::string> replay(int64_t id) override
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        Statement s(reader_, "SELECT replay FROM scores WHERE id = ?1");
        s.bind(1, id);
        // An unknown id gives nullopt, while a stored replay with no bytes comes back as an empty
        // string.
        if (!s.step()) return std::nullopt;
        return s.blob(0);
    }

    std::vector<int64_t> allIds() override
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        // Ascending id is the order rows were added, since AUTOINCREMENT never reuses an id.
        Statement s(reader_, "SELECT id FROM scores ORDER BY id");
        std::vector<int64_t> out;
        while (s.step()) out.push_back(s.i64(0));
        return out;
    }

    void setStanding(int64_t id, const std::string &standing) override
    {
        // Goes through the writer. The trigger fires for each matched row even when the standing
        // was already this value, so the counter still rises; an id matching no row raises
        // nothing.
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, "UPDATE scores SET standing = ?1 WHERE id = ?2");
        s.bind(1, standing).bind(2, id);
        s.step();
    }

    int64_t changes() override
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        // Reset before and after stepping: the reset afterwards ends the read transaction the step
        // opened on reader_, so later reads on that connection see new commits. The -1 never
        // reaches a caller, since a failed step throws below.
        sqlite3_reset(changes_);
        const int rc = sqlite3_step(changes_);
        const int64_t n = rc == SQLITE_ROW ? sqlite3_column_int64(changes_, 0) : -1;
        sqlite3_reset(changes_);
        if (rc != SQLITE_ROW) throw StoreError(std::string("sqlite step: ") + sqlite3_errmsg(reader_));
        return n;
    }

  private:
    // FULLMUTEX has SQLite serialize calls on each connection itself, beneath the class's own
    // locks. A failed open that still produced a handle gives its message and is closed; a null
    // handle means SQLite could not allocate one.
    static sqlite3 *open(const std::string &path)
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw StoreError("cannot open " + path + ": " + why);
        }
        // Another instance on the same file may hold the write lock for a moment.
        sqlite3_busy_timeout(db, 10000);
        return db;
    }

    // sqlite3_exec runs each statement in the string in turn, which is why MIGRATIONS entries
    // holding several statements go through here. The message it allocates is freed before the
    // throw.
    void exec(const char *sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "unknown error";
            sqlite3_free(error);
            throw StoreError(std::string("sqlite: ") + why);
        }
    }

    // One transaction, taken for writing at once, so two servers starting together on one
    // file do not both run the same step.
    void migrate()
    {
        // BEGIN IMMEDIATE takes the write lock at once, so a second server waits here, up to the
        // busy timeout, and then reads the version the first one committed.
        exec("BEGIN IMMEDIATE");
        try {
            exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            int64_t version = 0;
            {
                Statement s(db_, "SELECT version FROM schema_version");
                if (s.step()) {
                    version = s.i64(0);
                } else {
                    // No row means a fresh file: a row at 0 is added and every step runs; a file
                    // at version 1 runs MIGRATIONS[1] alone.
                    exec("INSERT INTO schema_version (version) VALUES (0)");
                }
            }
            if (version > SCHEMA_VERSION)
                throw StoreError("the database is of a newer board (schema " + std::to_string(version) + ")");
            for (int64_t v = version; v < SCHEMA_VERSION; v++) exec(MIGRATIONS[v]);
            // Written in the same transaction as the steps, so a failed step rolls back steps and
            // version together.
            Statement s(db_, "UPDATE schema_version SET version = ?1");
            s.bind(1, static_cast<int64_t>(SCHEMA_VERSION));
            s.step();
            exec("COMMIT");
        } catch (...) {
            // Any failure, the newer-schema refusal included, undoes the whole transaction;
            // ROLLBACK's own result is ignored so the first error is the one that leaves.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

    // Two connections, each running its statements one at a time: db_ writes (and migrates),
    // reader_ answers everything else, so a reader never waits behind a commit's sync.
    sqlite3 *db_ = nullptr;
    std::mutex mutex_;
    sqlite3 *reader_ = nullptr;
    std::mutex readMutex_;
    sqlite3_stmt *changes_ = nullptr; // prepared once: it is asked on every request for a cached page
};

} // namespace

std::unique_ptr<Store> openSqliteStore(const std::string &path) { return std::make_unique<SqliteStore>(path); }

// The backend is picked by prefix (rfind at position 0 tests a prefix). "sqlite:board.db" opens
// board.db, its seven-character prefix dropped; anything without a known prefix is taken as a
// SQLite path. PostgreSQL gets 8 connections.
std::unique_ptr<Store> openStore(const std::string &address)
{
    if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0)
        return openPostgresStore(address, 8);
    if (address.rfind("sqlite:", 0) == 0) return openSqliteStore(address.substr(7));
    return openSqliteStore(address);
}
