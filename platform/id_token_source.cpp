/*
 * Reads an ID token from a private file once and hands it to sign-in requests later. Open checks
 * and loads the file, Request only queues the callback, and Pump answers the queue, so a caller
 * hears nothing until the next Pump. SignInWithProvider joins this to the engine: the token it
 * receives goes on to the sign-in service.
 */
#include "platform/id_token_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/engine.h"

namespace bc {
namespace {

constexpr size_t kMaxTokenBytes = 16384;  // the most the server takes

// Three dot-separated parts of base64url: the shape of a signed JWT.
bool LooksLikeJwt(const std::string& t) {
  if (std::count(t.begin(), t.end(), '.') != 2) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

}  // namespace

// O_NONBLOCK keeps the open from hanging on a pipe with no writer, and fstat then refuses whatever
// is not a regular file. Content is read only after the type, owner, mode and size have passed.
std::unique_ptr<FileIdTokenSource> FileIdTokenSource::Open(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::unique_ptr<FileIdTokenSource>();
  };
  // The checks are made on the file opened, so it cannot be swapped between them.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fail("cannot read the ID token file " + path);
  struct stat info {};
  std::string text;
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const bool private_ = regular && (info.st_mode & 077) == 0 && info.st_uid == ::geteuid();
  // The 2 spare bytes leave room for a line end after a token of full length; it is trimmed before
  // the exact limit is tested.
  const bool small = regular && static_cast<size_t>(info.st_size) <= kMaxTokenBytes + 2;
  if (regular && private_ && small) {
    char buf[4096];
    // The length is tested again here because the file can grow after fstat.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= kMaxTokenBytes + 2;) text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!regular) return fail("the ID token file " + path + " is not a regular file");
  if (!private_) return fail("the ID token file " + path + " may be read by others (make it yours and chmod 600 it)");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (!small || text.size() > kMaxTokenBytes) {
    std::fill(text.begin(), text.end(), '\0');
    return fail("the ID token file " + path + " is larger than an ID token");
  }
  if (!LooksLikeJwt(text)) {
    std::fill(text.begin(), text.end(), '\0');
    return fail("the ID token file " + path + " holds no ID token (a JWT of three dot-separated parts)");
  }
  auto source = std::unique_ptr<FileIdTokenSource>(new FileIdTokenSource);
  source->token_ = std::move(text);
  return source;
}

FileIdTokenSource::~FileIdTokenSource() { std::fill(token_.begin(), token_.end(), '\0'); }

void FileIdTokenSource::Request(const std::string&, Done done) { pending_.push_back(std::move(done)); }

void FileIdTokenSource::Pump() {
  // The queue is emptied before any callback runs, so one that calls Request again waits for the
  // next Pump and does not disturb this loop.
  std::vector<Done> due;
  due.swap(pending_);
  for (Done& d : due)
    if (d) d(token_, "");
}

bool SignInWithProvider(Engine& engine, const std::string& provider, Auth::Done done) {
  IdTokenSource* source = engine.idTokens();
  if (!source || !source->Provides(provider) || !engine.auth().idTokenSignIn()) return false;
  // The engine is held by pointer and must outlive the pending request. An empty token means
  // failure and ends here, with a default reason if the source gave none.
  source->Request(provider, [e = &engine, provider, done = std::move(done)](std::string token, const std::string& error) {
    if (token.empty()) {
      if (done) done(std::nullopt, error.empty() ? provider + " gave no sign-in" : error);
      return;
    }
    e->auth().SignInWithIdToken(provider, std::move(token), done);
  });
  return true;
}

}  // namespace bc
