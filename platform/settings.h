// Stored settings: integer, float and text values under string keys, kept in
// one file of a per-user data folder. A missing key reads as the caller's
// default. Save writes a temporary file, syncs it and renames it over the old
// one, so a crash never leaves half a file. A file that cannot be read back is
// reported, kept aside under another name, and the settings start empty.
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
  bool dirty() const { return dirty_; }
  size_t size() const { return values_.size(); }

  // The file text for the current values, and the parse of such a text.
  std::string Serialize() const;
  bool Parse(std::string_view text, std::string* error);

 private:
  using Value = std::variant<int, float, std::string>;
  void Set(std::string_view key, Value v);

  Log* log_;
  std::string folder_;
  std::map<std::string, Value, std::less<>> values_;
  bool dirty_ = false;
};

}  // namespace bc
