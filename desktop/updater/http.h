// One HTTPS GET with libcurl, the body read whole into memory. Certificate and host checks are
// always on; the trust store is the system's unless a CA file is given (the tests' own CA).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "desktop/updater/result.h"

namespace lumen::updater {

struct HttpOptions {
  // Only this CA is trusted when set; the system's folder of CAs is then not consulted either.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // The whole request, body included. Zero: no limit.
  std::chrono::milliseconds total_timeout{std::chrono::minutes(2)};
  // A transfer slower than 1 KiB/s for this long is broken off (a stalled server). Zero: off.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
};

struct HttpRequest {
  std::string url;
  std::string accept;
  bool https_only = true;  // the address and every redirect must use https
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// Fails only when no HTTP answer arrived (connection, TLS, time-out, a refused protocol).
Result<HttpResponse> http_get(const HttpRequest& request, const HttpOptions& options);

// "404 Not Found", or the number alone for a status without a known reason.
std::string status_text(long status);

}  // namespace lumen::updater
