// The launcher program. It reads no command-line arguments but the start
// check's, which an update asks of the new program before installing it: a
// start that finds a launcher running only brings that one's window forward.
#include "shell/launcher.h"
#include "updater/start_check.h"

namespace launcher::shell {
const webui::PageAssets& launcher_pages();  // ui/, embedded at build time
}

int main(int argc, char** argv) {
  launcher::updater::answer_start_check(argc, argv, HEARTHLODE_VERSION);
  return launcher::shell::run_launcher({.pages = &launcher::shell::launcher_pages()});
}
