/*
 * Turns a raw, possibly truncated HTTP answer into a BoardAnswer with plain byte searches rather
 * than a full parser. The status comes from three fixed positions and the outcome from the status
 * alone; the body after the first blank line supplies a rank for a stored match or reason text
 * otherwise. When no reason text is found, a refused or later answer gets "status N".
 */
#include "scores/board_answer.h"

#include <cstdio>
#include <cstring>

namespace {

// The first occurrence of needle in [text, text + size), or nullptr.
const char *findIn(const char *text, size_t size, const char *needle)
{
    const size_t n = std::strlen(needle);
    // n <= size keeps size - n from wrapping when the needle is longer than the text.
    for (size_t i = 0; n <= size && i <= size - n; i++) {
        if (std::memcmp(text + i, needle, n) == 0) return text + i;
    }
    return nullptr;
}

const char *skipSpaces(const char *at, const char *end)
{
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')) at++;
    return at;
}

// A whole number after "key": in the body; 0 when the key is missing, null or not a number.
int numberAfter(const char *body, size_t size, const char *key)
{
    const char *end = body + size;
    const char *at = findIn(body, size, key);
    if (at == nullptr) return 0;
    at = skipSpaces(at + std::strlen(key), end);
    if (at >= end || *at != ':') return 0;
    at = skipSpaces(at + 1, end);
    long value = 0;
    int digits = 0;
    for (; at < end && *at >= '0' && *at <= '9'; at++) {
        // More than nine digits gives 0, so the value always fits an int; 999999999 is the largest
        // accepted.
        if (++digits > 9) return 0;
        value = value * 10 + (*at - '0');
    }
    // "\"rank\": 42" gives 42, while "\"rank\": null" or "\"rank\": -3" reads no digits and gives
    // 0.
    return digits > 0 ? static_cast<int>(value) : 0;
}

// The string after "key": in the body, appended to out as printable ASCII (escapes kept as
// they are written); nothing when the key is missing.
void appendStringAfter(const char *body, size_t size, const char *key, char *out, size_t cap)
{
    const char *end = body + size;
    const char *at = findIn(body, size, key);
    if (at == nullptr) return;
    at = skipSpaces(at + std::strlen(key), end);
    if (at >= end || *at != ':') return;
    at = skipSpaces(at + 1, end);
    if (at >= end || *at != '"') return;
    size_t used = std::strlen(out);
    // A second string is joined with ": ", so error "bad" followed by reason "too big" gives "bad:
    // too big".
    if (used > 0 && used + 2 < cap) {
        out[used++] = ':';
        out[used++] = ' ';
    }
    for (at++; at < end && used + 1 < cap; at++) {
        // An escaped quote does not end the string; on the first character at[-1] is the opening
        // quote.
        if (*at == '"' && at[-1] != '\\') break;
        const unsigned char c = static_cast<unsigned char>(*at);
        // A non-printable byte becomes '?', and copying stops at cap - 1 so the terminator always
        // fits.
        out[used++] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
    }
    out[used] = '\0';
}

} // namespace

BoardOutcome outcomeOf(int status)
{
    if (status == 201 || status == 409) return BOARD_STORED;
    if (status == 400 || status == 413 || status == 422) return BOARD_REFUSED;
    return BOARD_LATER;
}

BoardAnswer readBoardAnswer(const char *raw, size_t size)
{
    BoardAnswer answer = {};
    // An unreadable answer stays BOARD_LATER with status 0. Twelve bytes is the shortest status
    // line, "HTTP/1.1 200", and the character right after "HTTP/1." is not checked.
    answer.outcome = BOARD_LATER;
    // "HTTP/1.x NNN ..."
    if (size < 12 || std::memcmp(raw, "HTTP/1.", 7) != 0 || raw[8] != ' ') {
        std::snprintf(answer.reason, sizeof answer.reason, "the answer is not HTTP");
        return answer;
    }
    int status = 0;
    for (int i = 9; i < 12; i++) {
        if (raw[i] < '0' || raw[i] > '9') {
            std::snprintf(answer.reason, sizeof answer.reason, "the answer has no status");
            return answer;
        }
        status = status * 10 + (raw[i] - '0');
    }
    answer.status = status;
    answer.outcome = outcomeOf(status);
    const char *body = findIn(raw, size, "\r\n\r\n");
    // Counts only the bytes after the four-byte separator.
    const size_t bodySize = body != nullptr ? size - static_cast<size_t>(body + 4 - raw) : 0;
    if (body != nullptr) body += 4;
    if (body != nullptr && answer.outcome == BOARD_STORED) answer.worldRank = numberAfter(body, bodySize, "\"rank\"");
    if (body != nullptr && answer.outcome != BOARD_STORED) {
        appendStringAfter(body, bodySize, "\"error\"", answer.reason, sizeof answer.reason);
        appendStringAfter(body, bodySize, "\"reason\"", answer.reason, sizeof answer.reason);
    }
    if (answer.reason[0] == '\0' && answer.outcome != BOARD_STORED) {
        std::snprintf(answer.reason, sizeof answer.reason, "status %d", status);
    }
    return answer;
}
