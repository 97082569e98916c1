/*
 * Demonstrates a move for a help topic: it finds three joined pieces of one colour that touch the
 * topic's obstacle and runs a hand along them while the help card keeps clear of the board. Show
 * starts the coroutine Guide, which waits for FindGuidedChain to find a chain, places the card and
 * then loops the hand. Hide stops that coroutine and puts hand and card back, and Show calls it
 * first, so one guide runs at a time. The chain is held in chain_, which Guide fills and
 * HandPoints turns into positions.
 */
#include "tutorial/GuidedMove.h"

#include <algorithm>

#include "board/Square.h"
#include "match/ChainSearch.h"
#include "match/Item.h"
#include "platform/engine.h"
#include "platform/ui.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

// A missing square matches no type, so callers need no null check.
bool IsType(const Square* s, std::initializer_list<SquareTypes> types) {
  return s && std::find(types.begin(), types.end(), s->type) != types.end();
}

// How much a cell of a chain meets the topic's obstacle: 1 when it does, else 0.
int Meets(const ChainBoard& b, int index, HelpTopic topic) {
  const ChainBoard::Cell& cell = b[index];
  const int w = b.stride();
  // Offsets of the eight neighbours in the flat cell array: with a stride of 11, cell 25 has 13,
  // 14, 15, 24, 26, 35, 36 and 37. Nothing is checked against the edge, so ChainBoard must have
  // readable cells around the playable ones.
  const int steps[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
  auto anyNeighbour = [&](auto&& test) {
    for (int s : steps)
      if (test(b[index + s])) return true;
    return false;
  };
  switch (topic) {
    case HelpTopic::Blocks: return IsType(cell.square, {SquareTypes::BLOCK});
    case HelpTopic::DoubleBlocks: return IsType(cell.square, {SquareTypes::DOUBLEBLOCK, SquareTypes::BLOCK});
    case HelpTopic::Cages: return cell.cage;
    case HelpTopic::Bombs: return cell.item && cell.item->CurrentType == ItemsTypes::BOMB;
    // Here and in the next two cases the obstacle lies beside the chain, so the neighbours are
    // tested, not the cell itself. Several matching neighbours still count as 1.
    case HelpTopic::SolidBlocks:
      return anyNeighbour([](const ChainBoard::Cell& n) {
        return IsType(n.square, {SquareTypes::SOLIDBLOCK, SquareTypes::DOUBLESOLIDBLOCK});
      });
    case HelpTopic::Undestroyable:
      return anyNeighbour([](const ChainBoard::Cell& n) { return IsType(n.square, {SquareTypes::UNDESTROYABLE}); });
    case HelpTopic::Thriving:
      return anyNeighbour([](const ChainBoard::Cell& n) { return IsType(n.square, {SquareTypes::THRIVING}); });
    case HelpTopic::Ingredients: {
      // Under an ingredient: clearing the cells below it lets it fall.
      const ChainBoard::Cell& above = b[index - w];
      return above.item && above.item->CurrentType == ItemsTypes::INGREDIENT;
    }
    default: return 0;
  }
}

}  // namespace

// Keep in step with the cases of Meets: a topic listed here without a case there scores 0
// everywhere, and one missing here is turned away before the search.
bool TopicHasGuidedMove(HelpTopic topic) {
  switch (topic) {
    case HelpTopic::Blocks:
    case HelpTopic::DoubleBlocks:
    case HelpTopic::Cages:
    case HelpTopic::Bombs:
    case HelpTopic::SolidBlocks:
    case HelpTopic::Undestroyable:
    case HelpTopic::Thriving:
    case HelpTopic::Ingredients: return true;
    default: return false;
  }
}

// A path scores 0 to 3, one for each cell that meets the obstacle. Only a higher score replaces
// the best, so the first path wins a tie, and when nothing scores above 0 the result is empty.
std::vector<Item*> FindGuidedChain(const ChainBoard& b, HelpTopic topic) {
  if (!TopicHasGuidedMove(topic)) return {};
  const int w = b.stride();
  const int steps[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
  std::vector<Item*> best;
  int bestScore = 0;
  // Every path of three through a middle cell: a neighbour, the middle, another neighbour.
  for (int r = 0; r < b.rows(); ++r)
    for (int c = 0; c < b.cols(); ++c) {
      const int mid = b.Index(c, r);
      const int colour = b[mid].chain;
      // A negative chain value marks a cell that cannot be part of a chain; without this skip,
      // such cells would match each other.
      if (colour < 0) continue;
      for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) {
          const int a = mid + steps[i], z = mid + steps[j];
          if (b[a].chain != colour || b[z].chain != colour) continue;
          const int score = Meets(b, a, topic) + Meets(b, mid, topic) + Meets(b, z, topic);
          if (score > bestScore) bestScore = score, best = {b[a].item, b[mid].item, b[z].item};
        }
    }
  return best;
}

// An unsupported topic still hides the guide that was running. showing_ stays true even if Guide
// later finds no chain.
void GuidedMove::Show(HelpTopic topic) {
  Hide();
  if (!TopicHasGuidedMove(topic)) return;
  showing_ = true;
  routine_ = StartCoroutine(Guide(topic));
}

void GuidedMove::Hide() {
  showing_ = false;
  StopCoroutine(routine_);
  chain_.clear();
  if (hand) hand->SetActive(false);
  if (card)
    if (auto* rt = card->GetComponent<RectTransform>()) rt->anchoredPosition = {0, cardMiddle};
  if (card) card->transform().localScale(Vector3::one());
}

