// The board on PostgreSQL, for more than one machine: the same table and queries as on
// SQLite, on a few connections, each used by one request at a time.
#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>

#include "store.h"

namespace {

// The version migrate leaves every database at, one past the last index of MIGRATIONS; a database
// reporting more than this is refused.
constexpr int SCHEMA_VERSION = 2;

// Step v takes a database from version v to v + 1, each entry sent in one exec, so its several
// statements run together inside the migrating transaction. frames and seed are BIGINT because
// they carry uint32 values: a seed of 4000000000 is past INTEGER's 2147483647.
const char *const MIGRATIONS[] = {
    "CREATE TABLE scores ("
    "  id BIGSERIAL PRIMARY KEY,"
    "  hash TEXT NOT NULL UNIQUE,"
    "  name TEXT NOT NULL,"
    "  score INTEGER NOT NULL, hits INTEGER NOT NULL, misses INTEGER NOT NULL,"
    "  items INTEGER NOT NULL, glass INTEGER NOT NULL, drinks INTEGER NOT NULL,"
    "  frames BIGINT NOT NULL, seed BIGINT NOT NULL, rules TEXT NOT NULL,"
    "  platform TEXT NOT NULL, version TEXT NOT NULL,"
    "  played_at BIGINT NOT NULL, submitted_at BIGINT NOT NULL,"
    "  standing TEXT NOT NULL DEFAULT 'current',"
    "  replay BYTEA NOT NULL);"
    "CREATE INDEX scores_by_score ON scores (standing, score DESC, id);",
    // The change counter (Store::changes), raised by the database in the writing transaction,
    // whichever board wrote. Raised once per row really written: an insert that finds its
    // hash taken writes nothing and raises nothing.
    "CREATE TABLE board_changes (id INTEGER PRIMARY KEY CHECK (id = 1), counter BIGINT NOT NULL);"
    "INSERT INTO board_changes (id, counter) VALUES (1, 0);"
    "CREATE FUNCTION board_changed() RETURNS trigger LANGUAGE plpgsql AS $$"
    " BEGIN UPDATE board_changes SET counter = counter + 1 WHERE id = 1; RETURN NULL; END $$;"
    "CREATE TRIGGER scores_changed AFTER INSERT OR UPDATE OR DELETE ON scores"
    "  FOR EACH ROW EXECUTE FUNCTION board_changed();",
};
static_assert(sizeof MIGRATIONS / sizeof MIGRATIONS[0] == SCHEMA_VERSION, "one migration per schema version");

// The eighteen columns entryFrom reads, in its order. The rank is 1 plus the current entries
// scoring strictly higher, so ties share a rank and the next rank skips: scores 900, 800, 800, 700
// rank 1, 2, 2, 4; an entry that is not current gets 0.
const std::string ENTRY_COLUMNS =
    "s.id, s.hash, s.name, s.score, s.hits, s.misses, s.items, s.glass, s.drinks, s.frames, s.seed, s.rules,"
    " s.platform, s.version, s.played_at, s.submitted_at, s.standing,"
    " CASE WHEN s.standing = 'current' THEN"
    "  (SELECT COUNT(*) FROM scores o WHERE o.standing = 'current' AND o.score > s.score) + 1 ELSE 0 END";

// The same for the top list, where every row is current: the rank counted once over the
// rows in order, not again for each row (1 + the current entries with a higher score, as above).
const std::string TOP_COLUMNS =
    "s.id, s.hash, s.name, s.score, s.hits, s.misses, s.items, s.glass, s.drinks, s.frames, s.seed, s.rules,"
    " s.platform, s.version, s.played_at, s.submitted_at, s.standing, RANK() OVER (ORDER BY s.score DESC)";

// Reads a row of ENTRY_COLUMNS or TOP_COLUMNS by position, so those lists and these indexes change
// together. frames and seed come back as int64 and are narrowed to the uint32 they were stored
// from.
BoardEntry entryFrom(const pqxx::row &r)
{
    BoardEntry e;
    e.id = r[0].as<int64_t>();
    e.hash = r[1].as<std::string>();
    e.name = r[2].as<std::string>();
    e.tally = {r[3].as<int32_t>(), r[4].as<int32_t>(), r[5].as<int32_t>(),
               r[6].as<int32_t>(), r[7].as<int32_t>(), r[8].as<int32_t>()};
    e.frames = static_cast<uint32_t>(r[9].as<int64_t>());
    e.seed = static_cast<uint32_t>(r[10].as<int64_t>());
    e.rules = r[11].as<std::string>();
    e.platform = r[12].as<std::string>();
    e.version = r[13].as<std::string>();
    e.playedAt = r[14].as<int64_t>();
    e.submittedAt = r[15].as<int64_t>();
    e.standing = r[16].as<std::string>();
    e.rank = r[17].as<int64_t>();
    return e;
}

// Free connections wait in idle_; run lends one to a single transaction and puts it back, so at
// most as many statements run at once as there are connections, and further callers wait on
// freed_.
class PostgresStore : public Store {
  public:
    // Every connection is opened up front, so a wrong address fails at start rather than on the
    // first request, and the schema is brought up to date once, on the first. Any failure,
    // migrate's own StoreError included, leaves as a StoreError prefixed "postgresql: ".
    PostgresStore(const std::string &address, int connections) : address_(address)
    {
        try {
            for (int i = 0; i < connections; i++) idle_.push_back(std::make_unique<pqxx::connection>(address));
            migrate(*idle_.front());
        } catch (const std::exception &e) {
            throw StoreError(std::string("postgresql: ") + e.what());
        }
    }

