// Stored settings: integer, float and text values under string keys, kept in
// one file of a per-user data folder. A missing key reads as the caller's
// default. Save writes a temporary file, syncs it and renames it over the old
// one, so a crash never leaves half a file. A file that reads but does not
// check is reported, kept aside under another name, and the settings start
// empty. A file the device cannot read (an I/O error, no access) is no sign of
// damage: it stays where it is, nothing is saved over it, and it is read
// again at the next save or retry.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace bc {

class Log;

class Settings {
 public:
  static constexpr const char* kFileName = "settings.txt";
  static constexpr const char* kFolderVariable = "BLOOMCHAIN_SETTINGS_DIR";

  explicit Settings(Log& log) : log_(&log) {}

  // The folder when none is given: $BLOOMCHAIN_SETTINGS_DIR, else
  // $XDG_DATA_HOME/bloomchain, else ~/.local/share/bloomchain.
  static std::string DefaultFolder();
  // Loads the settings file of the folder (creating the folder when needed).
  void Open(const std::string& folder);
  const std::string& folder() const { return folder_; }
  std::string filePath() const;

  int GetInt(std::string_view key, int defaultValue = 0) const;
  float GetFloat(std::string_view key, float defaultValue = 0) const;
  std::string GetString(std::string_view key, std::string_view defaultValue = "") const;
  void SetInt(std::string_view key, int value) { Set(key, value); }
  void SetFloat(std::string_view key, float value) { Set(key, value); }
  void SetString(std::string_view key, std::string_view value) { Set(key, std::string(value)); }
  bool HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }
  void DeleteKey(std::string_view key);
  void DeleteAll();

  // Writes the settings to the device; false (and a logged error) when it could not.
  bool Save();
  // Reads a file that could not be read before; true when that worked now
  // (its values replace the ones in memory).
  bool RetryRead();
  bool unread() const { return unread_; }
  // The last failure to read or save ("" once a save works again), and how many saves failed.
  const std::string& problem() const { return problem_; }
  int failures() const { return failures_; }
  bool dirty() const { return dirty_; }
  // Moves on whenever a value may have changed (set, deleted, read from the
  // file): a reader that kept a value can skip the lookup while it stands.
  unsigned long long revision() const { return revision_; }
  size_t size() const { return values_.size(); }

  // The file text for the current values, and the parse of such a text.
  std::string Serialize() const;
  bool Parse(std::string_view text, std::string* error);

 private:
  using Value = std::variant<int, float, std::string>;
  void Set(std::string_view key, Value v);

  Log* log_;
  std::string folder_;
  // Reads the file: 1 read and parsed, 0 no file, -1 cannot be read, -2 damaged (error says why).
  int ReadFile(std::string& error);
  void SetAside(const std::string& why);

  std::map<std::string, Value, std::less<>> values_;
  bool dirty_ = false;
  unsigned long long revision_ = 0;
  bool unread_ = false;  // the file exists but the device would not give it
  std::string problem_;
  int failures_ = 0;
};

}  // namespace bc
