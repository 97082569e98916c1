// Files written whole or not at all: a temporary file of a name of its own,
// synced, renamed over the old one, and the folder synced so the rename
// itself survives a crash. A data folder is held by one process at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bc {

// False with the reason in *error when the file could not be replaced.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error);

// Told before each step of an atomic write ("create", "write", "sync",
// "rename", "sync folder") with the file's path; tests stop the process at
// each step in turn to see that no kill point loses or doubles anything.
using FileStepHook = void (*)(const char* step, const std::string& path);
void SetFileStepHook(FileStepHook hook);
// Holds a lock on a data folder for the life of the object, so two games never
// write one folder at once; held() is false when another process holds it.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);
// The same, refusing a file over maxBytes (false, with *tooLarge set).
bool ReadWholeFile(const std::string& path, std::string& text, size_t maxBytes, bool* tooLarge);
// What the tools read at most: a level file, a script of commands, a replay.
constexpr size_t kMaxLevelFileBytes = 1 << 20, kMaxScriptBytes = 16 << 20, kMaxReplayBytes = 64 << 20;

// For files of one entry a line: backslash, tab and line ends as \\ \t \n \r,
// and back (false for an unknown or unfinished escape).
std::string EscapeLine(std::string_view s);
bool UnescapeLine(std::string_view s, std::string& out);

// The 64-bit FNV-1a hash, the checksum line of our text files.
uint64_t Fnv1a(std::string_view text);

}  // namespace bc
