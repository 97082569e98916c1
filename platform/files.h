// Files written whole or not at all: a temporary file, synced, renamed over
// the old one, and the folder synced so the rename itself survives a crash.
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
// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);

// For files of one entry a line: backslash, tab and line ends as \\ \t \n \r,
// and back (false for an unknown or unfinished escape).
std::string EscapeLine(std::string_view s);
bool UnescapeLine(std::string_view s, std::string& out);

// The 64-bit FNV-1a hash, the checksum line of our text files.
uint64_t Fnv1a(std::string_view text);

}  // namespace bc