// Expects rt to hold the wanted position already, and moves it only away from the board. If the
// level, camera or parent is missing, or the board has no squares, the card stays where it was
// put.
void GuidedMove::KeepCardOffTheBoard(RectTransform& rt, bool low) {
  LevelManager* lm = LevelManager::THIS(engine());
  const Camera* cam = Camera::main(world());
  const RectTransform* parent = card->transform().parent() ? card->transform().parent()->gameObject().GetComponent<RectTransform>() : nullptr;
  if (!lm || !cam || !parent) return;
  // The board's rows as the canvas places things: heights from its middle, in canvas units.
  const Rect canvasOnScreen = engine().ui().ScreenRect(*parent);
  const float units = parent->rect().height;
  if (canvasOnScreen.height <= 0 || units <= 0) return;
  // Screen pixels per canvas unit: 1920 pixels over 960 units give 2, so a point 500 pixels above
  // the middle is at 250.
  const float perUnit = canvasOnScreen.height / units;
  auto canvasY = [&](const Vector3& world) { return (cam->WorldToScreenPoint(world).y - canvasOnScreen.center().y) / perUnit; };
  // These starting values leave top below bottom when no square is found, which the check after
  // the loop catches.
  float top = -1e9f, bottom = 1e9f, rowStep = 0;
  for (int r = 0; r < lm->maxRows; ++r)
    for (int c = 0; c < lm->maxCols; ++c)
      if (Square* sq = lm->GetSquare(c, r, false)) {
        const float at = canvasY(sq->transform().position());
        top = std::max(top, at), bottom = std::min(bottom, at);
        if (Square* below = r + 1 < lm->maxRows ? lm->GetSquare(c, r + 1, false) : nullptr)
          rowStep = std::max(rowStep, std::abs(at - canvasY(below->transform().position())));
      }
  if (top < bottom) return;
  // Squares are measured at their centres, so half a row is added to reach the board's edges; a
  // single row has no step to measure and takes 40.
  const float half = rowStep > 0 ? rowStep / 2 : 40;
  top += half, bottom -= half;
  // Clear of the board by a little, inside the canvas; where the room is
  // shorter than the card (a tall board), the card is drawn smaller to fit it.
  constexpr float kGap = 8;
  const float cardHalf = rt.sizeDelta.y / 2, edge = units / 2 - 4;
  const float room = low ? bottom - kGap + edge : edge - top - kGap;
  // With 960 units, a board top at 250 and a card 300 high, room is 476 - 250 - 8 = 218 and k
  // about 0.73. The card then fills the space from 258 to 476. It is never enlarged, nor drawn
  // below half size.
  const float k = std::clamp(room / (2 * cardHalf), 0.5f, 1.0f);
  const float y = low ? std::min(rt.anchoredPosition.y, bottom - kGap - cardHalf * k)
                      : std::max(rt.anchoredPosition.y, top + kGap + cardHalf * k);
  rt.anchoredPosition = {0, y};
  card->transform().localScale({k, k, 1});
}

// Each call refills the same vector, so an earlier returned reference sees the new points. Pieces
// that are gone are left out, so there may be fewer than three.
const std::vector<Vector3>& GuidedMove::HandPoints() {
  points_.clear();
  for (const Ref<Item>& it : chain_)
    if (it) points_.push_back(it->transform().position() + Vector3{0.45f, -0.5f, 0});  // the fingertip on the piece
  return points_;
}

Routine GuidedMove::Guide(HelpTopic topic) {
  // The board fills and slides in first: look for the chain once its pieces are in place.
  for (int tries = 0; chain_.empty() && tries < 600; ++tries) {
    co_await NextFrame();
    LevelManager* lm = LevelManager::THIS(engine());
    if (!lm || lm->maxCols <= 0) continue;
    const std::vector<Item*> found = FindGuidedChain(ChainBoard(*lm), topic);
    // Kept as Ref rather than raw pointers, because pieces can disappear during the frames the
    // guide waits.
    for (Item* it : found) chain_.emplace_back(it);
  }
  if (chain_.empty()) co_return;
  // The card takes the half of the view the chain is not in.
  if (card)
    if (auto* rt = card->GetComponent<RectTransform>()) {
      float y = 0;
      for (const Ref<Item>& it : chain_) y += it ? it->transform().position().y : 0;
      // A mean height above 0.5 sends the card low: heights 1, 1 and 2 give 1.33.
      const bool low = y / static_cast<float>(chain_.size()) > 0.5f;
      rt->anchoredPosition = {0, low ? cardLow : cardHigh};
      KeepCardOffTheBoard(*rt, low);
    }
  if (hand) hand->SetActive(true);
  for (;;) {
    // Read anew on each round, so the hand follows pieces that have moved; it stops once fewer
    // than two are left.
    const std::vector<Vector3>& points = HandPoints();
    if (points.size() < 2 || !hand) co_return;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const Vector3 a = points[i], b = points[i + 1];
      const double start = engine().clock().time();
      for (float f = 0; f < 1;) {
        hand->transform().position(Vector3::Lerp(a, b, f));
        co_await NextFrame();
        // A factor of 2.5 makes each step last 0.4 seconds at any frame rate. The cap at 1 ends
        // the loop, and the end point itself is set by the next step's start or by the line after
        // the loop.
        f = std::min(1.0f, static_cast<float>(engine().clock().time() - start) * 2.5f);
      }
    }
    hand->transform().position(points.back());
    co_await WaitForSeconds(0.6f);
  }
}

}  // namespace bc
