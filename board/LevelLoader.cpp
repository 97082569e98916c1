// Reading a level text into the level settings and the grid of cell records.
#include <cctype>
#include <climits>
#include <string_view>

#include "account/InitScript.h"
#include "platform/engine.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

// Boards larger than this are refused, so a bad SIZE line cannot exhaust memory.
constexpr int kMaxGridSide = 64;
// Counts, limits and strengths above this are refused: the game adds to them (extra
// moves, goal totals), and no level needs anything near it.
constexpr int kMaxAmount = 1'000'000;

// The result is a view into s and lives only as long as the text behind it. If s holds nothing but
// blanks, the view is empty.
std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

// Removes each occurrence of what wherever it stands in the line: "LIMIT 0/30" without "LIMIT"
// leaves " 0/30". An empty what would keep pos in place and the loop running, so callers pass a
// keyword.
std::string RemoveAll(std::string_view line, std::string_view what) {
  std::string out;
  size_t pos = 0;
  while (pos <= line.size()) {
    const size_t hit = line.find(what, pos);
    if (hit == std::string_view::npos) {
      out.append(line.substr(pos));
      break;
    }
    out.append(line.substr(pos, hit - pos));
    pos = hit + what.size();
  }
  return out;
}

// A decimal integer with optional surrounding blanks and sign, as the level texts write them.
bool ParseInt(std::string_view text, int& out) {
  // Nothing is stored in out until the whole text has been accepted. A failed parse leaves the
  // caller's variable as it was.
  std::string_view s = Trim(text);
  if (s.empty()) return false;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v cannot overflow on a long digit string. INT_MAX + 1 is let
    // through here because it is the magnitude of INT_MIN.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  // Refuses 2147483648 when it had no minus sign.
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// Consecutive separators count as one and leading or trailing ones add nothing: "7/8/" gives "7"
// and "8". The views point into s, which must stay alive while they are used.
std::vector<std::string_view> SplitNonEmpty(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Makes a piece of level text readable in a log line: at most 40 characters are kept, and a
// carriage return is spelled out so that it can be seen.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s.substr(0, 40)) out += (c == '\r') ? std::string("\\r") : std::string(1, c);
  if (s.size() > 40) out += "...";
  return out + "\"";
}

}  // namespace

