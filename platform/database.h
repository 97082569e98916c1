// The cloud profile's database as the game sees it: nodes by path ("p/<uid>/g"),
// values set without waiting, reads and listeners whose answers reach the game
// on the main loop a frame or more later. The embedded default keeps the tree
// in memory; a hosted database plugs in behind the same interface.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace bc {

// A node's value: nothing, a whole number or a text.
using DbValue = std::variant<std::monostate, int64_t, std::string>;

// One child of a node as a read sees it: its key, its own value when it holds
// one, and the values of its own children (a record's fields).
struct DbChild {
  std::string key;
  bool hasValue = false;
  std::string value;  // as text
  std::vector<std::pair<std::string, std::string>> fields;  // key and value as text, in key order
  // A field's value, "" when it has none.
  std::string Field(std::string_view name) const;
};

struct DbSnapshot {
  bool faulted = false;
  bool completed = true;
  bool exists = false;
  std::string value;  // the value as text ("" when none)
  int childrenCount = 0;
  std::vector<DbChild> children;  // the direct children, in key order
  // The child with this key, or none when the node has no such child.
  const DbChild* Child(std::string_view key) const;
};

// A number as the game reads it from the cloud: the value's text as a 32-bit
// integer; nothing for any other text, or for a read that faulted.
std::optional<int> CloudInt(const std::string& text);
inline std::optional<int> CloudInt(const DbSnapshot& s) {
  return s.faulted || !s.completed ? std::nullopt : CloudInt(s.value);
}

class Database {
 public:
  using ReadCallback = std::function<void(const DbSnapshot&)>;
  virtual ~Database() = default;
  virtual void Set(const std::string& path, DbValue value) = 0;
  virtual void Read(const std::string& path, ReadCallback done) = 0;
  // Called now and on every change of the node; returns an id for Unlisten.
  virtual int Listen(const std::string& path, ReadCallback changed) = 0;
  virtual void Unlisten(int id) = 0;
  // Reads a node and writes what update makes of it as one step no other
  // write can come between (a balance raised by a reward, say).
  using Update = std::function<DbValue(const DbSnapshot&)>;
  virtual void Transact(const std::string& path, Update update, ReadCallback done = {}) = 0;
  // A step over several nodes: the batch reads what it needs (a node with
  // everything under it) and returns the writes to make, which are stored all
  // together or not at all, with no other write in between; returning none
  // writes nothing. done hears on a later Pump whether the writes were stored
  // (false: the batch declined, a read faulted, the rules refused a write, or
  // storing failed). A grant that must happen once writes its idempotency key
  // in the same batch and declines when the key is already there.
  using DbReader = std::function<DbSnapshot(const std::string& path)>;
  using DbWrites = std::vector<std::pair<std::string, DbValue>>;
  using Batch = std::function<std::optional<DbWrites>(const DbReader& read)>;
  using Done = std::function<void(bool stored)>;
  virtual void RunTransaction(Batch batch, Done done = {}) = 0;
  // Delivers due answers; the engine calls it once per frame.
  virtual void Pump() = 0;
  // The last failure to read or store the tree on the device ("" when none
  // since), and how many writes failed so far: a full disk is no corruption,
  // and the player and the tools are told.
  virtual std::string storageProblem() const { return {}; }
  virtual int storageFailures() const { return 0; }
  // Test switch: every read faults (and so every update and step declines),
  // as a hosted database does while it cannot be reached; writes still land.
  virtual void faultReads(bool f) = 0;
};

// Stands in while the device's tree cannot be opened: every read faults,
// every write and step fails, all answered on the next Pump.
class UnavailableDatabase : public Database {
 public:
  explicit UnavailableDatabase(std::string why) : why_(std::move(why)) {}
  void Set(const std::string&, DbValue) override { ++failures_; }
  void Read(const std::string&, ReadCallback done) override;
  int Listen(const std::string&, ReadCallback changed) override;
  void Unlisten(int) override {}
  void Transact(const std::string&, Update, ReadCallback done = {}) override;
  void RunTransaction(Batch, Done done = {}) override;
  void Pump() override;
  std::string storageProblem() const override { return why_; }
  int storageFailures() const override { return failures_; }
  void faultReads(bool) override {}  // its reads always fault

 private:
  std::string why_;
  int failures_ = 0;
  std::vector<std::function<void()>> due_;
};

// The tree in memory, with answers delivered on the next Pump.
// The node at path of a tree kept as a sorted map of full paths to values.
DbSnapshot SnapshotOf(const std::map<std::string, DbValue>& tree, const std::string& path);

class MemoryDatabase : public Database {
 public:
  void Set(const std::string& path, DbValue value) override;
  void Read(const std::string& path, ReadCallback done) override;
  int Listen(const std::string& path, ReadCallback changed) override;
  void Unlisten(int id) override;
  void Transact(const std::string& path, Update update, ReadCallback done = {}) override;
  void RunTransaction(Batch batch, Done done = {}) override;
  void Pump() override;

  // Tests: the stored value of a node, and a switch that makes reads fault.
  std::optional<DbValue> Get(const std::string& path) const;
  // The node and every node under it that holds a value, in path order.
  std::vector<std::pair<std::string, DbValue>> Subtree(const std::string& path) const;
  void faultReads(bool f) override { faultReads_ = f; }
  // The node as a read would see it now, without the queue.
  DbSnapshot Peek(const std::string& path) const { return SnapshotOf(values_, path); }

 private:
  DbSnapshot Snapshot(const std::string& path) const;
  std::map<std::string, DbValue> values_;
  std::vector<std::pair<std::string, ReadCallback>> pending_;
  std::vector<std::function<void()>> done_;
  std::vector<std::pair<int, std::pair<std::string, ReadCallback>>> listeners_;
  int nextListener_ = 1;
  bool faultReads_ = false;
};

}  // namespace bc
