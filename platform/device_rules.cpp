// What the device bridge accepts, the same on every back end: pages only by
// http and https addresses without blanks or control characters, and apps by
// package names of letters, digits, dots and underscores, sent to their store page.
#include <cctype>

#include "platform/device.h"

namespace bc {

bool Device::IsWebAddress(const std::string& url) {
  const bool scheme = url.starts_with("http://") || url.starts_with("https://");
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7f) return false;
  return scheme && url.size() > 8;
}

bool Device::LaunchApp(const std::string& package, const std::string& storeDetailsAddress) {
  for (unsigned char c : package)
    if (!std::isalnum(c) && c != '.' && c != '_') return false;
  return OpenURL(storeDetailsAddress + "?id=" + package);
}

}  // namespace bc
