/* A controller for the window tests, where no real one reaches the machine.
 *
 * Preloaded into the real game (LD_PRELOAD), never linked into it. It wraps SDL_Init: once
 * the joystick subsystem is up it attaches a virtual game controller, before raylib counts
 * the joysticks it will open (raylib opens what is there at start-up, and hot-plugged ones
 * only on SDL_JOYDEVICEADDED), so the game finds it as pad 0 from the first frame.
 *
 * The test drives it through the FIFO named by BOTTLEBAT_TEST_PAD, one command a line:
 *   button NAME 0|1     NAME: a b x y back guide start leftstick rightstick
 *                       leftshoulder rightshoulder dpup dpdown dpleft dpright
 *   axis NAME VALUE     NAME: leftx lefty rightx righty lefttrigger righttrigger,
 *                       VALUE -32768..32767 (lefty grows downward)
 * The FIFO is read, without blocking, whenever SDL asks the virtual controller for its
 * state (on the game's own thread, as part of its event pump). Every command taken, and
 * every line refused, is said on stderr, which the tests keep as the game's log.
 */
#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int padDevice = -1;
static SDL_Joystick *pad = NULL;
static int fifo = -1;
static char pending[512];
static size_t pendingLength = 0;

static int buttonNamed(const char *name)
{
    SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : (int)b;
}

static int axisNamed(const char *name)
{
    SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    return a == SDL_CONTROLLER_AXIS_INVALID ? -1 : (int)a;
}

static void obey(const char *line)
{
    char kind[16], name[32];
    long value;
    char extra;
    if (sscanf(line, "%15s %31s %ld %c", kind, name, &value, &extra) != 3) {
        fprintf(stderr, "test pad: refused %s\n", line);
        return;
    }
    int index;
    int done = -1;
    if (strcmp(kind, "button") == 0 && (index = buttonNamed(name)) >= 0 && (value == 0 || value == 1)) {
        done = SDL_JoystickSetVirtualButton(pad, index, (Uint8)value);
    } else if (strcmp(kind, "axis") == 0 && (index = axisNamed(name)) >= 0 && value >= -32768 && value <= 32767) {
        done = SDL_JoystickSetVirtualAxis(pad, index, (Sint16)value);
    }
    if (done == 0) {
        fprintf(stderr, "test pad: %s %s %ld\n", kind, name, value);
    } else {
        fprintf(stderr, "test pad: refused %s (%s)\n", line, SDL_GetError());
    }
}

/* SDL asks for the state: take what the test has written since the last time. */
static void SDLCALL readCommands(void *userdata)
{
    (void)userdata;
    if (fifo < 0 || pad == NULL) return;
    for (;;) {
        ssize_t got = read(fifo, pending + pendingLength, sizeof pending - 1 - pendingLength);
        if (got <= 0) break; /* nothing yet (EAGAIN) or no writer (0): next time */
        pendingLength += (size_t)got;
        pending[pendingLength] = '\0';
        char *start = pending;
        char *end;
        while ((end = strchr(start, '\n')) != NULL) {
            *end = '\0';
            if (*start != '\0') obey(start);
            start = end + 1;
        }
        pendingLength = strlen(start);
        memmove(pending, start, pendingLength + 1);
        if (pendingLength == sizeof pending - 1) {
            fprintf(stderr, "test pad: refused an overlong line\n");
            pendingLength = 0;
        }
    }
}

static void attach(void)
{
    const char *path = getenv("BOTTLEBAT_TEST_PAD");
    if (path == NULL || path[0] == '\0' || padDevice >= 0) return;
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return;
    fifo = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) {
        fprintf(stderr, "test pad: cannot open %s: %s\n", path, strerror(errno));
        return;
    }
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Bottlebat test pad";
    desc.Update = readCommands;
    padDevice = SDL_JoystickAttachVirtualEx(&desc);
    if (padDevice < 0) {
        fprintf(stderr, "test pad: cannot attach: %s\n", SDL_GetError());
        return;
    }
    pad = SDL_JoystickOpen(padDevice);
    fprintf(stderr, "test pad: attached as device %d, %s a game controller, reading %s\n", padDevice,
            SDL_IsGameController(padDevice) ? "is" : "is NOT", path);
}

int SDL_Init(Uint32 flags)
{
    int (*realInit)(Uint32) = (int (*)(Uint32))dlsym(RTLD_NEXT, "SDL_Init");
    if (realInit == NULL) return -1;
    int result = realInit(flags);
    if (result == 0) attach();
    return result;
}

int SDL_InitSubSystem(Uint32 flags)
{
    int (*realInit)(Uint32) = (int (*)(Uint32))dlsym(RTLD_NEXT, "SDL_InitSubSystem");
    if (realInit == NULL) return -1;
    int result = realInit(flags);
    if (result == 0) attach();
    return result;
}
