/*
 * Works out which topics a level brings and shows the card of the first one the player has not
 * dismissed yet. The level-loaded event fills topics_ through HelpTopicsOf, and Show puts one
 * topic's texts and picture on the single card object and notes it in shown_. The start of play
 * leads to Dismiss, which stores shown_ as seen, so Show has to run first for the right key to be
 * written.
 */
#include "tutorial/HelpCards.h"

#include <algorithm>

#include "board/LevelDef.h"
#include "platform/engine.h"
#include "play/LevelManager.h"
#include "tutorial/GuidedMove.h"

namespace bc {
namespace {

// HelpCardFor indexes this table by the enum's value, so the rows must keep the order of
// HelpTopic. A key is part of a stored setting's name: changing one makes its card count as unseen
// again.
const HelpCardText kCards[kHelpTopicCount] = {
    {"Blocks", "Tiles", "Clear the pieces standing on tiles to break the tiles under them.", "block"},
    {"Holes", "Holes", "Gaps in the board hold no piece. Pieces fall past them.", "outline_inner"},
    {"Cages", "Cages", "A caged piece cannot fall. Chain through it: a long chain breaks the cage.", "cage"},
    {"Colours", "Colours", "Clear the number of pieces of each colour the goal shows.", "item_1"},
    {"DoubleBlocks", "Double tiles", "Darker tiles take two hits: clear pieces on them twice.", "block_double"},
    {"Ingredients", "Ingredients", "Clear the pieces under them to bring them down to the bottom row.", "ingredient_acorn"},
    {"SolidBlocks", "Stones", "Clear pieces right beside a stone to crack it. A striped piece works too.", "solid"},
    {"Bombs", "Bombs", "Every move counts a bomb down. Chain it before it reaches zero!", "bomb_0"},
    {"Clock", "Against the clock", "The clock runs while you play. Be quick!", "limit_time"},
    {"Undestroyable", "Rocks", "Nothing breaks a rock. Play around it.", "undestroyable"},
    {"Thriving", "Moss", "Moss grows after every move that breaks none. Clear pieces beside it.", "thriving"},
};

bool Carries(SquareTypes block) {
  return block == SquareTypes::EMPTY || block == SquareTypes::BLOCK || block == SquareTypes::DOUBLEBLOCK;
}

}  // namespace

const HelpCardText& HelpCardFor(HelpTopic topic) { return kCards[static_cast<size_t>(topic)]; }

std::string HelpSeenKey(HelpTopic topic) { return std::string("HelpSeen.") + HelpCardFor(topic).key; }

std::vector<HelpTopic> HelpTopicsOf(const LevelDef& def) {
  bool has[std::size(kCards)] = {};
  auto mark = [&](HelpTopic t) { has[static_cast<size_t>(t)] = true; };
  // The smaller of the list and the grid bounds the scan: 80 entries for a 9 by 9 grid read 80
  // cells, and a negative grid size reads none.
  const size_t cells = std::min(def.levelSquaresFile.size(), static_cast<size_t>(std::max(0, def.maxCols * def.maxRows)));
  for (size_t i = 0; i < cells; ++i) {
    const SquareBlocks& c = def.levelSquaresFile[i];
    if (c.block == SquareTypes::NONE) mark(HelpTopic::Holes);
    if (c.block == SquareTypes::BLOCK) mark(HelpTopic::Blocks);
    if (c.block == SquareTypes::DOUBLEBLOCK) mark(HelpTopic::DoubleBlocks);
    // An obstacle counts only on a cell that can carry it, so one set on a hole brings no card.
    if (!Carries(c.block)) continue;
    switch (c.obstacle) {
      case SquareTypes::WIREBLOCK: mark(HelpTopic::Cages); break;
      case SquareTypes::SOLIDBLOCK:
      case SquareTypes::DOUBLESOLIDBLOCK: mark(HelpTopic::SolidBlocks); break;
      case SquareTypes::UNDESTROYABLE: mark(HelpTopic::Undestroyable); break;
      case SquareTypes::THRIVING: mark(HelpTopic::Thriving); break;
      default: break;
    }
  }
  if (def.target == Target::ITEMS) mark(HelpTopic::Colours);
  if (def.target == Target::COLLECT) mark(HelpTopic::Ingredients);
  if (def.target == Target::BOMBS || def.bombsCollect > 0) mark(HelpTopic::Bombs);
  if (def.limitType == LIMIT::TIME) mark(HelpTopic::Clock);
  // Walking the flags gives each topic once and in table order, however many cells bring it.
  std::vector<HelpTopic> out;
  for (size_t i = 0; i < std::size(kCards); ++i)
    if (has[i]) out.push_back(static_cast<HelpTopic>(i));
  return out;
}

void HelpCards::OnEnable() {
  levelLoaded_ = LevelManager::OnLevelLoaded(engine()).Subscribe([this] { LevelLoaded(); });
  startPlay_ = LevelManager::OnStartPlay(engine()).Subscribe([this] { Dismiss(); });
  // Going to the map hides the card without storing it as seen, so it is offered again at a later
  // start.
  mapState_ = LevelManager::OnMapState(engine()).Subscribe([this] {
    if (card) card->SetActive(false);
    if (guide) guide->Hide();
  });
}

void HelpCards::OnDisable() {
  LevelManager::OnLevelLoaded(engine()).Unsubscribe(levelLoaded_);
  LevelManager::OnStartPlay(engine()).Unsubscribe(startPlay_);
  LevelManager::OnMapState(engine()).Unsubscribe(mapState_);
}

bool HelpCards::showing() const { return card && card->activeSelf(); }

void HelpCards::LevelLoaded() {
  LevelManager* lm = LevelManager::THIS(engine());
  // A regenerated board raises the same event in play: the cards belong to the level's start.
  if (!lm || lm->gameStatus() != GameState::WaitForPopup) return;
  topics_ = HelpTopicsOf(lm->levelDef());
  again_ = 0;
  if (button) button->SetActive(!topics_.empty());
  if (card) card->SetActive(false);
  if (guide) guide->Hide();
  const Settings& s = engine().settings();
  // One card at most per load: with Blocks seen and Cages and Bombs new, Cages shows now and Bombs
  // waits for a load after Cages was dismissed.
  for (HelpTopic t : topics_)
    if (s.GetInt(HelpSeenKey(t), 0) == 0) {
      Show(t);
      if (guide) guide->Show(t);
      return;
    }
}

void HelpCards::Show(HelpTopic topic) {
  const HelpCardText& c = HelpCardFor(topic);
  shown_ = topic;
  if (title) title->text = c.title;
  if (body) body->text = c.text;
  if (picture && static_cast<size_t>(topic) < pictures.size()) picture->sprite = pictures[static_cast<size_t>(topic)];
  if (card) card->SetActive(true);
}

void HelpCards::Dismiss() {
  if (guide) guide->Hide();
  if (!showing()) return;
  card->SetActive(false);
  Settings& s = engine().settings();
  // Cards reopened from the button are dismissed here too; the check keeps the settings from being
  // saved again for a card already seen.
  if (s.GetInt(HelpSeenKey(shown_), 0) == 0) {
    s.SetInt(HelpSeenKey(shown_), 1);
    s.Save();
  }
}

void HelpCards::ShowAgain() {
  if (topics_.empty()) return;
  // With two topics the presses give 0, 1, 0 and so on. Only Show is called, so the guiding hand
  // stays away.
  Show(topics_[again_ % topics_.size()]);
  ++again_;
}

}  // namespace bc
