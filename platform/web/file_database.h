// The cloud profile's tree kept in one text file, for the browser, where
// SQLite is not at hand: the same paths, values and per-player rules as the
// desktop's SQLite file (a signed-in player reads "o" and its own "p/<uid>",
// writes its own "p/<uid>" and new entries under "w"). Every change rewrites
// the file atomically (files.h); a checksum line finds a damaged file, which
// is kept aside as "<file>.corrupt-<time>" while a new tree starts. Answers
// reach the game on the next Pump, never inside the call.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"

namespace bc {

class Log;

class FileDatabase : public Database {
 public:
  // Reads the file when it exists; an empty path keeps the tree in memory.
  FileDatabase(std::string path, Log& log);

  // The signed-in player's user id ("" when none); leave unset for full access.
  void player(std::function<std::string()> uid) { player_ = std::move(uid); }

  void Set(const std::string& path, DbValue value) override;
  void Read(const std::string& path, ReadCallback done) override;
  int Listen(const std::string& path, ReadCallback changed) override;
  void Unlisten(int id) override;
  void Transact(const std::string& path, Update update, ReadCallback done = {}) override;
  void Pump() override;

  // Direct reading without rules or queue (tests).
  DbSnapshot Get(const std::string& path) const;

  // The file's text for a tree, and the tree of a text (false when damaged).
  static std::string Serialise(const std::map<std::string, DbValue>& values);
  static bool Parse(const std::string& text, std::map<std::string, DbValue>& values);

 private:
  bool MayRead(const std::string& path) const;
  bool MayWrite(const std::string& path) const;
  void Write(const std::string& path, DbValue value);
  void Changed(const std::string& path);
  void Save();

  std::string path_;
  Log* log_;
  std::function<std::string()> player_;
  std::map<std::string, DbValue> values_;
  std::vector<std::pair<std::string, ReadCallback>> pending_;
  std::vector<std::pair<int, std::pair<std::string, ReadCallback>>> listeners_;
  int nextListener_ = 1;
};

}  // namespace bc
