// bloomchain-admin: the operators' console over the game's cloud database file.
// Lists withdrawal requests, marks them paid or rejected, checks their Tron
// addresses, sets the maintenance flag and the current version, shows profiles.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "account/TronAddress.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/sqlite_database.h"

namespace {

constexpr int kUsage = 2, kMissing = 3;

int Usage() {
  std::fprintf(stderr,
               "usage: bloomchain-admin [--db PATH] list\n"
               "       bloomchain-admin [--db PATH] mark TX_ID paid|rejected\n"
               "       bloomchain-admin [--db PATH] check\n"
               "       bloomchain-admin [--db PATH] maintenance on|off\n"
               "       bloomchain-admin [--db PATH] version TEXT\n"
               "       bloomchain-admin [--db PATH] profile UID\n"
               "The database is cloud.db in the game's data folder unless --db names another.\n");
  return kUsage;
}

struct Request {
  std::string id, uid, amount, to, date, status;
};

std::vector<Request> Requests(bc::SqliteDatabase& db) {
  std::vector<Request> out;
  for (const std::string& id : db.Children("w")) {
    Request r{id, db.Get("w/" + id + "/u").value, db.Get("w/" + id + "/a").value, db.Get("w/" + id + "/to").value,
              db.Get("w/" + id + "/d").value, ""};
    r.status = r.uid.empty() ? "" : db.Get("p/" + r.uid + "/t/" + id + "/s").value;
    if (r.status.empty()) r.status = "unknown";
    out.push_back(r);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string path = bc::Settings::DefaultFolder() + "/cloud.db";
  if (args.size() >= 2 && args[0] == "--db") {
    path = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help") return Usage();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "bloomchain-admin: no database at %s\n", path.c_str());
    return kMissing;
  }
  bc::Log log;
  auto db = bc::SqliteDatabase::Open(path, log);
  if (!db) return kMissing;
  const std::string& cmd = args[0];

  if (cmd == "list" && args.size() == 1) {
    std::printf("%-18s %-30s %10s %-36s %s\n", "request", "player", "QOR", "address", "status");
    for (const Request& r : Requests(*db))
      std::printf("%-18s %-30s %10s %-36s %s\n", r.id.c_str(), r.uid.c_str(), r.amount.c_str(), r.to.c_str(),
                  r.status.c_str());
    return 0;
  }
  if (cmd == "mark" && args.size() == 3) {
    if (args[2] != "paid" && args[2] != "rejected") return Usage();
    const std::string uid = db->Get("w/" + args[1] + "/u").value;
    if (uid.empty()) {
      std::fprintf(stderr, "bloomchain-admin: no withdrawal request %s\n", args[1].c_str());
      return kMissing;
    }
    db->Write("p/" + uid + "/t/" + args[1] + "/s", args[2]);
    std::printf("%s of %s marked %s\n", args[1].c_str(), uid.c_str(), args[2].c_str());
    return 0;
  }
  if (cmd == "check" && args.size() == 1) {
    int bad = 0;
    for (const Request& r : Requests(*db)) {
      if (r.status != "pending") continue;
      const std::string problem = bc::TronAddressProblem(r.to);
      if (problem.empty()) continue;
      ++bad;
      std::printf("%s of %s: address \"%s\" %s\n", r.id.c_str(), r.uid.c_str(), r.to.c_str(), problem.c_str());
    }
    std::printf("%d pending request(s) with a bad address\n", bad);
    return 0;
  }
  if (cmd == "maintenance" && args.size() == 2 && (args[1] == "on" || args[1] == "off")) {
    db->Write("o/m", std::string(args[1] == "on" ? "t" : "f"));
    return 0;
  }
  if (cmd == "version" && args.size() == 2) {
    db->Write("o/v", args[1]);
    return 0;
  }
  if (cmd == "profile" && args.size() == 2) {
    const std::string root = "p/" + args[1];
    if (!db->Get(root).exists) {
      std::fprintf(stderr, "bloomchain-admin: no player %s\n", args[1].c_str());
      return kMissing;
    }
    for (const char* field : {"e", "d", "lf", "g", "qor", "v", "ts", "r"})
      std::printf("%-4s %s\n", field, db->Get(root + "/" + field).value.c_str());
    std::printf("stars of %zu level(s), %zu withdrawal(s), %zu purchase(s)\n", db->Children(root + "/l").size(),
                db->Children(root + "/t").size(), db->Children(root + "/p").size());
    return 0;
  }
  return Usage();
}