    std::optional<BoardEntry> byHash(const std::string &hash) override
    {
        return one("SELECT " + ENTRY_COLUMNS + " FROM scores s WHERE s.hash = $1", hash);
    }

    std::optional<BoardEntry> byId(int64_t id) override
    {
        return one("SELECT " + ENTRY_COLUMNS + " FROM scores s WHERE s.id = $1", id);
    }

    // With ON CONFLICT DO NOTHING RETURNING id, a taken hash returns no row and id stays 0, which
    // BIGSERIAL never hands out. The row already there is then read by hash for the caller; if
    // none is found the call throws rather than report a duplicate it cannot show.
    bool insert(BoardEntry &e, const std::string &replay, BoardEntry *existing) override
    {
        int64_t id = 0;
        run([&](pqxx::work &w) {
            // Passed as bytea, byte for byte, so zero bytes in the replay survive.
            const pqxx::binarystring blob(replay.data(), replay.size());
            const pqxx::result r = w.exec_params(
                "INSERT INTO scores (hash, name, score, hits, misses, items, glass, drinks, frames, seed, rules,"
                " platform, version, played_at, submitted_at, standing, replay)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17)"
                " ON CONFLICT (hash) DO NOTHING RETURNING id",
                e.hash, e.name, e.tally.score, e.tally.hits, e.tally.misses, e.tally.itemsLaunched,
                e.tally.glassCracks, e.tally.drinks, static_cast<int64_t>(e.frames), static_cast<int64_t>(e.seed),
                e.rules, e.platform, e.version, e.playedAt, e.submittedAt, e.standing, blob);
            id = r.empty() ? 0 : r[0][0].as<int64_t>();
        });
        if (id == 0) {
            if (auto found = byHash(e.hash)) {
                if (existing) *existing = *found;
                return false;
            }
            throw StoreError("the entry was neither stored nor found");
        }
        e.id = id;
        // Read back so the caller gets the rank and any values the database filled in.
        if (auto stored = byId(id)) e = *stored;
        return true;
    }

    std::vector<BoardEntry> top(int limit, int offset) override
    {
        std::vector<BoardEntry> out;
        // The body may run twice when run reopens a lost connection, so out is cleared first
        // instead of holding both attempts' rows. Ties in score are ordered by id, so pages by
        // OFFSET neither repeat nor skip a row: offset 100, limit 100 gives rows 101 to 200.
        run([&](pqxx::work &w) {
            out.clear();
            for (const auto &row : w.exec_params("SELECT " + TOP_COLUMNS +
                                                     " FROM scores s WHERE s.standing = 'current'"
                                                     " ORDER BY s.score DESC, s.id LIMIT $1 OFFSET $2",
                                                 limit, offset))
                out.push_back(entryFrom(row));
        });
        return out;
    }

    int64_t countCurrent() override
    {
        int64_t n = 0;
        // COUNT(*) returns one row even on an empty table, so [0][0] is there and gives 0.
        run([&](pqxx::work &w) { n = w.exec("SELECT COUNT(*) FROM scores WHERE standing = 'current'")[0][0].as<int64_t>(); });
        return n;
    }

    std::optional<std::string> replay(int64_t id) override
    {
        std::optional<std::string> out;
        run([&](pqxx::work &w) {
            const pqxx::result r = w.exec_params("SELECT replay FROM scores WHERE id = $1", id);
            // binarystring undoes bytea's encoding; an unknown id leaves out empty.
            if (!r.empty()) out = pqxx::binarystring(r[0][0]).str();
        });
        return out;
    }

