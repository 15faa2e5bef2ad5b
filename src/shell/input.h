// The player's controls, from the keyboard and any controller at once.
// Everything is read as held, exactly as a held key: the rules ask what the
// player is doing, never which key or button is doing it.
#pragma once

bool aimUpHeld();      // Up arrow, D-pad up, left stick pushed up past half-way
bool aimDownHeld();    // Down arrow, D-pad down, left stick pushed down past half-way
bool heavySwingHeld(); // X, the left face button (X / Square)
bool lightSwingHeld(); // Z, the bottom face button (A / Cross)
bool confirmHeld();    // Z, the bottom face button, Start
