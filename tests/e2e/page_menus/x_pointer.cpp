/*
 * Each object keeps one X connection from construction to destruction, and moveTo and click need
 * it open, so check usable() first.
 */
#include "e2e/page_menus/x_pointer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace selvaro::testing {

XPointer::XPointer() : display_(XOpenDisplay(nullptr)) {}

XPointer::~XPointer() {
  if (display_ != nullptr) XCloseDisplay(static_cast<Display*>(display_));
}

void XPointer::moveTo(int x, int y) {
  auto* display = static_cast<Display*>(display_);
  // Screen -1 is the one the pointer is already on.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  // Xlib buffers requests; this sends them and waits until the server has processed them.
  XSync(display, False);
}

void XPointer::click() {
  auto* display = static_cast<Display*>(display_);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

}  // namespace selvaro::testing
