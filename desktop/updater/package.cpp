#include "desktop/updater/package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/unique_handle.h"
#include "desktop/updater/program_check.h"

namespace lumen::updater {
namespace fs = std::filesystem;
namespace {

struct ArchiveReadRelease {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = UniqueHandle<archive, ArchiveReadRelease>;

// A file descriptor owner (UniqueHandle holds pointers, a descriptor is an int).
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The source is left at -1, which its destructor skips, so the descriptor has one owner at a
  // time.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    // Without this test, moving an object onto itself would close the descriptor yet keep its
    // number, which a later open could reuse.
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closing can report a write that failed late.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Reads errno, so it has to run before any call that may overwrite it; code that cleans up first
// saves the text beforehand.
std::string errno_text() { return std::strerror(errno); }

// An entry's path split into components: "./a//b/" -> {"a", "b"}. Absolute paths and ".." refused.
Result<std::vector<std::string>> safe_components(const char* raw) {
  if (raw == nullptr || *raw == '\0') return Error{"the package holds an entry without a name"};
  const std::string_view path(raw);
  if (path.front() == '/') return Error{fmt::format("the package holds an absolute path {}", path)};
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The slash position is capped at the path's length, so the last component needs no slash after
  // it. For "a/" the loop takes "a", then an empty part at position 2, then start becomes 3 and
  // the loop ends.
  while (start <= path.size()) {
    const auto slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    // Refused wherever it stands, so even "a/../b" fails: the parts are later opened one by one,
    // and ".." would step up from the folder just opened.
    if (part == "..") return Error{fmt::format("the package holds a path that leaves its folder: {}", path)};
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

// Gives the cleaned form of a path, {"a", "b"} as "a/b", for messages and for the list of links to
// check.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The folder that holds `parts`' last component, opened without following any link; missing folders
// are made when `create` is set.
Result<Fd> open_parent(int root, const std::vector<std::string>& parts, bool create) {
  // A duplicate, because `dir` closes what it owns as the walk moves on, and the caller's root has
  // to stay open for the next entry.
  Fd dir(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!dir.valid()) return Error{fmt::format("cannot open the new folder: {}", errno_text())};
  // Stops before the last component: {"lib", "x", "y.so"} opens "lib" and then "x", while {"y.so"}
  // gives the root itself.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    // One name is opened relative to the folder before it, and O_NOFOLLOW makes that fail when the
    // name is a link. This is what keeps a link unpacked earlier from redirecting a later entry.
    Fd next(::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() && errno == ENOENT && create) {
      if (::mkdirat(dir.get(), name, 0755) != 0) {
        return Error{fmt::format("cannot create {}: {}", joined(parts), errno_text())};
      }
      next = Fd(::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    // Also reached when the name is a link or a plain file, or is absent while `create` is off.
    if (!next.valid()) return Error{fmt::format("{} does not lie in a folder of the package", joined(parts))};
    dir = std::move(next);
  }
  return dir;
}

Status write_file(archive* a, int parent, const std::string& name, mode_t mode, const std::string& path) {
  // O_EXCL makes an existing name fail, a link included, so no entry overwrites an earlier one.
  // The file starts with owner-only rights and gets its real mode through the open descriptor once
  // the data is in, so a read-only mode can't hinder the writing.
  Fd out(::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) {
    return Error{errno == EEXIST ? fmt::format("the package holds {} twice", path)
                                 : fmt::format("cannot create {}: {}", path, errno_text())};
  }
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  la_int64_t written = 0;
  while (true) {
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return Error{fmt::format("the package is damaged: {}", archive_error_string(a))};
    // `written` is where the previous block ended. If that was 512 and the next block starts at
    // 4096, the seek leaves a hole that reads as zeros.
    if (offset != written && ::lseek(out.get(), offset, SEEK_SET) < 0) {
      return Error{fmt::format("cannot write {}: {}", path, errno_text())};
    }
    const auto* bytes = static_cast<const char*>(block);
    // A write may take fewer bytes than asked, so the rest goes out from `done`; an interrupted
    // call wrote nothing and is repeated.
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(out.get(), bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error{fmt::format("cannot write {}: {}", path, errno_text())};
      done += static_cast<std::size_t>(n);
    }
    written = offset + static_cast<la_int64_t>(size);
  }
  // Sparse entries can end in a hole.
  if (::ftruncate(out.get(), written) != 0 || ::fchmod(out.get(), mode & 0777) != 0 || !out.close()) {
    return Error{fmt::format("cannot write {}: {}", path, errno_text())};
  }
  return done();
}

// Compares whole components, so "/opt/app" holds "/opt/app/lib" and itself but not "/opt/app2",
// which a plain string prefix would accept. Both paths must be resolved beforehand, since ".." and
// links are not interpreted here.
bool inside(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin(), c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

// A link is judged where it finally leads, with every link of the package in place, so a chain
// of links that are each harmless alone cannot lead out either.
Status check_links(const fs::path& root, const std::vector<std::string>& links) {
  std::error_code ec;
  // The targets below are resolved to real paths, so the root needs the same form or a link above
  // it would make every comparison fail.
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return Error{fmt::format("cannot resolve the new folder: {}", ec.message())};
  for (const auto& link : links) {
    // Resolved from the link's own folder (a real folder: no entry is written through a link), so
    // a dangling target is judged by its text rather than passed as an existing path.
    const fs::path folder = fs::canonical((root / link).parent_path(), ec);
    // Each step runs only if the one before it succeeded, and a failure counts as leading outside.
    // For the link "lib/a", the text "../b" resolves to "b" in the root and passes, while
    // "../../b" lands beside the root and is refused.
    const fs::path text = ec ? fs::path() : fs::read_symlink(root / link, ec);
    const fs::path target = ec ? fs::path() : fs::weakly_canonical(folder / text, ec);
    if (ec || !inside(real_root, target)) {
      return Error{fmt::format("the package holds a link that leads outside its folder: {}", link)};
    }
  }
  return done();
}

Status unpack_into(std::span<const std::uint8_t> package, const fs::path& destination) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return Error{"cannot read the package"};
  archive* a = reader.get();
  // Only the gzip filter and the tar format are enabled. The reader works directly on the caller's
  // bytes, so `package` has to stay alive for as long as `reader` does.
  if (archive_read_support_filter_gzip(a) != ARCHIVE_OK || archive_read_support_format_tar(a) != ARCHIVE_OK ||
      archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) {
    return Error{fmt::format("the package is not a gzip-compressed tar: {}", archive_error_string(a))};
  }
  Fd root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return Error{fmt::format("cannot open the new folder: {}", errno_text())};

  std::vector<std::string> links;
  std::size_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      return Error{fmt::format("the package is not a gzip-compressed tar: {}", archive_error_string(a))};
    }
    // Enabling gzip doesn't demand it: libarchive also reads an uncompressed tar, so the outermost
    // filter is tested as well.
    if (archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) return Error{"the package is not gzip-compressed"};
    ++entries;
    auto parts = safe_components(archive_entry_pathname(entry));
    if (!parts) return parts.error();
    if (parts.value().empty()) continue;  // the folder itself ("./")
    const std::string path = joined(parts.value());
    const std::string& name = parts.value().back();
    const mode_t mode = archive_entry_perm(entry);
    // Missing parents are made here, so a package may list "lib/x" without listing "lib" first.
    auto parent = open_parent(root.get(), parts.value(), true);
    if (!parent) return parent.error();
    const int dir = parent.value().get();

    // Tested before the type switch, so that such an entry becomes a second name for an earlier
    // file instead of being written out as its own.
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      auto target = safe_components(hardlink);
      if (!target) return target.error();
      if (target.value().empty()) return Error{fmt::format("the package holds a bad link {}", path)};
      // With `create` off the lookup changes nothing on disk, so the target has to come from an
      // earlier entry. A symbolic link doesn't count as a regular file here, because the status
      // call doesn't follow it.
      auto target_dir = open_parent(root.get(), target.value(), false);
      struct stat st {};
      if (!target_dir || ::fstatat(target_dir.value().get(), target.value().back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode)) {
        return Error{fmt::format("the package holds a link to a file it does not hold: {}", path)};
      }
      if (::linkat(target_dir.value().get(), target.value().back().c_str(), dir, name.c_str(), 0) != 0) {
        return Error{fmt::format("cannot create {}: {}", path, errno_text())};
      }
      continue;
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG: {
        auto written = write_file(a, dir, name, mode, path);
        if (!written) return written.error();
        break;
      }
      case AE_IFDIR: {
        struct stat st {};
        // An existing folder is accepted, as it may have been made as the parent of an earlier
        // entry. Anything else under that name, a link to a folder included, is an error.
        if (::mkdirat(dir, name.c_str(), 0700) != 0 &&
            !(errno == EEXIST && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))) {
          return Error{fmt::format("cannot create {}: {}", path, errno_text())};
        }
        // The owner keeps full access, or later entries could not be written into it.
        if (::fchmodat(dir, name.c_str(), (mode & 0777) | 0700, 0) != 0) {
          return Error{fmt::format("cannot create {}: {}", path, errno_text())};
        }
        break;
      }
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        // An absolute target is refused at once, since it ignores the folder the link lies in.
        if (target == nullptr || *target == '\0' || *target == '/') {
          return Error{fmt::format("the package holds a link that leads outside its folder: {}", path)};
        }
        if (::symlinkat(target, dir, name.c_str()) != 0) {
          return Error{errno == EEXIST ? fmt::format("the package holds {} twice", path)
                                       : fmt::format("cannot create {}: {}", path, errno_text())};
        }
        // A relative target can still climb out through "..", so it is noted for the check after
        // the last entry, when the links it may pass through exist.
        links.push_back(path);
        break;
      }
      default:
        return Error{fmt::format("the package holds a device or special file {}", path)};
    }
  }
  if (entries == 0) return Error{"the package is empty"};
  if (auto checked = check_links(destination, links); !checked) return checked;
  // Flushes the file system before any rename, so that a crash soon after the swap doesn't leave a
  // program folder with files whose data never reached the disk.
  if (::syncfs(root.get()) != 0) return Error{fmt::format("cannot write the new folder: {}", errno_text())};
  return done();
}

// The paths of what `folder` holds.
Result<std::vector<fs::path>> entries_of(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) paths.push_back(it->path());
  if (ec) return Error{fmt::format("cannot read {}: {}", folder.string(), ec.message())};
  return paths;
}

