#include "platform/device.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace bc {

Device::Storage Device::storage() const { return Storage::Kept; }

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

}  // namespace bc
