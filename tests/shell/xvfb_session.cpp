/*
 * Runs an Xvfb child process and drives it over one Xlib connection. The constructor forks the
 * server, learns its display number through a pipe and connects; the destructor closes the
 * connection before it ends the child. Queries walk the window tree or read the root's pixels,
 * while input is faked through XTest and followed by XSync, so the server has taken it by the time
 * a method returns. drawn_over and iconify_requested drain the same event queue, so both note
 * iconify requests in iconify_requests_. The methods that talk to X use display_ unchecked:
 * ready() must be true first.
 */
#include "xvfb_session.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace launcher::test {

XvfbSession::XvfbSession(int width, int height) {
  int fds[2];
  // On this return pid_ is still -1 and display_ null, so ready() is false and the destructor does
  // nothing.
  if (::pipe(fds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    // The server's own output would otherwise mix with the test's. The pipe's write end stays open
    // across exec, and its number is handed over with -displayfd.
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    // By default "1366x768x24". The depth of 24 is what lets pixel() and pixels() read a colour as
    // 0xRRGGBB.
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // Xvfb writes its display number once it accepts clients.
  std::string number;
  // Each byte may take up to ten seconds. If Xvfb cannot be run the child exits, and since the
  // write end is closed here too, the read meets end of file and number stays empty.
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (::poll(&p, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  // pid_ is kept, so the destructor still stops and reaps a child that gave no number.
  if (number.empty()) return;
  name_ = ":" + number;
  display_ = XOpenDisplay(name_.c_str());
  // A window that went away while a step reached for it (the launcher
  // closed it, or died) is for the test to report with the launcher's own
  // output; Xlib's default would end the whole test program on the spot.
  if (display_) XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XvfbSession::~XvfbSession() {
  if (display_) XCloseDisplay(display_);
  // pid_ is -1 when the pipe or the fork failed, and kill(-1) would signal every process this user
  // may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Searches the whole tree depth first, a window before its children, and returns the first whose
// name equals the title exactly.
std::optional<Window> XvfbSession::find_window(const std::string& title) {
  std::function<std::optional<Window>(Window)> search = [&](Window w) -> std::optional<Window> {
    char* name = nullptr;
    if (XFetchName(display_, w, &name) && name) {
      bool match = title == name;
      XFree(name);
      if (match) return w;
    }
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // A window can vanish between being listed and being asked about; its branch then counts as
    // holding no match.
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return std::nullopt;
    // Copied so that Xlib's array is freed before the recursion, which may return early.
    std::vector<Window> list(children, children + count);
    if (children) XFree(children);
    for (Window child : list)
      if (auto found = search(child)) return found;
    return std::nullopt;
  };
  XSync(display_, False);
  return search(DefaultRootWindow(display_));
}

std::optional<ScreenRect> XvfbSession::viewable_rect(Window window) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display_, window, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
  // attrs.x and attrs.y are relative to the parent, so the window's origin is translated to the
  // root instead.
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return ScreenRect{x, y, attrs.width, attrs.height};
}

bool XvfbSession::on_screen(Window window) {
  auto rect = viewable_rect(window);
  if (!rect) return false;
  const int w = DisplayWidth(display_, DefaultScreen(display_)), h = DisplayHeight(display_, DefaultScreen(display_));
  // A window 100 wide at x = -99 still shows one column and counts; at x = -100 it does not. One
  // hidden behind another window counts too.
  return rect->x < w && rect->y < h && rect->x + rect->width > 0 && rect->y + rect->height > 0;
}

bool XvfbSession::has_focus(Window window) {
  Window focus;
  int revert;
  XGetInputFocus(display_, &focus, &revert);
  // The focus may sit on one of the window's own children.
  for (Window w = focus; w && w != PointerRoot;) {
    if (w == window) return true;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    // w is a top-level window and has been compared already; above it is only the root.
    if (parent == root) break;
    w = parent;
  }
  return false;
}

unsigned long XvfbSession::pixel(int x, int y) {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // A failed read, such as a point off the screen, gives 0, the same as black.
  if (!image) return 0;
  unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return value;
}

void XvfbSession::focus_root() {
  // Key events now follow the pointer, and has_focus() is false for every window.
  XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

std::vector<unsigned long> XvfbSession::pixels(const ScreenRect& rect) {
  // One request for the whole rectangle, so all colours are of one moment. A rectangle that
  // reaches past the screen fails as a whole.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), rect.x, rect.y, rect.width, rect.height, AllPlanes,
                            ZPixmap);
  if (!image) return {};
  std::vector<unsigned long> out;
  out.reserve(static_cast<size_t>(rect.width) * rect.height);
  for (int y = 0; y < rect.height; ++y)
    for (int x = 0; x < rect.width; ++x) out.push_back(XGetPixel(image, x, y) & 0xffffff);
  XDestroyImage(image);
  return out;
}

bool XvfbSession::screenshot(const std::filesystem::path& png) {
  std::string command = "import -display " + name_ + " -window root '" + png.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

void XvfbSession::move_pointer(int x, int y) {
  // -1 means the screen the pointer is on.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void XvfbSession::click(int x, int y) {
  using namespace std::chrono_literals;
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
  std::this_thread::sleep_for(300ms);  // the page sees the pointer arrive, as a player's would
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void XvfbSession::place_window(Window window, const ScreenRect& rect) {
  XMoveResizeWindow(display_, window, rect.x, rect.y, static_cast<unsigned>(rect.width),
                    static_cast<unsigned>(rect.height));
  XSync(display_, False);
}

void XvfbSession::focus_window(Window window) {
  // The window must be viewable by now, else the server refuses and the focus stays where it was.
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

namespace {
// Half a keystroke, left unflushed: the caller decides when to XSync. A name with no key on the
// keyboard is skipped.
void hold(Display* display, const char* keysym_name, bool down) {
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
  if (code != 0) XTestFakeKeyEvent(display, code, down, CurrentTime);
}

// A whole keystroke with pauses: 20 + 40 = 60 ms, or 120 ms with a modifier, which adds 30 ms on
// either side.
void press(Display* display, const char* keysym_name, const char* modifier) {
  using namespace std::chrono_literals;
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym_name));
  // Leaves before the modifier goes down, so that it is not pressed for a key that does not exist.
  if (code == 0) return;
  // A busy page reads a modifier from the key event's state: the modifier is
  // down on the server before the key, and up only after it.
  if (modifier) {
    hold(display, modifier, true);
    XSync(display, False);
    std::this_thread::sleep_for(30ms);
  }
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(20ms);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(40ms);
  if (modifier) {
    hold(display, modifier, false);
    XSync(display, False);
    std::this_thread::sleep_for(30ms);
  }
}
}  // namespace

void XvfbSession::press_key(const char* keysym_name, bool control) {
  press(display_, keysym_name, control ? "Control_L" : nullptr);
}

void XvfbSession::press_shifted(const char* keysym_name) { press(display_, keysym_name, "Shift_L"); }

namespace {
struct TypedKey {
  std::string keysym_name;
  bool shifted;
};
TypedKey typed_key(char c) {
  switch (c) {
    case ' ': return {"space", false};
    case '_': return {"underscore", true};
    case '\t': return {"Tab", false};
    case '\n': return {"Return", false};
    // A letter or digit is its own keysym name: 'a' gives {"a", false}, 'A' gives {"A", true}.
    // Both letters sit on one key, so without Shift the capital would come out small.
    default: return {std::string(1, c), c >= 'A' && c <= 'Z'};
  }
}
}  // namespace

void XvfbSession::type_text(const std::string& text) {
  for (char c : text) {
    const TypedKey key = typed_key(c);
    press(display_, key.keysym_name.c_str(), key.shifted ? "Shift_L" : nullptr);
  }
}

void XvfbSession::type_quickly(const std::string& text, std::chrono::milliseconds gap) {
  for (char c : text) {
    const TypedKey key = typed_key(c);
    // The server stamps each key event with the modifiers down at that moment.
    if (key.shifted) hold(display_, "Shift_L", true);
    // Down and up go out together in one XSync, with no pause between; only the gap separates
    // characters.
    hold(display_, key.keysym_name.c_str(), true);
    hold(display_, key.keysym_name.c_str(), false);
    if (key.shifted) hold(display_, "Shift_L", false);
    XSync(display_, False);
    std::this_thread::sleep_for(gap);
  }
}

void XvfbSession::click_here() {
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void XvfbSession::drag(int x0, int y0, int x1, int y1) {
  using namespace std::chrono_literals;
  XTestFakeMotionEvent(display_, -1, x0, y0, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
  // The press travels through the page and back before the window grabs the pointer.
  std::this_thread::sleep_for(1s);
  constexpr int kSteps = 12;
  for (int i = 1; i <= kSteps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the end: from 100 to 200 the
    // steps are 108, 116, 125 and so on to 200.
    XTestFakeMotionEvent(display_, -1, x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(40ms);
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

std::vector<ScreenRect> XvfbSession::drawn_over(Window window, std::chrono::milliseconds span) {
  std::vector<ScreenRect> drawn;
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(display_, &event_base, &error_base)) return drawn;
  // Raw rectangles report every drawing as it happens, without the damage having to be cleared
  // between reports.
  const Damage damage = XDamageCreate(display_, window, XDamageReportRawRectangles);
  XSync(display_, False);
  const Atom change_state = XInternAtom(display_, "WM_CHANGE_STATE", False);
  const auto end = std::chrono::steady_clock::now() + span;
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == event_base + XDamageNotify) {
        const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(event);
        drawn.push_back({notice.area.x, notice.area.y, notice.area.width, notice.area.height});
      } else if (event.type == ClientMessage && event.xclient.message_type == change_state &&
                 event.xclient.data.l[0] == IconicState) {
        iconify_requests_.push_back(event.xclient.window);
      }
    }
    // Poll sees only the socket, not events Xlib has already read, so the queue is emptied first.
    // The extra millisecond rounds up, else the last fraction would become a zero timeout and a
    // busy loop.
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
  }
  XDamageDestroy(display_, damage);
  XSync(display_, False);
  return drawn;
}

void XvfbSession::watch_root() {
  // Iconify requests are client messages sent to the root under this mask, so this must be called
  // before the window asks.
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

bool XvfbSession::iconify_requested(Window window) {
  const Atom change_state = XInternAtom(display_, "WM_CHANGE_STATE", False);
  // Brings in what the server has already sent, so the loop below need not wait.
  XSync(display_, False);
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == ClientMessage && event.xclient.message_type == change_state &&
        event.xclient.data.l[0] == IconicState)
      iconify_requests_.push_back(event.xclient.window);
  }
  // Requests are kept once noted: after one, the answer for that window stays true.
  for (Window w : iconify_requests_)
    if (w == window) return true;
  return false;
}

}  // namespace launcher::test
