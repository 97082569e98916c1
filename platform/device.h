// The device bridge: opening a web page in the system's browser, starting
// another app by its package name, whether stored data is kept. Only http and https pages are
// opened, and never through a shell.
#pragma once

#include <string>
#include <vector>

namespace bc {

class Device {
 public:
  // Opens the page; false for any address that is not http or https, or when no browser could start.
  bool OpenURL(const std::string& url);
  // Starts the app with that package name; desktops have none, so the store's
  // page for it opens instead (storeDetailsAddress + "?id=" + package).
  bool LaunchApp(const std::string& package, const std::string& storeDetailsAddress);

  // Tests and headless runs record the pages instead of starting a browser.
  void recordOnly(bool r) { recordOnly_ = r; }
  const std::vector<std::string>& opened() const { return opened_; }

  static bool IsWebAddress(const std::string& url);

  // Whether the device keeps the stored progress: the desktop's files stay;
  // a browser may clear a page's storage unless it granted it persistence.
  enum class Storage { Kept, MayBeCleared, Unknown };
  Storage storage() const;

 private:
  bool recordOnly_ = false;
  std::vector<std::string> opened_;
};

}  // namespace bc
