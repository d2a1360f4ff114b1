// Stands for the friends service behind a live connection, without a socket:
// what friends_send queues is recorded, and each request (a message with an
// id) gets the answer the test picks, delivered through
// handle_friends_message as the connection would.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "friends/friends.h"
#include "friends/friends_env.h"
#include "friends/friends_messages.h"
#include "runtime/sync.h"

namespace launcher::friends::test {

class ScriptedService {
 public:
  // answer: the reply to a request (its "re" is added), or null for none.
  using Answer = std::function<nlohmann::json(const nlohmann::json& request)>;

  explicit ScriptedService(FriendsEnv& env, Answer answer = {}) : state_(std::make_shared<State>()) {
    state_->answer = std::move(answer);
    auto queue = std::make_shared<runtime::Queue<ConnectionEvent>>();
    env.friends().send_queue.set(queue);
    runtime::spawn(env.rt.executor(), serve(state_, queue, env.app));
  }

  std::vector<nlohmann::json> received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
  }

  void set_answer(Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->answer = std::move(answer);
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<nlohmann::json> received;
    Answer answer;
  };

  static runtime::Task<void> serve(std::shared_ptr<State> state, SendQueue queue, App app) {
    for (;;) {
      auto event = co_await queue->receive();
      if (!event) co_return;
      nlohmann::json reply;
      {
        std::lock_guard lock(state->mutex);
        state->received.push_back(event->message);
        if (event->message.contains("id") && state->answer) reply = state->answer(event->message);
      }
      if (reply.is_object()) {
        reply["re"] = event->message["id"];
        co_await handle_friends_message(app.state<Friends>(), app, std::move(reply));
      }
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace launcher::friends::test
