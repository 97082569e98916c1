/*
 * Replaces, locks and reads whole files, and turns text to and from the one-line form kept in
 * them. Failures come back as false or, from the lock, as a stored message. A write passes through
 * its steps in a strict order, telling the hook before each; a lock lasts as long as its object.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace bc {
namespace {
FileStepHook stepHook = nullptr;
void Step(const char* step, const std::string& path) {
  if (stepHook) stepHook(step, path);
}
}  // namespace

void SetFileStepHook(FileStepHook hook) { stepHook = hook; }

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
  // A name of its own for every write (two writers never share one), made
  // with O_EXCL, so a link planted under it is never followed.
  std::string tmp = path + ".tmp-XXXXXX";
  auto fail = [&](const char* step) {
    if (error) *error = std::string(step) + " " + tmp + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  };
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  Step("create", path);
  // mkostemp fills in the X's in tmp itself, so the later steps use the real name. The file lies
  // beside path to keep the rename within one file system, where it is atomic.
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  const char* p = text.data();
  size_t left = text.size();
  // write may take only a part: if 4096 of 10000 bytes go out, p moves on and 5904 are left. Empty
  // text skips the loop and gives an empty file.
  while (left > 0) {
    Step("write", path);
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave path naming a file with
  // missing contents.
  Step("sync", path);
  if (::fsync(fd) != 0) {
    ::close(fd);
    return fail("cannot sync");
  }
  if (::close(fd) != 0) return fail("cannot close");
  Step("rename", path);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot rename");
  Step("sync folder", path);
  const std::string dirName = folder.empty() ? "." : folder.string();
  if (const int dir = ::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

FolderLock::FolderLock(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + "/lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return;
  }
  // The lock belongs to this open file and the kernel drops it when the process ends, so a lock
  // file left by a crash blocks nobody. LOCK_NB makes a taken lock fail at once instead of
  // waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno == EWOULDBLOCK ? "the data folder " + folder + " is in use by another game"
                                  : "cannot lock " + path + ": " + std::strerror(errno);
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReadWholeFile(const std::string& path, std::string& text, size_t maxBytes, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string out;
  char buf[65536];
  // The last, short read fails but still counts its bytes: 100000 bytes come as 65536 and then
  // 34464. text is untouched unless the whole file was read.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    out.append(buf, static_cast<size_t>(in.gcount()));
    if (out.size() > maxBytes) {
      if (tooLarge) *tooLarge = true;
      return false;
    }
  }
  if (in.bad()) return false;
  text = std::move(out);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream buf;
  buf << in.rdbuf();
  // Tests the file, not buf: an empty file sets buf's fail bit, yet it is a good read that gives
  // "".
  if (in.bad()) return false;
  text = buf.str();
  return true;
}

std::string EscapeLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// s must not view out, which is cleared first. On false, out holds what was decoded before the bad
// escape.
bool UnescapeLine(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

uint64_t Fnv1a(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  // unsigned char keeps bytes from 0x80 up from being sign-extended, which would change the hash
  // where char is signed.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace bc
