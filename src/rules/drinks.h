// Every strike costs a drink: the prop and the drinking pose, the level names,
// and the two rules that turn the level into shader strength and camera sway.
#pragma once

constexpr int MAX_DRUNK_LEVEL = 10;

extern const char *const drunkLevelNames[MAX_DRUNK_LEVEL + 1];

void takeDrink();
void updateDrinkProp(int self);
void updateBatterDrinking(int self);

// Distortion strength for a drink level, as sent to the shader.
float strengthForLevel(int level);
// Sets the camera's rotation and zoom for the next frame's draw.
void applyDrunkSway();