    std::vector<int64_t> allIds() override
    {
        std::vector<int64_t> out;
        run([&](pqxx::work &w) {
            // Cleared for the same reason as in top: the body may be run a second time.
            out.clear();
            for (const auto &row : w.exec("SELECT id FROM scores ORDER BY id")) out.push_back(row[0].as<int64_t>());
        });
        return out;
    }

    void setStanding(int64_t id, const std::string &standing) override
    {
        // The trigger fires for each matched row even when the standing already had this value, so
        // the counter still rises; an id matching no row raises nothing.
        run([&](pqxx::work &w) { w.exec_params("UPDATE scores SET standing = $1 WHERE id = $2", standing, id); });
    }

    // One statement outside a transaction: one round trip, not three.
    int64_t changes() override
    {
        int64_t n = 0;
        // A nontransaction sends each statement on its own, and its commit() in run adds nothing
        // to send.
        run<pqxx::nontransaction>([&](pqxx::nontransaction &w) {
            n = w.exec("SELECT counter FROM board_changes WHERE id = 1")[0][0].as<int64_t>();
        });
        return n;
    }

  private:
    // Param lets one body bind either a hash string or an int64 id as $1; no matching row leaves
    // the optional empty.
    template <typename Param> std::optional<BoardEntry> one(const std::string &sql, const Param &p)
    {
        std::optional<BoardEntry> out;
        run([&](pqxx::work &w) {
            const pqxx::result r = w.exec_params(sql, p);
            if (!r.empty()) out = entryFrom(r[0]);
        });
        return out;
    }

    // One transaction on a free connection. A connection found broken is opened again once,
    // so a restarted database costs the requests in flight, not the server.
    template <typename Transaction = pqxx::work, typename Body> void run(Body body)
    {
        // Waits until a connection is idle; taking from the back reuses the one returned most
        // recently.
        std::unique_ptr<pqxx::connection> c;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            freed_.wait(lock, [this] { return !idle_.empty(); });
            c = std::move(idle_.back());
            idle_.pop_back();
        }
        // Returns the connection on every way out, normal or thrown, and wakes one waiter. It
        // holds c by reference, so after a reconnect the new connection is the one that goes back.
        struct Return {
            PostgresStore *s;
            std::unique_ptr<pqxx::connection> &c;
            ~Return()
            {
                {
                    std::lock_guard<std::mutex> lock(s->mutex_);
                    s->idle_.push_back(std::move(c));
                }
                s->freed_.notify_one();
            }
        } giveBack{this, c};
        try {
            Transaction w(*c);
            body(w);
            w.commit();
        } catch (const pqxx::broken_connection &) {
            c = std::make_unique<pqxx::connection>(address_);
            Transaction w(*c);
            body(w);
            w.commit();
        } catch (const pqxx::sql_error &e) {
            throw StoreError(std::string("postgresql: ") + e.what());
        }
    }

    // Under an advisory lock, so two servers starting together on one database do not both
    // run the same step.
    static void migrate(pqxx::connection &c)
    {
        pqxx::work w(c);
        // Held until this transaction commits or rolls back, so a second server blocks here and
        // then reads the version the first one wrote. The key only has to be the same in every
        // server.
        w.exec("SELECT pg_advisory_xact_lock(412023)");
        w.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const pqxx::result r = w.exec("SELECT version FROM schema_version");
        int version = 0;
        // No row means a fresh database: one row at 0 is added and every step runs. A database at
        // version 1 runs MIGRATIONS[1] alone.
        if (r.empty()) w.exec("INSERT INTO schema_version (version) VALUES (0)");
        else version = r[0][0].as<int>();
        if (version > SCHEMA_VERSION)
            throw StoreError("the database is of a newer board (schema " + std::to_string(version) + ")");
        for (int v = version; v < SCHEMA_VERSION; v++) w.exec(MIGRATIONS[v]);
        // Written in the same transaction as the steps, so a failure partway rolls back steps and
        // version together.
        w.exec_params("UPDATE schema_version SET version = $1", SCHEMA_VERSION);
        w.commit();
    }

    // Kept so run can open a replacement for a connection found broken.
    std::string address_;
    // Guards idle_; freed_ is signalled each time a connection goes back.
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
};

} // namespace

std::unique_ptr<Store> openPostgresStore(const std::string &address, int connections)
{
    return std::make_unique<PostgresStore>(address, connections);
}
