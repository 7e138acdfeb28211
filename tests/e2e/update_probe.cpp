// The program with its updater pointed at a test's own release server: the manifest address, the
// verification key and the certificate authority to trust come from LUMEN_E2E_UPDATE_ENDPOINT,
// LUMEN_E2E_UPDATE_PUBKEY and LUMEN_E2E_UPDATE_CA. Only this test build reads them; everything else
// is the real start-up.
#include <cstdlib>
#include <filesystem>

#include "desktop/app/start_up.h"
#include "desktop/updater/updater.h"

int main(int argc, char** argv) {
  lumen::desktop::StartOptions options;
  options.adjust_updater = [](lumen::updater::UpdaterOptions& updater) {
    if (const char* endpoint = std::getenv("LUMEN_E2E_UPDATE_ENDPOINT")) updater.endpoints = {endpoint};
    if (const char* key = std::getenv("LUMEN_E2E_UPDATE_PUBKEY")) updater.pubkey = key;
    if (const char* ca = std::getenv("LUMEN_E2E_UPDATE_CA")) {
      updater.manifest_http.ca_file = std::filesystem::path(ca);
      updater.download_http.ca_file = std::filesystem::path(ca);
    }
  };
  lumen::desktop::run(argc, argv, std::move(options));
  return 0;
}
