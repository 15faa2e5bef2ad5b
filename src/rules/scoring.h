// Points earned go to scorePending and roll into the shown score a few at a time.
#pragma once

constexpr int MAX_SCORE = 99999999;

int rollStep(int pending);
void rollScore();
