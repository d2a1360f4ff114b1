/*
 * Answers the web view's requests for the app's scheme: the address is checked, the path looked up
 * among the embedded files, and the file decompressed and sent as a memory stream with its
 * headers. A failed check, lookup or decompression ends in the same not-found error, so each
 * request is finished exactly once.
 */
#include "shell/page_server.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "core/log_line.h"
#include "webui/mime_types.h"

namespace launcher::shell {
namespace {

// Made at registration and freed by the web context. The pages are only pointed to, so they must
// outlive that context; the policy text is a copy of its own.
struct Server {
  const webui::PageAssets* pages;
  std::string policy_header;
};

void not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page file");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* server = static_cast<const Server*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const webui::PageAsset* asset = nullptr;
  // The lookup sees only the path, so the whole address has to be checked before it.
  if (uri && webui::is_app_address(uri))
    asset = webui::find_asset(*server->pages, webkit_uri_scheme_request_get_path(request));
  if (!asset) return not_found(request);

  auto body = webui::decompress(*asset);
  if (!body) {
    log_line("pages", body.error());
    return not_found(request);
  }
  // The bytes below wrap this string without copying it. It lives on the heap because the stream
  // may be read after this function has returned, and it is deleted with the last reference to the
  // bytes.
  auto* owned = new std::string(std::move(*body));
  const auto size = static_cast<gssize>(owned->size());
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  const std::string type(webui::mime_type_for(asset->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", server->policy_header.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const webui::PageAssets& pages, std::string policy_header) {
  const std::string scheme(webui::kAppScheme);
  auto* server = new Server{&pages, std::move(policy_header)};
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, server,
                                         [](gpointer p) { delete static_cast<Server*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace launcher::shell
