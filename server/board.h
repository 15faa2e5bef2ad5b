// The board's HTTP side: the API under /api/v1, the page at /, the web build under /play/.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "rate_limit.h"
#include "store.h"
#include "verifier.h"

constexpr size_t BOARD_MAX_BODY = 64 * 1024;

struct BoardOptions {
    std::string site; // the web build's folder; "" serves no game
};

void addBoardRoutes(httplib::Server &server, Store &store, VerifierPool &verifier, RateLimiter &limiter,
                    const BoardOptions &options);

// Text made safe inside HTML, element or attribute.
std::string htmlEscaped(const std::string &text);
