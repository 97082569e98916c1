#include "platform/device.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace bc {

Device::Storage Device::storage() const { return Storage::Kept; }

bool Device::OpenURL(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  opened_.push_back(url);
  if (recordOnly_) return true;
  // The address is one argument of xdg-open, not a command line. It runs as a
  // grandchild: the child that starts it ends at once and is waited for here,
  // and the opener, left to the system, never stays behind as a zombie.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    pid_t opener;
    const int rc = posix_spawnp(&opener, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    ::_exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bc
