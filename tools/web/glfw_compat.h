// Force-included into raylib's web platform: Debian's emscripten 3.1.6 ships a GLFW
// emulation without these two calls. raylib uses them only to toggle resizing and to
// follow HiDPI scale changes, neither of which the game's fixed 4:3 canvas needs.
#pragma once

struct GLFWwindow;

static inline void glfwSetWindowAttrib(struct GLFWwindow *window, int attrib, int value)
{
    (void)window;
    (void)attrib;
    (void)value;
}

typedef void (*GLFWwindowcontentscalefun)(struct GLFWwindow *window, float xscale, float yscale);

static inline GLFWwindowcontentscalefun glfwSetWindowContentScaleCallback(struct GLFWwindow *window,
                                                                          GLFWwindowcontentscalefun callback)
{
    (void)window;
    (void)callback;
    return 0;
}
