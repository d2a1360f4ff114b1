/*
 * Checks that copies of an App share one set of states and one event sink, so a change made
 * through a copy shows in the original. States are looked up by type, and a second registration or
 * a missing state ends the process.
 */
#include "core/app.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "support/recording_event_sink.h"

namespace launcher {
namespace {

struct Counter {
  int value = 0;
};
struct Other {};

TEST(App, CopiesReachTheSameStatesAndEvents) {
  runtime::Runtime rt(1);
  auto sink = std::make_shared<RecordingEventSink>();
  App app(rt, sink);
  EXPECT_EQ(app.try_state<Counter>(), nullptr);

  app.manage(std::make_shared<Counter>());
  App copy = app;  // what a task receives
  copy.state<Counter>().value = 7;
  EXPECT_EQ(app.state<Counter>().value, 7);
  EXPECT_EQ(app.try_state<Other>(), nullptr);
  EXPECT_EQ(&copy.runtime(), &rt);

  copy.emit("catalog:updated", {{"revision", 1}});
  app.emit("launch:progress", {{"percent", 50}});
  ASSERT_EQ(sink->events().size(), 2u);
  EXPECT_EQ(sink->events()[0].name, "catalog:updated");
  EXPECT_EQ(sink->named("launch:progress").at(0).payload, (nlohmann::json{{"percent", 50}}));
}

TEST(App, AStateRegisteredTwiceOrMissingEndsTheProcess) {
  // The threadsafe style runs each death test in a freshly started process, because a plain fork
  // copies only the calling thread and could inherit locks held by the workers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the runtime's workers are running
  runtime::Runtime rt(1);
  App app(rt, std::make_shared<RecordingEventSink>());
  app.manage(std::make_shared<Counter>());
  EXPECT_DEATH(app.manage(std::make_shared<Counter>()), "state registered twice");
  EXPECT_DEATH(app.state<Other>(), "state not registered");
}

}  // namespace
}  // namespace launcher
