// Where the board keeps its entries. The server holds nothing of its own between requests:
// everything a second instance needs is here, so several can share one database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "replay/replay_file.h"

// How an entry stands today: counted on the board, kept from rules that have changed since,
// or found not to hold when checked again.
constexpr const char *STANDING_CURRENT = "current";
constexpr const char *STANDING_OLD_RULES = "old-rules";
constexpr const char *STANDING_REFUTED = "refuted";

struct BoardEntry {
    int64_t id = 0;
    std::string hash; // SHA-256 of the replay file, hex
    std::string name;
    ReplayTally tally{};
    uint32_t frames = 0;
    uint32_t seed = 0;
    std::string rules; // the rules' fingerprint, 16 hex digits
    std::string platform, version;
    int64_t playedAt = 0, submittedAt = 0;
    std::string standing = STANDING_CURRENT;
    int64_t rank = 0; // among current entries; 0 when not counted
};

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Store {
  public:
    virtual ~Store() = default;
    virtual std::optional<BoardEntry> byHash(const std::string &hash) = 0;
    virtual std::optional<BoardEntry> byId(int64_t id) = 0;
    // Adds the entry; false (and the entry already there in existing) when a replay with
    // the same hash was stored first, by this server or another one.
    virtual bool insert(BoardEntry &entry, const std::string &replay, BoardEntry *existing) = 0;
    virtual std::vector<BoardEntry> top(int limit, int offset) = 0;
    virtual int64_t countCurrent() = 0;
    virtual std::optional<std::string> replay(int64_t id) = 0;
    virtual std::vector<int64_t> allIds() = 0;
    virtual void setStanding(int64_t id, const std::string &standing) = 0;
    // A number the database raises, in the same transaction, with every entry added or
    // changed, whichever instance wrote it: a page read while it stood at n is still good
    // while it stands at n. One small read, asked on every request for a cached page.
    virtual int64_t changes() = 0;
};

// "sqlite:PATH", a bare path, or "postgresql://...".
std::unique_ptr<Store> openStore(const std::string &address);
std::unique_ptr<Store> openSqliteStore(const std::string &path);
std::unique_ptr<Store> openPostgresStore(const std::string &address, int connections);
