/*
 * Holds one process-wide flag, set by runHeadless and read by isHeadless.
 */
#include "shell/headless.h"

namespace {
bool headless = false;
}

void runHeadless(bool on) { headless = on; }

bool isHeadless() { return headless; }
