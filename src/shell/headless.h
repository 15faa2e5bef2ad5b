// Running with no window, no sound and no drawing, as checking a replay does: only
// ever asked for by name. The rules run exactly as in the window, random draws and
// all; only the picture and the sound are left out.
#pragma once

void runHeadless(bool on);
bool isHeadless();
