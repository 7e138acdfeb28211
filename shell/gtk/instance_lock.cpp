/*
 * Makes the folder and the lock file if need be, then tries for the lock without waiting; the
 * outcome comes back as a state, with text only for Unavailable.
 */
#include "shell/gtk/instance_lock.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>

namespace lumen::shell {

InstanceLock InstanceLock::take(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return {State::Unavailable, {}, file.parent_path().string() + ": " + ec.message()};
  int error = 0;
  FileDescriptor fd = open_regular_file(file, O_RDWR | O_CREAT, 0600, error);
  if (!fd) return {State::Unavailable, {}, file.string() + ": " + read_error_text(error)};
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK; only an interrupted call is
  // tried again.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {State::HeldByAnother, {}, {}};
    return {State::Unavailable, {}, file.string() + ": " + os_error_text(errno)};
  }
  return {State::Held, std::move(fd), {}};
}

}  // namespace lumen::shell
