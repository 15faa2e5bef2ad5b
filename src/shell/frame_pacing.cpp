#include "shell/frame_pacing.h"

#include "raylib.h"

void startFramePacing()
{
    // On the desktop the library itself waits out each 1/60 second at the end of the frame.
    SetTargetFPS(60);
}

void endFrame() {}
