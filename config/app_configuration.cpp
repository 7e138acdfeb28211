/*
 * Assembles the fixed configuration in one pass: build_app_context fills an AppConfiguration from
 * constants here, generated values and the caller's asset table, decoding the embedded PNG icon on
 * the way. An icon that cannot be decoded costs a warning, not the start. Adding script hashes to
 * the policy is a separate step, so the stored policy stays without them until
 * policy_with_script_hashes is called.
 */
#include "config/app_configuration.h"

#include <png.h>

#include "common/log.h"
#include "config/generated_values.h"

namespace lumen::config {
namespace {

constexpr std::string_view kProductName = "Lumenscrivet";
constexpr std::string_view kIdentifier = "app.lumenscrivet.desktop";

// The pages reach the command channel through WebKit's script message handler, which is no
// connection, and the shell serves nothing over HTTP: there is no source for connect-src to name.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'none'";

// Fields not assigned here keep the defaults in WindowDefinition, so changing a default there
// changes both windows.
std::vector<WindowDefinition> window_definitions() {
  WindowDefinition main;
  main.label = "main";
  main.page = "index.html";
  main.title = std::string(kProductName);
  main.width = 1100;
  main.height = 720;
  main.min_width = 760;
  main.min_height = 520;
  main.title_bar_style = TitleBarStyle::Overlay;
  main.hidden_title = true;

  WindowDefinition overlay;
  overlay.label = "overlay";
  overlay.page = "overlay.html";
  overlay.title = std::string(kProductName);
  overlay.visible = false;
  overlay.width = 640;
  overlay.height = 220;
  overlay.min_width = 320;
  overlay.min_height = 120;
  overlay.maximizable = false;
  overlay.minimizable = false;
  overlay.decorations = false;
  overlay.transparent = true;
  overlay.shadow = false;
  overlay.always_on_top = true;
  overlay.visible_on_all_workspaces = true;
  overlay.content_protected = true;
  overlay.skip_taskbar = true;
  return {main, overlay};
}

// Returns nullopt after logging when decoding fails; window_icon then stays empty.
std::optional<Icon> load_window_icon() {
  std::string error;
  auto icon = decode_png_icon(generated::kWindowIconPng, &error);
  if (!icon) {
    log::warn(log::kDesktop, "failed to load the default window icon from the application icon resource: {}",
              error);
  }
  return icon;
}

}  // namespace

// The match is exact and case-sensitive. The pointer refers into `windows`, so it lasts only until
// that vector is changed or destroyed; nullptr means no such label.
const WindowDefinition* AppConfiguration::window(std::string_view label) const {
  for (const WindowDefinition& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

// Uses libpng's simplified API in two steps: begin parses the header, finish decodes the pixels.
// `error` may be null and is written only on failure.
std::optional<Icon> decode_png_icon(std::span<const std::uint8_t> png, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    if (error) *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  // Must be set before the buffer is sized and read, since both depend on it: a 32 by 32 image
  // needs 32 * 32 * 4 = 4096 bytes, whatever colour type the file uses.
  image.format = PNG_FORMAT_RGBA;
  Icon icon;
  icon.width = static_cast<int>(image.width);
  icon.height = static_cast<int>(image.height);
  icon.rgba.resize(PNG_IMAGE_SIZE(image));
  // Row stride 0 means tightly packed rows, top row first. No background is needed because alpha
  // is kept.
  if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
    if (error) *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return icon;
}

// Each hash is appended verbatim after a space, so it must already be a quoted source expression
// such as 'sha256-...'.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string> hashes) {
  std::string extra;
  for (const std::string& hash : hashes) extra.append(" ").append(hash);
  if (extra.empty()) return std::string(policy);
  std::string out(policy);
  // Directives are "; "-separated; find the one named exactly script-src.
  std::size_t start = 0;
  // For "default-src 'self'; script-src 'self'; img-src 'self'", the first pass stops at the first
  // semicolon without a match; the second finds script-src and inserts before its semicolon,
  // leaving img-src as it was.
  while (start < out.size()) {
    while (start < out.size() && (out[start] == ' ' || out[start] == ';')) ++start;
    std::size_t end = out.find(';', start);
    if (end == std::string::npos) end = out.size();
    std::string_view directive(out.data() + start, end - start);
    // The trailing space in the prefix keeps script-src-elem and script-src-attr from matching.
    if (directive == "script-src" || directive.starts_with("script-src ")) {
      while (end > start && out[end - 1] == ' ') --end;
      out.insert(end, extra);
      return out;
    }
    start = end;
  }
  // A new script-src replaces the browser's fallback to default-src, so 'self' is named to keep
  // the program's own scripts loading.
  return out + "; script-src 'self'" + extra;
}

std::string_view program_version() { return generated::kVersion; }

AppConfiguration build_app_context(std::span<const assets::Asset> assets) {
  AppConfiguration config;
  config.build = {"../dist", "http://localhost:1430"};
  config.windows = window_definitions();
  config.content_security_policy = std::string(kPolicy);
  config.injected_script_hashes.assign(generated::kInjectedScriptHashes.begin(),
                                       generated::kInjectedScriptHashes.end());
  config.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};
  config.window_icon = load_window_icon();
  config.updater.endpoints = {std::string(generated::kUpdateEndpoint)};
  config.updater.pubkey = std::string(generated::kUpdatePubkey);
  config.updater.install_mode = "passive";
  config.plugins = shell::Json::object();
  // Copies the values from config.updater, which must therefore be filled first.
  config.plugins["updater"] = {{"endpoints", config.updater.endpoints},
                               {"pubkey", config.updater.pubkey},
                               {"windows", {{"installMode", config.updater.install_mode}}}};
  config.permissions = PermissionTable::build();
  // Only a span is stored: the asset table must outlive the configuration.
  config.assets = assets;
  config.product_name = std::string(kProductName);
  config.version = std::string(generated::kVersion);
  config.identifier = std::string(kIdentifier);
  config.package_name = "lumenscrivet-desktop";
  return config;
}

AppConfiguration build_app_context_entry(std::span<const assets::Asset> assets) { return build_app_context(assets); }

}  // namespace lumen::config
