/*
 * Turns a validated configuration into an updater that asks manifest endpoints in turn, fetches
 * the offered package and installs it. The description that check returns carries the URL,
 * signature and version that download, verify and install work from, so the caller keeps it
 * between the steps. An Updater holds just its options and the parsed running version, and these
 * methods are const, so no progress is remembered between calls. Package bytes pass verify_package
 * before download returns them and again before install unpacks them.
 */
#include "desktop/updater/updater.h"

#include <unistd.h>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/updater/manifest.h"
#include "desktop/updater/minisign.h"
#include "desktop/updater/package.h"

namespace lumen::updater {

Result<Updater> Updater::build(UpdaterOptions options) {
  if (options.endpoints.empty()) return Error{"no update endpoint is configured"};
  for (const auto& endpoint : options.endpoints) {
    if (!endpoint.starts_with("https://")) {
      return Error{fmt::format("the update endpoint {} does not use https", endpoint)};
    }
  }
  // The decoded key is dropped here; this is an early test, and verify_package later receives the
  // configured text itself.
  if (auto key = decode_public_key(options.pubkey); !key) {
    return Error{fmt::format("the configured public key is unusable: {}", key.error().message)};
  }
  auto current = parse_version(options.current_version);
  if (!current) return Error{fmt::format("the running version {} is no semantic version", options.current_version)};
  return Updater(std::move(options), std::move(*current));
}

// Endpoints are tried in order until one gives a final answer. A failed request, a status outside
// 2xx or a JSON body that is no valid manifest moves on to the next; 204, a body that is not JSON,
// a version that is not newer or a failed package selection ends the check at once.
Result<std::optional<UpdateDescription>> Updater::check() const {
  std::optional<Error> last_error;
  for (const auto& endpoint : options_.endpoints) {
    auto response = http_get({endpoint, "application/json", true}, options_.manifest_http);
    if (!response) {
      log::error(kComponentTarget, "failed to check for updates: {}", response.error().message);
      last_error = response.error();
      continue;
    }
    const HttpResponse& answer = response.value();
    if (answer.status == 204) return std::optional<UpdateDescription>{};
    if (answer.status < 200 || answer.status > 299) {
      log::error(kComponentTarget, "update endpoint did not respond with a successful status code");
      // last_error stays as it was: if every endpoint answers 500, the general message at the end
      // is returned.
      continue;
    }
    const std::string_view body(reinterpret_cast<const char*>(answer.body.data()), answer.body.size());
    auto parsed = parse_manifest(body);
    if (!parsed.manifest) {
      if (parsed.error.fault == ManifestFault::NotJson) {
        return Error{fmt::format("the update endpoint did not answer with JSON: {}", parsed.error.message)};
      }
      log::error(kComponentTarget, "failed to deserialize update response: {}", parsed.error.message);
      last_error = Error{fmt::format("the update manifest is invalid: {}", parsed.error.message)};
      continue;
    }
    const Manifest& manifest = *parsed.manifest;
    // With 0.1.3 running, an offered 0.1.3 or 0.1.2 ends the check with no update, and later
    // endpoints are not asked.
    if (!is_newer(manifest.version, current_)) return std::optional<UpdateDescription>{};
    auto package = select_package(manifest, {kPlatformKeys[0], kPlatformKeys[1]});
    if (!package) return package.error();
    // Must walk the keys in the order given to select_package, or the recorded target could differ
    // from the package chosen. It stays empty when the manifest has no platforms.
    std::string target;
    if (manifest.platforms) {
      for (const auto key : kPlatformKeys) {
        if (manifest.platforms->contains(std::string(key))) {
          target = key;
          break;
        }
      }
    }
    return std::optional<UpdateDescription>(UpdateDescription{manifest.version.text(), manifest.notes,
                                                              manifest.pub_date, std::move(target),
                                                              package.value().url, package.value().signature,
                                                              options_.install_mode});
  }
  if (last_error) return *last_error;
  return Error{"no update endpoint delivered a manifest"};
}

Result<std::vector<std::uint8_t>> Updater::download(const UpdateDescription& update) const {
  const bool https = update.download_url.starts_with("https://");
  if (!https) {
    // The package is still verified against the signature; only the transfer is in the clear.
    log::warn(kComponentTarget, "the update download URL {} does not use the `https` protocol", update.download_url);
  }
  auto response = http_get({update.download_url, "application/octet-stream", false}, options_.download_http);
  if (!response) return response.error();
  HttpResponse& answer = response.value();
  if (answer.status < 200 || answer.status > 299) {
    return Error{fmt::format("Download request failed with status: {}", status_text(answer.status))};
  }
  if (auto verified = verify_package(answer.body, update.signature, options_.pubkey, update.version); !verified) {
    return verified.error();
  }
  // The body is moved out of the local response, so a large package is not copied.
  return std::move(answer.body);
}

Status Updater::verify(const UpdateDescription& update, std::span<const std::uint8_t> bytes) const {
  return verify_package(bytes, update.signature, options_.pubkey, update.version);
}

// Each step runs only if the one before succeeded, so a package that fails verification never
// reaches install_package, and the first failure is the one reported.
Status Updater::install(const UpdateDescription& update, std::span<const std::uint8_t> bytes) const {
  Status installed = verify(update, bytes);
  if (installed && options_.program_file.empty()) installed = Error{"the program file is unknown"};
  if (installed) installed = install_package(bytes, options_.program_file, update.version);
  if (!installed) return Error{fmt::format("{} is not installed: {}", update.version, installed.error().message)};
  return installed;
}

std::optional<std::filesystem::path> current_program_file() {
  std::error_code ec;
  // The error_code overload reports a failed read through ec instead of throwing.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace lumen::updater
