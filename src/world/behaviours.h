// The brain table: one behaviour per live entity per frame, by brain number.
#pragma once

enum Brain {
    BRAIN_NONE = 0,
    BRAIN_PHYSICS = 1,
    BRAIN_FADE = 4,
    BRAIN_PITCHER = 5,
    BRAIN_DRINK_PROP = 6,
    BRAIN_DRINKING = 7,
    BRAIN_SPIN = 8,
    BRAIN_SLIDE = 9,
    BRAIN_WALKER = 10,
};

void runBrain(int self);
void brainFade(int self);
void brainSpin(int self);
void brainSlide(int self);
