/* A tiny Xlib helper for the window tests, compiled at test time.
 *
 *   xhelper close WINDOW_ID          send WM_DELETE_WINDOW, as a window manager's close button would
 *   xhelper grab X Y W H             write that part of the root window to stdout as a binary PPM
 *   xhelper decoy                    open a small window of its own and give it the keyboard focus,
 *                                    say "ready" on stdout, and keep it until stdin closes
 *
 * There is no window manager under a bare Xvfb, so closing "politely" has to be done by hand,
 * and ImageMagick's import is too slow (a tenth of a second) to follow a pitched ball.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int closeWindow(Display *dpy, Window w)
{
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)del;
    ev.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(dpy, w, False, NoEventMask, &ev)) return 1;
    XSync(dpy, False);
    return 0;
}

static int grab(Display *dpy, int x, int y, unsigned w, unsigned h)
{
    XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, w, h, AllPlanes, ZPixmap);
    if (!img) return 1;
    unsigned char *row = malloc((size_t)w * 3);
    if (!row) return 1;
    printf("P6\n%u %u\n255\n", w, h);
    for (unsigned j = 0; j < h; j++) {
        for (unsigned i = 0; i < w; i++) {
            unsigned long p = XGetPixel(img, (int)i, (int)j);
            row[i * 3 + 0] = (unsigned char)((p & img->red_mask) >> 16);
            row[i * 3 + 1] = (unsigned char)((p & img->green_mask) >> 8);
            row[i * 3 + 2] = (unsigned char)(p & img->blue_mask);
        }
        fwrite(row, 3, w, stdout);
    }
    free(row);
    XDestroyImage(img);
    return 0;
}

/* Another program's window taking the focus, as a player's chat or browser would. */
static int decoy(Display *dpy)
{
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 150, 0, 0, 0x336699);
    XStoreName(dpy, w, "decoy");
    XSelectInput(dpy, w, StructureNotifyMask | FocusChangeMask);
    XMapRaised(dpy, w);
    XEvent ev;
    do XNextEvent(dpy, &ev);
    while (ev.type != MapNotify);
    XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
    do XNextEvent(dpy, &ev);
    while (ev.type != FocusIn);
    printf("ready\n");
    fflush(stdout);
    char buffer[64];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    return 0;
}

int main(int argc, char **argv)
{
    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xhelper: cannot open display\n");
        return 2;
    }
    int rc = 2;
    if (argc == 3 && strcmp(argv[1], "close") == 0) {
        rc = closeWindow(dpy, (Window)strtoul(argv[2], NULL, 0));
    } else if (argc == 6 && strcmp(argv[1], "grab") == 0) {
        rc = grab(dpy, atoi(argv[2]), atoi(argv[3]), (unsigned)atoi(argv[4]), (unsigned)atoi(argv[5]));
    } else if (argc == 2 && strcmp(argv[1], "decoy") == 0) {
        rc = decoy(dpy);
    } else {
        fprintf(stderr, "usage: xhelper close WINDOW | grab X Y W H | decoy\n");
    }
    XCloseDisplay(dpy);
    return rc;
}
