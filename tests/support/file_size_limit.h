// A limit on how large any file of this process may grow (RLIMIT_FSIZE), for as long as the object
// lives: a write past it fails with EFBIG (SIGXFSZ is ignored meanwhile), as a disk that refuses a save
// part way. Any user may lower the limit, so tests of refused writes need no special rights.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace lumen::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

}  // namespace lumen::testing
