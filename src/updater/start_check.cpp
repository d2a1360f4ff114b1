#include "updater/start_check.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/quoted_text.h"
#include "platform/child_process.h"
#include "platform/descriptor_writes.h"

namespace launcher::updater {
namespace {

// An answer is a version and a newline; a program that says more is not
// answering the check.
constexpr std::size_t kMostAnswerBytes = 4096;

std::string first_line(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

std::string not_starting(std::string_view what) {
  return fmt::format("the new program does not start on this computer: {}", what);
}

}  // namespace

void answer_start_check(int argc, char** argv, std::string_view version) {
  if (argc != 2 || argv[1] != kStartCheckArgument) return;
  // Ended at once: nothing of the launcher's start-up or exit handlers runs.
  std::_Exit(platform::write_all(STDOUT_FILENO, std::string(version) + "\n") ? 0 : 1);
}

Result<void> check_program_starts(const std::filesystem::path& program, std::string_view version,
                                  std::chrono::milliseconds limit) {
  if (version.starts_with('v')) version.remove_prefix(1);
  const platform::ProcessSpec spec{.program = program,
                                   .args = {std::string(kStartCheckArgument)},
                                   .working_folder = std::filesystem::path("/"),
                                   .clean_environment = true};
  auto ran = platform::run_captured(spec, limit, kMostAnswerBytes);
  if (!ran) return fail(not_starting(ran.error()));
  if (ran->timed_out)
    return fail(not_starting(fmt::format("it did not answer within {:g} seconds",
                                         std::chrono::duration<double>(limit).count())));
  const auto& status = ran->status;
  // What a loader says about a missing library comes after the program's
  // own long temporary path.
  const std::string said = ran->err.empty() ? "" : fmt::format(" ({})", quoted_text(first_line(ran->err), kAddressChars));
  if (status.signal) return fail(not_starting(fmt::format("it ended by signal {}{}", *status.signal, said)));
  if (status.code != 0) return fail(not_starting(fmt::format("it ended with code {}{}", status.code.value_or(-1), said)));
  const std::string answer = first_line(ran->out);
  if (answer != version)
    return fail(not_starting(fmt::format("it answered {} where {} was expected", quoted_text(answer), quoted_text(version))));
  return {};
}

}  // namespace launcher::updater
