// Who is playing which game: the version built in, and the name a match is kept under.
#pragma once

// The game's version, as the build was told it ("dev" when it was not).
const char *gameVersion();
// The account's user name in capitals, cut to 12 letters and digits the game's fonts
// can draw; "PLAYER" where there is none (the browser).
const char *playerName();
