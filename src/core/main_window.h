// The program's one window as the rest of the program sees it: registered as
// a state object by the window side, absent in the headless harness. Every
// operation may be called from any thread; the window side carries it out on
// its own thread, and a refused operation is ignored.
#pragma once

#include "core/app.h"

namespace launcher {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void show() = 0;        // puts a hidden window on screen, leaving the focus where it is
  virtual void unminimize() = 0;
  virtual void minimize() = 0;
  virtual void set_focus() = 0;
  virtual void close() = 0;        // ends the program
  // Asks the desktop to draw the player's eye to the window (an urgency
  // hint) without raising it.
  virtual void request_attention() = 0;
  virtual bool is_visible() const = 0;
};

// The window labelled "main", or nullptr when there is none.
inline MainWindow* main_window(const App& app) { return app.try_state<MainWindow>(); }

}  // namespace launcher
