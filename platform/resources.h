// Packaged resources: text files under the data folder, addressed by path
// without extension ("Levels/1" is data/Levels/1.txt), and object templates
// registered under a path ("Prefabs/Effects/ItemExpl").
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace bc {

class GameObject;
class World;
using TemplateBuilder = std::function<GameObject*(World&)>;

class Resources {
 public:
  // Texts of the data folder read once and shared, read only, by the engines of
  // one process that play many games (the balancing run): a shared text stands
  // for its file, and the numbered files found stand for the folder's listing.
  // The folder is taken not to change while the snapshot is in use.
  struct Snapshot {
    std::string folder;
    std::map<std::string, std::string, std::less<>> texts;
    std::string numberedPrefix;
    std::set<long long> numbered;  // the numbers of prefix + N files found
  };
  // Reads the named texts and every numbered prefix + N text that exists (what
  // fails to load is left to the files, as before).
  std::shared_ptr<const Snapshot> TakeSnapshot(const std::vector<std::string>& names, std::string_view numberedPrefix) const;
  // Uses a snapshot of this folder from now on (one of another folder is ignored).
  void share(std::shared_ptr<const Snapshot> snapshot);

  static constexpr const char* kFolderVariable = "BLOOMCHAIN_DATA_DIR";

  // $BLOOMCHAIN_DATA_DIR, else the data folder found next to the program or the source tree.
  static std::string DefaultFolder();
  void folder(std::string dir) {
    if (dir != folder_) snapshot_.reset();
    folder_ = std::move(dir);
  }
  const std::string& folder() const { return folder_; }

  // The whole text, or why it could not be had. Paths may not leave the data folder.
  Result<std::string> LoadText(std::string_view path) const;
  // A text held in memory under a path; it hides a file of the same path.
  void AddText(std::string path, std::string text) { texts_[std::move(path)] = std::move(text); }
  bool HasText(std::string_view path) const;
  // How many of prefix + "1", prefix + "2", ... exist one after another (as
  // HasText answers each), from one look at the folder rather than one a text.
  int CountNumbered(std::string_view prefix) const;

  void RegisterTemplate(std::string path, TemplateBuilder builder) { templates_[std::move(path)] = std::move(builder); }
  const TemplateBuilder* FindTemplate(std::string_view path) const;

  // Whether a resource path stays inside its folder (no "..", no absolute path).
  static bool IsSafePath(std::string_view path);

 private:
  // The numbers N of the regular prefix + N text files in the folder.
  std::set<long long> NumberedFiles(std::string_view prefix) const;
  std::string folder_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, TemplateBuilder, std::less<>> templates_;
};

}  // namespace bc
