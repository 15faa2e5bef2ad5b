#include "storage/web_post.h"

#include <cstdio>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>

namespace {

// The request's slot lives on the page's Module: fetch fills it when the answer comes, and
// the game reads it in a later frame. A board that keeps silent is given up on after as long
// as the desktop waits: it plays the whole match again before it answers, perhaps behind
// other players' matches.
EM_JS(int, startFetch, (const char *path, const uint8_t *body, int size), {
    if (Module.bottlebatPost && !Module.bottlebatPost.done) return 0;
    const slot = {done: false, status: 0, text: "", error: ""};
    Module.bottlebatPost = slot;
    const bytes = HEAPU8.slice(body, body + size);
    const stop = new AbortController();
    const timer = setTimeout(() => stop.abort(), 150000);
    fetch(UTF8ToString(path), {method: "POST", body: bytes, cache: "no-store", credentials: "same-origin",
                               headers: {"Content-Type": "application/octet-stream"}, signal: stop.signal})
        .then((response) => response.text().then((text) => {
            slot.status = response.status;
            slot.text = text;
        }))
        .catch((error) => {
            slot.error = stop.signal.aborted ? "no answer within 150 s" : String((error && error.message) || error);
        })
        .finally(() => {
            clearTimeout(timer);
            slot.done = true;
        });
    return 1;
});

EM_JS(int, pollFetch, (char *answer, int answerCap, char *error, int errorCap), {
    const slot = Module.bottlebatPost;
    if (!slot) {
        stringToUTF8("no request is on its way", error, errorCap);
        return 0;
    }
    if (!slot.done) return -1;
    Module.bottlebatPost = null;
    if (slot.error || slot.status < 100 || slot.status > 999) {
        stringToUTF8("the board cannot be reached (" + (slot.error || "status " + slot.status) + ")", error, errorCap);
        return 0;
    }
    // Shaped as the desktop reads an answer off the wire, for the one reader of answers
    // (the line ends spelt as codes: this text reaches the page without its escapes).
    const lineEnds = String.fromCharCode(13, 10, 13, 10);
    return stringToUTF8("HTTP/1.1 " + slot.status + " " + lineEnds + slot.text, answer, answerCap);
});

EM_JS(int, readPageBoard, (char *out, int cap), {
    const origin = typeof Module.bottlebatBoard === "string" ? Module.bottlebatBoard : "";
    if (lengthBytesUTF8(origin) >= cap) return 0;
    return stringToUTF8(origin, out, cap);
});

} // namespace

bool webPostAvailable() { return true; }

const char *pageBoard()
{
    static char origin[128];
    static bool read = false;
    // Set by the page before the game started, and never again.
    if (!read) {
        read = true;
        if (readPageBoard(origin, static_cast<int>(sizeof origin)) <= 0) origin[0] = '\0';
    }
    return origin;
}

bool startWebPost(const char *path, const uint8_t *body, size_t size, char *error, size_t errorCap)
{
    if (startFetch(path, body, static_cast<int>(size)) != 0) return true;
    std::snprintf(error, errorCap, "a request to the board is already on its way");
    return false;
}

long pollWebPost(char *answer, size_t answerCap, char *error, size_t errorCap)
{
    return pollFetch(answer, static_cast<int>(answerCap), error, static_cast<int>(errorCap));
}
#else

bool webPostAvailable() { return false; }

const char *pageBoard() { return ""; }

bool startWebPost(const char *, const uint8_t *, size_t, char *error, size_t errorCap)
{
    std::snprintf(error, errorCap, "only the web build sends through the browser");
    return false;
}

long pollWebPost(char *, size_t, char *error, size_t errorCap)
{
    std::snprintf(error, errorCap, "only the web build sends through the browser");
    return 0;
}
#endif
