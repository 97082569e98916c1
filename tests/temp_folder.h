// An empty folder of a test's own under the system's temporary folder, removed
// with the fixture.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace bc::test {

struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const std::string& name) {
    path = std::filesystem::temp_directory_path() / ("bc-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace bc::test
