// One frame of the game: the close check, every update in its fixed order, the draw.
#pragma once

void frameStep();
