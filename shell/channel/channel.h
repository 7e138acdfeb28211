// The command channel below the platform: one message of a page in, exactly one answer out. The
// message is read (depth limit, JSON, envelope), the call is checked against the permission table for
// the calling window, then served by a built-in plugin or by the program's own dispatcher. No
// exception leaves here: one thrown while a call is handled answers that call as failed.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "config/permission_table.h"
#include "shell/app_handle.h"
#include "shell/channel/builtins.h"
#include "shell/channel/caller.h"
#include "shell/invoke.h"

namespace lumen::shell::channel {

// True: the call belongs to the program (answered now or later). False: the channel answers that the
// command does not exist.
using ProgramCommands = std::function<bool(Invoke& call)>;
// The page's means of answer for the named command ("" while no command could be read).
using MakeResponder = std::function<std::unique_ptr<Responder>(std::string_view command)>;

class Channel {
 public:
  Channel(AppHandle& app, const config::PermissionTable& permissions, const ProgramCommands& program,
          BuiltinPlugins plugins)
      : app_(app), permissions_(permissions), program_(program), plugins_(plugins) {}

  void handle(std::string_view message, CallerWindow& caller, const MakeResponder& make_responder) const noexcept;

 private:
  void route(Invoke& call, CallerWindow& caller) const;

  AppHandle& app_;
  const config::PermissionTable& permissions_;
  const ProgramCommands& program_;
  BuiltinPlugins plugins_;
};

}  // namespace lumen::shell::channel
