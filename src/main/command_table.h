// The command table: every page command by its exact name, with the kinds of
// its arguments, whether it answers at once or from a task, and its body.
//
// A row is one line:
//     at_once<&app_version>("app_version"),
//     task<&system_info>("system_info"),
// An at-once body is `Result<T> body(const App&, args...)` and answers before
// the dispatcher returns; a task body is `Task<Result<T>> body(App, args...)`
// and answers from its own task on the runtime. Arguments are read in the
// order given; the first that fails is the answer and the body does not run.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "commands/command_answer.h"
#include "commands/command_call.h"
#include "main/command_args.h"
#include "runtime/runtime.h"

namespace launcher::commands {

// Every name of the table has 6 to 20 bytes; others are never looked up.
inline constexpr std::size_t kShortestName = 6;
inline constexpr std::size_t kLongestName = 20;

struct Command {
  std::string_view name;
  bool runs_as_task;
  std::function<void(Call)> run;  // reads the arguments, runs the body, answers
};

namespace detail {

template <class... Specs>
Result<std::tuple<typename Specs::value_type...>> read_arguments(std::string_view command, const Arguments& args,
                                                                 const Specs&... specs) {
  std::optional<std::string> error;
  [[maybe_unused]] auto read_one = [&]<class Spec>(const Spec& spec) -> typename Spec::value_type {
    if (error) return {};
    auto value = spec.read(command, args);
    if (!value) {
      error = std::move(value).error();
      return {};
    }
    return std::move(*value);
  };
  // A braced list evaluates left to right: the first failing key is the one reported.
  std::tuple<typename Specs::value_type...> values{read_one(specs)...};
  if (error) return fail(std::move(*error));
  return values;
}

}  // namespace detail

template <auto Body, class... Specs>
Command at_once(std::string_view name, Specs... specs) {
  return {name, false, [name, specs...](Call call) {
            auto args = detail::read_arguments(name, {call.args, call.args_text}, specs...);
            if (!args) return call.answer(fail(std::move(args).error()));
            call.answer(to_answer(std::apply(
                [&](auto&&... values) { return Body(call.app, std::move(values)...); }, std::move(*args))));
          }};
}

template <auto Body, class... Specs>
Command task(std::string_view name, Specs... specs) {
  return {name, true, [name, specs...](Call call) {
            auto executor = call.app.runtime().executor();
            // Parameters, not captures: they live in the coroutine's frame.
            // The page waits for the answer, and only the program's end cuts
            // the call short: its task is the runtime's.
            auto answering = [](std::string_view name, Call call, Specs... specs) -> runtime::Task<void> {
              auto args = detail::read_arguments(name, {call.args, call.args_text}, specs...);
              if (!args) {
                call.answer(fail(std::move(args).error()));
                co_return;
              }
              // Named first: g++ 12 destroys a lambda with captures inside a co_await expression twice.
              auto body = [&](auto&&... values) { return Body(call.app, std::move(values)...); };
              auto result = co_await std::apply(body, std::move(*args));
              call.answer(to_answer(result));
            }(name, std::move(call), specs...);
            runtime::spawn_until_shutdown(executor, std::move(answering));
          }};
}

// The application's table.
std::span<const Command> command_table();

// Looks the call's name up in the table; on a match the handler takes the call
// (moved out) and answers it, at once or later, and the answer is true. On no
// match the call is left untouched and unanswered, and the answer is false.
bool dispatch_command(std::span<const Command> table, Call& call);
bool dispatch_command(Call& call);

// "Command {} not found", with the name as sent.
std::string command_not_found(std::string_view name);

// Dispatches the call and answers a name that is not in the table with
// command_not_found: the shell's and the harness's one entry point.
void answer_call(Call call);

}  // namespace launcher::commands
