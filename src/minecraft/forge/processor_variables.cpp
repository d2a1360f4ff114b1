/*
 * Turns an install plan's data into a map of named strings and uses that map to expand processor
 * arguments and declared outputs. Values are resolved first, unpacking installer entries when a
 * work folder is given; expansion then looks names up in the finished map. Output checks expand
 * both the path and the digest before hashing the file. The test for whether processors are needed
 * runs the same steps without a work folder, so it unpacks nothing.
 */
#include "minecraft/forge/processor_variables.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/quoted_text.h"
#include "core/safe_path.h"
#include "core/utf8.h"
#include "minecraft/forge/installer_archive.h"
#include "minecraft/meta/library.h"
#include "platform/digest.h"

namespace launcher::minecraft::forge {

namespace fs = std::filesystem;

namespace {

// The length test keeps a lone quote from counting as both its opening and closing mark, and keeps
// the subtraction in inner from wrapping below zero.
bool wrapped(std::string_view text, char open, char close) {
  return text.size() >= 2 && text.front() == open && text.back() == close;
}

// Call it only after wrapped has accepted the text. The result is a view into the caller's string
// and must not outlive it.
std::string_view inner(std::string_view text) { return text.substr(1, text.size() - 2); }

// One declared output: none when an expansion fails, else whether the file
// holds the expected digest.
Result<bool> output_in_place(const std::string& path, const std::string& sha1, const ProcessorVariables& variables,
                             const fs::path& game_folder) {
  auto file = TRY(expand_processor_arg(path, variables, game_folder));
  auto expected = TRY(expand_processor_arg(sha1, variables, game_folder));
  auto actual = platform::file_sha1_hex(file);
  // A file that cannot be hashed, such as a missing one, makes this false and not an error: the
  // output simply isn't there yet.
  return actual && ascii_iequals(expected, *actual);
}

}  // namespace

Result<fs::path> forge_library_path(std::string_view coordinate, const fs::path& game_folder) {
  auto relative = meta::maven_path(coordinate);
  auto path = relative ? safe_join(game_folder / "libraries", *relative) : std::nullopt;
  if (!path) return fail(fmt::format("Bad library {}", bounded_text(coordinate)));
  return *path;
}

Result<ProcessorVariables> processor_variables(const ForgeInstall& plan, const fs::path& game_folder,
                                               const fs::path& client_jar,
                                               const std::optional<fs::path>& work_folder) {
  std::optional<InstallerArchive> installer;
  if (work_folder) {
    auto opened = open_installer_archive(plan.installer);
    if (!opened && opened.error().unreadable_file) return fail(std::move(opened.error().message));
    if (!opened) return fail(fmt::format("{}: {}", utf8_lossy(plan.installer.native()), opened.error().message));
    installer = std::move(*opened);
  }

  // Exists only alongside an opened installer. One total covers the entries unpacked in the loop,
  // so many moderate entries can reach the limit together.
  std::optional<platform::UnpackedFiles> unpacked;
  if (installer) unpacked.emplace(plan.installer.native(), kInstallerUnpackLimit);
  ProcessorVariables variables;
  // The first and last characters select the form: "[a:b:1]" becomes a library path, "'text'"
  // becomes text without its quotes, "/data/x" names an installer entry, and other text stands as
  // it is.
  for (const auto& [name, value] : plan.data) {
    std::string resolved;
    if (wrapped(value, '[', ']')) {
      const auto library = TRY(forge_library_path(inner(value), game_folder));
      resolved = library.native();
    } else if (wrapped(value, '\'', '\'')) {
      resolved = inner(value);
    } else if (value.starts_with('/')) {
      if (installer) {
        // Dropping the slash gives the name used inside the archive and also the relative path
        // under the work folder: "/data/x" is entry data/x, written to <work folder>/data/x.
        const std::string_view entry = std::string_view(value).substr(1);
        auto target = safe_join(*work_folder, entry);
        // The entry name comes from the installer: it must stay inside the
        // work folder like any name taken from an archive.
        if (!target) return fail(fmt::format("The installer's entry {} has a name that can't be unpacked", bounded_text(entry)));
        TRY(unpack_installer_entry(installer->archive, entry, *work_folder, *target, *unpacked));
        resolved = target->native();
      }
    } else {
      resolved = value;
    }
    variables[name] = std::move(resolved);
  }

  // Must come after the whole loop. An early return above leaves without it, and the files
  // unpacked so far are then removed.
  if (unpacked) unpacked->keep();
  // Assigned after the plan's data so that a data entry of the same name is overwritten.
  variables["SIDE"] = "client";
  variables["MINECRAFT_JAR"] = client_jar.native();
  variables["MINECRAFT_VERSION"] = plan.game_version;
  variables["ROOT"] = game_folder.native();
  variables["INSTALLER"] = plan.installer.native();
  variables["LIBRARY_DIR"] = (game_folder / "libraries").native();
  return variables;
}

// Copies text up to each "{", appends the variable's value, then continues after the "}". With
// SIDE as client, "--side={SIDE}.x" becomes "--side=client.x". Inserted values go to out and are
// not scanned again, so braces inside a value stay as they are.
Result<std::string> expand_processor_arg(std::string_view text, const ProcessorVariables& variables,
                                         const fs::path& game_folder) {
  if (wrapped(text, '[', ']')) {
    const auto library = TRY(forge_library_path(inner(text), game_folder));
    return library.native();
  }
  std::string out;
  for (;;) {
    const auto open = text.find('{');
    // Without an opening brace the search for a closing one is skipped and npos carried over. An
    // unclosed "{" likewise ends the loop, and the rest is copied literally.
    const auto close = open == std::string_view::npos ? open : text.find('}', open + 1);
    if (close == std::string_view::npos) return out.append(text);
    out.append(text.substr(0, open));
    const std::string name(text.substr(open + 1, close - open - 1));
    auto found = variables.find(name);
    if (found == variables.end()) return fail(fmt::format("The installer's setup needs {}, which it doesn't say", bounded_text(name)));
    out += found->second;
    text.remove_prefix(close + 1);
  }
}

Result<bool> processor_outputs_ok(const Processor& processor, const ProcessorVariables& variables,
                                  const fs::path& game_folder) {
  // Stops at the first output that is missing or differs. A path or digest that cannot be expanded
  // is returned as an error, not as false.
  for (const auto& [path, sha1] : processor.outputs)
    if (!TRY(output_in_place(path, sha1, variables, game_folder))) return false;
  return true;
}

bool forge_processors_needed(const ForgeInstall& plan, const fs::path& game_folder, const fs::path& client_jar) {
  // No work folder means the installer isn't opened; values naming its entries stay empty for this
  // check.
  auto variables = processor_variables(plan, game_folder, client_jar, std::nullopt);
  if (!variables) return true;
  bool any_outputs = false;
  for (const auto& processor : plan.processors) {
    // A processor without outputs leaves nothing to compare, so it neither forces a run nor counts
    // as proof of a finished install.
    if (processor.outputs.empty()) continue;
    any_outputs = true;
    auto done = processor_outputs_ok(processor, *variables, game_folder);
    if (!done || !*done) return true;
  }
  // Reached when no declared output was found wanting. If nothing was declared at all, there is no
  // evidence of a finished install and the answer is yes, also for a plan without processors.
  return !any_outputs;
}

}  // namespace launcher::minecraft::forge