// One entry of the user's, rebuilt at `to`: a file as a hard link (a copy where the file system
// makes none), a link as the same link, a folder with what it holds. Nothing is ever moved out of
// the old folder, so a failed install leaves it as it was. Fifos, sockets and devices are passed over.
Status carry_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(from, ec);
  if (ec) return Error{fmt::format("cannot read {}: {}", from.string(), ec.message())};
  switch (status.type()) {
    case fs::file_type::symlink:
      fs::copy_symlink(from, to, ec);
      break;
    case fs::file_type::regular:
      fs::create_hard_link(from, to, ec);
      if (ec) {
        ec.clear();
        if (fs::copy_file(from, to, ec)) fs::permissions(to, status.permissions(), ec);
      }
      break;
    case fs::file_type::directory: {
      if (!fs::create_directory(to, ec)) {
        if (!ec) ec = std::make_error_code(std::errc::file_exists);
        break;
      }
      auto entries = entries_of(from);
      if (!entries) return entries.error();
      for (const auto& entry : entries.value()) {
        if (auto carried = carry_entry(entry, to / entry.filename()); !carried) return carried;
      }
      fs::permissions(to, status.permissions(), ec);
      break;
    }
    default:
      return done();
  }
  if (ec) return Error{fmt::format("cannot keep {}: {}", from.string(), ec.message())};
  return done();
}