bool LevelManager::FailLoad(int line, std::string message) {
  loadError_ = {line, std::move(message)};
  // The text is read back from loadError_ because message has been moved from.
  engine().log().Error("level " + std::to_string(currentLevel) +
                       (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + loadError_.message);
  return false;
}

// Shows the player a general message, while the exact reason stays in the log and in loadError_.
// Without the canvas or the dialog it does nothing.
void LevelManager::ShowLevelLoadError() {
  GameObject* canvas = world().Find("CanvasGlobal");
  GameObject* dialog = canvas ? canvas->Find("DialogLevelError") : nullptr;
  if (!dialog) return;
  if (GameObject* line = dialog->Find("Image/Text"))
    if (auto* text = line->GetComponent<Text>())
      text->text = "Level " + std::to_string(currentLevel) + " could not be loaded. Please update the game.";
  // The dialog opens even when its text label is not found.
  dialog->SetActive(true);
}

// Takes the level number from the settings, with 0, also the fallback passed to GetInt, standing
// for level 1. currentLevel is set before loading because FailLoad puts it in the log message.
bool LevelManager::LoadLevel() {
  int level = engine().settings().GetInt("OpenLevel", 0);
  if (level == 0) level = 1;
  currentLevel = level;
  const bool ok = LoadDataFromLocal(currentLevel);
  // Set on failure too, when it counts the targets read before the failing line.
  NumIngredients = static_cast<int>(ingrTarget.size());
  return ok;
}

bool LevelManager::LoadDataFromLocal(int level) {
  auto text = engine().resources().LoadText("Levels/" + std::to_string(level));
  if (!text) return FailLoad(0, text.error());
  return ProcessGameDataFromString(text.value());
}

// Accepts the same level format as ParseLevel in board/LevelDef.cpp, so a change to the format has
// to be made in both. This one writes straight into the controller's fields: when a line fails,
// the lines before it stay applied, and the block and cage counts are still 0.
bool LevelManager::ProcessGameDataFromString(const std::string& mapText) {
  // Clears the last error and whatever this function appends to or adds up. Other settings keep
  // their values when the text has no line for them.
  loadError_ = {};
  bombsCollect = 0;
  ingrTarget.clear();
  targetBlocks = 0;
  TargetCages = 0;

  // Stands in for the catalogue when there is no InitScript instance. It is a named variable
  // because the reference below must stay valid for the whole function. A collect goal then gets
  // no targets.
  const std::vector<IngredientRef> empty;
  const std::vector<IngredientRef>& catalogue = InitScript::Instance(engine()) ? InitScript::Instance(engine())->collectedIngredients : empty;

  // Numbers of a keyword line: the line without its keyword, split at "/".
  // Both return owned text: the views must not outlive the line with its keyword removed.
  auto numbers = [](std::string_view line, std::string_view removal) {
    // "STARS 100/200/300" becomes " 100/200/300" and then three strings. They are copied out of
    // rest before it goes out of scope.
    const std::string rest = RemoveAll(line, removal);
    std::vector<std::string> out;
    for (std::string_view part : SplitNonEmpty(Trim(rest), '/')) out.emplace_back(part);
    return out;
  };
  auto single = [](std::string_view line, std::string_view removal) {
    return std::string(Trim(RemoveAll(line, removal)));
  };

  int lineNo = 0;
  int gridRow = 0;
  int itemsLine = 0;  // the COLLECT ITEMS line of a colour goal, and its colours
  std::vector<int> itemColours;
  size_t pos = 0;
  while (pos <= mapText.size()) {
    size_t eol = mapText.find('\n', pos);
    if (eol == std::string::npos) eol = mapText.size();
    // A view into mapText, which the caller keeps alive for the whole call, so lines are not
    // copied.
    const std::string_view line(mapText.data() + pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    if (line.empty()) continue;

    // Captures lineNo by reference and sends the failure through FailLoad, so every error found
    // while reading a line is both stored and logged.
    auto bad = [&](const std::string& why) { return FailLoad(lineNo, why); };
    // Guards the indexing of parts, so it has to run before parts[0] is touched. Numbers beyond
    // the first n are ignored.
    auto need = [&](const std::vector<std::string>& parts, size_t n, std::string_view key) {
      return parts.size() >= n ? true : bad(std::string(key) + " needs " + std::to_string(n) + " numbers separated by \"/\"");
    };
    auto number = [&](std::string_view piece, int& out, std::string_view key) {
      return ParseInt(piece, out) ? true : bad(Quote(Trim(piece)) + " in " + std::string(key) + " is not a whole number");
    };
    // A count, limit or strength: a whole number from 0 to kMaxAmount.
    auto amount = [&](std::string_view piece, int& out, std::string_view key) {
      // The range is tested after out is written. Callers therefore hand in a local variable and
      // update the level's field only once this returns true.
      if (!number(piece, out, key)) return false;
      if (out < 0 || out > kMaxAmount)
        return bad(std::string(key) + " " + std::to_string(out) + " is outside 0 to " + std::to_string(kMaxAmount));
      return true;
    };

    // A line of blanks (or a carriage return left by an editor) is no grid row.
    if (Trim(line).empty()) continue;

    // Matching is by the start of the line, and the final branch takes everything left as a grid
    // row. A misspelt keyword thus ends up as a cell that is not two digits.
    if (line.starts_with("MODE")) {
      int v;
      if (!number(single(line, "MODE"), v, "MODE")) return false;
      if (v < 0 || v > static_cast<int>(Target::BOMBS)) return bad("MODE " + std::to_string(v) + " is not a goal kind (0 to 5)");
      // Decides how later COLLECT lines are read. A MODE line placed after them would not change
      // what they have already done.
      target = static_cast<Target>(v);
    } else if (line.starts_with("SIZE ")) {
      auto parts = numbers(line, "SIZE");
      int cols, rows;
      if (!need(parts, 2, "SIZE") || !number(parts[0], cols, "SIZE") || !number(parts[1], rows, "SIZE")) return false;
      if (cols < 1 || rows < 1 || cols > kMaxGridSide || rows > kMaxGridSide)
        return bad("SIZE " + std::to_string(cols) + "/" + std::to_string(rows) + " is outside 1 to " +
                   std::to_string(kMaxGridSide));
      maxCols = cols;
      maxRows = rows;
      // Resized together with levelSquaresFile so that one row-major index fits both. The cell
      // pointers start out null.
      squaresArray.assign(static_cast<size_t>(cols * rows), nullptr);
      levelSquaresFile.assign(static_cast<size_t>(cols * rows), SquareBlocks{});
      gridSized_ = true;
    } else if (line.starts_with("LIMIT")) {
      auto parts = numbers(line, "LIMIT");
      int kind, limit;
      if (!need(parts, 2, "LIMIT") || !number(parts[0], kind, "LIMIT") || !amount(parts[1], limit, "LIMIT"))
        return false;
      if (kind != 0 && kind != 1) return bad("LIMIT kind " + std::to_string(kind) + " is neither moves (0) nor time (1)");
      limitType = static_cast<LIMIT>(kind);
      Limit = limit;
    } else if (line.starts_with("COLOR LIMIT ")) {
      int v;
      if (!number(single(line, "COLOR LIMIT"), v, "COLOR LIMIT")) return false;
      if (v < 1 || v > kMaxColors) return bad("COLOR LIMIT " + std::to_string(v) + " is outside 1 to 6");
      colorLimit = v;
    } else if (line.starts_with("STARS")) {
      auto parts = numbers(line, "STARS");
      // Parsed into a local array first, so the three thresholds change together or not at all.
      int s[3];
      if (!need(parts, 3, "STARS")) return false;
      for (int i = 0; i < 3; ++i)
        if (!number(parts[static_cast<size_t>(i)], s[i], "STARS")) return false;
      star1 = s[0];
      star2 = s[1];
      star3 = s[2];
    } else if (line.starts_with("COLLECT COUNT ")) {
      auto parts = numbers(line, "COLLECT COUNT");
      for (size_t k = 0; k < parts.size(); ++k) {
        // In a collect goal the target is the catalogue's own shared entry, so the count stored
        // below changes the catalogue as well. Other goals get a fresh entry of their own.
        IngredientRef entry;
        if (target == Target::COLLECT) {
          if (k >= catalogue.size()) break;  // the catalogue has no more ingredients
          entry = catalogue[k];
        } else {
          entry = std::make_shared<CollectedIngredients>();
        }
        int count;
        // Checked before the target is added, so a bad count neither adds a target nor changes the
        // catalogue entry.
        if (!amount(parts[k], count, "COLLECT COUNT")) return false;
        ingrTarget.push_back(entry);
        entry->count = count;
      }
    } else if (line.starts_with("COLLECT ITEMS ")) {
      auto parts = numbers(line, "COLLECT ITEMS");
      if (target == Target::ITEMS) {
        // k indexes collectItems directly, so a longer list has to be refused before the loop.
        if (parts.size() > collectItems.size()) return bad("COLLECT ITEMS lists more than 6 colours");
        for (size_t k = 0; k < parts.size(); ++k) {
          int v;
          if (!number(parts[k], v, "COLLECT ITEMS")) return false;
          // Checked against COLOR LIMIT once the whole text is read (it may come later).
          if (v < 0 || v >= kMaxColors)
            return bad("COLLECT ITEMS " + std::to_string(v) + " is not a colour (0 to " + std::to_string(kMaxColors - 1) + ")");
          // Shifted by one: colour 0 is stored as 1 and colour 5 as 6.
          collectItems[k] = static_cast<CollectItems>(v + 1);
          itemColours.push_back(v);
          itemsLine = lineNo;
        }
      } else if (target == Target::COLLECT) {
        for (size_t k = 0; k < parts.size(); ++k) {
          int v;
          if (!number(parts[k], v, "COLLECT ITEMS")) return false;
          // Targets come from COLLECT COUNT, so numbers without one are skipped, and if that line
          // comes later they all are.
          if (k >= ingrTarget.size()) continue;
          if (v < 0 || static_cast<size_t>(v) >= catalogue.size())
            return bad("COLLECT ITEMS " + std::to_string(v) + " is not an ingredient of the catalogue (0 to " +
                       std::to_string(static_cast<int>(catalogue.size()) - 1) + ")");
          // The target may itself be a catalogue entry, so order matters. With "COLLECT ITEMS
          // 1/0", target 0 first takes entry 1's name; target 1 then copies entry 0, which by now
          // carries that same name.
          const IngredientRef& c = catalogue[static_cast<size_t>(v)];
          ingrTarget[k]->check = true;
          ingrTarget[k]->name = c->name;
          ingrTarget[k]->sprite = c->sprite;
        }
      }
    } else if (line.starts_with("CAGE ")) {
      int v;
      if (!amount(single(line, "CAGE "), v, "CAGE")) return false;
      cageHP = v;
    } else if (line.starts_with("BOMBS ")) {
      auto parts = numbers(line, "BOMBS ");
      int count, timer;
      if (!need(parts, 2, "BOMBS") || !amount(parts[0], count, "BOMBS") || !amount(parts[1], timer, "BOMBS"))
        return false;
      bombsCollect = count;
      bombTimer = timer;
      engine().log().Info("load bomb");
    } else if (line.starts_with("GETSTARS ")) {
      int v;
      if (!number(single(line, "GETSTARS "), v, "GETSTARS")) return false;
      starsTargetCount = static_cast<CollectStars>(v);
    } else {
      // gridSized_ is not reset at the start of a load, so once a SIZE line has been read, a later
      // text without one fills the grid at its present size.
      if (!gridSized_) return bad("a grid row comes before the SIZE line");
      const auto tokens = SplitNonEmpty(line, ' ');
      for (size_t k = 0; k < tokens.size(); ++k) {
        const std::string_view t = tokens[k];
        // Only the first two characters are examined, so a carriage return stuck to the last cell
        // does no harm.
        if (t.size() < 2 || !std::isdigit(static_cast<unsigned char>(t[0])) ||
            !std::isdigit(static_cast<unsigned char>(t[1])))
          return bad("cell " + Quote(t) + " is not two digits");
        // With 9 columns, the second token (k = 1) of the fourth row (gridRow = 3) goes to 3 * 9 +
        // 1 = 28. The index is checked against the whole grid before the write.
        const long long index = static_cast<long long>(gridRow) * maxCols + static_cast<long long>(k);
        if (index >= static_cast<long long>(levelSquaresFile.size()))
          return bad("the grid has more cells than SIZE " + std::to_string(maxCols) + "/" + std::to_string(maxRows));
        // In "12", 1 becomes the block and 2 the obstacle, both as SquareTypes values.
        levelSquaresFile[static_cast<size_t>(index)] = {static_cast<SquareTypes>(t[0] - '0'),
                                                        static_cast<SquareTypes>(t[1] - '0')};
      }
      ++gridRow;
    }
  }

  // A colour the board never shows would make the goal unwinnable.
  if (target == Target::ITEMS)
    for (int c : itemColours)
      if (c >= colorLimit)
        return FailLoad(itemsLine, "COLLECT ITEMS " + std::to_string(c) + " is not among the level's " +
                                       std::to_string(colorLimit) + " colours (COLOR LIMIT)");

  // Runs once the whole text is in, so each cell counts with its final content. BLOCK adds one
  // layer to the goal and DOUBLEBLOCK two.
  for (const SquareBlocks& r : levelSquaresFile) {
    if (r.block == SquareTypes::BLOCK) targetBlocks += 1;
    if (r.block == SquareTypes::DOUBLEBLOCK) targetBlocks += 2;
    // Only a board cell that can carry an obstacle gets a cage to break.
    const bool carries = r.block == SquareTypes::EMPTY || r.block == SquareTypes::BLOCK || r.block == SquareTypes::DOUBLEBLOCK;
    if (r.obstacle == SquareTypes::WIREBLOCK && carries) ++TargetCages;
  }
  return true;
}

}  // namespace bc
