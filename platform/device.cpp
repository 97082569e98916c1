#include "platform/device.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>

extern char** environ;

namespace bc {

bool Device::IsWebAddress(const std::string& url) {
  const bool scheme = url.starts_with("http://") || url.starts_with("https://");
  // A browser never sees control characters or blanks from our addresses.
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7f) return false;
  return scheme && url.size() > 8;
}

bool Device::OpenURL(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  opened_.push_back(url);
  if (recordOnly_) return true;
  // The address is one argument of xdg-open, not a command line.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, WNOHANG);
  return true;
}

bool Device::LaunchApp(const std::string& package, const std::string& storeDetailsAddress) {
  for (unsigned char c : package)
    if (!std::isalnum(c) && c != '.' && c != '_') return false;
  return OpenURL(storeDetailsAddress + "?id=" + package);
}

}  // namespace bc
