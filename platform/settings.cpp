/*
 * Holds typed settings in memory and keeps them in one text file that ends with an entry count and
 * a checksum. Open loads the file through ReadFile and Parse; a damaged file is renamed aside,
 * while one that cannot be read is left in place and marked by unread_. Save must get past that
 * mark through RetryRead before it writes the output of Serialize over the file. Changes raise
 * revision_, and dirty_ stays set until a save succeeds or the settings are opened afresh.
 */
#include "platform/settings.h"


#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/log.h"

namespace bc {
namespace fs = std::filesystem;
namespace {

// Parse wants these exact bytes at the start, so changing them makes existing files count as
// damaged.
constexpr std::string_view kHeader = "bloomchain-settings 1\n";

bool ParseInt(const std::string& s, int& v) {
  if (s.empty()) return false;
  // strtoll sets errno only on failure, so an old error must be cleared first. The whole string
  // must be used up: "12x" fails because end stops at the x.
  errno = 0;
  char* end = nullptr;
  long long x = std::strtoll(s.c_str(), &end, 10);
  if (errno || *end || x < INT32_MIN || x > INT32_MAX) return false;
  v = static_cast<int>(x);
  return true;
}

// Unlike ParseInt, this writes v even when it returns false, so callers must check the result
// before using it.
bool ParseFloat(const std::string& s, float& v) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  v = std::strtof(s.c_str(), &end);
  return !errno && !*end;
}


}  // namespace

// The first variable that is set and not empty wins; the last resort is relative to the working
// directory.
std::string Settings::DefaultFolder() {
  if (const char* dir = std::getenv(kFolderVariable); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/bloomchain";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/bloomchain";
  return "bloomchain-data";
}

std::string Settings::filePath() const { return folder_.empty() ? std::string() : folder_ + "/" + kFileName; }

// Returns 1 when the file was loaded, 0 when there is none, -1 when it could not be opened or
// read, and -2 when its contents were rejected. The error text is filled for the negative results,
// and callers treat -1 and -2 very differently.
int Settings::ReadFile(std::string& error) {
  const std::string path = filePath();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // An empty folder gives an empty path, which also ends here, so memory-only settings open
    // without an error.
    if (errno == ENOENT) return 0;
    error = std::strerror(errno);
    return -1;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is taken before close, which may change errno.
      error = std::strerror(errno);
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return Parse(text, &error) ? 1 : -2;
}

void Settings::SetAside(const std::string& why) {
  const std::string path = filePath();
  std::error_code ec;
  std::string aside = path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  // rename replaces an existing target, so a number is added until the name is free, keeping
  // earlier damaged copies made in the same second.
  for (int i = 1; fs::exists(aside, ec); ++i) aside = path + ".corrupt-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(i);
  fs::rename(path, aside, ec);
  log_->Error("stored settings " + path + " are damaged and unreadable (" + why + "); kept as " + aside +
              (ec ? " failed: " + ec.message() : "") + "; starting from defaults");
}

void Settings::Open(const std::string& folder) {
  folder_ = folder;
  ++revision_;
  values_.clear();
  dirty_ = false;
  unread_ = false;
  problem_.clear();
  std::error_code ec;
  fs::create_directories(folder_, ec);
  std::string error;
  const int read = ReadFile(error);
  // A missing file is as good as a loaded one: it means a first start with no values.
  if (read >= 0) return;
  values_.clear();
  // unread_ stays false here, so the next Save may write a new file.
  if (read == -2) return SetAside(error);
  // The device would not give the file: it is kept, and nothing is saved over it.
  unread_ = true;
  problem_ = "your progress cannot be read (" + error + ")";
  log_->Error("stored settings " + filePath() + " cannot be read (" + error + "); kept, and read again before saving");
}

bool Settings::RetryRead() {
  if (!unread_) return false;
  ++revision_;
  // Parse replaces values_ only on success, so the values in memory are held here and put back on
  // either failure. After a good read the file's values stand in their place.
  const auto memory = std::move(values_);
  std::string error;
  const int read = ReadFile(error);
  if (read == -1) {
    values_ = memory;
    return false;
  }
  // The file turned out to be damaged: it is moved away, and the values in memory become what Save
  // writes.
  if (read == -2) {
    values_ = memory;
    SetAside(error);
  }
  unread_ = false;
  problem_.clear();
  log_->Info("stored settings " + filePath() + " can be read again");
  return true;
}

// Entries gather in a local map that replaces values_ only after the count, the checksum and the
// end of the text all agree, so a failure leaves the current settings as they were.
bool Settings::Parse(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (text.substr(0, kHeader.size()) != kHeader) return fail("no settings header");
  std::map<std::string, Value, std::less<>> parsed;
  size_t pos = kHeader.size();
  int line = 1;
  while (pos < text.size()) {
    ++line;
    const size_t eol = text.find('\n', pos);
    // Each line needs its newline, the last included, which catches a file cut off midway.
    if (eol == std::string_view::npos) return fail("line " + std::to_string(line) + " is cut short");
    std::string_view l = text.substr(pos, eol - pos);
    const size_t t1 = l.find('\t');
    // Without a first tab t2 is npos as well, so the one test below covers both.
    const size_t t2 = t1 == std::string_view::npos ? t1 : l.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) return fail("line " + std::to_string(line) + " is malformed");
    const std::string_view kind = l.substr(0, t1);
    std::string key, value;
    if (!UnescapeLine(l.substr(t1 + 1, t2 - t1 - 1), key) || !UnescapeLine(l.substr(t2 + 1), value))
      return fail("line " + std::to_string(line) + " has a bad escape");
    if (kind == "end") {
      int count = 0;
      // On the end line the key field carries the count. A repeated key shrinks the map, so three
      // lines with two distinct keys fail against a count of 3.
      if (!ParseInt(key, count) || count != static_cast<int>(parsed.size()))
        return fail("entry count does not match");
      char sum[17];
      // pos is still at the start of the end line, so the sum covers the same bytes that Serialize
      // hashed, header included.
      std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Fnv1a(text.substr(0, pos))));
      if (value != sum) return fail("checksum does not match");
      if (eol + 1 != text.size()) return fail("data after the end line");
      values_ = std::move(parsed);
      ++revision_;
      return true;
    }
    if (kind == "i") {
      int v;
      if (!ParseInt(value, v)) return fail("line " + std::to_string(line) + ": bad integer");
      parsed[key] = v;
    } else if (kind == "f") {
      float v;
      if (!ParseFloat(value, v)) return fail("line " + std::to_string(line) + ": bad number");
      parsed[key] = v;
    } else if (kind == "s") {
      parsed[key] = value;
    } else {
      return fail("line " + std::to_string(line) + ": unknown kind");
    }
    pos = eol + 1;
  }
  return fail("the end line is missing");
}

