// The chain tutorial of level 1: the first suggested chain is lifted above a
// darkening overlay and a hand traces it until the player first touches the
// board. Tutorial is the picture viewer of the help popup.
#pragma once

#include <vector>

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class Item;

class TutorialManager : public Component {
 public:
  // The engine's tutorial controller (in its game context).
  static TutorialManager*& THIS(Engine& e);
  std::vector<Ref<Item>> items;
  Ref<GameObject> tutorial;
  Ref<GameObject> text, canvas;
  bool showed = false;

  void Awake() override { THIS(engine()) = this; }
  void OnDestroy() override {
    if (THIS(engine()) == this) THIS(engine()) = nullptr;
  }
  void OnEnable() override;
  void OnDisable() override;

  void CheckNewTarget();
  void DisableTutorial();
  void ShowStarsTutorial();
  void ChangeLayerNum(int num);
  std::vector<Vector3> GetItemsPositions() const;
  void GetItemsPositions(std::vector<Vector3>& out) const;  // into a list kept by the caller
  bool SortByDistance(const Item* item1, const Item* item2) const;

 private:
  Routine WaitForCombine();
  int levelLoaded_ = 0, startPlay_ = 0;
  RoutineHandle waiting_;
};

class HandTutorial : public Component {
 public:
  Ref<TutorialManager> tutorialManager;
  void OnEnable() override { PrepareAnimateHand(); }
  void PrepareAnimateHand();

 private:
  Routine AnimateHand(std::vector<Vector3> positions);
};

class Tutorial : public Component {
 public:
  unsigned Phases() const override { return 0; }
  std::vector<SpriteRef> sprites;
  Ref<Image> image;
  int i = 0;
  void Next();
  void Back();

 private:
  void ShowPicture();
};

}  // namespace bc
