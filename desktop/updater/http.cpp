/*
 * Performs one blocking GET on a fresh libcurl handle and returns the status with the whole body.
 * http_get sets every option before curl_easy_perform runs, and during the transfer libcurl hands
 * the body to append_body piece by piece. An HTTP error status still counts as a successful
 * result, so callers must look at the status themselves; status_text puts it into words.
 */
#include "desktop/updater/http.h"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "desktop/updater/curl_handles.h"

namespace lumen::updater {
namespace {

constexpr const char* kUserAgent = "Lumenscrivet-updater/0.1.3";

// call_once makes concurrent first requests wait until the process-wide set-up has finished.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl may call this many times for one response. Returning anything other than size * count
// would make it abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::vector<std::uint8_t>*>(user);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

}  // namespace

std::string status_text(long status) {
  const char* reason = nullptr;
  switch (status) {
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 410: reason = "Gone"; break;
    case 429: reason = "Too Many Requests"; break;
    case 500: reason = "Internal Server Error"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
  }
  return reason ? fmt::format("{} {}", status, reason) : std::to_string(status);
}

Result<HttpResponse> http_get(const HttpRequest& request, const HttpOptions& options) {
  init_curl();
  CurlEasy easy(curl_easy_init());
  if (!easy) return Error{"the HTTP client could not be created"};
  // libcurl keeps the pointer and does not copy the list, so headers must live until the transfer
  // has ended.
  CurlSlist headers(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  if (!headers) return Error{"the HTTP client could not be created"};

  HttpResponse response;
  // Zeroed so that an empty first byte means libcurl wrote no detail; the message then falls back
  // to curl_easy_strerror.
  char error_buffer[CURL_ERROR_SIZE] = {};
  CURL* h = easy.get();
  const char* protocols = request.https_only ? "https" : "http,https";
  const std::string ca_file = options.ca_file ? options.ca_file->string() : std::string();
  // The chain stops at the first option libcurl refuses, and nothing is sent half configured. The
  // protocol list is set for redirects too, or an https address could lead to an http one.
  // VERIFYHOST 2 demands that the certificate names the host, and NOSIGNAL keeps libcurl from
  // using signals for time-outs, which matters in a threaded program.
  const bool set =
      curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count())) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body) == CURLE_OK &&
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK;
  if (!set) return Error{"the HTTP client could not be configured"};
  if (options.stall_timeout.count() > 0) {
    // libcurl counts whole seconds here: 60000 ms gives 60 and 1500 ms gives 1. 400 ms would give
    // 0, which switches the check off, hence the floor of 1.
    const long seconds = std::max<long>(1, static_cast<long>(options.stall_timeout.count() / 1000));
    if (curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1024L) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds) != CURLE_OK) {
      return Error{"the HTTP client could not be configured"};
    }
  }
  if (options.ca_file) {
    // Debian's libcurl also trusts /etc/ssl/certs through CAPATH unless it is cleared.
    if (curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str()) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) != CURLE_OK) {
      return Error{"the HTTP client could not be configured"};
    }
  }

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    const char* detail = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    return Error{fmt::format("{}: {}", request.url, detail)};
  }
  // Reached for a 404 as well, since libcurl reports HTTP errors as failures only when told to.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace lumen::updater