// The user puts the speech model into the program folder's models/, and packages need not bring
// one: every entry of the old models/ that the package does not bring goes into the new folder. An
// entry the package brings replaces the old one whole.
Status carry_over_models(const fs::path& program_dir, const fs::path& fresh) {
  const fs::path old_models = program_dir / "models";
  const fs::path new_models = fresh / "models";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(old_models, ec))) return done();
  const fs::file_status brought = fs::symlink_status(new_models, ec);
  // An empty models/ (every package made from a program folder holds one) brings nothing: the
  // user's models, a folder, a link elsewhere or a file, goes over as it is.
  if (fs::is_directory(brought) && fs::is_empty(new_models, ec) && !ec) {
    if (!fs::remove(new_models, ec)) {
      return Error{fmt::format("cannot write the new folder: {}", ec.message())};
    }
    return carry_entry(old_models, new_models);
  }
  if (!fs::exists(brought)) return carry_entry(old_models, new_models);
  if (!fs::is_directory(brought)) {
    return Error{fmt::format("the package's models is no folder, and the models in {} would be lost",
                             old_models.string())};
  }
  if (!fs::is_directory(old_models, ec)) return done();  // a file of that name came with the old package
  auto entries = entries_of(old_models);
  if (!entries) return entries.error();
  for (const auto& entry : entries.value()) {
    const fs::path target = new_models / entry.filename();
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    if (auto carried = carry_entry(entry, target); !carried) return carried;
  }
  return done();
}

