/*
 * Turns the text of settings.ini into a Settings value and back. parseSettings cuts the image into
 * trimmed lines and splits each at its first '='. It hands the key and value to apply, which
 * checks the value with parseBool, parseInt, the name cleaning or isBoardAddress and writes one
 * field. formatSettings writes the fields back as "key = value" lines that parse to the same
 * settings, and sameSettings compares two values field by field.
 */
#include "settings/settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "scores/score_table.h"

namespace {

// Moves begin past leading blanks and end back over trailing blanks and a carriage return, then
// writes a NUL at end, which cuts the caller's buffer there. For a key, this NUL lands on the '='
// or before it, so the value after it is never touched.
void trim(char *&begin, char *&end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t')) begin++;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) end--;
    *end = '\0';
}

// Matches exactly and case-sensitively, so "Yes" or "TRUE" are refused; *out is written only on a
// match.
bool parseBool(const char *v, bool *out)
{
    static const char *const yes[] = {"yes", "true", "on", "1"};
    static const char *const no[] = {"no", "false", "off", "0"};
    for (const char *word : yes) {
        if (std::strcmp(v, word) == 0) return *out = true, true;
    }
    for (const char *word : no) {
        if (std::strcmp(v, word) == 0) return *out = false, true;
    }
    return false;
}

bool parseInt(const char *v, int low, int high, int *out)
{
    // At most six digits keeps atoi within int, and there is no sign, so "-5" fails here. Leading
    // zeros pass: "0100" reads as 100.
    if (*v == '\0' || std::strlen(v) > 6) return false;
    for (const char *c = v; *c != '\0'; c++) {
        if (*c < '0' || *c > '9') return false;
    }
    const int value = std::atoi(v);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

// One key and its value: an empty string when taken, else why not.
const char *apply(Settings *s, const char *key, const char *value)
{
    if (std::strcmp(key, "name") == 0) {
        char cleaned[SETTINGS_NAME_SIZE];
        // The name is taken only when cleanPlayerName's result equals the value in capitals, that
        // is, when cleaning changed nothing but case. So "ann" is kept as "ANN", while a value
        // whose cleaned form differs in any other way is refused whole.
        cleanPlayerName(value, cleaned, sizeof cleaned);
        // Lower case is taken as capitals; anything the fonts cannot draw is not guessed at.
        char upper[64];
        std::snprintf(upper, sizeof upper, "%s", value);
        for (char *c = upper; *c != '\0'; c++) {
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
        }
        if (std::strcmp(cleaned, upper) != 0) return "a name is 1 to 12 letters A-Z and digits";
        std::snprintf(s->name, sizeof s->name, "%s", cleaned);
        return "";
    }
    if (std::strcmp(key, "volume") == 0) {
        return parseInt(value, 0, 10, &s->volume) ? "" : "the volume is a whole number from 0 to 10";
    }
    // The four yes/no keys share one parse; flag points at the field the key names, or is null for
    // any other key.
    bool *flag = std::strcmp(key, "muted") == 0            ? &s->muted
                 : std::strcmp(key, "fullscreen") == 0     ? &s->fullscreen
                 : std::strcmp(key, "reduced_motion") == 0 ? &s->reducedMotion
                 : std::strcmp(key, "online") == 0         ? &s->online
                                                           : nullptr;
    if (flag != nullptr) return parseBool(value, flag) ? "" : "this is yes or no";
    if (std::strcmp(key, "window_width") == 0) {
        return parseInt(value, SETTINGS_MIN_WIDTH, SETTINGS_MAX_WIDTH, &s->windowWidth) ? ""
                                                                                         : "the width is 320 to 16384";
    }
    if (std::strcmp(key, "window_height") == 0) {
        return parseInt(value, SETTINGS_MIN_HEIGHT, SETTINGS_MAX_HEIGHT, &s->windowHeight)
                   ? ""
                   : "the height is 240 to 16384";
    }
    if (std::strcmp(key, "board") == 0) {
        if (*value == '\0') return s->board[0] = '\0', "";
        if (!isBoardAddress(value)) return "the board's address is http://host:port";
        std::snprintf(s->board, sizeof s->board, "%s", value);
        return "";
    }
    return "there is no such setting";
}

} // namespace

Settings defaultSettings(const char *name)
{
    // Zero-filled first: every flag is off, the window size is 0 so the game chooses, and there is
    // no board. Only the name and full volume are set.
    Settings s = {};
    cleanPlayerName(name, s.name, sizeof s.name);
    s.volume = 10;
    return s;
}

int parseSettings(const char *text, size_t size, Settings *settings, void (*say)(const char *line))
{
    int refused = 0;
    auto refuse = [&](int number, const char *why, const char *line) {
        refused++;
        char said[200];
        std::snprintf(said, sizeof said, "settings.ini line %d is ignored: %s (%.60s)", number, why, line);
        if (say != nullptr) say(said);
    };
    size_t at = 0;
    // Lines are numbered from 1 for the messages. at steps past each line and its newline, so a
    // last line without a newline still ends the loop, and a trailing newline adds no empty line.
    for (int number = 1; at < size; number++) {
        const char *start = text + at;
        const char *newline = static_cast<const char *>(std::memchr(start, '\n', size - at));
        const size_t length = newline != nullptr ? static_cast<size_t>(newline - start) : size - at;
        at += length + 1;
        char line[256];
        if (length >= sizeof line) {
            refuse(number, "the line is too long", "");
            continue;
        }
        std::memcpy(line, start, length);
        line[length] = '\0';
        if (std::strlen(line) != length) {
            refuse(number, "the line holds a NUL byte", "");
            continue;
        }
        char *begin = line, *end = line + length;
        trim(begin, end);
        if (*begin == '\0' || *begin == '#' || *begin == ';') continue;
        char *equals = std::strchr(begin, '=');
        if (equals == nullptr) {
            refuse(number, "no \"key = value\"", begin);
            continue;
        }
        // The key is the trimmed text before the first '=' and the value is everything after it,
        // so a value may itself hold '='.
        char *keyEnd = equals, *value = equals + 1, *valueEnd = end;
        trim(begin, keyEnd);
        trim(value, valueEnd);
        // apply works on a copy, which is kept only when the line is accepted, so a refused line
        // leaves *settings exactly as it was.
        Settings tried = *settings;
        const char *why = apply(&tried, begin, value);
        if (*why != '\0') {
            char shown[128];
            std::snprintf(shown, sizeof shown, "%s = %s", begin, value);
            refuse(number, why, shown);
            continue;
        }
        *settings = tried;
    }
    return refused;
}

size_t formatSettings(const Settings &s, char *out, size_t cap)
{
    // snprintf returns the length it needed, so a result at or above cap means the text was cut; 0
    // is returned then instead of a partial file.
    const int n = std::snprintf(out, cap,
                                "# Bottlebat settings: the game rewrites this file when they change.\n"
                                "name = %s\nvolume = %d\nmuted = %s\nfullscreen = %s\nreduced_motion = %s\n",
                                s.name, s.volume, s.muted ? "yes" : "no", s.fullscreen ? "yes" : "no",
                                s.reducedMotion ? "yes" : "no");
    if (n < 0 || static_cast<size_t>(n) >= cap) return 0;
    size_t used = static_cast<size_t>(n);
    // The window size is written only when both are set. A size of 0 would be refused on reading
    // as below the minimum, and leaving it out keeps the game's own choice.
    if (s.windowWidth > 0 && s.windowHeight > 0) {
        const int m = std::snprintf(out + used, cap - used, "window_width = %d\nwindow_height = %d\n", s.windowWidth,
                                    s.windowHeight);
        if (m < 0 || used + static_cast<size_t>(m) >= cap) return 0;
        used += static_cast<size_t>(m);
    }
    const int m = std::snprintf(out + used, cap - used, "online = %s\nboard = %s\n", s.online ? "yes" : "no", s.board);
    if (m < 0 || used + static_cast<size_t>(m) >= cap) return 0;
    used += static_cast<size_t>(m);
    return used;
}

bool sameSettings(const Settings &a, const Settings &b)
{
    return std::strcmp(a.name, b.name) == 0 && a.volume == b.volume && a.muted == b.muted &&
           a.fullscreen == b.fullscreen && a.reducedMotion == b.reducedMotion && a.windowWidth == b.windowWidth &&
           a.windowHeight == b.windowHeight && a.online == b.online && std::strcmp(a.board, b.board) == 0;
}

bool isBoardAddress(const char *text, char *host, size_t hostCap, int *port)
{
    static const char scheme[] = "http://";
    if (std::strncmp(text, scheme, sizeof scheme - 1) != 0) return false;
    const char *h = text + sizeof scheme - 1;
    size_t hostLength = 0;
    while (h[hostLength] != '\0' && h[hostLength] != ':') {
        const char c = h[hostLength];
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-';
        if (!fits || ++hostLength > 80) return false;
    }
    if (hostLength == 0 || h[hostLength] != ':') return false;
    const char *p = h + hostLength + 1;
    int number = 0, digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        // Five digits at most keeps number below 100000, so it cannot overflow before the range
        // check.
        if (++digits > 5) return false;
        number = number * 10 + (*p - '0');
    }
    if (digits == 0 || number < 1 || number > 65535) return false;
    if (*p == '/') p++;
    if (*p != '\0') return false;
    if (host != nullptr) {
        // hostCap must exceed the host's length to leave room for the NUL, or the address is
        // refused.
        if (hostLength >= hostCap) return false;
        std::memcpy(host, h, hostLength);
        host[hostLength] = '\0';
    }
    if (port != nullptr) *port = number;
    return true;
}
