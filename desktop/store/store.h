// The Store: the three paths of the script library and the appearance settings, fixed when it is
// built and shared read-only (by reference count) between AppState and the commands. It holds no
// copy of any script: the folders are the whole state of the library. The one thing it remembers is which
// folder entries a listing has already named in the log as left out, so that each is named once a run.
#pragma once

#include <filesystem>
#include <memory>

#include "desktop/store/named_once.h"
#include "desktop/store/result.h"

namespace lumen::desktop {

struct Store {
  std::filesystem::path scripts_dir;
  std::filesystem::path recordings_dir;
  std::filesystem::path appearance_path;
  mutable NamedOnce entries_left_out;

  // Creates `scripts` in the data folder, then the recordings folder, each with every missing folder
  // above it. The first failure ends it with Io; the recordings folder is not tried after a failure
  // with `scripts`.
  static Result<std::shared_ptr<const Store>> create(const std::filesystem::path& data_dir,
                                                     std::filesystem::path recordings_dir);
};

}  // namespace lumen::desktop
