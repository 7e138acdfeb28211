// Serving the embedded pages under the program's own origin (lumen://localhost/...). Nothing is
// read from disk; HTML answers carry the content-security policy with the injected scripts' hashes.
#include <libsoup/soup.h>

#include "shell/gtk/shell_impl.h"

namespace lumen::shell::gtk {

void ShellCore::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view text = uri ? uri : "";
  if (!(text.starts_with(kOrigin) && (text.size() == kOrigin.size() || text[kOrigin.size()] == '/' ||
                                      text[kOrigin.size()] == '?' || text[kOrigin.size()] == '#'))) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "only %s is served", std::string(kOrigin).c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets_.serve(path && *path ? path : "/");
  if (!served) {
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not among the pages", path ? path : "/"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The body moves to the heap without a copy of the page, and GBytes deletes it when its last
  // reference goes. WebKit may read the stream after this function has returned, so a local string
  // would not live long enough.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  const gsize size = g_bytes_get_size(bytes);
  // The stream holds its own reference, so the bytes now live exactly as long as the stream needs
  // them. The size had to be read before this.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  // The C calls below need zero-terminated text.
  const std::string content_type(served->content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (served->is_html) soup_message_headers_append(headers, "Content-Security-Policy", served_policy_.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace lumen::shell::gtk
