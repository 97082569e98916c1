// Files written whole or not at all: a temporary file, synced, renamed over
// the old one, and the folder synced so the rename itself survives a crash.
#pragma once

#include <string>

namespace bc {

// False with the reason in *error when the file could not be replaced.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error);
// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);

}  // namespace bc
