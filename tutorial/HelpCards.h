// Help cards: the first level that brings an obstacle or a goal opens with a
// short card that says what it is and how to beat it. A card shows once (the
// stored settings remember it) and again from the level panel's "?" button.
// Like the chain tutorial of level 1 it holds nothing up: it stands over the
// board until the player's first touch, which plays as usual.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class GuidedMove;
struct LevelDef;

enum class HelpTopic { Blocks, Holes, Cages, Colours, DoubleBlocks, Ingredients, SolidBlocks, Bombs, Clock, Undestroyable, Thriving };
constexpr size_t kHelpTopicCount = 11;

struct HelpCardText {
  const char* key;      // stored as "HelpSeen." + key
  const char* title;
  const char* text;
  const char* picture;  // the game's own sprite of the thing
};

const HelpCardText& HelpCardFor(HelpTopic topic);
std::string HelpSeenKey(HelpTopic topic);
// What a level brings that a card explains, in the order the cards are offered.
std::vector<HelpTopic> HelpTopicsOf(const LevelDef& def);

class HelpCards : public Component {
 public:
  unsigned Phases() const override { return 0; }
  Ref<GameObject> card, button;
  Ref<Text> title, body;
  Ref<Image> picture;
  std::vector<SpriteRef> pictures;  // by topic, made by the scene from HelpCardText::picture
  Ref<GuidedMove> guide;  // the hand that shows a first move with a card shown the first time

  void OnEnable() override;
  void OnDisable() override;

  // The level's board is built: shows the first card not seen yet, and the button when the level has any.
  void LevelLoaded();
  // The player's first touch: the card goes and is remembered as seen.
  void Dismiss();
  // The level panel's button: this level's cards in turn.
  void ShowAgain();
  bool showing() const;
  void Show(HelpTopic topic);
  const std::vector<HelpTopic>& topics() const { return topics_; }

 private:
  std::vector<HelpTopic> topics_;
  HelpTopic shown_ = HelpTopic::Blocks;
  size_t again_ = 0;
  int levelLoaded_ = 0, startPlay_ = 0, mapState_ = 0;
};

}  // namespace bc
