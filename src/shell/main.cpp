// The launcher program. It reads no command-line arguments: a start that
// finds a launcher running only brings that one's window forward.
#include "shell/launcher.h"

namespace launcher::shell {
const webui::PageAssets& launcher_pages();  // ui/, embedded at build time
}

int main() {
  return launcher::shell::run_launcher({.pages = &launcher::shell::launcher_pages()});
}
