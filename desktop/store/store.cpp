#include "desktop/store/store.h"

#include "desktop/store/files.h"

namespace lumen::desktop {

Result<std::shared_ptr<const Store>> Store::create(const std::filesystem::path& data_dir,
                                                   std::filesystem::path recordings_dir) {
  auto store = std::make_shared<Store>();
  store->scripts_dir = data_dir / "scripts";
  store->recordings_dir = std::move(recordings_dir);
  store->appearance_path = data_dir / "appearance.json";
  for (const auto* dir : {&store->scripts_dir, &store->recordings_dir}) {
    if (auto made = create_folders(*dir); !made) return made.error();
  }
  return std::shared_ptr<const Store>(std::move(store));
}

}  // namespace lumen::desktop
