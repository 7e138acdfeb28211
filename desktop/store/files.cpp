#include "desktop/store/files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen::desktop {
namespace {

// Creates `temp` as a new file. A name already there (a leftover of an earlier write, or anything
// planted) is unlinked and the creation tried again: unlink removes a link itself, never its target.
int create_temp_file(const std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return -1;
  }
  errno = EEXIST;
  return -1;
}

AppError io_error(int code) { return AppError::io(os_error_text(code)); }

}  // namespace

Outcome replace_file(const std::filesystem::path& target, const std::filesystem::path& temp, std::string_view text) {
  {
    FileDescriptor file(create_temp_file(temp));
    if (!file) return io_error(errno);
    // From here the temporary file is ours: a save that fails takes it away again, so a refusal (a full
    // disk, say) leaves nothing behind beside the target.
    const auto failed = [&temp](int code) {
      ::unlink(temp.c_str());
      return io_error(code);
    };
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t put = ::write(file.get(), text.data() + written, text.size() - written);
      if (put < 0) {
        if (errno == EINTR) continue;
        return failed(errno);
      }
      written += static_cast<std::size_t>(put);
    }
    // Without this flush a power cut after the rename can leave the target empty or half written:
    // the rename may reach the disk before the data does.
    if (::fsync(file.get()) != 0) return failed(errno);
    if (file.close_now() != 0) return failed(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return failed(errno);
  }
  // The rename lives in the folder; flush the folder so the new name survives a power cut too.
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return io_error(errno);
  if (::fsync(dir.get()) != 0) return io_error(errno);
  return Done{};
}

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path temp = target;
  temp.replace_extension("json.tmp");
  return temp;
}

Outcome create_folders(const std::filesystem::path& dir) {
  const auto failed = [&dir](const std::string& what) {
    return AppError::io("the folder " + dir.string() + " cannot be made" + what);
  };
  std::filesystem::path part;
  for (const auto& name : dir.lexically_normal()) {
    if (name.empty()) continue;  // the end of a path given with a trailing separator
    part /= name;
    struct stat info {};
    if (::stat(part.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      return failed(": " + part.string() + (S_ISREG(info.st_mode) ? " is a file, not a folder" : " is not a folder"));
    }
    if (errno != ENOENT) return failed(": " + part.string() + " cannot be looked at: " + os_error_text(errno));
    if (::mkdir(part.c_str(), 0777) == 0) continue;
    if (errno != EEXIST) return failed(" in " + part.parent_path().string() + ": " + os_error_text(errno));
    // Made meanwhile by someone else: it has to be a folder too.
    if (::stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return failed(": " + part.string() + " is not a folder");
    }
  }
  return Done{};
}

}  // namespace lumen::desktop
