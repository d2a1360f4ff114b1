/*
 * Executes a plan's processors in order as separate Java processes. A private work folder is made
 * first, the variables are resolved into it, and each processor is then skipped if its declared
 * outputs are in place or else launched and checked. Both the skip and the final check compare the
 * outputs on disk with their digests, so a repeated run passes over finished steps that declare
 * outputs. The first failure or cancel ends the sequence.
 */
#include "minecraft/forge/run_forge_processors.h"

#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/ascii_text.h"
#include "core/quoted_text.h"
#include "core/utf8.h"
#include "minecraft/forge/installer_archive.h"
#include "minecraft/forge/processor_variables.h"
#include "minecraft/meta/java_path_list.h"
#include "platform/child_process.h"
#include "platform/folders.h"

namespace launcher::minecraft::forge {

namespace fs = std::filesystem;

namespace {

// Java is started with a class path, not with -jar, so the class to run has to be read from the
// jar's manifest here.
Result<std::string> main_class_of(const fs::path& jar) {
  const std::string jar_text = utf8_lossy(jar.native());
  auto opened = open_installer_archive(jar);
  if (!opened && opened.error().unreadable_file)
    return fail(fmt::format("Missing {}: {}", jar_text, opened.error().message));
  if (!opened) return fail(fmt::format("{}: {}", jar_text, opened.error().message));
  constexpr std::string_view kManifest = "META-INF/MANIFEST.MF";
  // Tested first so that the message names this jar; read_installer_entry would speak of the
  // installer.
  if (!opened->archive.declared_size(kManifest)) return fail(fmt::format("{} has no manifest", jar_text));
  auto manifest = TRY(read_installer_entry(opened->archive, kManifest));
  if (!is_valid_utf8(manifest)) return fail(fmt::format("{}'s manifest isn't UTF-8 text", jar_text));
  constexpr std::string_view kMainClass = "Main-Class:";
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  for (std::string_view line : lines_of(manifest)) {
    if (!line.starts_with(kMainClass)) continue;
    line.remove_prefix(kMainClass.size());
    const auto start = line.find_first_not_of(kSpace);
    if (start == std::string_view::npos) return std::string();
    // Trims both ends: for " a.B\r" start is 1 and the last non-space is at 3, so 3 characters,
    // "a.B", remain. The last search cannot fail, since start found a character.
    return std::string(line.substr(start, line.find_last_not_of(kSpace) - start + 1));
  }
  return fail(fmt::format("{} has no Main-Class", jar_text));
}

Result<void> run_one(const Processor& processor, std::size_t step, std::size_t count,
                     const ProcessorVariables& variables, const fs::path& game_folder, const fs::path& java,
                     const fs::path& work_folder, std::string_view loader_name, const std::atomic<bool>& cancel,
                     const std::vector<int>& held_locks) {
  const fs::path jar = TRY(forge_library_path(processor.jar, game_folder));
  const std::string main_class = TRY(main_class_of(jar));
  // The processor's own jar leads the class path, so its classes are found before those of the
  // libraries that follow.
  std::vector<fs::path> entries{jar};
  for (const auto& coordinate : processor.classpath) {
    auto library = TRY(forge_library_path(coordinate, game_folder));
    entries.push_back(std::move(library));
  }
  std::string class_path = TRY(meta::java_path_list(entries, "class path"));
  // Java hands whatever follows the main class to the program, so the expanded processor arguments
  // must be appended after these three.
  platform::ProcessSpec spec{.program = java, .args = {"-cp", std::move(class_path), main_class},
                             .working_folder = work_folder, .handed_descriptors = held_locks};
  for (const auto& arg : processor.args) {
    auto expanded = TRY(expand_processor_arg(arg, variables, game_folder));
    spec.args.push_back(std::move(expanded));
  }

  // Avoids starting a process when the cancel came during the preparation above; from here on
  // run_captured_tail receives the flag itself.
  if (cancel.load()) return cancelled();
  auto run = platform::run_captured_tail(spec, cancel, kProcessorOutputTail);
  if (!run) return fail(fmt::format("Couldn't run {}'s setup: {}", loader_name, run.error()));
  // Looked at before the exit code, so that a process stopped by a cancel isn't reported as a
  // failed step.
  if (run->stopped) return cancelled();
  if (run->status.code != 0)
    return fail(fmt::format("{}'s setup step {} of {} ({}) failed:\n{}", loader_name, step, count, bounded_text(main_class),
                            processor_output_tail(run->out, run->err)));
  // An exit code of 0 isn't enough: the declared files must exist with their digests, or the step
  // counts as failed.
  if (!TRY(processor_outputs_ok(processor, variables, game_folder)))
    return fail(fmt::format("{}'s setup step {} of {} didn't make the files it should", loader_name, step, count));
  return {};
}

}  // namespace

std::string processor_output_tail(std::string_view out, std::string_view err) {
  auto lines = lines_of(err.empty() ? out : err);
  // Ten lines with a limit of 8 start at index 2. The comparison keeps the unsigned subtraction
  // from wrapping when there are fewer lines than the limit.
  const std::size_t first = lines.size() > kProcessorFailureLines ? lines.size() - kProcessorFailureLines : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += '\n';
    // A processor may write bytes that aren't UTF-8, so each line is converted before it goes into
    // a message.
    tail += utf8_lossy(lines[i]);
  }
  return tail;
}

Result<void> run_forge_processors(const ProcessorProgress& progress, const std::atomic<bool>& cancel,
                                  const fs::path& game_folder, const fs::path& java, const fs::path& client_jar,
                                  const ForgeInstall& plan, std::string_view loader_name,
                                  const std::vector<int>& held_locks) {
  // Held, and removed on every way out; the processors' files in it (links
  // go as links, read-only folders too) of a launcher killed meanwhile go
  // when the next one makes its own.
  const auto name = fmt::format("hearthlode-{}", ascii_lower(loader_display_name(plan.neoforge)));
  const auto work = TRY(platform::make_private_temp_folder(name));
  // The map holds paths of files unpacked into the work folder, so work has to live until the last
  // processor has ended.
  const auto variables = TRY(processor_variables(plan, game_folder, client_jar, work.path()));
  const std::size_t count = plan.processors.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Processor& processor = plan.processors[i];
    progress(fmt::format("Setting up {}: step {} of {}", loader_name, i + 1, count));
    // processor_outputs_ok is true for a processor that declares nothing; without this guard such
    // a processor would be skipped and never run.
    if (!processor.outputs.empty()) {
      // Checked right before its own step, not for the whole plan up front, so files made by
      // earlier steps are taken into account.
      const bool done_before = TRY(processor_outputs_ok(processor, variables, game_folder));
      if (done_before) continue;
    }
    TRY(run_one(processor, i + 1, count, variables, game_folder, java, work.path(), loader_name, cancel, held_locks));
  }
  return {};
}

}  // namespace launcher::minecraft::forge
