/*
 * Turns the JSON body of a release manifest into a Manifest and picks a package from it.
 * parse_manifest separates text that is not JSON from JSON of the wrong shape; read_manifest does
 * the second check and stops at the first fault. The readers return an empty optional and describe
 * the fault in the JsonError passed to them. select_package relies on read_manifest having set
 * exactly one of the platform table and the single package.
 */
#include "desktop/updater/manifest.h"

#include <fmt/format.h>

#include "common/json_reader.h"
#include "desktop/updater/curl_handles.h"

namespace lumen::updater {
namespace {

// Reads exactly n decimal digits and checks the bounds itself, so a caller may ask beyond the end.
// After a failure value is not to be used: it may be unset or hold part of the number.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// month must be 1 to 12, as it indexes the table. 2000 is a leap year (divisible by 400), 1900 is
// not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string error_text(const JsonError& error) { return error.display(); }

// A URL with a scheme, as a download address must be.
bool is_absolute_url(const std::string& text) {
  // Without a flag that supplies or guesses a scheme, libcurl refuses text that has none.
  // CURLU_NON_SUPPORT_SCHEME admits schemes libcurl cannot fetch, so only the form is judged here,
  // not whether the address can be downloaded. A handle that cannot be allocated also gives false.
  CurlUrl url(curl_url());
  return url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

std::optional<std::string> read_url(const json::Node& node, JsonError& error) {
  auto text = json::read_string(node, error);
  if (!text) return std::nullopt;
  if (!is_absolute_url(*text)) {
    error = json::invalid_value(node, "an absolute URL");
    return std::nullopt;
  }
  return text;
}

// Fields in serde's manner: each known key at most once, unknown keys skipped, null for an
// optional field meaning absent.
struct FieldSet {
  // Held by reference, and found points into the same tree, so the parsed document must outlive
  // the FieldSet.
  const json::Node& object;
  // Canonical name and value in document order, nulls included.
  std::vector<std::pair<std::string_view, const json::Node*>> found;
  std::optional<JsonError> error;

  // Each pair maps an accepted key to its canonical name. Two keys with one canonical name exclude
  // each other: a manifest holding both `name` and `version` is reported as having a duplicate
  // field `version`. Only the first duplicate is kept as the error.
  FieldSet(const json::Node& node, std::initializer_list<std::pair<std::string_view, std::string_view>> keys)
      : object(node) {
    for (const auto& member : node.members) {
      for (const auto& [key, canonical] : keys) {
        if (member.key != key) continue;
        for (const auto& [name, value] : found) {
          if (name == canonical && !error) {
            error = json::error_at(member.key_end, fmt::format("duplicate field `{}`", canonical));
          }
        }
        found.emplace_back(canonical, &member.value);
      }
    }
  }
  const json::Node* get(std::string_view name) const {
    for (const auto& [key, value] : found) {
      if (key == name && value->type != json::Node::Type::Null) return value;
    }
    return nullptr;
  }
};

std::optional<ReleasePackage> read_package(const json::Node& node, JsonError& error) {
  if (node.type != json::Node::Type::Object) {
    error = json::invalid_type(node, "struct ReleasePackage");
    return std::nullopt;
  }
  FieldSet fields(node, {{"url", "url"}, {"signature", "signature"}});
  if (fields.error) {
    error = *fields.error;
    return std::nullopt;
  }
  ReleasePackage out;
  // Both fields are required, and since get hides nulls, a null one is reported as missing.
  for (const auto name : {"url", "signature"}) {
    const json::Node* value = fields.get(name);
    if (!value) {
      error = json::error_at(node.end, fmt::format("missing field `{}`", name));
      return std::nullopt;
    }
    auto text = std::string_view(name) == "url" ? read_url(*value, error) : json::read_string(*value, error);
    if (!text) return std::nullopt;
    (std::string_view(name) == "url" ? out.url : out.signature) = std::move(*text);
  }
  return out;
}

std::optional<Manifest> read_manifest(const json::Node& root, JsonError& error) {
  if (root.type != json::Node::Type::Object) {
    error = json::invalid_type(root, "struct Manifest");
    return std::nullopt;
  }
  FieldSet fields(root, {{"version", "version"}, {"name", "version"}, {"notes", "notes"},
                         {"pub_date", "pub_date"}, {"platforms", "platforms"}, {"url", "url"},
                         {"signature", "signature"}});
  if (fields.error) {
    error = *fields.error;
    return std::nullopt;
  }
  Manifest out;
  const json::Node* version = nullptr;
  // Searches found directly, because get would hide a null: a null version goes to read_string and
  // is not reported as a missing field.
  for (const auto& [key, value] : fields.found) {
    if (key == "version") version = value;
  }
  if (!version) {
    error = json::error_at(root.end, "missing field `version`");
    return std::nullopt;
  }
  auto version_text = json::read_string(*version, error);
  if (!version_text) return std::nullopt;
  auto parsed = parse_offered_version(*version_text);
  if (!parsed) {
    error = json::error_at(version->end, fmt::format("invalid semantic version `{}`", *version_text));
    return std::nullopt;
  }
  out.version = std::move(*parsed);

  // An absent or null value leaves notes empty, but a present one that cannot be read fails the
  // whole manifest.
  if (const auto* notes = fields.get("notes")) {
    out.notes = json::read_string(*notes, error);
    if (!out.notes) return std::nullopt;
  }
  if (const auto* date = fields.get("pub_date")) {
    out.pub_date = json::read_string(*date, error);
    if (!out.pub_date) return std::nullopt;
    if (!is_rfc3339(*out.pub_date)) {
      error = json::error_at(date->end, fmt::format("invalid RFC 3339 date-time `{}`", *out.pub_date));
      return std::nullopt;
    }
  }
  // The table takes precedence: when it is present, a top-level `url` or `signature` is not read,
  // so its value cannot cause an error.
  if (const auto* platforms = fields.get("platforms")) {
    if (platforms->type != json::Node::Type::Object) {
      error = json::invalid_type(*platforms, "a map");
      return std::nullopt;
    }
    std::map<std::string, ReleasePackage> table;
    // Every entry must be well formed, whatever its platform: one bad package rejects the manifest
    // for all.
    for (const auto& member : platforms->members) {
      auto package = read_package(member.value, error);
      if (!package) return std::nullopt;
      table.insert_or_assign(member.key, std::move(*package));  // a repeated key: the last one counts
    }
    out.platforms = std::move(table);
    return out;
  }
  ReleasePackage package;
  const json::Node* url = fields.get("url");
  if (!url) {
    error = json::error_at(root.end, "the manifest has neither `platforms` nor a `url`");
    return std::nullopt;
  }
  auto url_text = read_url(*url, error);
  if (!url_text) return std::nullopt;
  const json::Node* signature = fields.get("signature");
  if (!signature) {
    error = json::error_at(root.end, "the manifest has neither `platforms` nor a `signature`");
    return std::nullopt;
  }
  auto signature_text = json::read_string(*signature, error);
  if (!signature_text) return std::nullopt;
  out.package = ReleasePackage{std::move(*url_text), std::move(*signature_text)};
  return out;
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The parts stand at fixed places: in "2024-05-01T12:30:00Z" the date fills 0 to 9 and the time
  // 11 to 18. The size test must come before the direct indexing of s.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  // The month is tested first because days_in_month indexes with it. Second 60 is a leap second
  // and is taken only in minute 59, in whatever hour.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60 || (second == 60 && minute != 59)) {
    return false;
  }
  // 19 is the first place after the seconds. A fraction needs at least one digit, so "12:30:00.Z"
  // is refused.
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    const std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  // A zone is required; a date-time that ends after its seconds or fraction is refused.
  if (at == s.size()) return false;
  if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
  int offset_hour, offset_minute;
  // A numeric offset such as "+02:00" must be exactly the last six characters; that size test also
  // keeps s[at + 3] in range.
  return (s[at] == '+' || s[at] == '-') && at + 6 == s.size() && digits(s, at + 1, 2, offset_hour) &&
         s[at + 3] == ':' && digits(s, at + 4, 2, offset_minute) && offset_hour <= 23 && offset_minute <= 59;
}

ManifestResult parse_manifest(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed.value) return {std::nullopt, {ManifestFault::NotJson, error_text(parsed.error)}};
  JsonError error;
  auto manifest = read_manifest(*parsed.value, error);
  if (!manifest) return {std::nullopt, {ManifestFault::NoMatch, error_text(error)}};
  return {std::move(manifest), {}};
}

Result<ReleasePackage> select_package(const Manifest& manifest, std::initializer_list<std::string_view> keys) {
  // A single package serves every platform, so keys are ignored. Without one, platforms must be
  // set, as it is dereferenced unchecked below; read_manifest guarantees this.
  if (manifest.package) return *manifest.package;
  for (const auto key : keys) {
    const auto found = manifest.platforms->find(std::string(key));
    if (found != manifest.platforms->end()) return found->second;
  }
  std::string names;
  // Keys "a" and "b" are named as "a or b".
  for (const auto key : keys) names += (names.empty() ? "" : " or ") + std::string(key);
  return Error{fmt::format("the manifest offers no package for {}", names)};
}

}  // namespace lumen::updater
