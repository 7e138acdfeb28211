// Where the generated test models and feature fixtures are (the CTest fixture writes them).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace lumen::core::testing {

inline std::filesystem::path fixtures() {
  const char* dir = std::getenv("LUMEN_CORE_FIXTURES");
  return dir ? std::filesystem::path(dir) : std::filesystem::path(LUMEN_CORE_FIXTURES_DEFAULT);
}

inline std::filesystem::path model(const std::string& name) { return fixtures() / "models" / name; }

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void spit(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A fresh copy of a generated model folder in a temporary place, for tests that break one file.
inline std::filesystem::path copy_model(const std::string& name, const std::string& as) {
  const auto target = std::filesystem::temp_directory_path() / ("lumen-core-test-" + as);
  std::filesystem::remove_all(target);
  std::filesystem::copy(model(name), target, std::filesystem::copy_options::recursive);
  return target;
}

}  // namespace lumen::core::testing
