// A private X server (Xvfb) for window tests, with the few questions the
// tests ask of it about the launcher's window.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace launcher::test {

struct ScreenRect {
  int x, y, width, height;
};

class XvfbSession {
 public:
  // Starts Xvfb with a screen of this size on a free display.
  explicit XvfbSession(int width = 1366, int height = 768);
  ~XvfbSession();
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool ready() const { return display_ != nullptr; }
  const std::string& name() const { return name_; }  // ":N"

  // The top-level window with this title, if any.
  std::optional<Window> find_window(const std::string& title);
  // Where the window is on the root, when it is mapped and viewable.
  std::optional<ScreenRect> viewable_rect(Window window);
  // Viewable and at least partly on the screen.
  bool on_screen(Window window);
  bool has_focus(Window window);
  // Moves and sizes a top-level window as a player dragging its edges would
  // (there is no window manager to ask).
  void place_window(Window window, const ScreenRect& rect);
  // The colour at a point of the screen as 0xRRGGBB.
  unsigned long pixel(int x, int y);
  // The colours of a rectangle of the screen as 0xRRGGBB, row by row; empty
  // when it cannot be read.
  std::vector<unsigned long> pixels(const ScreenRect& rect);
  void focus_root();
  // There is no window manager to give a clicked window the keyboard.
  void focus_window(Window window);
  bool screenshot(const std::filesystem::path& png);

  // Pointer input through the XTest extension, in root coordinates.
  void click(int x, int y);
  void move_pointer(int x, int y);
  // Presses at the start, moves to the end in small steps, releases.
  void drag(int x0, int y0, int x1, int y1);
  // Key presses through XTest into the focused window: the characters of a
  // text (letters, digits, blanks and underscores) or one named key
  // ("Return"), optionally with Control held.
  void type_text(const std::string& text);
  void press_key(const char* keysym_name, bool control = false);
  // The key with Shift held, as the X server maps it (Shift+Tab is
  // ISO_Left_Tab).
  void press_shifted(const char* keysym_name);
  // The same characters (and Tab and Return as '\t' and '\n') as a quick
  // typist types them: each key pressed and released at once, `gap` after the
  // one before.
  void type_quickly(const std::string& text, std::chrono::milliseconds gap);
  // A left click where the pointer already is, with no pause before it.
  void click_here();

  // The rectangles of the window the X server saw drawn over `span`, in the
  // window's coordinates, as they came (a rectangle drawn twice comes twice).
  std::vector<ScreenRect> drawn_over(Window window, std::chrono::milliseconds span);

  // There is no window manager: a window asks the root to iconify it. From
  // watch_root() on, such requests are noted.
  void watch_root();
  bool iconify_requested(Window window);

 private:
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
  std::vector<Window> iconify_requests_;
};

}  // namespace launcher::test
