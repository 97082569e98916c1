// The cloud profile's tree kept in one text file, for the browser, where
// SQLite is not at hand: the same paths, values and per-player rules as the
// desktop's SQLite file (a signed-in player reads "o" and its own "p/<uid>",
// writes its own "p/<uid>" and new entries under "w"). Every change rewrites
// the file atomically (files.h); a checksum line finds a damaged file, which
// is kept aside as "<file>.corrupt-<time>" while a new tree starts. Answers
// reach the game on the next Pump, never inside the call.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ruled_database.h"

namespace bc {

class Log;

class FileDatabase : public RuledDatabase {
 public:
  // Reads the file when it exists; an empty path keeps the tree in memory.
  FileDatabase(std::string path, Log& log);

  DbSnapshot Get(const std::string& path) override;

  // The file's text for a tree, and the tree of a text (false when damaged).
  static std::string Serialise(const std::map<std::string, DbValue>& values);
  static bool Parse(const std::string& text, std::map<std::string, DbValue>& values);

 protected:
  // One page runs one main loop, so an update's read and write cannot interleave.
  bool Store(const std::string& path, const DbValue& value) override;
  bool Atomically(const std::function<bool()>& body) override;

 private:
  bool Save();

  std::string path_;
  std::map<std::string, DbValue> values_;
  bool batching_ = false;  // inside Atomically: one save at its end
};

}  // namespace bc
