// The hint controller: scans the board for a possible chain of three, shows it
// to an idle player, and declares the board without moves when none is left.
#pragma once

#include <vector>

#include "match/ChainSearch.h"
#include "platform/scene.h"

namespace bc {

class Item;
class Square;

class TipsManager : public Component {
 public:
  // The engine's hint controller (in its game context).
  static TipsManager*& THIS(Engine& e);
  bool gotTip = false;
  int corCount = 0;
  std::vector<Ref<Item>> nextMoveItems;

  enum class ScanResult { Suggestion, NoMoves, Undecided };

  void Start() override { THIS(engine()) = this; }
  void OnDestroy() override {
    if (THIS(engine()) == this) THIS(engine()) = nullptr;
  }

  // Starts one search routine.
  void CheckPossibleCombines();
  // Starts the hint routine for these pieces.
  void showTip(const std::vector<Ref<Item>>& items);

  // One scan of a board of the given size (the size read when the search began).
  ScanResult Scan(int maxCols, int maxRows);
  Square* GetSquare(int row, int col) const;
  void CheckSquare(Square* square, int COLOR, bool moveThis);
  int GetColors(int COLOR, int col, int row, int countColors) const;

 private:
  Routine SearchCor();
  Routine TipCor(std::vector<Ref<Item>> items);
  // Lists hint routines have given back, kept for their storage.
  void GiveBack(std::vector<Ref<Item>>& items);
  std::vector<std::vector<Ref<Item>>> spareLists_;
  RoutineHandle search_;
  ChainBoard board_{0, 0};  // read again at each scan, its storage kept
};

}  // namespace bc
