// Device in the browser: pages open in a new tab; apps have no store here
// either, so their store page opens instead.
#include <emscripten.h>

#include <cctype>

#include "platform/device.h"

// clang-format off
EM_JS(int, bc_js_open_url, (const char* url), {
  return window.open(UTF8ToString(url), "_blank", "noopener") ? 1 : 0;
});
// clang-format on

namespace bc {

bool Device::IsWebAddress(const std::string& url) {
  const bool scheme = url.starts_with("http://") || url.starts_with("https://");
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7f) return false;
  return scheme && url.size() > 8;
}

bool Device::OpenURL(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  opened_.push_back(url);
  if (recordOnly_) return true;
  bc_js_open_url(url.c_str());  // with noopener the browser reports no window either way
  return true;
}

bool Device::LaunchApp(const std::string& package, const std::string& storeDetailsAddress) {
  for (unsigned char c : package)
    if (!std::isalnum(c) && c != '.' && c != '_') return false;
  return OpenURL(storeDetailsAddress + "?id=" + package);
}

}  // namespace bc
