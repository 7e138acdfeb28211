// The fixed description the shell is built from: package information, the two windows, the
// content-security policy, icons, the updater's settings and the permission table. Built once at
// start on the configuration thread, then owned read-only by the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/permission_table.h"
#include "shell/assets/asset_table.h"
#include "shell/json.h"

namespace lumen::config {

enum class TitleBarStyle { Visible, Overlay };

// Sizes in logical pixels. Settings without a field here are unset for both windows.
struct WindowDefinition {
  std::string label;
  std::string page;  // a path among the embedded pages, without the leading "/"
  std::string title;
  bool create = true;
  bool visible = true;
  int width = 800, height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool focusable = true;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool zoom_hotkeys = false;
  bool browser_accelerator_keys = true;
  bool incognito = false;
  bool javascript = true;
  bool drag_drop = true;
};

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // 8-bit red, green, blue, alpha; width * height * 4 bytes
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // empty: no key was configured, and every update is refused
  std::string install_mode;
};

struct BuildSettings {
  std::string frontend_dist;
  std::string dev_url;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string authors;
  std::string description;
  BuildSettings build;
  std::vector<WindowDefinition> windows;  // main first, then overlay
  // The policy of every served page, and the hashes of the shell's injected scripts, which the shell
  // adds to its script-src when it serves a page (policy_with_script_hashes).
  std::string content_security_policy;
  std::vector<std::string> injected_script_hashes;
  std::vector<std::string> packaging_icons;
  std::optional<Icon> window_icon;
  shell::Json plugins;  // plugin name -> settings; only "updater"
  UpdaterConfig updater;
  PermissionTable permissions;
  std::span<const assets::Asset> assets;

  const WindowDefinition* window(std::string_view label) const;
};

// The program's version, fixed when it is built ("0.1.3").
std::string_view program_version();

AppConfiguration build_app_context(std::span<const assets::Asset> assets);
// The body of start-up's configuration thread.
AppConfiguration build_app_context_entry(std::span<const assets::Asset> assets);

// The policy with the given script sources appended to its script-src directive (added as a
// directive of its own when the policy has none). Hashes never touch style-src: a hash there would
// switch off its 'unsafe-inline'.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string> hashes);

// Decodes a PNG into RGBA; the error text when it cannot.
std::optional<Icon> decode_png_icon(std::span<const std::uint8_t> png, std::string* error);

}  // namespace lumen::config