std::string Settings::Serialize() const {
  std::string out(kHeader);
  char num[64];
  for (const auto& [key, value] : values_) {
    if (const int* i = std::get_if<int>(&value)) {
      out += "i\t" + EscapeLine(key) + "\t" + std::to_string(*i) + "\n";
    } else if (const float* f = std::get_if<float>(&value)) {
      // Nine significant digits bring any finite float back exactly: 0.1f is written as
      // 0.100000001.
      std::snprintf(num, sizeof num, "%.9g", static_cast<double>(*f));
      out += "f\t" + EscapeLine(key) + "\t" + num + "\n";
    } else {
      out += "s\t" + EscapeLine(key) + "\t" + EscapeLine(std::get<std::string>(value)) + "\n";
    }
  }
  // Hashed before the end line is added; Parse depends on that order.
  std::snprintf(num, sizeof num, "%016llx", static_cast<unsigned long long>(Fnv1a(out)));
  out += "end\t" + std::to_string(values_.size()) + "\t" + num + "\n";
  return out;
}

// A value stored as another type is not converted: the default comes back, as if the key were
// missing. The other getters do the same.
int Settings::GetInt(std::string_view key, int defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : defaultValue;
}

float Settings::GetFloat(std::string_view key, float defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : defaultValue;
}

std::string Settings::GetString(std::string_view key, std::string_view defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(defaultValue);
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string(defaultValue);
}

// Overwriting may also change a key's type. Setting an equal value still counts as a change.
void Settings::Set(std::string_view key, Value v) {
  auto it = values_.find(key);
  if (it == values_.end())
    values_.emplace(std::string(key), std::move(v));
  else
    it->second = std::move(v);
  ++revision_;
  dirty_ = true;
}

void Settings::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  // Deleting an absent key changes nothing, so it neither raises the revision nor calls for a
  // save.
  if (it == values_.end()) return;
  values_.erase(it);
  ++revision_;
  dirty_ = true;
}

void Settings::DeleteAll() {
  ++revision_;
  values_.clear();
  dirty_ = true;
}

bool Settings::Save() {
  if (folder_.empty()) {  // settings kept in memory only (tests that ask for it)
    dirty_ = false;
    return true;
  }
  // Writing now would destroy a file that may still hold good settings, so the save is refused
  // until the file can be read.
  if (unread_ && !RetryRead()) {
    ++failures_;
    log_->Error("stored settings not saved: the file on the device could not be read, and is kept");
    return false;
  }
  std::string error;
  // On failure dirty_ and the values stay as they are, so a later Save can try again.
  if (!WriteFileAtomically(filePath(), Serialize(), &error)) {
    ++failures_;
    problem_ = "your progress cannot be saved (" + error + ")";
    log_->Error("stored settings not saved: " + error);
    return false;
  }
  problem_.clear();
  dirty_ = false;
  return true;
}

}  // namespace bc
