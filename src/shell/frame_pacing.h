// Frame pacing: the game advances one frame step per drawn frame, 60 a second.
// This is the one place that knows how a platform waits out the rest of a frame.
#pragma once

// Called once at start-up, where the frame rate is set.
void startFramePacing();

// Called right after every frame is shown.
void endFrame();
