// A level view on the headless engine for scenario tests: load a tiny level
// text, set piece colours, draw chains through real pointer input, and step
// the clock until the board rests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "board/Square.h"
#include "match/Item.h"
#include "platform/headless/headless.h"
#include "play/LevelManager.h"
#include "scenes/BoardScene.h"
#include "tests/engine_fixture.h"

namespace bc::test {

// Rows of plain cells ("11 11 11") for a level text.
inline std::vector<std::string> PlainRows(int cols, int rows) {
  std::string row;
  for (int c = 0; c < cols; ++c) row += c ? " 11" : "11";
  return std::vector<std::string>(static_cast<size_t>(rows), row);
}

class Board {
 public:
  mutable Engine e;  // queries below look the scene up without changing it
  HeadlessBackend backend;
  BoardScene scene;
  LevelManager* lm = nullptr;
  bool loaded = false;

  // Builds the scene, parses the level text, builds the board as a level start
  // does, lets it slide in and enters Playing.
  explicit Board(const std::string& levelText, uint64_t seed = 1) : e(QuietConfig(seed)) {
    e.log().capture(true);
    e.backend(&backend);
    e.world().BeginBuild();
    scene = BuildBoardScene(e.world());
    e.world().EndBuild();
    lm = scene.levelManager;
    e.Frame();            // the controller starts on the map
    lm->EnableMap(false);  // the level view, as preparing a level shows it
    lm->GameField->SetActive(true);
    loaded = lm->ProcessGameDataFromString(levelText);
    if (!loaded) return;
    lm->GameField->transform().position({0, 0, 0});
    lm->firstSquarePosition = {};
    lm->GenerateLevel();
    lm->GenerateOutline();
    lm->GenerateNewItems(false);
    RunSeconds(1.2);
    lm->gameStatus(GameState::Playing);
    e.Frame();
  }

  Square* Cell(int col, int row) const { return lm->GetSquare(col, row, false); }
  Item* At(int col, int row) const {
    Square* s = Cell(col, row);
    return s && s->item ? s->item.get() : nullptr;
  }

  // One string per row from the top, one character per cell: a colour digit, '.' to leave the cell as it is.
  void SetColors(const std::vector<std::string>& rows) {
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        if (rows[r][c] >= '0' && rows[r][c] <= '9')
          if (Item* it = At(static_cast<int>(c), static_cast<int>(r))) it->SetColor(rows[r][c] - '0');
  }

  // The board as text: colour digits, '.' for a cell without a piece, ' ' for a hole,
  // 'I' ingredient, 'H'/'V' striped, 'P' package, 'C' colour bomb, 'B' timed bomb.
  std::vector<std::string> Colors() const {
    std::vector<std::string> out;
    for (int r = 0; r < lm->maxRows; ++r) {
      std::string row;
      for (int c = 0; c < lm->maxCols; ++c) {
        Square* s = Cell(c, r);
        Item* it = At(c, r);
        if (!s || s->IsNone()) row += ' ';
        else if (!it) row += '.';
        else if (it->CurrentType == ItemsTypes::INGREDIENT) row += 'I';
        else if (it->CurrentType == ItemsTypes::HORIZONTAL_STRIPPED) row += 'H';
        else if (it->CurrentType == ItemsTypes::VERTICAL_STRIPPED) row += 'V';
        else if (it->CurrentType == ItemsTypes::PACKAGE) row += 'P';
        else if (it->CurrentType == ItemsTypes::CHOCOBOMB) row += 'C';
        else if (it->CurrentType == ItemsTypes::BOMB) row += 'B';
        else row += static_cast<char>('0' + it->COLOR % 10);
      }
      out.push_back(row);
    }
    return out;
  }

  // Turns a cell's piece into a special kind the way a flower or a boost does, and lets the change play.
  Item* MakeKind(int col, int row, ItemsTypes kind) {
    Item* it = At(col, row);
    if (!it) return nullptr;
    it->NextType = kind;
    it->ChangeType();
    RunSeconds(0.5);
    return it;
  }

  Vector2 ScreenOf(int col, int row) const {
    Square* s = Cell(col, row);
    Camera* cam = Camera::main(e.world());
    if (!s || !cam) return {};
    const Vector3 p = cam->WorldToScreenPoint(s->transform().position());
    return {p.x, p.y};
  }

  // Presses on the first cell, drags one cell per frame through the others and releases on the last.
  void Chain(const std::vector<std::pair<int, int>>& cells, int framesPerStep = 1) {
    if (cells.empty()) return;
    uint64_t f = e.clock().frameCount() + 1;
    backend.Add({f, InputEvent::Kind::PointerDown, ScreenOf(cells[0].first, cells[0].second)});
    for (size_t i = 1; i < cells.size(); ++i) {
      f += static_cast<uint64_t>(framesPerStep);
      backend.Add({f, InputEvent::Kind::PointerMove, ScreenOf(cells[i].first, cells[i].second)});
    }
    f += static_cast<uint64_t>(framesPerStep);
    backend.Add({f, InputEvent::Kind::PointerUp, ScreenOf(cells.back().first, cells.back().second)});
    while (e.clock().frameCount() < f) e.Frame();
  }

  void RunSeconds(double s) { e.RunSeconds(s); }

  // Nothing moving, being destroyed, flying or changing kind, and input free.
  bool AtRest() const {
    if (lm->DragBlocked() || !lm->IsAllItemsFallDown() || !lm->IsAllDestoyFinished() || lm->CheckFlowerStillFly())
      return false;
    for (GameObject* o : e.world().FindGameObjectsWithTag("Item"))
      if (Item* it = o->GetComponent<Item>())
        if (it->NextType != ItemsTypes::NONE || it->destroying || it->falling) return false;
    return true;
  }

  // Steps until the board rests (checked after a first frame); false when it never does.
  bool RunUntilRest(double maxSeconds = 30) {
    const double end = e.clock().unscaledTime() + maxSeconds;
    do e.Frame();
    while (!AtRest() && e.clock().unscaledTime() < end);
    return AtRest();
  }
};

}  // namespace bc::test
