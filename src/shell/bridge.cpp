#include "shell/bridge.h"

#include <atomic>
#include <memory>

#include "core/result.h"
#include "shell/main_thread.h"
#include "webui/page_assets.h"

namespace launcher::shell {

std::string_view bridge_script();  // bridge.js, embedded at build time

namespace {

constexpr const char* kHandlerName = "hearthlode";

// Owns the page's pending promise until it is answered on the main thread;
// a handler that drops it without answering rejects the promise rather than
// leaving the page waiting forever.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_) answer_now(fail("the command gave no answer"));
  }  // runs on the main thread: see Once below

  // Main thread only.
  void answer_now(const Result<std::string>& answer) {
    if (!reply_) return;
    const std::string text = webui::bridge_reply(answer);
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    g_object_unref(std::exchange(context_, nullptr));
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

Reply reply_on_main_thread(std::unique_ptr<PendingReply> pending) {
  struct Once {
    std::unique_ptr<PendingReply> pending;
    std::atomic<bool> used{false};
    ~Once() {
      if (!used && pending) on_main_thread([p = std::move(pending)] {});
    }
  };
  auto once = std::make_shared<Once>();
  once->pending = std::move(pending);
  return [once](Result<std::string> answer) {
    if (once->used.exchange(true)) return;
    on_main_thread([once, answer = std::move(answer)] { once->pending->answer_now(answer); });
  };
}

}  // namespace

void PageEvents::attach(WebKitWebView* view) { view_ = view; }

void PageEvents::emit_text(const std::string& name, std::string payload) {
  on_main_thread([this, text = webui::event_message(name, payload)] {
    if (!view_) return;
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert_value(&args, "text", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__hearthlodeDeliver) window.__hearthlodeDeliver(text);", -1, g_variant_dict_end(&args),
        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

Bridge::Bridge() : content_(webkit_user_content_manager_new()) {
  const std::string script(bridge_script());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
  g_signal_connect(content_, "script-message-with-reply-received::hearthlode", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
}

void Bridge::serve(App app, CommandHandler commands, WindowOpHandler window_ops) {
  app_.emplace(std::move(app));
  commands_ = std::move(commands);
  window_ops_ = std::move(window_ops);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  static_cast<Bridge*>(self)->handle(text ? text : "", reply, jsc_value_get_context(value));
  g_free(text);
  return TRUE;
}

void Bridge::handle(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* context) {
  auto pending = std::make_unique<PendingReply>(reply, context);
  // Only the app's own pages may call; navigation never leaves them, so this
  // is a second line behind the navigation policy.
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  if (!uri || !webui::is_app_address(uri)) return pending->answer_now(fail("not allowed"));
  if (!app_) {
    die("a page called the launcher before the bridge was served");
  }

  auto request = webui::parse_bridge_request(text);
  if (!request) return pending->answer_now(fail(request.error()));

  if (auto* op = std::get_if<webui::WindowOp>(&*request)) {
    window_ops_(*op);
    return pending->answer_now(std::string("null"));
  }
  auto& call = std::get<webui::InvokeRequest>(*request);
  // Dispatched here rather than posted: at-once commands then run one after
  // another in the order the page sent them, each answered before the next
  // starts, so a get_settings after a save_settings sees the saved settings.
  commands_(*app_, std::move(call), reply_on_main_thread(std::move(pending)));
}

}  // namespace launcher::shell
