/*
 * Cuts a byte stream into server-sent events and judges whether an address may be used for the
 * game server. Feed carries an unfinished line and event over to the next call, so chunks may
 * break anywhere, but one parser must see one stream's bytes in order. ServerAddressProblem keeps
 * no state.
 */
#include "platform/remote_http.h"

namespace bc {

std::vector<std::pair<std::string, std::string>> SseParser::Feed(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string>> out;
  if (overflowed_) return out;
  for (const char c : bytes) {
    // Counts each byte since the last blank line. Past the limit the parser stays stopped: this
    // call still returns the events already completed, later calls return nothing.
    if (++pending_ > kMaxEventBytes) {
      overflowed_ = true;
      return out;
    }
    if (c != '\n') {
      line_ += c;
      continue;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.empty()) {
      // A blank line ends an event: "data: a", "data: b" and a blank line give ("message",
      // "a\nb").
      if (hasData_ || !event_.empty()) out.emplace_back(event_.empty() ? "message" : event_, data_);
      event_.clear();
      data_.clear();
      hasData_ = false;
      pending_ = 0;
      continue;
    }
    if (line_[0] != ':') {
      const size_t colon = line_.find(':');
      const std::string field = line_.substr(0, colon);
      std::string value = colon == std::string::npos ? std::string() : line_.substr(colon + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      if (field == "event") {
        event_ = value;
      } else if (field == "data") {
        if (hasData_) data_ += '\n';
        data_ += value;
        hasData_ = true;
      }
    }
    line_.clear();
  }
  return out;
}

std::string ServerAddressProblem(const std::string& url) {
  const bool https = url.starts_with("https://"), http = url.starts_with("http://");
  if (!https && !http) return "the server's address must start with https:// (or http:// on this machine)";
  std::string host = url.substr(https ? 8 : 7);
  host = host.substr(0, host.find_first_of("/?#"));
  // Checked before the cut at ':', or localhost:x@other would be read as the host localhost.
  if (host.find('@') != std::string::npos) return "the server's address may not hold a user name or password";
  // [::1]:8080 gives ::1; without a closing ] the host becomes empty and is refused below.
  if (host.starts_with("[")) host = host.substr(1, host.find(']') == std::string::npos ? 0 : host.find(']') - 1);
  else host = host.substr(0, host.find(':'));
  if (host.empty()) return "the server's address has no host";
  if (https) return {};
  const bool loopback = host == "localhost" || host == "::1" || host.starts_with("127.");
  return loopback ? std::string() : "plain http is only for a server on this machine; use https://";
}

}  // namespace bc
