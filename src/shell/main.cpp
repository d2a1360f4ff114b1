// The launcher program. It reads no command-line arguments of its own; they
// only reach an already running launcher when this start hands over to it.
#include "shell/launcher.h"

namespace launcher::shell {
const webui::PageAssets& launcher_pages();  // ui/, embedded at build time
}

int main(int argc, char** argv) {
  return launcher::shell::run_launcher(argc, argv, {.pages = &launcher::shell::launcher_pages()});
}
