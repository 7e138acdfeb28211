// The updater component: built from the updater configuration and the running version, it checks
// the manifest endpoints, downloads and verifies a package, and installs it. Its own log lines
// (one per endpoint that failed) go to the target kComponentTarget, not to the program's.
//
// Linux form: the manifest lives at ".../latest-linux.json"; the platform keys are looked up in the
// order linux-x86_64-tar, linux-x86_64; the package is a gzip-compressed tar of the program folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/updater/http.h"
#include "desktop/updater/result.h"
#include "desktop/updater/version.h"

namespace lumen::updater {

inline constexpr std::string_view kComponentTarget = "lumenscrivet_updater";
inline constexpr std::string_view kPlatformKeys[] = {"linux-x86_64-tar", "linux-x86_64"};

struct UpdaterOptions {
  std::vector<std::string> endpoints;  // manifest addresses, asked in order; https only
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string install_mode;            // "passive": nothing is asked (the only way this build installs)
  std::string current_version;         // the running version, "0.1.3"
  // The running program file. The package replaces the folder that holds it.
  std::filesystem::path program_file;
  HttpOptions manifest_http;
  HttpOptions download_http{std::nullopt, std::chrono::seconds(30), std::chrono::hours(2), std::chrono::seconds(60)};
};

// What a check found: everything the download and the install need.
struct UpdateDescription {
  std::string version;  // canonical, without leading 'v's
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string target;  // the platform key that gave the package, or empty for a top-level package
  std::string download_url;
  std::string signature;
  std::string install_mode;
};

class Updater {
 public:
  // Fails when there is no endpoint, an endpoint is not https, the public key does not decode, or
  // the running version is no semantic version.
  static Result<Updater> build(UpdaterOptions options);

  // No update (nullopt), or the offered newer version.
  Result<std::optional<UpdateDescription>> check() const;
  // The package bytes, verified against the signature and the configured key.
  Result<std::vector<std::uint8_t>> download(const UpdateDescription& update) const;
  // Checks the package against its signature and the configured key, as the install does first.
  Status verify(const UpdateDescription& update, std::span<const std::uint8_t> bytes) const;
  // Verifies again, then unpacks beside the program folder and swaps the new folder in.
  Status install(const UpdateDescription& update, std::span<const std::uint8_t> bytes) const;

  const UpdaterOptions& options() const { return options_; }

 private:
  Updater(UpdaterOptions options, Version current) : options_(std::move(options)), current_(std::move(current)) {}
  UpdaterOptions options_;
  Version current_;
};

// The running program file, read from /proc/self/exe (before any install replaces it).
std::optional<std::filesystem::path> current_program_file();

}  // namespace lumen::updater
