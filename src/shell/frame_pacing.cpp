#include "shell/frame_pacing.h"

#include "raylib.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The browser draws when the page hands control back, so each frame waits for the browser's
// next animation frame. Screens faster than 60 Hz skip the animation frames that come before
// the next 1/60 second is due; the due time advances by whole steps, so over a second the game
// takes 60 steps on a 75, 120 or 144 Hz screen alike. A few milliseconds of slack keep a
// 60 Hz screen's slightly early frames, and a game that fell behind (a busy machine, a hidden
// tab) starts counting afresh instead of rushing to catch up.
EM_ASYNC_JS(void, waitForStepFrame, (), {
    const step = 1000 / 60;
    const slack = 4;
    for (;;) {
        const now = await new Promise(resolve => requestAnimationFrame(resolve));
        const due = Module.nextStepDue || 0;
        if (now < due - slack) continue;
        Module.nextStepDue = Math.max(due + step, now + step - slack);
        Module.stepFrames = (Module.stepFrames || 0) + 1;
        return;
    }
});

void startFramePacing()
{
    // No library frame wait on the web: it would spin without letting the browser draw.
}

void endFrame()
{
    waitForStepFrame();
}
#else

void startFramePacing()
{
    // On the desktop the library itself waits out each 1/60 second at the end of the frame.
    SetTargetFPS(60);
}

void endFrame() {}
#endif
