// The page bridge: the script that gives the pages window.__HEARTHLODE__, the
// message handler that answers their command calls and window operations, and
// the event sink that delivers named events to them.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app.h"
#include "core/events.h"
#include "core/result.h"
#include "webui/bridge_envelope.h"

namespace launcher::shell {

// Answers one command call with its JSON text or failure sentence; may be
// called from any thread, once (later calls are ignored).
using Reply = std::function<void(Result<std::string>)>;

// The command table as the bridge calls it, on the main thread: an at-once
// command answers before it returns, a task command answers later from the
// runtime.
using CommandHandler = std::function<void(const App& app, webui::InvokeRequest call, Reply reply)>;

// Window operations open to the pages, carried out on the main thread.
using WindowOpHandler = std::function<void(webui::WindowOp op)>;

// Delivers events to the page by calling the bridge's delivery function with
// the event's JSON text as its argument: no script source is ever built from
// data. Events sent before the page exists, or after it is gone, are dropped.
class PageEvents final : public EventSink {
 public:
  void emit_text(const std::string& name, std::string payload) override;
  void attach(WebKitWebView* view);  // main thread

 private:
  WebKitWebView* view_ = nullptr;  // read and written on the main thread only
};

class Bridge {
 public:
  Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A content manager carrying the bridge script and its message handler; the
  // web view takes it at construction.
  WebKitUserContentManager* content_manager() const { return content_; }
  void set_view(WebKitWebView* view) { view_ = view; }
  // Who answers the pages' calls. The pages may start loading before it is
  // given, as long as it is given before the event loop runs: calls arrive
  // only through the loop.
  void serve(App app, CommandHandler commands, WindowOpHandler window_ops);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void handle(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context);

  std::optional<App> app_;
  CommandHandler commands_;
  WindowOpHandler window_ops_;
  WebKitUserContentManager* content_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace launcher::shell
