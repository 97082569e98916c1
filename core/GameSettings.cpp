/*
 * Turns the settings text into a GameSettings in one pass, driven by a table that maps each key to
 * a setter, which both checks the value and writes it into a local copy. Lines are trimmed and
 * split into key and value; "ad" lines bypass the table because they may repeat. The copy is moved
 * to the caller only once every key in the table has been seen, so a failure leaves the caller's
 * settings untouched.
 */
#include "core/GameSettings.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "platform/engine.h"

namespace bc {
namespace {
// The slot behind GameConfig::THIS. Awake fills it, and OnDestroy clears it only while it still
// points to that same object, so a late destroy can't wipe out a newer config.
struct Config {
  GameConfig* live = nullptr;
};
}  // namespace

GameConfig*& GameConfig::THIS(Engine& e) { return e.context<Config>().live; }

namespace {

// Dropping \r as well lets text with CRLF line ends parse; blank input gives an empty string.
std::string Trim(std::string s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, ',')) out.push_back(Trim(part));
  // getline yields nothing after a final comma, so "5, 2," would pass as two parts; the added
  // empty part makes three and the callers' size checks refuse it.
  if (!s.empty() && s.back() == ',') out.push_back({});
  return out;
}

// Takes the whole string or fails, leaving v alone: "12x" stops at the x. Digits too big for a
// long saturate in strtol and then exceed the upper limit, which itself fits an int.
bool Int(const std::string& s, int& v, int min) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long n = std::strtol(s.c_str(), &end, 10);
  if (*end != 0 || n < min || n > 1000000000) return false;
  v = static_cast<int>(n);
  return true;
}

bool Float(const std::string& s, float& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // strtod also accepts "inf" and "nan", hence the finite check.
  if (*end != 0 || !std::isfinite(d) || d < 0) return false;
  v = static_cast<float>(d);
  return true;
}

bool ParseState(const std::string& s, GameState& out) {
  for (int i = 0; i <= static_cast<int>(GameState::RegenLevel); ++i)
    if (Name(static_cast<GameState>(i)) == s) return out = static_cast<GameState>(i), true;
  return false;
}

bool ParseAdType(const std::string& s, AdType& out) {
  // Must stay in the order of AdType's values, since the index is cast to the type.
  const char* names[] = {"AdmobInterstitial", "ChartboostInterstitial", "OrvoAdsVideo"};
  for (int i = 0; i < 3; ++i)
    if (s == names[i]) return out = static_cast<AdType>(i), true;
  return false;
}

constexpr int kBoostKinds = static_cast<int>(BoostType::None);

}  // namespace

std::string SettingsError::Text() const {
  return line > 0 ? "settings line " + std::to_string(line) + ": " + message : "settings: " + message;
}

bool ParseGameSettings(const std::string& text, GameSettings& out, SettingsError& error) {
  GameSettings s;
  // Sized before the setters are made: the boost setters keep references to elements, which a
  // later resize could leave dangling.
  s.boostProducts.resize(kBoostKinds);
  std::map<std::string, int> seen;  // key -> line
  auto fail = [&](int line, std::string message) {
    error = {line, std::move(message)};
    return false;
  };

  // Every key taken once, with the parser of its value.
  using Setter = std::function<bool(const std::string&)>;
  std::map<std::string, Setter> keys;
  keys["FailedCost"] = [&](const std::string& v) { return Int(v, s.FailedCost, 0); };
  keys["CostIfRefill"] = [&](const std::string& v) { return Int(v, s.CostIfRefill, 0); };
  keys["ShowRateEvery"] = [&](const std::string& v) { return Int(v, s.ShowRateEvery, 0); };
  // The comma operator stores the value first, then returns whether it was non-empty.
  keys["RateURL"] = [&](const std::string& v) { return s.RateURL = v, !v.empty(); };
  for (int i = 1; i <= 4; ++i)
    keys["gemPack" + std::to_string(i)] = [&, i](const std::string& v) {
      const auto parts = SplitCommas(v);
      GemProduct& p = s.gemsProducts[static_cast<size_t>(i - 1)];
      return parts.size() == 2 && Int(parts[0], p.count, 2) && Float(parts[1], p.price);
    };
  for (int i = 1; i <= 6; ++i)
    keys["targetDiscription" + std::to_string(i)] = [&, i](const std::string& v) {
      return s.targetDiscriptions[static_cast<size_t>(i)] = v, !v.empty();
    };
  for (int i = 1; i <= 6; ++i)
    keys["InAppID" + std::to_string(i)] = [&, i](const std::string& v) {
      return s.InAppIDs[static_cast<size_t>(i - 1)] = v, !v.empty() && v.find(' ') == std::string::npos;
    };
  for (int t = 0; t < kBoostKinds; ++t) {
    const std::string name(Name(static_cast<BoostType>(t)));
    BoostProduct& p = s.boostProducts[static_cast<size_t>(t)];
    keys["boost." + name] = [&p](const std::string& v) {
      const auto parts = SplitCommas(v);
      if (parts.size() != 3) return false;
      for (size_t k = 0; k < 3; ++k) {
        // Each part is count/price: "5/10" gives 5 boosts for 10 gems. A price may be 0, a count
        // may not.
        const size_t slash = parts[k].find('/');
        if (slash == std::string::npos || !Int(Trim(parts[k].substr(0, slash)), p.count[k], 1) ||
            !Int(Trim(parts[k].substr(slash + 1)), p.GemPrices[k], 0))
          return false;
      }
      return true;
    };
    keys["boost." + name + ".description"] = [&p](const std::string& v) { return p.description = v, !v.empty(); };
  }

  std::istringstream in(text);
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    // Only the first '=' splits, so a value such as a URL may contain more of them.
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return fail(lineNo, "expected key = value");
    const std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    if (key == "ad") {
      // Advert schedule entries, any number: state, advert kind, every how many entries.
      const auto parts = SplitCommas(value);
      AdEvents e;
      if (parts.size() != 3 || !ParseState(parts[0], e.gameEvent) || !ParseAdType(parts[1], e.adType) ||
          !Int(parts[2], e.everyLevel, 1))
        return fail(lineNo, "bad value for \"ad\" (expected STATE, ADTYPE, EVERY with EVERY 1 or more)");
      s.adsEvents.push_back(e);
      continue;
    }
    auto it = keys.find(key);
    if (it == keys.end()) return fail(lineNo, "unknown key \"" + key + "\"");
    if (auto prev = seen.find(key); prev != seen.end())
      return fail(lineNo, "\"" + key + "\" repeats line " + std::to_string(prev->second));
    if (!it->second(value)) return fail(lineNo, "bad value for \"" + key + "\": \"" + value + "\"");
    seen[key] = lineNo;
  }
  // Checked in the map's sorted order, so the missing key reported is the first alphabetically.
  for (const auto& [key, setter] : keys)
    if (!seen.count(key)) return fail(0, "missing key \"" + key + "\"");
  out = std::move(s);
  return true;
}

}  // namespace bc
