// One call of a page command as the shell (or the headless harness) hands it
// to the command table: the name, the argument object, the application handle
// and the slot that takes the one answer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/result.h"

namespace launcher::commands {

// A success is the answer value as compact JSON text; a failure is the one
// message for the player.
using Answer = Result<std::string>;

// Takes exactly one answer. Copies share the slot; a second answer is a
// programming fault and ends the process.
class AnswerSlot {
 public:
  AnswerSlot() = default;
  explicit AnswerSlot(std::function<void(Answer)> deliver)
      : state_(std::make_shared<State>(std::move(deliver))) {}

  void operator()(Answer answer) const {
    if (!state_ || state_->answered.exchange(true)) die("a command call was answered twice");
    state_->deliver(std::move(answer));
  }
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(std::function<void(Answer)> d) : deliver(std::move(d)) {}
    std::function<void(Answer)> deliver;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

struct Call {
  std::string name;
  nlohmann::json args;  // the argument object; anything else counts as no arguments
  App app;
  AnswerSlot answer;
  // The argument object's own text when the call arrived as text; record
  // arguments are read from it (see Arguments in command_args.h).
  std::string args_text;
};

}  // namespace launcher::commands
