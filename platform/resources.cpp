/*
 * Answers text lookups from three layers, first the texts held in memory, then a shared snapshot,
 * then .txt files under the data folder. Loading and existence checks go through the layers in the
 * same order, so they agree on which text hides which. Counting numbered texts merges the numbers
 * found in the folder, or in a snapshot taken for that prefix, with those in memory. A snapshot is
 * built from the folder alone and takes effect once shared.
 */
#include "platform/resources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace bc {
namespace fs = std::filesystem;

// The variable's value is returned without a look at the disk, and an empty one counts as unset.
// The later candidates must be existing directories, except the last, which is relative to the
// working directory.
std::string Resources::DefaultFolder() {
  if (const char* dir = std::getenv(kFolderVariable); dir && *dir) return dir;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For /opt/game/bin/app this tries /opt/game/bin/data, then /opt/game/share/bloomchain/data.
    for (fs::path p : {exe.parent_path() / "data", exe.parent_path().parent_path() / "share/bloomchain/data"})
      if (fs::is_directory(p, ec)) return p.string();
  }
#ifdef BC_SOURCE_DATA_DIR
  if (fs::is_directory(BC_SOURCE_DATA_DIR, ec)) return BC_SOURCE_DATA_DIR;
#endif
  return "data";
}

bool Resources::IsSafePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
      path.find('\0') != std::string_view::npos)
    return false;
  size_t start = 0;
  // Going on while start equals the size makes a trailing slash show up as an empty last part: for
  // "a/" start reaches 2, the part is empty and the path is refused.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part == ".." || part == "." || part.empty()) return false;
    start = end + 1;
  }
  return true;
}

bool Resources::HasText(std::string_view path) const {
  if (texts_.find(path) != texts_.end()) return true;
  if (snapshot_ && snapshot_->texts.find(path) != snapshot_->texts.end()) return true;
  std::error_code ec;
  return IsSafePath(path) && fs::is_regular_file(fs::path(folder_) / (std::string(path) + ".txt"), ec);
}

namespace {
// n when text is the decimal n >= 1 as std::to_string writes it, else 0.
long long CanonicalNumber(std::string_view text) {
  // Eighteen digits fit a long long, so the sum below cannot overflow. A leading zero is refused
  // because "01" would otherwise count as 1, though prefix + "1" names another file.
  if (text.empty() || text.size() > 18 || text.front() == '0') return 0;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}
}  // namespace

std::set<long long> Resources::NumberedFiles(std::string_view prefix) const {
  std::set<long long> present;
  if (snapshot_ && snapshot_->numberedPrefix == prefix) return snapshot_->numbered;
  // The added 1 lets a prefix ending in a slash, such as "Levels/", pass the check; alone it would
  // fail for its empty last part.
  if (IsSafePath(std::string(prefix) + "1")) {
    const size_t slash = prefix.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : prefix.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? prefix : prefix.substr(slash + 1);
    // The listing read straight (a few hundred names at start-up, where the
    // library's paths cost more than the reading): "<name><N>.txt" names that
    // are regular files, the entry's own type trusted unless it is a link or unknown.
    const std::string where = (fs::path(folder_) / std::string(dir)).string();
    if (DIR* d = opendir(where.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string_view file(e->d_name);
        if (file.size() <= 4 || !file.ends_with(".txt")) continue;
        const std::string_view stem = file.substr(0, file.size() - 4);
        if (!stem.starts_with(name)) continue;
        const long long n = CanonicalNumber(stem.substr(name.size()));
        if (!n) continue;
        bool regular = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
          struct stat st;
          // Flags of 0 make fstatat follow a link, so a link to a regular file counts and a broken
          // one does not.
          regular = fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) present.insert(n);
      }
      closedir(d);
    }
  }
  return present;
}

int Resources::CountNumbered(std::string_view prefix) const {
  std::set<long long> present = NumberedFiles(prefix);
  // The map is ordered, so keys starting with the prefix lie together from lower_bound on, and the
  // loop ends at the first that does not.
  for (auto it = texts_.lower_bound(prefix); it != texts_.end() && it->first.starts_with(prefix); ++it)
    if (const long long n = CanonicalNumber(std::string_view(it->first).substr(prefix.size()))) present.insert(n);
  // Counting stops at the first gap: 1, 2 and 4 present give 2.
  int count = 0;
  while (present.count(count + 1)) ++count;
  return count;
}

std::shared_ptr<const Resources::Snapshot> Resources::TakeSnapshot(const std::vector<std::string>& names,
                                                                   std::string_view numberedPrefix) const {
  Resources files;  // the folder alone, without this one's texts in memory
  files.folder(folder_);
  auto snap = std::make_shared<Snapshot>();
  snap->folder = folder_;
  snap->numberedPrefix = numberedPrefix;
  snap->numbered = files.NumberedFiles(numberedPrefix);
  auto keep = [&](const std::string& path) {
    if (auto text = files.LoadText(path)) snap->texts[path] = std::move(text.value());
  };
  for (const std::string& name : names) keep(name);
  for (long long n : snap->numbered) keep(std::string(numberedPrefix) + std::to_string(n));
  return snap;
}

void Resources::share(std::shared_ptr<const Snapshot> snapshot) {
  if (snapshot && snapshot->folder == folder_) snapshot_ = std::move(snapshot);
}

Result<std::string> Resources::LoadText(std::string_view path) const {
  if (auto it = texts_.find(path); it != texts_.end()) return Result<std::string>::Ok(it->second);
  if (snapshot_)
    if (auto it = snapshot_->texts.find(path); it != snapshot_->texts.end()) return Result<std::string>::Ok(it->second);
  if (!IsSafePath(path)) return Result<std::string>::Fail("bad resource path \"" + std::string(path) + "\"");
  const fs::path file = fs::path(folder_) / (std::string(path) + ".txt");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return Result<std::string>::Fail("missing resource \"" + std::string(path) + "\"");
  std::ifstream in(file, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  // An empty file sets the fail bit of buf, not of in, so it loads as an empty text rather than as
  // an error.
  if (!in.is_open() || in.bad()) return Result<std::string>::Fail("cannot read resource \"" + std::string(path) + "\"");
  return Result<std::string>::Ok(buf.str());
}

const TemplateBuilder* Resources::FindTemplate(std::string_view path) const {
  auto it = templates_.find(path);
  return it == templates_.end() ? nullptr : &it->second;
}

}  // namespace bc
