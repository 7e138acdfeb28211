// A calling window for the channel without a platform: it records the acts asked of it, and its open
// dialog keeps the options and answers at once as if the user had picked `chosen` (null: cancelled).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "shell/channel/caller.h"

namespace lumen::testing {

class FakeCaller : public shell::channel::CallerWindow {
 public:
  explicit FakeCaller(std::string label, bool local = true) : label_(std::move(label)), local_(local) {}

  const std::string& label() const override { return label_; }
  bool page_is_local() const override { return local_; }
  std::map<std::int64_t, std::string>& listeners() override { return listeners_; }
  void start_dragging() override { acts.emplace_back("drag"); }
  void toggle_maximize() override { acts.emplace_back("maximize"); }
  void start_resize_dragging(shell::channel::ResizeEdge edge) override {
    acts.push_back("resize " + std::to_string(static_cast<int>(edge)));
  }
  void open_dialog(const shell::channel::OpenDialogOptions& options, shell::Invoke call) override {
    dialogs.push_back(options);
    call.resolve(chosen);
  }

  std::vector<std::string> acts;
  std::vector<shell::channel::OpenDialogOptions> dialogs;
  shell::Json chosen = nullptr;

 private:
  std::string label_;
  bool local_;
  std::map<std::int64_t, std::string> listeners_;
};

}  // namespace lumen::testing
