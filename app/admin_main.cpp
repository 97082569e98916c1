// bloomchain-admin: the operators' console over the game's cloud database file.
// Lists withdrawal requests, marks them paid or rejected, checks their Tron
// addresses, sets the maintenance flag and the current version, shows profiles.
#include <chrono>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/TronAddress.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/sqlite_database.h"

namespace {

constexpr int kUsage = 2, kMissing = 3;

int Usage() {
  std::fprintf(stderr,
               "usage: bloomchain-admin [--db PATH] list\n"
               "       bloomchain-admin [--db PATH] mark TX_ID paid\n"
               "       bloomchain-admin [--db PATH] mark TX_ID rejected REASON...\n"
               "       bloomchain-admin [--db PATH] check\n"
               "       bloomchain-admin [--db PATH] maintenance on|off\n"
               "       bloomchain-admin [--db PATH] version TEXT\n"
               "       bloomchain-admin [--db PATH] profile UID\n"
               "The database is cloud.db in the game's data folder unless --db names another.\n"
               "A rejected request gives its amount back to the player's balance; the reason is shown to the player.\n");
  return kUsage;
}

// Player data as the console prints it: control characters (a terminal's
// escape sequences, line breaks) and backslashes as \xNN and \\, so a
// player's text can never change what the operator sees.
std::string Printable(const std::string& s) {
  std::string out;
  char hex[8];
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Request {
  std::string id, uid, amount, to, date, status, note;
};

std::vector<Request> Requests(bc::SqliteDatabase& db) {
  std::vector<Request> out;
  for (const std::string& id : db.Children("w")) {
    Request r{Printable(id), db.Get("w/" + id + "/u").value, Printable(db.Get("w/" + id + "/a").value),
              Printable(db.Get("w/" + id + "/to").value), Printable(db.Get("w/" + id + "/d").value), "", ""};
    const std::string mine = "p/" + r.uid + "/t/" + id;
    r.status = r.uid.empty() ? "" : db.Get(mine + "/s").value;
    if (r.status.empty()) r.status = "unknown";
    if (r.status == "rejected") r.note = db.Get(mine + "/why").value;
    if (r.status == "paid") r.note = db.Get(mine + "/pd").value;
    r.status = Printable(r.status);
    r.note = Printable(r.note);
    r.uid = Printable(r.uid);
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
      std::printf("%-18s %-30s %10s %-36s %s%s%s\n", r.id.c_str(), r.uid.c_str(), r.amount.c_str(), r.to.c_str(),
                  r.status.c_str(), r.note.empty() ? "" : " ", r.note.c_str());
    return 0;
  }
  if (cmd == "mark" && args.size() >= 3) {
    const bool paid = args[2] == "paid";
    if ((!paid && args[2] != "rejected") || (paid && args.size() != 3)) return Usage();
    std::string reason;
    for (size_t i = 3; i < args.size(); ++i) reason += (reason.empty() ? "" : " ") + args[i];
    if (!paid && reason.empty()) {
      std::fprintf(stderr, "bloomchain-admin: say why the request is rejected; the player is shown it\n");
      return kUsage;
    }
    const std::string id = args[1];
    const std::string uid = db->Get("w/" + id + "/u").value;
    if (uid.empty()) {
      std::fprintf(stderr, "bloomchain-admin: no withdrawal request %s\n", id.c_str());
      return kMissing;
    }
    // The status, and for a rejection the balance given back, change in one step, once.
    const std::string mine = "p/" + uid + "/t/" + id;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string why;
    bool stored = false;
    db->RunTransaction(
        [&](const bc::Database::DbReader& read) -> std::optional<bc::Database::DbWrites> {
          const std::string status = read(mine + "/s").value;
          if (status != "pending") {
            why = "it is " + (status.empty() ? std::string("not pending") : status);
            return std::nullopt;
          }
          if (paid) return bc::Database::DbWrites{{mine + "/s", std::string("paid")}, {mine + "/pd", now}};
          const auto amount = bc::CloudInt(read("w/" + id + "/a").value);
          const bc::DbSnapshot qor = read("p/" + uid + "/qor");
          const auto balance = qor.exists ? bc::CloudInt(qor.value) : std::optional<int>(0);
          if (!amount || !balance) {
            why = "its amount or the player's balance is not a number";
            return std::nullopt;
          }
          return bc::Database::DbWrites{{mine + "/s", std::string("rejected")},
                                        {mine + "/why", reason},
                                        {"p/" + uid + "/qor", int64_t{*balance} + *amount}};
        },
        [&](bool ok) { stored = ok; });
    db->Pump();
    if (!stored) {
      std::fprintf(stderr, "bloomchain-admin: %s not marked: %s\n", id.c_str(), why.empty() ? "not stored" : why.c_str());
      return 1;
    }
    std::printf("%s of %s marked %s\n", Printable(id).c_str(), Printable(uid).c_str(), args[2].c_str());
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
      std::printf("%-4s %s\n", field, Printable(db->Get(root + "/" + field).value).c_str());
    std::printf("stars of %zu level(s), %zu withdrawal(s), %zu purchase(s)\n", db->Children(root + "/l").size(),
                db->Children(root + "/t").size(), db->Children(root + "/p").size());
    return 0;
  }
  return Usage();
}
