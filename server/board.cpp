/*
 * Serves the leaderboard over HTTP: addBoardRoutes wires a cpp-httplib server to a Store, a
 * VerifierPool and a RateLimiter, and its handlers turn their results into JSON answers or one
 * HTML page. A submission goes through submit, which throttles by address, decodes the replay
 * locally, turns away duplicates by the SHA-256 of the body, has a worker play it, and stores the
 * tally the worker computed rather than the file's claim. The first page of the score list and the
 * HTML page go into a shared PageCache tagged with the store's change count. Store, verifier and
 * limiter are captured by reference, so they must outlive the server.
 */
#include "board.h"

#include <openssl/evp.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "page_cache.h"
#include "rules_fingerprint.h"

using nlohmann::json;

namespace {

// Zero-padded to 16 lowercase hex digits, so 0xab becomes "00000000000000ab"; the buffer holds
// those 16 plus the terminator.
std::string hex64(uint64_t v)
{
    char b[17];
    std::snprintf(b, sizeof b, "%016" PRIx64, v);
    return b;
}

// Each digest byte becomes two hex digits, high nibble first (0x3f gives "3f"), so a 32-byte
// SHA-256 digest yields 64 characters. A failed digest throws, and the server's exception handler
// answers that with 500.
std::string sha256Hex(const std::string &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    std::string out;
    static const char *digits = "0123456789abcdef";
    for (unsigned int i = 0; i < size; i++) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

// Formats seconds since the epoch in UTC, with or without the time of day; when gmtime_r cannot
// convert the value the result is the empty string.
std::string isoDate(int64_t seconds, bool withTime)
{
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return "";
    char b[32];
    std::strftime(b, sizeof b, withTime ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d", &tm);
    return b;
}

// The one JSON shape for an entry, used by the list, the single-entry route, the 201 answer and
// both duplicate answers.
json entryJson(const BoardEntry &e)
{
    json j = {{"id", e.id},
              {"name", e.name},
              {"score", e.tally.score},
              {"hits", e.tally.hits},
              {"misses", e.tally.misses},
              {"items", e.tally.itemsLaunched},
              {"glass", e.tally.glassCracks},
              {"drinks", e.tally.drinks},
              {"frames", e.frames},
              {"seed", e.seed},
              {"rules", e.rules},
              {"platform", e.platform},
              {"version", e.version},
              {"played", isoDate(e.playedAt, true)},
              {"submitted", isoDate(e.submittedAt, true)},
              {"standing", e.standing},
              {"replay", "/api/v1/replays/" + std::to_string(e.id)}};
    // An entry without a positive rank gets rank null rather than 0.
    if (e.rank > 0) j["rank"] = e.rank;
    else j["rank"] = nullptr;
    return j;
}

void reply(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    res.set_content(body.dump() + "\n", "application/json");
}

// The reason key appears only when a reason is given, so callers without detail send just the
// error.
void refuse(httplib::Response &res, int status, const std::string &error, const std::string &reason = "")
{
    json body = {{"error", error}};
    if (!reason.empty()) body["reason"] = reason;
    reply(res, status, body);
}

// A whole number from the query, in [low, high]; false when present and anything else.
bool queryNumber(const httplib::Request &req, const char *key, long low, long high, long *value)
{
    // An absent key leaves *value at the caller's default and counts as valid.
    if (!req.has_param(key)) return true;
    const std::string text = req.get_param_value(key);
    // At most 9 digits keeps stol below 10^9, well inside long; signs and spaces fail the digit
    // loop, so "-1" or " 5" are refused. Example: limit=150 passes the digits but fails the range
    // 1 to 100.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const long v = std::stol(text);
    if (v < low || v > high) return false;
    *value = v;
    return true;
}

bool parseId(const std::string &text, int64_t *id)
{
    // Only reached through routes whose pattern admits 1 to 18 digits, so the text is all digits
    // and fits in int64; an id of 0 is rejected by the check below.
    if (text.empty() || text.size() > 18) return false;
    *id = std::stoll(text);
    return *id > 0;
}

void submit(const httplib::Request &req, httplib::Response &res, Store &store, VerifierPool &verifier,
            RateLimiter &limiter)
{
    // Throttling comes first, so a flood costs only the limiter; a wait of 0.3 s becomes
    // Retry-After "1" through ceil.
    const double wait = limiter.take(req.remote_addr);
    if (wait > 0) {
        res.set_header("Retry-After", std::to_string(static_cast<long>(std::ceil(wait))));
        refuse(res, 429, "too many submissions from this address; try again later");
        return;
    }
    // Repeats the server's payload limit, so submit refuses oversized bodies on its own.
    if (req.body.size() > BOARD_MAX_BODY) {
        refuse(res, 413, "a replay is at most 64 KiB");
        return;
    }
    // Read here first, so a malformed file costs no worker and the answer says what is wrong.
    ReplayHeader header;
    // Sized for the longest replay decodeReplay accepts; the header it fills supplies the entry's
    // name, seed and dates further down.
    std::vector<uint8_t> frames(REPLAY_MAX_FRAMES);
    char error[300];
    const ReplayReadStatus status =
        decodeReplay(reinterpret_cast<const uint8_t *>(req.body.data()), req.body.size(), RULES_FINGERPRINT, &header,
                     frames.data(), frames.size(), error, sizeof error);
    // The file is well formed here, only its rules fingerprint differs from RULES_FINGERPRINT,
    // hence 422 and not 400.
    if (status == REPLAY_READ_OTHER_RULES) {
        refuse(res, 422, "the replay is of other rules than this board's", error);
        return;
    }
    if (status != REPLAY_READ_OK) {
        refuse(res, 400, "the body is not a replay this board reads", error);
        return;
    }
    // Duplicates are found before verification so a resent replay costs no worker; the hash covers
    // every byte of the body.
    const std::string hash = sha256Hex(req.body);
    if (auto existing = store.byHash(hash)) {
        reply(res, 409, {{"error", "this replay was sent before"}, {"entry", entryJson(*existing)}});
        return;
    }
    const WorkerVerdict verdict = verifier.verify(req.body);
    // WORKER_FAILED means the check itself did not run, so 503 with Retry-After invites a retry,
    // unlike the 400 and 422 answers, which describe the replay itself.
    if (verdict.outcome == WorkerVerdict::WORKER_FAILED) {
        res.set_header("Retry-After", "5");
        refuse(res, 503, "the replay could not be checked now", verdict.reason);
        return;
    }
    if (verdict.outcome == WorkerVerdict::UNREADABLE) {
        refuse(res, 400, "the body is not a replay this board reads", verdict.reason);
        return;
    }
    // Any remaining outcome other than HOLDS is a replay that plays but does not give the result
    // it claims.
    if (verdict.outcome != WorkerVerdict::HOLDS) {
        refuse(res, 422, "the replay does not reproduce its claim", verdict.reason);
        return;
    }
    // Stored as the board played it, not as the file says.
    BoardEntry e;
    e.hash = hash;
    e.name = header.name;
    // Tally and frame count come from the verdict; name, seed, platform, version and play date
    // come from the header.
    e.tally = verdict.got;
    e.frames = verdict.frames;
    e.seed = header.seed;
    e.rules = hex64(header.rulesFingerprint);
    e.platform = header.platform;
    e.version = header.version;
    e.playedAt = header.date;
    e.submittedAt = static_cast<int64_t>(std::time(nullptr));
    BoardEntry existing;
    // The hash was checked above, but insert can still report it taken; it then fills existing and
    // the same 409 is sent with that entry.
    if (!store.insert(e, req.body, &existing)) {
        reply(res, 409, {{"error", "this replay was sent before"}, {"entry", entryJson(existing)}});
        return;
    }
    json body = entryJson(e);
    // Location names the new entry so a client can fetch it from the single-entry route.
    res.set_header("Location", "/api/v1/scores/" + std::to_string(e.id));
    reply(res, 201, body);
}

// Builds the HTML page of 100 current entries starting at offset, with paging links.
std::string renderPage(Store &store, const BoardOptions &options, long offset)
{
    const int perPage = 100;
    const std::vector<BoardEntry> entries = store.top(perPage, static_cast<int>(offset));
    const int64_t total = store.countCurrent();
    std::string h;
    h += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>Bottlebat world leaderboard</title><style>"
         "body{font-family:monospace;background:#10141c;color:#e8e8d0;margin:2em auto;max-width:60em;padding:0 1em}"
         "h1{color:#f0d040}table{border-collapse:collapse;width:100%}"
         "th,td{padding:.3em .6em;text-align:right;border-bottom:1px solid #2a3040}"
         "td.name,th.name{text-align:left}a{color:#80d0ff}.muted{color:#8890a0}"
         "</style></head><body>\n<h1>Bottlebat world leaderboard</h1>\n";
    h += "<p class=\"muted\">Every score here was played again by the board from its replay. " +
         std::to_string(total) + (total == 1 ? " entry.</p>\n" : " entries.</p>\n");
    h += "<table><thead><tr><th>rank</th><th class=\"name\">name</th><th>score</th><th>hits</th><th>misses</th>"
         "<th>items</th><th>glass</th><th>drinks</th><th>date</th><th></th></tr></thead><tbody>\n";
    for (const BoardEntry &e : entries) {
        const std::string id = std::to_string(e.id);
        // Names come from submitted replays, so they go through htmlEscaped; the numbers need no
        // escaping.
        h += "<tr><td>" + std::to_string(e.rank) + "</td><td class=\"name\">" + htmlEscaped(e.name) + "</td><td>" +
             std::to_string(e.tally.score) + "</td><td>" + std::to_string(e.tally.hits) + "</td><td>" +
             std::to_string(e.tally.misses) + "</td><td>" + std::to_string(e.tally.itemsLaunched) + "</td><td>" +
             std::to_string(e.tally.glassCracks) + "</td><td>" + std::to_string(e.tally.drinks) + "</td><td>" +
             isoDate(e.playedAt, false) + "</td><td>";
        // With a web build mounted, the link opens the player under /play with this replay;
        // otherwise it is a plain download.
        if (!options.site.empty())
            h += "<a href=\"/play/index.html?replay=/api/v1/replays/" + id + "\">watch</a>";
        else
            h += "<a href=\"/api/v1/replays/" + id + "\">replay</a>";
        h += "</td></tr>\n";
    }
    h += "</tbody></table>\n";
    // From offset 150 "higher" goes to 50, from 60 it clamps to 0; "lower" appears only while
    // entries remain past this page, so offset 0 with a total of 100 shows none.
    if (offset > 0)
        h += "<a href=\"/?offset=" + std::to_string(offset > perPage ? offset - perPage : 0) + "\">higher</a> ";
    if (offset + perPage < total) h += "<a href=\"/?offset=" + std::to_string(offset + perPage) + "\">lower</a>";
    h += "\n</body></html>\n";
    return h;
}

} // namespace

// Escapes the five characters that matter in HTML text and quoted attributes; every other byte
// passes through, so UTF-8 names survive.
std::string htmlEscaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

void addBoardRoutes(httplib::Server &server, Store &store, VerifierPool &verifier, RateLimiter &limiter,
                    const BoardOptions &options)
{
    // Larger bodies are refused by the library itself with 413, which the error handler below
    // fills with the 64 KiB message.
    server.set_payload_max_length(BOARD_MAX_BODY);
    const auto cache = std::make_shared<PageCache>();

    server.Post("/api/v1/scores", [&](const httplib::Request &req, httplib::Response &res) {
        submit(req, res, store, verifier, limiter);
    });

    server.Get("/api/v1/scores", [&, cache](const httplib::Request &req, httplib::Response &res) {
        long limit = 20, offset = 0;
        // Either bad parameter gives the same 400.
        if (!queryNumber(req, "limit", 1, 100, &limit) || !queryNumber(req, "offset", 0, 100000000, &offset)) {
            refuse(res, 400, "limit is 1 to 100 and offset a whole number from 0");
            return;
        }
        // The first page is what nearly everyone asks for: kept while the entries do not change.
        const std::string key = "json " + std::to_string(limit);
        // Only offset 0 is cached, keyed by limit (for example "json 20") and tagged with
        // store.changes(); -1 marks a request that skips the cache.
        const int64_t changes = offset == 0 ? store.changes() : -1;
        std::shared_ptr<const std::string> body = offset == 0 ? cachedPage(*cache, key, changes) : nullptr;
        if (!body) {
            json list = json::array();
            for (const BoardEntry &e : store.top(static_cast<int>(limit), static_cast<int>(offset)))
                list.push_back(entryJson(e));
            body = std::make_shared<const std::string>(
                json{{"total", store.countCurrent()}, {"limit", limit}, {"offset", offset}, {"scores", list}}.dump() +
                "\n");
            if (offset == 0) keepPage(*cache, key, changes, body);
        }
        res.status = 200;
        res.set_content(*body, "application/json");
    });

    server.Get(R"(/api/v1/scores/(\d{1,18}))", [&](const httplib::Request &req, httplib::Response &res) {
        int64_t id = 0;
        std::optional<BoardEntry> e;
        // An id that parseId rejects leaves e empty and answers 404.
        if (parseId(req.matches[1], &id)) e = store.byId(id);
        if (!e) return refuse(res, 404, "no such entry");
        reply(res, 200, entryJson(*e));
    });

    server.Get(R"(/api/v1/replays/(\d{1,18}))", [&](const httplib::Request &req, httplib::Response &res) {
        int64_t id = 0;
        std::optional<std::string> replay;
        if (parseId(req.matches[1], &id)) replay = store.replay(id);
        if (!replay) return refuse(res, 404, "no such replay");
        // The download is named after the entry id.
        res.set_header("Content-Disposition", "attachment; filename=\"bottlebat-" + std::to_string(id) + ".bbr\"");
        res.set_content(*replay, "application/octet-stream");
    });

    server.Get("/api/v1/health", [&](const httplib::Request &, httplib::Response &res) {
        reply(res, 200,
              {{"status", "ok"},
               {"entries", store.countCurrent()},
               {"rules", hex64(RULES_FINGERPRINT)},
               {"workers", verifier.workers()}});
    });

    server.Get("/", [&, cache](const httplib::Request &req, httplib::Response &res) {
        long offset = 0;
        // Unlike the API, a bad offset here falls back to the first page instead of answering 400.
        if (!queryNumber(req, "offset", 0, 100000000, &offset)) offset = 0;
        // The page uses inline styles and no scripts, so the policy allows inline style and
        // otherwise only this origin.
        res.set_header("Content-Security-Policy", "default-src 'self'; style-src 'unsafe-inline'");
        const int64_t changes = offset == 0 ? store.changes() : -1;
        std::shared_ptr<const std::string> body = offset == 0 ? cachedPage(*cache, "html", changes) : nullptr;
        if (!body) {
            body = std::make_shared<const std::string>(renderPage(store, options, offset));
            if (offset == 0) keepPage(*cache, "html", changes, body);
        }
        res.set_content(*body, "text/html; charset=utf-8");
    });

    if (!options.site.empty()) server.set_mount_point("/play", options.site);

    // Any exception escaping a handler is logged to stderr and answered as JSON 500; exceptions
    // not derived from std::exception log "unknown".
    server.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception &e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "board: error: %s\n", what.c_str());
        refuse(res, 500, "the board failed to answer");
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // Handlers that already wrote a body, such as refuse's 404s, keep it; only errors the
        // library raised get a JSON body here.
        if (!res.body.empty()) return;
        const char *what = res.status == 404   ? "not found"
                           : res.status == 413 ? "a replay is at most 64 KiB"
                           : res.status == 405 ? "method not allowed"
                                               : "bad request";
        refuse(res, res.status, what);
    });
}
