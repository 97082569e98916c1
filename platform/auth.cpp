/*
 * Holds local accounts in memory, mirrors them to two text files and delays what callers hear
 * until Pump. Open reads the accounts first, because the session file holds just a user id to be
 * looked up among them. SignInLocal queues its outcome in pending_, while SignOut and SignedIn
 * change user_ at once; all of them leave the listeners to Pump, which runs the queued answers
 * first and then reports several changes as one.
 */
#include "platform/auth.h"

#include <algorithm>
#include <random>
#include <sstream>

#include "platform/files.h"
#include "platform/log.h"

namespace bc {
namespace {

// Refuses control characters, among them the tab and newline that separate fields and lines in the
// accounts file. The cast matters where char is signed: bytes of UTF-8 text above 0x7F would
// otherwise be negative and be refused. The limit counts bytes.
bool Clean(const std::string& s, size_t max) {
  return s.size() <= max && std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string NewUserId() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // Both bounds are included: 0 to 61 covers the 62 characters and leaves out the closing zero.
  std::uniform_int_distribution<int> pick(0, 61);
  std::string id;
  for (int i = 0; i < 28; ++i) id += kChars[pick(device)];
  return id;
}

}  // namespace

void LocalAuth::Open(const std::string& folder, Log* log) {
  folder_ = folder;
  log_ = log;
  accounts_.clear();
  user_.reset();
  std::string text;
  if (!ReadWholeFile(folder_ + "/accounts.txt", text)) return;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    AuthUser u;
    // The id takes the rest of the line, so a stray carriage return makes it 29 long and the line
    // is skipped.
    if (std::getline(ls, u.email, '\t') && std::getline(ls, u.displayName, '\t') && std::getline(ls, u.userId) &&
        u.userId.size() == 28)
      accounts_[u.email] = u;
    else if (log_)
      log_->Warning("accounts file: a line that is not an account was skipped");
  }
  std::string session;
  if (ReadWholeFile(folder_ + "/session.txt", session)) {
    while (!session.empty() && (session.back() == '\n' || session.back() == '\r')) session.pop_back();
    for (const auto& [email, u] : accounts_)
      if (u.userId == session) user_ = u;
    // Hosted services report a kept session again soon after start; so does this one.
    if (user_) Changed();
  }
}

void LocalAuth::Save() {
  if (folder_.empty()) return;
  std::string accounts, error;
  for (const auto& [email, u] : accounts_) accounts += u.email + "\t" + u.displayName + "\t" + u.userId + "\n";
  // If the accounts cannot be written, the session file is not attempted.
  if (!WriteFileAtomically(folder_ + "/accounts.txt", accounts, &error) ||
      !WriteFileAtomically(folder_ + "/session.txt", user_ ? user_->userId + "\n" : std::string(), &error))
    if (log_) log_->Error("sign-in not saved: " + error);
}

int LocalAuth::Subscribe(Listener l) {
  listeners_.emplace_back(next_, std::move(l));
  return next_++;
}

void LocalAuth::Unsubscribe(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void LocalAuth::SignInLocal(const std::string& email, const std::string& displayName, Done done) {
  std::string error;
  // Checked when asked, not on Pump: going offline later does not fail a sign-in already queued.
  if (offline_)
    error = "no connection to the sign-in service";
  else if (email.find('@') == std::string::npos || !Clean(email, 254) || !Clean(displayName, 64))
    error = "enter an e-mail address and a name";
  if (!error.empty()) {
    pending_.push_back([done, error] {
      if (done) done(std::nullopt, error);
    });
    return;
  }
  pending_.push_back([this, email, displayName, done] {
    auto it = accounts_.find(email);
    // A known e-mail keeps its stored id and name; displayName counts only for a new account.
    if (it == accounts_.end()) it = accounts_.emplace(email, AuthUser{NewUserId(), email, displayName}).first;
    user_ = it->second;
    Save();
    Changed();
    if (done) done(user_, "");
  });
}

void LocalAuth::SignOut() {
  if (!user_) return;
  user_.reset();
  Save();
  Changed();
}

void LocalAuth::SignedIn(AuthUser user) {
  user_ = std::move(user);
  Changed();
}

void LocalAuth::Pump() {
  if (nothingReady_) return;  // held until the service is up
  std::vector<std::function<void()>> due;
  // Swapped out first, so a sign-in started from an answer waits for the next Pump instead of
  // growing the list being walked.
  due.swap(pending_);
  for (auto& fn : due) fn();
  if (!changed_) return;
  // Cleared before the calls, so a change made by a listener is reported on the next Pump.
  changed_ = false;
  const auto listeners = listeners_;  // a listener may unsubscribe
  for (const auto& [id, l] : listeners) l();
}

}  // namespace bc
