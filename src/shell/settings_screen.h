// The settings screen, opened from the title with S or the controller's Y / Triangle. It
// stands over the title like the pause: no step of the rules runs while it is up.
//   Up / Down (D-pad)           choose a line
//   Left / Right (D-pad)        change the volume; turn a switch on or off
//   letters and digits, Backspace   the name, on its line
//   Z or Enter (A / Cross)      turn a switch (online only once settings.ini names a board); clear the best scores (asked twice); DONE
//   S on any other line, or B / Circle        back to the title
// Every change is kept in settings.ini at once.
#pragma once

// Runs the screen until the player leaves it.
void runSettingsScreen();
