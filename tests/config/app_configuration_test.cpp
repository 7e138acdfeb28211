/*
 * Builds the application configuration and compares it with the expected package data, windows,
 * content security policy, updater settings, icons and permissions. Most tests pass no assets,
 * since the rest of the configuration does not need them. Two helpers are also tested directly:
 * policy_with_script_hashes, which merges script hashes into a policy, and decode_png_icon.
 */
#include "config/app_configuration.h"

#include <gtest/gtest.h>

namespace lumen::config {
namespace {

TEST(AppConfiguration, PackageAndWindows) {
  const AppConfiguration config = build_app_context({});
  EXPECT_EQ(config.product_name, "Lumenscrivet");
  EXPECT_EQ(config.version, "0.1.3");
  EXPECT_EQ(config.identifier, "app.lumenscrivet.desktop");
  EXPECT_EQ(config.package_name, "lumenscrivet-desktop");
  // A fatal check, because the windows are indexed below.
  ASSERT_EQ(config.windows.size(), 2u);

  const WindowDefinition& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Lumenscrivet");
  EXPECT_TRUE(main.visible && main.decorations && main.maximizable && main.minimizable && main.shadow);
  EXPECT_FALSE(main.transparent || main.always_on_top || main.skip_taskbar || main.visible_on_all_workspaces);
  EXPECT_EQ(main.width, 1100);
  EXPECT_EQ(main.height, 720);
  EXPECT_EQ(main.min_width, 760);
  EXPECT_EQ(main.min_height, 520);
  EXPECT_FALSE(main.max_width || main.max_height || main.x || main.y);

  const WindowDefinition& overlay = config.windows[1];
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.page, "overlay.html");
  EXPECT_EQ(overlay.title, "Lumenscrivet");
  EXPECT_FALSE(overlay.visible || overlay.decorations || overlay.maximizable || overlay.minimizable ||
               overlay.shadow);
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar &&
              overlay.visible_on_all_workspaces && overlay.content_protected && overlay.resizable);
  EXPECT_EQ(overlay.width, 640);
  EXPECT_EQ(overlay.height, 220);
  EXPECT_EQ(overlay.min_width, 320);
  EXPECT_EQ(overlay.min_height, 120);
  // The lookup returns a pointer into the configuration's own list, not a copy, so it is good only
  // while that list exists unchanged. An unknown label gives null.
  EXPECT_EQ(config.window("overlay"), &config.windows[1]);
  EXPECT_EQ(config.window("settings"), nullptr);
}

TEST(AppConfiguration, PolicyAndItsScriptHashes) {
  const AppConfiguration config = build_app_context({});
  // The stored policy holds no hashes. They are kept apart in injected_script_hashes, already
  // quoted in the form that policy_with_script_hashes adds to a directive.
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "font-src 'self'; connect-src 'none'");
  ASSERT_EQ(config.injected_script_hashes.size(), 3u);
  for (const std::string& hash : config.injected_script_hashes) {
    // The opening 'sha256- is 8 characters, a 32-byte digest is 44 characters of base64 ending in
    // one "=", and the closing quote is 1.
    EXPECT_EQ(hash.size(), 8u + 44u + 1u) << hash;
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
  }
}

TEST(AppConfiguration, ServedPolicyPutsHashesIntoScriptSrcOnly) {
  const std::vector<std::string> hashes{"'sha256-a'", "'sha256-b'"};
  // The hashes go at the end of script-src and leave the directives around it untouched.
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(policy_with_script_hashes("script-src 'self'", hashes), "script-src 'self' 'sha256-a' 'sha256-b'");
  // A directive that only begins with the name is another directive.
  EXPECT_EQ(policy_with_script_hashes("script-src-elem 'none'; font-src 'self'", hashes),
            "script-src-elem 'none'; font-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
  // Without hashes the policy comes back as it was, and no script-src is added.
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'", {}), "default-src 'self'");
}

TEST(AppConfiguration, UpdaterAndIcons) {
  const AppConfiguration config = build_app_context({});
  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  EXPECT_TRUE(config.updater.endpoints[0].starts_with("https://"));
  EXPECT_EQ(config.updater.install_mode, "passive");
  EXPECT_EQ(config.plugins.size(), 1u);
  // The updater settings exist twice, as typed fields and in the plugin data, and both copies have
  // to agree.
  EXPECT_EQ(config.plugins["updater"]["endpoints"], config.updater.endpoints);
  EXPECT_EQ(config.plugins["updater"]["pubkey"], config.updater.pubkey);
  EXPECT_EQ(config.plugins["updater"]["windows"]["installMode"], "passive");
  EXPECT_EQ(config.packaging_icons.size(), 5u);
  ASSERT_TRUE(config.window_icon);
  EXPECT_EQ(config.window_icon->width, 32);
  EXPECT_EQ(config.window_icon->height, 32);
  // Four bytes for each pixel, 4096 in all.
  EXPECT_EQ(config.window_icon->rgba.size(), 32u * 32u * 4u);
  // The permission table's own test expects the same number, so a change to the allow list affects
  // both.
  EXPECT_EQ(config.permissions.allowed().size(), 101u);
}

TEST(AppConfiguration, BrokenIconIsAnErrorNotACrash) {
  // Four bytes are too few even for the eight-byte PNG signature.
  const std::uint8_t junk[] = {1, 2, 3, 4};
  std::string error;
  EXPECT_FALSE(decode_png_icon(junk, &error));
  EXPECT_FALSE(error.empty());
}

TEST(AppConfiguration, CarriesTheAssetsItWasGiven) {
  // Static storage keeps the bytes and the table alive past the configuration, so the test holds
  // whether the table is copied or only referred to.
  static const std::uint8_t bytes[] = {0x0b};
  static const assets::Asset table[] = {{"/index.html", bytes}};
  const AppConfiguration config = build_app_context(table);
  ASSERT_EQ(config.assets.size(), 1u);
  EXPECT_EQ(config.assets[0].path, "/index.html");
}

}  // namespace
}  // namespace lumen::config
