/* Types keys into a native window of the program under test, found by its title, so the end-to-end tests can
 * answer the GTK dialogs that WebDriver cannot reach.
 *
 * Usage: wexlo_x_keys <window title> <key>...
 *   a key is a keysym name (Escape, Return, Tab, Left, Right, space, Menu), "text:<characters>" to type them,
 *   "pause:<milliseconds>" to wait (for a menu that a key opened, say), or "right-click" to press the right
 *   mouse button in the middle of the window.
 * Waits up to forty seconds for the window to be shown; exits 1 when it never is.
 *
 * Usage: wexlo_x_keys --popups
 *   prints how many pop-up windows (menus, which have no title) are shown now. */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void pause_ms(long ms) {
  struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&delay, NULL);
}

static int has_title(Display* display, Window window, const char* title) {
  XTextProperty property;
  int found = 0;
  Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  if (XGetTextProperty(display, window, &property, net_name) && property.value) {
    found = strcmp((const char*)property.value, title) == 0;
    XFree(property.value);
  }
  if (!found) {
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
      found = strcmp(name, title) == 0;
      XFree(name);
    }
  }
  return found;
}

static Window find_window(Display* display, const char* title) {
  Window root_return, parent_return, *children = NULL;
  unsigned int count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned int i = count; i-- > 0 && !found;) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        has_title(display, children[i], title)) {
      found = children[i];
    }
  }
  if (children) XFree(children);
  return found;
}

static void press(Display* display, KeySym keysym) {
  KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) {
    fprintf(stderr, "no key for keysym %lu\n", (unsigned long)keysym);
    return;
  }
  int shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
  KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(display, shift, True, 0);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  if (shifted) XTestFakeKeyEvent(display, shift, False, 0);
  XFlush(display);
  pause_ms(30);
}

static int count_popups(Display* display) {
  Window root_return, parent_return, *children = NULL;
  unsigned int count = 0;
  int popups = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.override_redirect) {
      ++popups;
    }
  }
  if (children) XFree(children);
  return popups;
}

static void right_click(Display* display, Window window) {
  XWindowAttributes attributes;
  Window child;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                        &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XTestFakeButtonEvent(display, 3, True, 0);
  XTestFakeButtonEvent(display, 3, False, 0);
  XFlush(display);
  pause_ms(30);
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--popups") == 0) {
    Display* display = XOpenDisplay(NULL);
    if (!display) {
      fprintf(stderr, "cannot open the display\n");
      return 1;
    }
    printf("%d\n", count_popups(display));
    XCloseDisplay(display);
    return 0;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: %s <window title> <key>... | %s --popups\n", argv[0], argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  Window window = 0;
  for (int waited = 0; waited < 40000 && !window; waited += 50) {
    window = find_window(display, argv[1]);
    if (!window) pause_ms(50);
  }
  if (!window) {
    fprintf(stderr, "no window titled \"%s\" was shown\n", argv[1]);
    return 1;
  }
  /* There is no window manager: the window is given the keyboard directly, and a moment to settle. */
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XFlush(display);
  pause_ms(300);
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "right-click") == 0) {
      right_click(display, window);
    } else if (strncmp(argv[i], "pause:", 6) == 0) {
      pause_ms(strtol(argv[i] + 6, NULL, 10));
    } else if (strncmp(argv[i], "text:", 5) == 0) {
      for (const unsigned char* c = (const unsigned char*)argv[i] + 5; *c; ++c) press(display, (KeySym)*c);
    } else {
      KeySym keysym = XStringToKeysym(argv[i]);
      if (keysym == NoSymbol) {
        fprintf(stderr, "unknown key %s\n", argv[i]);
        return 2;
      }
      press(display, keysym);
    }
  }
  XCloseDisplay(display);
  return 0;
}
