// One cell of the board: its kind, its obstacle layers, its piece, and the
// damage rules of blocks, cages, solid, undestroyable and thriving blocks.
#pragma once

#include <string>
#include <vector>

#include "platform/scene.h"
#include "core/GameTypes.h"
#include "core/Roles.h"

namespace bc {

class Item;

class Square : public Component {
 public:
  static constexpr Role kRole = kSquareRole;
  Role role() const override { return kRole; }
  unsigned Phases() const override { return kLateUpdate; }
  Ref<Square> square;  // the cell itself, set when it starts
  Ref<Item> item;
  int row = 0;
  int col = 0;
  SquareTypes type = SquareTypes::EMPTY;
  std::vector<Ref<GameObject>> block;  // obstacle layers, bottom first
  int cageHP = 0;
  int cageHPPreview = 0;
  bool hightlighted = false;
  std::string boomPrefab = "Prefabs/Effects/boom";
  std::string icePrefab = "Prefabs/Effects/ice";

  void Start() override;
  void LateUpdate() override;  // cageHPPreview, after all other per-frame work

  bool IsNone() const { return type == SquareTypes::NONE; }
  bool CanGoInto() const;
  bool CanFallInto() const;
  bool CanGoOut() const { return type != SquareTypes::WIREBLOCK; }
  bool IsHaveDestroybleObstacle() const { return type == SquareTypes::SOLIDBLOCK || type == SquareTypes::THRIVING; }
  bool IsHaveSolidAbove() const;
  bool IsExtraItem() const;

  Square* GetNeighborLeft(bool safe = false) const;
  Square* GetNeighborRight(bool safe = false) const;
  Square* GetNeighborTop(bool safe = false) const;
  Square* GetNeighborBottom(bool safe = false) const;
  // Existing orthogonal neighbours: bottom, top, left, right (holes included).
  std::vector<Square*> GetAllNeghbors() const;

  Item* GenItem(bool falling = true);
  void FallOut();
  void DestroyBlock();
  bool CheckDamage(int damage);
  bool IsCageGoingToBroke(int extraDamage);
  void SetCage(int cageHP_) { cageHP = cageHP_; }
  void HighLight(bool on, float col);

 private:
  bool DealCageDamage(int damage);
  void CrackEffect();
  Routine HighlightPulse(float col);
  RoutineHandle pulse_;
};

// The number on a cage: shows the caged cell's cageHPPreview.
class Cage : public Component {
 public:
  Ref<GameObject> HP;  // object with the text label
  Ref<Square> square;
  unsigned Phases() const override { return kUpdate; }
  void Start() override;
  void Update() override;
};

}  // namespace bc