// The folders an install makes beside the program folder: the new folder while it is unpacked
// (and the old one under that name after the exchange), and the old one moved aside where the file
// system cannot exchange.
std::string sibling_stem(const fs::path& program_dir, std::string_view kind) {
  return fmt::format(".{}.{}-", program_dir.filename().string(), kind);
}
constexpr std::string_view kSiblingKinds[] = {"update", "old"};
constexpr std::size_t kSiblingSuffix = 6;  // mkdtemp's XXXXXX

// mkdtemp replaces the six X characters in place and creates the folder with mode 0700, so
// `pattern` holds the final name afterwards.
std::optional<fs::path> make_sibling(const fs::path& base, const std::string& stem) {
  std::string pattern = (base / (stem + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

// An install holds this lock on each folder it works on, so a copy of the program that starts
// meanwhile leaves them alone; the kernel lets go of it when the process ends, however it ends.
Fd lock_folder(const fs::path& folder, bool wait) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.valid() && ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) return Fd();
  return fd;
}

// Exchanges the two folders in one step where the file system can; otherwise moves the old one
// aside and the new one in, moving the old one back if the second rename fails.
Result<fs::path> swap_in(const fs::path& fresh, const fs::path& program_dir) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, program_dir.c_str(), RENAME_EXCHANGE) == 0) return fresh;
  if (errno != EINVAL && errno != ENOSYS) {
    return Error{fmt::format("cannot replace {}: {}", program_dir.string(), errno_text())};
  }
  const auto aside = make_sibling(program_dir.parent_path(), sibling_stem(program_dir, "old"));
  if (!aside) return Error{fmt::format("cannot replace {}: {}", program_dir.string(), errno_text())};
  if (::rename(program_dir.c_str(), aside->c_str()) != 0) {
    const std::string reason = errno_text();
    std::error_code ec;
    fs::remove(*aside, ec);
    return Error{fmt::format("cannot replace {}: {}", program_dir.string(), reason)};
  }
  if (::rename(fresh.c_str(), program_dir.c_str()) != 0) {
    const std::string reason = errno_text();
    if (::rename(aside->c_str(), program_dir.c_str()) != 0) {
      return Error{fmt::format("cannot replace {}: {}; the old folder is at {}", program_dir.string(), reason,
                               aside->string())};
    }
    return Error{fmt::format("cannot replace {}: {}", program_dir.string(), reason)};
  }
  return *aside;
}

}  // namespace

