// The bar around the game: a loop of room tone, murmur, glasses and a far jukebox that
// plays from the title on, under everything else. It lives beside the rules' own sounds and
// never touches them: it is fed from the audio thread, so no frame of the game waits for it
// or knows it is there.
#pragma once

// Loads the loop (a 16-bit PCM WAV) and starts it; needs the audio device. A file that is
// missing or not what the game makes is said in one line and the game plays on without it.
void startAmbience(const char *path);

// 0 (silent) to 1 (as made); the master volume applies on top of it.
void setAmbienceVolume(float volume);
float ambienceVolume();

void pauseAmbience(bool paused);
void stopAmbience();

// Checks a WAV file's bytes: 16-bit PCM, mono, a sane rate, a data chunk that the file really
// holds. Returns the number of frames, or 0 with the reason in error.
unsigned int readAmbienceWave(const unsigned char *bytes, unsigned long size, unsigned int *rate,
                              const unsigned char **samples, char *error, unsigned long errorCap);
