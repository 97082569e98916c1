/*
 * Holds the tree in a sorted map and writes it whole to one text file. The constructor loads that
 * file through Parse, or moves an unusable one aside and starts empty. Store changes the map and
 * saves at once, except inside Atomically, which saves once after its body and puts the old map
 * back on failure. With an empty path Save succeeds without writing.
 */
#include "platform/web/file_database.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "platform/log.h"

namespace bc {
namespace {

constexpr const char* kHeader = "bloomchain-cloud 1 ";

}  // namespace

std::string FileDatabase::Serialise(const std::map<std::string, DbValue>& values) {
  std::string body;
  for (const auto& [path, value] : values) {
    // The integer 5 becomes i, tab, the escaped path, tab, 5. A value that is neither integer nor
    // text gets no line.
    if (const int64_t* i = std::get_if<int64_t>(&value)) body += "i\t" + EscapeLine(path) + "\t" + std::to_string(*i) + "\n";
    else if (const std::string* t = std::get_if<std::string>(&value)) body += "s\t" + EscapeLine(path) + "\t" + EscapeLine(*t) + "\n";
  }
  // Sixteen hex digits and the closing null.
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Fnv1a(body)));
  return kHeader + std::string(sum) + "\n" + body;
}

bool FileDatabase::Parse(const std::string& text, std::map<std::string, DbValue>& values) {
  values.clear();
  const size_t eol = text.find('\n');
  if (eol == std::string::npos || !text.starts_with(kHeader)) return false;
  const std::string body = text.substr(eol + 1);
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Fnv1a(body)));
  // The checksum covers everything after the first line and must match before a value is read.
  if (text.substr(std::string(kHeader).size(), eol - std::string(kHeader).size()) != sum) return false;
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    // The kind must be one character, so the first tab is at 1. With path p and value 5, b is 3:
    // the path is the one character at 2 and the value starts at 4.
    const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos || a != 1) return false;
    std::string path, value;
    if (!UnescapeLine(line.substr(a + 1, b - a - 1), path) || !UnescapeLine(line.substr(b + 1), value) || !ValidDbPath(path))
      return false;
    if (line[0] == 'i') {
      try {
        size_t used = 0;
        const long long v = std::stoll(value, &used);
        // stoll stops at the first character it can't use: "12x" uses 2 of 3 and is refused. No
        // digits or an out-of-range number throws, which is refused below.
        if (used != value.size()) return false;
        values[path] = static_cast<int64_t>(v);
      } catch (...) {
        return false;
      }
    } else if (line[0] == 's') {
      values[path] = value;
    } else {
      return false;
    }
  }
  return true;
}

FileDatabase::FileDatabase(std::string path, Log& log) : RuledDatabase(log), path_(std::move(path)) {
  if (path_.empty()) return;
  std::string text;
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) return;
  if (ReadWholeFile(path_, text) && Parse(text, values_)) return;
  // Parse may have stored some lines before it met a bad one.
  values_.clear();
  const std::string aside = path_ + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  std::filesystem::rename(path_, aside, ec);
  log_->Error("cloud database " + path_ + " is unusable; kept as " + aside + "; starting a new one");
}

DbSnapshot FileDatabase::Get(const std::string& path) { return SnapshotOf(values_, path); }

bool FileDatabase::Store(const std::string& path, const DbValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    // Deleting a node deletes what lies under it.
    for (auto it = values_.begin(); it != values_.end();)
      it = DbPathWithin(it->first, path) ? values_.erase(it) : std::next(it);
  } else {
    values_[path] = value;
  }
  return batching_ || Save();
}

bool FileDatabase::Atomically(const std::function<bool()>& body) {
  const std::map<std::string, DbValue> before = values_;
  batching_ = true;
  const bool ok = body() && Save();
  batching_ = false;
  if (!ok) values_ = before;
  return ok;
}

bool FileDatabase::Save() {
  if (path_.empty()) return true;
  std::string error;
  if (WriteFileAtomically(path_, Serialise(values_), &error)) return true;
  log_->Error("cloud database: " + error);
  return false;
}

}  // namespace bc
