// The guided first move of a level that brings an obstacle: while its help
// card is shown for the first time, a hand traces a chain of three that meets
// the obstacle (over tiles, through a cage, beside a stone, under an
// ingredient, through a bomb), as level 1's hand shows the first chain. The
// card moves to the half of the view away from the chain so both show. Like
// the card it holds nothing up and changes nothing: the player's first touch
// plays as usual and the hand goes with the card.
#pragma once

#include <vector>

#include "platform/render.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "tutorial/HelpCards.h"

namespace bc {

class ChainBoard;
class Item;

// Whether a topic gets a guided move (the clock, colours and holes do not).
bool TopicHasGuidedMove(HelpTopic topic);
// The three pieces of a chain that meets the topic's obstacle, in drawing
// order, or none. Among the chains that meet it, the one that meets it most;
// ties go to the first found scanning from the top left.
std::vector<Item*> FindGuidedChain(const ChainBoard& board, HelpTopic topic);

class GuidedMove : public Component {
 public:
  unsigned Phases() const override { return 0; }
  Ref<GameObject> hand;     // the hand's sprite
  Ref<GameObject> card;     // the help card, moved away from the chain
  float cardHigh = 270, cardLow = -400, cardMiddle = 40;  // its heights on the level's canvas

  void Show(HelpTopic topic);
  void Hide();
  bool showing() const { return showing_; }
  const std::vector<Ref<Item>>& chain() const { return chain_; }

 private:
  Routine Guide(HelpTopic topic);
  // Moves the card (on the side of the board given) until it is clear of the board's cells.
  void KeepCardOffTheBoard(RectTransform& rt, bool low);
  // The fingertip's stops, one a piece of the chain (kept in points_, reused).
  const std::vector<Vector3>& HandPoints();
  std::vector<Vector3> points_;
  std::vector<Ref<Item>> chain_;
  RoutineHandle routine_;
  bool showing_ = false;
};

}  // namespace bc
