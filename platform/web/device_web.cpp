// Device in the browser: pages open in a new tab; apps have no store here
// either, so their store page opens instead.
#include <emscripten.h>

#include "platform/device.h"

// clang-format off
// 1 granted, 0 refused, -1 not known yet (storage.js asks at start).
EM_JS(int, bc_js_storage_persisted, (), {
  return Module.bcPersisted === true ? 1 : Module.bcPersisted === false ? 0 : -1;
});
EM_JS(int, bc_js_open_url, (const char* url), {
  return window.open(UTF8ToString(url), "_blank", "noopener") ? 1 : 0;
});
// clang-format on

namespace bc {

Device::Storage Device::storage() const {
  const int p = bc_js_storage_persisted();
  return p > 0 ? Storage::Kept : p == 0 ? Storage::MayBeCleared : Storage::Unknown;
}

bool Device::OpenURL(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  opened_.push_back(url);
  if (recordOnly_) return true;
  bc_js_open_url(url.c_str());  // with noopener the browser reports no window either way
  return true;
}

}  // namespace bc
