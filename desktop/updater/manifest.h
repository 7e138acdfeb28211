// The release manifest the update endpoint serves, read as strictly as the release server is
// promised: `version` (or `name`), optional `notes` and `pub_date` (RFC 3339), and either
// `platforms` (key -> {url, signature}) or a top-level `url` and `signature`. Other keys are ignored.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/updater/result.h"
#include "desktop/updater/version.h"

namespace lumen::updater {

struct ReleasePackage {
  std::string url;
  std::string signature;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Exactly one of the two is set: the platform table, or the one package for every platform.
  std::optional<std::map<std::string, ReleasePackage>> platforms;
  std::optional<ReleasePackage> package;
};

// Why a body was not taken.
enum class ManifestFault { NotJson, NoMatch };
struct ManifestError {
  ManifestFault fault;
  std::string message;
};

struct ManifestResult {
  std::optional<Manifest> manifest;
  ManifestError error{};  // when manifest is empty
};

ManifestResult parse_manifest(std::string_view body);

// The package of the first key of `keys` that the manifest holds (or its top-level package).
Result<ReleasePackage> select_package(const Manifest& manifest, std::initializer_list<std::string_view> keys);

// "2024-05-01T12:30:00Z", "2024-05-01t12:30:00.25+02:00": an RFC 3339 date-time with a valid date.
bool is_rfc3339(std::string_view text);

}  // namespace lumen::updater
