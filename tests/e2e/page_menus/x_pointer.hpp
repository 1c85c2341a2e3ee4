#pragma once

// The user's mouse on the test display: real pointer motion and clicks through the X server's
// XTest extension, so the program receives them as it would from a person.

namespace selvaro::testing {

class XPointer {
 public:
  XPointer();  // opens $DISPLAY
  ~XPointer();
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  bool usable() const { return display_ != nullptr; }
  void moveTo(int x, int y);
  // Presses and releases the primary button where the pointer is.
  void click();

 private:
  void* display_ = nullptr;
};

}  // namespace selvaro::testing
