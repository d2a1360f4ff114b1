/*
 * Turns the callback-style command table into a blocking call: the answer slot fulfils a promise,
 * and the caller waits on its future. Running out of time fails the test and also yields a failed
 * answer.
 */
#include "support/command_caller.h"

#include <future>

#include <gtest/gtest.h>

#include "main/command_table.h"

namespace launcher::test {

commands::Answer call_command(const App& app, std::string name, nlohmann::json args,
                              std::chrono::milliseconds wait) {
  // Shared with the callback, so an answer that comes after the wait has ended still finds a live
  // promise.
  auto promise = std::make_shared<std::promise<commands::Answer>>();
  auto answer = promise->get_future();
  commands::answer_call(commands::Call{std::move(name), std::move(args), app,
                                       commands::AnswerSlot([promise](commands::Answer a) {
                                         promise->set_value(std::move(a));
                                       })});
  if (answer.wait_for(wait) != std::future_status::ready) {
    ADD_FAILURE() << "no answer in time";
    return launcher::fail("no answer in time");
  }
  return answer.get();
}

}  // namespace launcher::test
