// bloomchain-admin: the operators' console. With --server it works through
// bloomchain-server's operator calls (the server decides: a rejection's refund
// is its ledger's); without, over the game's cloud database file of the
// embedded game. Lists withdrawal requests, marks them paid or rejected,
// checks their Tron addresses, sets the maintenance flag and the current
// version, shows profiles and (on a server) a player's ledger.
#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/TronAddress.h"
#include "platform/log.h"
#include "platform/remote_json.h"
#include "platform/settings.h"
#include "platform/sqlite_database.h"

namespace {

// Exit codes beside 0 for success. kMissing also stands for a server that gave no answer and a
// database that did not open.
constexpr int kRefused = 1, kUsage = 2, kMissing = 3;

int Usage() {
  std::fprintf(stderr,
               "usage: bloomchain-admin [--db PATH] list\n"
               "       bloomchain-admin [--db PATH] mark TX_ID paid\n"
               "       bloomchain-admin [--db PATH] mark TX_ID rejected REASON...\n"
               "       bloomchain-admin [--db PATH] check\n"
               "       bloomchain-admin [--db PATH] maintenance on|off\n"
               "       bloomchain-admin [--db PATH] version TEXT\n"
               "       bloomchain-admin [--db PATH] profile UID\n"
               "       bloomchain-admin --server URL --operator-token-file PATH list-withdrawals [pending|paid|rejected]\n"
               "       bloomchain-admin --server URL --operator-token-file PATH pay REQUEST_ID TRANSFER_ID\n"
               "       bloomchain-admin --server URL --operator-token-file PATH reject REQUEST_ID REASON...\n"
               "       bloomchain-admin --server URL --operator-token-file PATH ledger UID\n"
               "The database is cloud.db in the game's data folder unless --db names another.\n"
               "With --server, the operators' token (a file readable by its owner only) authorises the server's operator calls.\n"
               "A rejected request gives its amount back to the player's balance; the reason is shown to the player.\n");
  return kUsage;
}

// Player data as the console prints it: control characters (a terminal's
// escape sequences, line breaks) and backslashes as \xNN and \\, so a
// player's text can never change what the operator sees.
std::string Printable(const std::string& s) {
  std::string out;
  char hex[8];
  // The bytes are taken as unsigned, since with a signed char the bytes of UTF-8 letters would be
  // negative, fall below 0x20 and be escaped as control characters.
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      // An escape byte becomes the four characters \x1b, which fit in the buffer with their
      // terminator.
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One row for the console. Requests passes its texts through Printable, so they are for showing
// and not for building database paths.
struct Request {
  std::string id, uid, amount, to, date, status, note;
};

// Joins two places in the database: "w/ID" holds who asked, how much and to which address, while
// the status and its note are under the player's own "p/UID/t/ID".
std::vector<Request> Requests(bc::SqliteDatabase& db) {
  std::vector<Request> out;
  for (const std::string& id : db.Children("w")) {
    // The uid alone stays raw here, because the next path is built from it; it is made printable
    // once the lookups are done.
    Request r{Printable(id), db.Get("w/" + id + "/u").value, Printable(db.Get("w/" + id + "/a").value),
              Printable(db.Get("w/" + id + "/to").value), Printable(db.Get("w/" + id + "/d").value), "", ""};
    const std::string mine = "p/" + r.uid + "/t/" + id;
    // A request without a player has no path to look under. It ends up as "unknown", so it is
    // still listed but the address check passes over it.
    r.status = r.uid.empty() ? "" : db.Get(mine + "/s").value;
    if (r.status.empty()) r.status = "unknown";
    // The note depends on the status: the reason for a rejected request, the time of payment for a
    // paid one, and nothing for the others.
    if (r.status == "rejected") r.note = db.Get(mine + "/why").value;
    if (r.status == "paid") r.note = db.Get(mine + "/pd").value;
    r.status = Printable(r.status);
    r.note = Printable(r.note);
    r.uid = Printable(r.uid);
    out.push_back(r);
  }
  return out;
}

// --- through the server ---

struct Answer {
  long status = 0;  // 0: no answer
  std::string body, error;
};

// libcurl may deliver a body in several pieces, so each is appended. Returning any other count
// than the bytes received would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Makes one blocking request. A failure to get any answer leaves status at 0 with the cause in
// error; an answer of any kind fills status and body, and Accepted judges it.
Answer Ask(const std::string& base, const std::string& token, const std::string& method, const std::string& target,
           const std::string& body) {
  Answer a;
  CURL* h = curl_easy_init();
  if (!h) return a.error = "libcurl did not start", a;
  const std::string url = base + target;
  const std::string auth = "Authorization: Bearer " + token;
  // libcurl does not copy the header list, so it is freed only after the transfer has run.
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The limit of 30 seconds covers the whole transfer, connecting included.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &a.body);
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must live until the transfer is done; the caller's
    // string does.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  const CURLcode rc = curl_easy_perform(h);
  // A 404 or 500 is still CURLE_OK here, as libcurl counts it a failure only when asked to. That
  // is how the server's own error text reaches Accepted.
  if (rc == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
  else a.error = curl_easy_strerror(rc);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return a;
}

// Percent-encodes an id for use as one path segment: "a/b" becomes "a%2Fb", so a slash in it
// cannot lead to another call's path.
std::string Escaped(const std::string& s) {
  std::string out;
  char hex[4];
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      // Three characters and the terminator fill the buffer exactly.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The answer's JSON when it is a 200; otherwise says why on standard error.
std::optional<bc::Json> Accepted(const Answer& a, int* code) {
  // The code is written only on failure, so callers read it only when nothing is returned.
  if (a.status == 0) {
    std::fprintf(stderr, "bloomchain-admin: no answer from the server: %s\n", a.error.c_str());
    *code = kMissing;
    return std::nullopt;
  }
  std::optional<bc::Json> j = bc::ParseJson(a.body);
  // A 200 whose body is not JSON is refused as well, since callers go on to read fields from it.
  if (a.status != 200 || !j) {
    // The server's "error" text is preferred; without one the raw body is shown, made printable
    // like other outside text.
    const std::string why = j ? j->Text("error") : std::string();
    std::fprintf(stderr, "bloomchain-admin: the server answered %ld: %s\n", a.status,
                 Printable(why.empty() ? a.body : why).c_str());
    *code = a.status == 404 ? kMissing : kRefused;
    return std::nullopt;
  }
  return j;
}

// An array as the server's JSON keeps it here: members keyed by index.
std::vector<const bc::Json*> Items(const bc::Json* array) {
  // Sorted by the index as a number, because as text "10" would come before "2". The pointers lead
  // into the caller's Json, which must outlive the result.
  std::vector<std::pair<long, const bc::Json*>> items;
  if (array)
    for (const auto& [k, v] : array->object) items.emplace_back(std::atol(k.c_str()), &v);
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const bc::Json*> out;
  for (const auto& [k, v] : items) out.push_back(v);
  return out;
}

// A missing field reads as empty, which callers use to choose between fields. Numbers are turned
// into text so that all columns print the same way.
std::string Field(const bc::Json& j, const std::string& key) {
  const bc::Json* f = j.Find(key);
  if (!f) return "";
  if (f->kind == bc::Json::Kind::Number) return std::to_string(f->number);
  return Printable(f->text);
}

// Runs one operator command against the server and returns the exit code. The options may come in
// either order but must stand before the command. Slashes at the end of the URL are dropped, since
// the targets begin with their own.
int ServerMode(std::vector<std::string> args) {
  std::string url, tokenFile;
  while (args.size() >= 2 && (args[0] == "--server" || args[0] == "--operator-token-file")) {
    (args[0] == "--server" ? url : tokenFile) = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (url.empty() || tokenFile.empty() || args.empty()) return Usage();
  while (!url.empty() && url.back() == '/') url.pop_back();
  struct stat info {};
  if (stat(tokenFile.c_str(), &info) != 0) {
    std::fprintf(stderr, "bloomchain-admin: cannot read the operator token file %s\n", tokenFile.c_str());
    return kUsage;
  }
  // The mask 077 picks the group's and others' permission bits: mode 0600 passes, while 0640
  // leaves 040 and is refused.
  if (info.st_mode & 077) {
    std::fprintf(stderr, "bloomchain-admin: the operator token file %s may be read by others (chmod 600 it)\n", tokenFile.c_str());
    return kUsage;
  }
  std::ifstream in(tokenFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Line ends after the token are cut off below, since editors add one and it would otherwise end
  // up inside the Authorization header.
  std::string token = text.str();
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  if (token.empty()) {
    std::fprintf(stderr, "bloomchain-admin: the operator token file %s is empty\n", tokenFile.c_str());
    return kUsage;
  }
  // Must come before the first request, as it sets up libcurl for the whole process.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return kMissing;
  // Bound only after the options were erased, because erasing from the front moves the strings
  // such a reference would point at.
  const std::string& cmd = args[0];
  int code = 0;

  if (cmd == "list-withdrawals" && args.size() <= 2) {
    // Without a status only pending requests are listed. "all" is known to the console alone: it
    // sends no status filter.
    const std::string status = args.size() == 2 ? args[1] : "pending";
    if (status != "pending" && status != "paid" && status != "rejected" && status != "all") return Usage();
    const std::optional<bc::Json> j =
        Accepted(Ask(url, token, "GET", "/operator/withdrawals" + (status == "all" ? "" : "?status=" + status), ""), &code);
    if (!j) return code;
    std::printf("%-22s %-30s %10s %-36s %s\n", "request", "player", "QOR", "address", "status");
    for (const bc::Json* r : Items(j->Find("withdrawals"))) {
      // A transfer id takes precedence over a reason, as there is room for one note after the
      // status.
      std::string note = Field(*r, "transfer");
      if (note.empty()) note = Field(*r, "why");
      std::printf("%-22s %-30s %10s %-36s %s%s%s\n", Field(*r, "request").c_str(), Field(*r, "uid").c_str(),
                  Field(*r, "amount").c_str(), Field(*r, "to").c_str(), Field(*r, "status").c_str(), note.empty() ? "" : " ",
                  note.c_str());
    }
    return 0;
  }
  // A transfer id must be a single argument, but a reason may be many words, which are joined with
  // spaces: reject 7 bad address sends {"rejected":"bad address"}.
  if ((cmd == "pay" && args.size() == 3) || (cmd == "reject" && args.size() >= 3)) {
    std::string what;
    for (size_t i = 2; i < args.size(); ++i) what += (what.empty() ? "" : " ") + args[i];
    const std::string body = "{\"" + std::string(cmd == "pay" ? "paid" : "rejected") + "\":" + bc::JsonQuote(what) + "}";
    const std::optional<bc::Json> j = Accepted(Ask(url, token, "POST", "/operator/withdrawals/" + Escaped(args[1]), body), &code);
    if (!j) return code;
    // The status printed is the one in the server's answer, not the one asked for.
    std::printf("%s marked %s\n", Printable(args[1]).c_str(), Field(*j, "status").c_str());
    return 0;
  }
  if (cmd == "ledger" && args.size() == 2) {
    const std::optional<bc::Json> j = Accepted(Ask(url, token, "GET", "/operator/ledger/" + Escaped(args[1]), ""), &code);
    if (!j) return code;
    std::printf("%5s %-10s %10s  %s\n", "seq", "kind", "QOR", "cause");
    for (const bc::Json* e : Items(j->Find("entries")))
      std::printf("%5s %-10s %10s  %s\n", Field(*e, "seq").c_str(), Field(*e, "kind").c_str(), Field(*e, "amount").c_str(),
                  Field(*e, "cause").c_str());
    std::printf("sum %s\n", Field(*j, "sum").c_str());
    // The entries and sum are printed first, so the operator can see what the problem is about;
    // the exit code then tells scripts.
    if (j->Find("problem")) {
      std::printf("problem: %s\n", Field(*j, "problem").c_str());
      return kRefused;
    }
    return 0;
  }
  return Usage();
}

}  // namespace

// Server mode is chosen only when one of its options comes first; everything else works on the
// database file directly. There --db must come before the command.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--server" || args[0] == "--operator-token-file")) return ServerMode(args);
  std::string path = bc::Settings::DefaultFolder() + "/cloud.db";
  if (args.size() >= 2 && args[0] == "--db") {
    path = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help") return Usage();
  std::error_code ec;
  // A mistyped path ends here with a message, before anything tries to open it. With the error
  // code passed in, a path that cannot be examined counts as no file instead of throwing.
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
    // "paid" takes no further words, so a reason typed after it is a usage error rather than being
    // silently dropped.
    if ((!paid && args[2] != "rejected") || (paid && args.size() != 3)) return Usage();
    std::string reason;
    for (size_t i = 3; i < args.size(); ++i) reason += (reason.empty() ? "" : " ") + args[i];
    if (!paid && reason.empty()) {
      std::fprintf(stderr, "bloomchain-admin: say why the request is rejected; the player is shown it\n");
      return kUsage;
    }
    const std::string id = args[1];
    // The request names its player, and the status to change lies under that player, so an empty
    // uid is treated as no such request.
    const std::string uid = db->Get("w/" + id + "/u").value;
    if (uid.empty()) {
      std::fprintf(stderr, "bloomchain-admin: no withdrawal request %s\n", id.c_str());
      return kMissing;
    }
    // The status, and for a rejection the balance given back, change in one step, once.
    const std::string mine = "p/" + uid + "/t/" + id;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Both are filled by the callbacks below: why when the transaction declines to write, stored
    // when the outcome is reported. Stored starts false, so success is claimed only once it was
    // confirmed.
    std::string why;
    bool stored = false;
    db->RunTransaction(
        [&](const bc::Database::DbReader& read) -> std::optional<bc::Database::DbWrites> {
          const std::string status = read(mine + "/s").value;
          // The status is read inside the transaction and must still be "pending". A second mark
          // of the same request therefore stops here, and a rejection cannot give the amount back
          // twice.
          if (status != "pending") {
            why = "it is " + (status.empty() ? std::string("not pending") : status);
            return std::nullopt;
          }
          // Paying records the status and the time in milliseconds since 1970; the balance is left
          // as it is.
          if (paid) return bc::Database::DbWrites{{mine + "/s", std::string("paid")}, {mine + "/pd", now}};
          const auto amount = bc::CloudInt(read("w/" + id + "/a").value);
          const bc::DbSnapshot qor = read("p/" + uid + "/qor");
          // A player without a balance counts as 0, but one whose balance is not a number stops
          // the rejection, so it is not overwritten.
          const auto balance = qor.exists ? bc::CloudInt(qor.value) : std::optional<int>(0);
          if (!amount || !balance) {
            why = "its amount or the player's balance is not a number";
            return std::nullopt;
          }
          // The status, the reason and the new balance are handed over as one set of writes. With
          // a balance of 5 and an amount of 40 the player has 45 afterwards; the sum is made in 64
          // bits.
          return bc::Database::DbWrites{{mine + "/s", std::string("rejected")},
                                        {mine + "/why", reason},
                                        {"p/" + uid + "/qor", int64_t{*balance} + *amount}};
        },
        [&](bool ok) { stored = ok; });
    // Comes before stored is read, so that an outcome handed over during Pump is counted.
    db->Pump();
    if (!stored) {
      // An empty why means the transaction did offer its writes but they were not confirmed.
      std::fprintf(stderr, "bloomchain-admin: %s not marked: %s\n", id.c_str(), why.empty() ? "not stored" : why.c_str());
      return 1;
    }
    std::printf("%s of %s marked %s\n", Printable(id).c_str(), Printable(uid).c_str(), args[2].c_str());
    return 0;
  }
  if (cmd == "check" && args.size() == 1) {
    int bad = 0;
    for (const Request& r : Requests(*db)) {
      // Requests already paid or rejected are passed over, as their address no longer matters.
      if (r.status != "pending") continue;
      const std::string problem = bc::TronAddressProblem(r.to);
      if (problem.empty()) continue;
      ++bad;
      std::printf("%s of %s: address \"%s\" %s\n", r.id.c_str(), r.uid.c_str(), r.to.c_str(), problem.c_str());
    }
    // The result is in this line: the exit code is 0 whether or not bad addresses were found.
    std::printf("%d pending request(s) with a bad address\n", bad);
    return 0;
  }
  if (cmd == "maintenance" && args.size() == 2 && (args[1] == "on" || args[1] == "off")) {
    // The flag is stored as the text "t" or "f", not as a number.
    db->Write("o/m", std::string(args[1] == "on" ? "t" : "f"));
    return 0;
  }
  if (cmd == "version" && args.size() == 2) {
    db->Write("o/v", args[1]);
    return 0;
  }
  if (cmd == "profile" && args.size() == 2) {
    const std::string root = "p/" + args[1];
    // Asked first because a missing field below just prints as empty, which would make an unknown
    // player look like an empty profile.
    if (!db->Get(root).exists) {
      std::fprintf(stderr, "bloomchain-admin: no player %s\n", args[1].c_str());
      return kMissing;
    }
    for (const char* field : {"e", "d", "lf", "g", "qor", "v", "ts", "r"})
      std::printf("%-4s %s\n", field, Printable(db->Get(root + "/" + field).value).c_str());
    // These lists are only counted, by their direct children, and their contents are not shown.
    std::printf("stars of %zu level(s), %zu withdrawal(s), %zu purchase(s)\n", db->Children(root + "/l").size(),
                db->Children(root + "/t").size(), db->Children(root + "/p").size());
    return 0;
  }
  // Reached by unknown commands and by known ones with the wrong number of arguments, since each
  // branch above tests both.
  return Usage();
}