Status unpack_package(std::span<const std::uint8_t> package, const fs::path& destination) {
  // An existing path fails here and returns before the cleanup, so a folder the caller already had
  // is never deleted.
  if (::mkdir(destination.c_str(), 0755) != 0) {
    return Error{fmt::format("cannot create {}: {}", destination.string(), errno_text())};
  }
  auto unpacked = unpack_into(package, destination);
  if (!unpacked) {
    std::error_code ec;
    fs::remove_all(destination, ec);
  }
  return unpacked;
}

void remove_install_leftovers(const fs::path& program_file) {
  const fs::path program_dir = program_file.parent_path();
  if (program_file.filename().empty() || !program_dir.has_relative_path()) return;
  std::error_code ec;
  for (fs::directory_iterator it(program_dir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool ours = false;
    for (const auto kind : kSiblingKinds) {
      const std::string stem = sibling_stem(program_dir, kind);
      ours = ours || (name.size() == stem.size() + kSiblingSuffix && name.starts_with(stem));
    }
    std::error_code type_error;
    if (!ours || !it->is_directory(type_error) || it->is_symlink(type_error)) continue;
    // One that an install running in another copy holds is that install's to finish.
    const Fd held = lock_folder(it->path(), false);
    if (!held.valid()) continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
    if (removed) {
      log::warn(log::kUpdater, "cannot remove {}, left by an install that was cut short: {}", it->path().string(),
                removed.message());
    } else {
      log::info(log::kUpdater, "removed {}, left by an install that was cut short", it->path().string());
    }
  }
}

Status install_package(std::span<const std::uint8_t> package, const fs::path& program_file, std::string_view version) {
  const fs::path program_dir = program_file.parent_path();
  if (program_file.filename().empty() || !program_dir.has_relative_path()) {
    return Error{fmt::format("the program folder of {} cannot be replaced", program_file.string())};
  }
  struct stat old_dir {};
  if (::stat(program_dir.c_str(), &old_dir) != 0) {
    return Error{fmt::format("cannot read {}: {}", program_dir.string(), errno_text())};
  }
  remove_install_leftovers(program_file);
  const auto fresh = make_sibling(program_dir.parent_path(), sibling_stem(program_dir, "update"));
  if (!fresh) return Error{fmt::format("cannot create a folder beside {}: {}", program_dir.string(), errno_text())};
  // Held until the old folder is gone: the new folder, and the old one once it is moved aside.
  const Fd fresh_lock = lock_folder(*fresh, false);
  const Fd old_lock = lock_folder(program_dir, false);

  std::error_code ec;
  auto unpacked = unpack_into(package, *fresh);
  if (unpacked) unpacked = carry_over_models(program_dir, *fresh);
  const fs::path program = *fresh / program_file.filename();
  if (unpacked) {
    struct stat st {};
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
      unpacked = Error{fmt::format("the package holds no program file {}", program_file.filename().string())};
    } else if (::chmod(fresh->c_str(), old_dir.st_mode & 07777) != 0) {
      unpacked = Error{fmt::format("cannot write the new folder: {}", errno_text())};
    }
  }
  // The old version is given up only for a program that starts here.
  if (unpacked) unpacked = check_program_starts(program, version);
  if (!unpacked) {
    fs::remove_all(*fresh, ec);
    return unpacked;
  }
  auto swapped = swap_in(*fresh, program_dir);
  if (!swapped) {
    fs::remove_all(*fresh, ec);
    return swapped.error();
  }
  // The old files may still be mapped by this process; removing their names is safe.
  fs::remove_all(swapped.value(), ec);
  return done();
}

}  // namespace lumen::updater
