// The top list's first pages, as last built, each beside the database's change counter it was
// read at (Store::changes). Nearly every visitor asks for the first page, and it changes only
// when an entry is added or changed: a request asks the database for the counter (one small
// read) and is answered from here while it still stands where the page was read. Nothing
// here is the board's own: a fresh board, or another one on the same database, builds the
// same pages from the same rows, and no page outlives a write to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct CachedPage {
    int64_t changes = -1;
    std::shared_ptr<const std::string> body;
};

struct PageCache {
    std::mutex mutex;
    std::map<std::string, CachedPage> pages; // by what was asked, e.g. "json 100"; a handful of keys
};

// The page kept under key if it was read at this counter; null otherwise.
inline std::shared_ptr<const std::string> cachedPage(PageCache &cache, const std::string &key, int64_t changes)
{
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto it = cache.pages.find(key);
    if (it == cache.pages.end() || it->second.changes != changes) return nullptr;
    return it->second.body;
}

// Keeps a page read at the counter `changes`, the counter having been read before the page
// was: a write between the two makes the page newer than its counter says, never older, so
// the worst it costs is building it once more.
inline void keepPage(PageCache &cache, const std::string &key, int64_t changes,
                     std::shared_ptr<const std::string> body)
{
    std::lock_guard<std::mutex> lock(cache.mutex);
    CachedPage &page = cache.pages[key];
    if (page.body && page.changes > changes) return; // a newer page got here first
    page.changes = changes;
    page.body = std::move(body);
}
