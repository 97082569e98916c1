// Reading a level text into a level definition.
#include "board/LevelDef.h"

#include <cctype>
#include <climits>

namespace bc {
namespace {

// Boards larger than this are refused, so a bad SIZE line cannot exhaust memory.
constexpr int kMaxGridSide = 64;
// Counts, limits and strengths above this are refused: the game adds to them (extra
// moves, goal totals), and no level needs anything near it.
constexpr int kMaxAmount = 1'000'000;

// Returns a view into the caller's text, not a copy, so the result must not outlive that text.
// Text made up only of blanks gives an empty view.
std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

// Cuts out every occurrence of what, not just a leading one, and keeps the rest in order: "SIZE
// 7/8" without "SIZE" becomes " 7/8". what must not be empty, because pos advances by its length
// and the loop would not end.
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
  // out is written only on success, so a caller may read it only after a true result.
  std::string_view s = Trim(text);
  if (s.empty()) return false;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A sign with no digits after it is refused.
  if (s.empty()) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stopping as soon as the value passes INT_MAX + 1 keeps v far from overflowing, however long
    // the digit string. The extra one lets 2147483648 through for the negative case.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  // Now that the sign is applied, "-2147483648" is accepted and "2147483648" is refused.
  if (v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// Empty parts are dropped, so "5//3" gives "5" and "3" and the later part moves up one place. The
// parts are views into s.
std::vector<std::string_view> SplitNonEmpty(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(sep, start);
    // The last part has no separator after it. Ending it at s.size() makes start s.size() + 1,
    // which ends the loop.
    if (end == std::string_view::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Prepares text from the level for an error message: a carriage return is made visible as \r, and
// anything past 40 characters is cut and marked with dots.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s.substr(0, 40)) out += (c == '\r') ? std::string("\\r") : std::string(1, c);
  if (s.size() > 40) out += "...";
  return out + "\"";
}

// Numbers of a keyword line: the line without its keyword, split at "/".
// Both return owned text: the views must not outlive the line with its keyword removed.
std::vector<std::string> Numbers(std::string_view line, std::string_view removal) {
  const std::string rest = RemoveAll(line, removal);
  std::vector<std::string> out;
  for (std::string_view part : SplitNonEmpty(Trim(rest), '/')) out.emplace_back(part);
  return out;
}

// For keywords with one value: "MODE 3" gives "3". Nothing is split at "/", so "MODE 3/4" later
// fails as a number.
std::string Single(std::string_view line, std::string_view removal) { return std::string(Trim(RemoveAll(line, removal))); }

}  // namespace

// Works on a copy of from in three steps: reset what accumulates, apply the lines one by one, then
// check the colours and count blocks and cages over the finished grid. An error returns before the
// counting, so both counts are then still 0.
LevelParse ParseLevel(std::string_view text, const LevelDef& from, size_t catalogueSize) {
  LevelParse result{from, std::nullopt, 0, false};
  LevelDef& d = result.def;
  // The COLLECT lines append to these lists and the final loop adds to these counts, so values
  // left from an earlier level would be mixed into this one.
  d.bombsCollect = 0;
  d.ingredients.clear();
  d.namings.clear();
  d.targetBlocks = 0;
  d.TargetCages = 0;

  int lineNo = 0;
  int gridRow = 0;
  int itemsLine = 0;  // the COLLECT ITEMS line of a colour goal, and its colours
  std::vector<int> itemColours;

  // Records the error at the current line and returns false, so a check can fail with a single
  // return statement.
  auto bad = [&](std::string why) {
    result.error = LevelLoadError{lineNo, std::move(why)};
    return false;
  };
  // Surplus numbers are allowed: "SIZE 7/8/9" uses 7 and 8. This has to be tested before parts is
  // indexed, which is why it comes first in the conditions below.
  auto need = [&](const std::vector<std::string>& parts, size_t n, std::string_view key) {
    return parts.size() >= n ? true : bad(std::string(key) + " needs " + std::to_string(n) + " numbers separated by \"/\"");
  };
  auto number = [&](std::string_view piece, int& out, std::string_view key) {
    return ParseInt(piece, out) ? true : bad(Quote(Trim(piece)) + " in " + std::string(key) + " is not a whole number");
  };
  // A count, limit or strength: a whole number from 0 to kMaxAmount.
  auto amount = [&](std::string_view piece, int& out, std::string_view key) {
    // An out-of-range value has already been written to out when this fails, so callers pass a
    // local and copy it into the definition only after success.
    if (!number(piece, out, key)) return false;
    if (out < 0 || out > kMaxAmount)
      return bad(std::string(key) + " " + std::to_string(out) + " is outside 0 to " + std::to_string(kMaxAmount));
    return true;
  };

  // One non-blank line into the definition; false (with the error set) when it cannot be used.
  auto read = [&](std::string_view line) {
    // Keywords are matched at the very start of the line, with no leading blanks skipped. A line
    // that matches none of them is taken as a grid row, so an unknown keyword is reported there as
    // a bad cell.
    if (line.starts_with("MODE")) {
      int v;
      if (!number(Single(line, "MODE"), v, "MODE")) return false;
      if (v < 0 || v > static_cast<int>(Target::BOMBS)) return bad("MODE " + std::to_string(v) + " is not a goal kind (0 to 5)");
      // The COLLECT lines choose their meaning by this value, so MODE has to come before them in
      // the text.
      d.target = static_cast<Target>(v);
    } else if (line.starts_with("SIZE ")) {
      auto parts = Numbers(line, "SIZE");
      int cols, rows;
      if (!need(parts, 2, "SIZE") || !number(parts[0], cols, "SIZE") || !number(parts[1], rows, "SIZE")) return false;
      if (cols < 1 || rows < 1 || cols > kMaxGridSide || rows > kMaxGridSide)
        return bad("SIZE " + std::to_string(cols) + "/" + std::to_string(rows) + " is outside 1 to " +
                   std::to_string(kMaxGridSide));
      d.maxCols = cols;
      d.maxRows = rows;
      // Lays the grid out anew, 56 records for 7/8, and drops cells read before. Cells that no
      // grid row fills stay EMPTY without an obstacle.
      d.levelSquaresFile.assign(static_cast<size_t>(cols * rows), SquareBlocks{});
      d.gridSized = true;
      result.resized = true;
    } else if (line.starts_with("LIMIT")) {
      auto parts = Numbers(line, "LIMIT");
      int kind, limit;
      if (!need(parts, 2, "LIMIT") || !number(parts[0], kind, "LIMIT") || !amount(parts[1], limit, "LIMIT"))
        return false;
      if (kind != 0 && kind != 1) return bad("LIMIT kind " + std::to_string(kind) + " is neither moves (0) nor time (1)");
      d.limitType = static_cast<LIMIT>(kind);
      d.Limit = limit;
    } else if (line.starts_with("COLOR LIMIT ")) {
      int v;
      if (!number(Single(line, "COLOR LIMIT"), v, "COLOR LIMIT")) return false;
      if (v < 1 || v > kMaxColors) return bad("COLOR LIMIT " + std::to_string(v) + " is outside 1 to 6");
      d.colorLimit = v;
    } else if (line.starts_with("STARS")) {
      auto parts = Numbers(line, "STARS");
      // All three are parsed before any is stored, so a bad STARS line leaves the earlier
      // thresholds unchanged.
      int s[3];
      if (!need(parts, 3, "STARS")) return false;
      for (int i = 0; i < 3; ++i)
        if (!number(parts[static_cast<size_t>(i)], s[i], "STARS")) return false;
      d.star1 = s[0];
      d.star2 = s[1];
      d.star3 = s[2];
    } else if (line.starts_with("COLLECT COUNT ")) {
      auto parts = Numbers(line, "COLLECT COUNT");
      for (size_t k = 0; k < parts.size(); ++k) {
        IngredientTarget entry;
        if (d.target == Target::COLLECT) {
          // Counts beyond the catalogue are ignored without being parsed.
          if (k >= catalogueSize) break;  // the catalogue has no more ingredients
          entry.entry = static_cast<int>(k);
        }
        if (!amount(parts[k], entry.count, "COLLECT COUNT")) return false;
        d.ingredients.push_back(entry);
      }
    } else if (line.starts_with("COLLECT ITEMS ")) {
      auto parts = Numbers(line, "COLLECT ITEMS");
      // Colours and ingredients share this keyword. With any other goal the line is accepted and
      // has no effect.
      if (d.target == Target::ITEMS) {
        // Tested before the loop because k indexes the fixed array of six directly.
        if (parts.size() > d.collectItems.size()) return bad("COLLECT ITEMS lists more than 6 colours");
        for (size_t k = 0; k < parts.size(); ++k) {
          int v;
          if (!number(parts[k], v, "COLLECT ITEMS")) return false;
          // Checked against COLOR LIMIT once the whole text is read (it may come later).
          if (v < 0 || v >= kMaxColors)
            return bad("COLLECT ITEMS " + std::to_string(v) + " is not a colour (0 to " + std::to_string(kMaxColors - 1) + ")");
          // Colour 0 is stored as 1, which keeps it apart from the 0 that a default definition has
          // in unused slots.
          d.collectItems[k] = static_cast<CollectItems>(v + 1);
          itemColours.push_back(v);
          itemsLine = lineNo;
        }
      } else if (d.target == Target::COLLECT) {
        for (size_t k = 0; k < parts.size(); ++k) {
          int v;
          if (!number(parts[k], v, "COLLECT ITEMS")) return false;
          // A number without a matching target is skipped, though it must still parse. COLLECT
          // COUNT therefore has to come first, since it creates the targets.
          if (k >= d.ingredients.size()) continue;
          // The negative test must come first, because a negative v cast to size_t would turn into
          // a huge index.
          if (v < 0 || static_cast<size_t>(v) >= catalogueSize)
            return bad("COLLECT ITEMS " + std::to_string(v) + " is not an ingredient of the catalogue (0 to " +
                       std::to_string(static_cast<int>(catalogueSize) - 1) + ")");
          d.namings.push_back({static_cast<int>(k), v});
        }
      }
    } else if (line.starts_with("CAGE ")) {
      int v;
      if (!amount(Single(line, "CAGE "), v, "CAGE")) return false;
      d.cageHP = v;
    } else if (line.starts_with("BOMBS ")) {
      auto parts = Numbers(line, "BOMBS ");
      int count, timer;
      if (!need(parts, 2, "BOMBS") || !amount(parts[0], count, "BOMBS") || !amount(parts[1], timer, "BOMBS"))
        return false;
      d.bombsCollect = count;
      d.bombTimer = timer;
      ++result.bombLines;
    } else if (line.starts_with("GETSTARS ")) {
      int v;
      if (!number(Single(line, "GETSTARS "), v, "GETSTARS")) return false;
      d.starsTargetCount = static_cast<CollectStars>(v);
    } else {
      // A default definition already holds 81 cells, so the grid's size alone cannot show that a
      // SIZE line was read. The flag is also carried over from the definition being extended.
      if (!d.gridSized) return bad("a grid row comes before the SIZE line");
      // Only spaces separate cells. In a line ending with a carriage return the last token is
      // "10\r", which still passes because only its first two characters are used.
      const auto tokens = SplitNonEmpty(line, ' ');
      for (size_t k = 0; k < tokens.size(); ++k) {
        const std::string_view t = tokens[k];
        if (t.size() < 2 || !std::isdigit(static_cast<unsigned char>(t[0])) ||
            !std::isdigit(static_cast<unsigned char>(t[1])))
          return bad("cell " + Quote(t) + " is not two digits");
        // Row-major position: with 7 columns, the fourth token (k = 3) of the third grid row
        // (gridRow = 2) is cell 2 * 7 + 3 = 17.
        const long long index = static_cast<long long>(gridRow) * d.maxCols + static_cast<long long>(k);
        if (index >= static_cast<long long>(d.levelSquaresFile.size()))
          return bad("the grid has more cells than SIZE " + std::to_string(d.maxCols) + "/" + std::to_string(d.maxRows));
        // The first digit is the block and the second the obstacle, each taken as the numeric
        // value of SquareTypes.
        d.levelSquaresFile[static_cast<size_t>(index)] = {static_cast<SquareTypes>(t[0] - '0'),
                                                          static_cast<SquareTypes>(t[1] - '0')};
      }
      // Only grid lines advance this, so blank or keyword lines between the rows do not shift the
      // grid.
      ++gridRow;
    }
    return true;
  };

  size_t pos = 0;
  // With <=, a last line lacking a newline is still read. A text that ends in a newline yields one
  // more empty line, which is skipped.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    // Counted before blank lines are skipped, so reported numbers match the text as an editor
    // shows it.
    ++lineNo;
    // A line of blanks (or a carriage return left by an editor) is no grid row.
    if (Trim(line).empty()) continue;
    if (!read(line)) return result;
  }

  // A colour the board never shows would make the goal unwinnable.
  if (d.target == Target::ITEMS)
    for (int c : itemColours)
      if (c >= d.colorLimit) {
        // bad reports lineNo, which by now is the last line of the text, so it is pointed back at
        // the line that named the colour.
        lineNo = itemsLine;
        bad("COLLECT ITEMS " + std::to_string(c) + " is not among the level's " + std::to_string(d.colorLimit) +
            " colours (COLOR LIMIT)");
        return result;
      }

  // Counted from the final grid and not while reading, so a cell overwritten or dropped by a later
  // SIZE line is not counted. A DOUBLEBLOCK adds 2, one for each layer.
  for (const SquareBlocks& r : d.levelSquaresFile) {
    if (r.block == SquareTypes::BLOCK) d.targetBlocks += 1;
    if (r.block == SquareTypes::DOUBLEBLOCK) d.targetBlocks += 2;
    // Only a board cell that can carry an obstacle gets a cage to break.
    const bool carries = r.block == SquareTypes::EMPTY || r.block == SquareTypes::BLOCK || r.block == SquareTypes::DOUBLEBLOCK;
    if (r.obstacle == SquareTypes::WIREBLOCK && carries) ++d.TargetCages;
  }
  return result;
}

}  // namespace bc
