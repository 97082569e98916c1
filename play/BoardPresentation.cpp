// The board's looks: the border that follows its shape and its holes, the
// camera fit, and the slide that brings the board in and hands over to play.
#include <algorithm>
#include <cmath>
#include <memory>

#include "board/GameFieldAnim.h"
#include "board/Square.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "play/LevelManager.h"

namespace bc {
namespace {

void Place(GameObject* piece, Vector3 local, float zRot) {
  if (!piece) return;
  piece->transform().localPosition(local);
  piece->transform().localEulerAngles({0, 0, zRot});
}

void Look(GameObject* piece, const SpriteRef& sprite) {
  if (!piece) return;
  if (SpriteRenderer* r = piece->GetComponent<SpriteRenderer>()) r->sprite = sprite;
}

bool Open(const Square* sq) { return !sq || sq->IsNone(); }

// The frame's art is drawn for cells 1.2 units wide at scale 2; every offset
// below is in those cells' units and scaled to the board's real cell size.
constexpr float kArtCell = 1.2f;
// The rail's middle stands this far from its cell's middle: 0.05 out past the
// cell's edge, so the rail (0.16 thick) overlaps the cells a little and keeps
// within the camera's margin beside the widest boards.
constexpr float kRail = 0.65f;
// Beside a hole the rail stands as far out from the playable cell, inside the hole.
constexpr float kHoleRail = 0.55f;

}  // namespace

void LevelManager::GenerateOutline() {
  for (int row = 0; row < maxRows; ++row) SetOutline(0, row, 0);
  for (int col = 0; col < maxCols; ++col) SetOutline(col, maxRows - 1, 90);
  for (int row = maxRows - 1; row >= 0; --row) SetOutline(maxCols - 1, row, 180);
  for (int col = maxCols - 1; col >= 0; --col) SetOutline(col, 0, 270);
  for (int row = 1; row < maxRows - 1; ++row)
    for (int col = 1; col < maxCols - 1; ++col) SetOutline(col, row, 0);
}

void LevelManager::SetOutline(int col, int row, float zRot) {
  Square* sq = GetSquare(col, row);
  if (!sq) return;
  const Vector3 left = Vector3::left(), right = Vector3::right(), up = Vector3::up(), down = Vector3::down();

  const float k = squareWidth / kArtCell;
  if (!sq->IsNone()) {
    const int lastCol = maxCols - 1, lastRow = maxRows - 1;
    if (col == 0 || row == 0 || col == lastCol || row == lastRow) {
      GameObject* piece = CreateOutline(sq);
      Vector3 at;
      if (zRot == 0) at = left * (kRail * k);
      else if (zRot == 90) at = down * (kRail * k);
      else if (zRot == 180) at = right * (kRail * k);
      else if (zRot == 270) at = up * (kRail * k);
      Place(piece, at, zRot);

      bool corner = true;
      if (col == 0 && row == 0) Place(piece, (left + up) * (0.01f * k), 180);
      else if (col == lastCol && row == 0) Place(piece, (right + up) * (0.01f * k), 90);
      else if (col == 0 && row == lastRow) Place(piece, (left + down) * (0.01f * k), -90);
      else if (col == lastCol && row == lastRow) Place(piece, (right + down) * (0.01f * k), 0);
      else corner = false;
      if (corner) Look(piece, outline3);
      return;  // edge cells get no inner corners
    }

    // Outer corners where a whole diagonal quarter around the cell is open.
    auto open = [&](int dc, int dr) { return Open(GetSquare(col + dc, row + dr, true)); };
    auto outer = [&](Vector3 at, float rot) {
      GameObject* piece = CreateOutline(sq);
      Place(piece, at, rot);
      Look(piece, outline3);
    };
    if (open(-1, -1) && open(0, -1) && open(-1, 0)) outer((left + up) * (0.015f * k), 180);
    if (open(1, -1) && open(0, -1) && open(1, 0)) outer((right + up) * (0.015f * k), 90);
    if (open(-1, 1) && open(0, 1) && open(-1, 0)) outer((left + down) * (0.015f * k), 270);
    if (open(1, 1) && open(0, 1) && open(1, 0)) outer((right + down) * (0.015f * k), 0);
    return;
  }

  // A hole draws the border of the playable cells around it.
  const bool l = !Open(GetSquare(col - 1, row, true));
  const bool r = !Open(GetSquare(col + 1, row, true));
  const bool t = !Open(GetSquare(col, row - 1, true));
  const bool b = !Open(GetSquare(col, row + 1, true));
  auto inner = [&](float rot) {
    GameObject* piece = CreateOutline(sq);
    Place(piece, Vector3::zero(), rot);
    Look(piece, outline2);
  };
  bool cornered = false;
  auto corner = [&](bool both, float rot) {
    if (!both) return;
    inner(rot);
    cornered = true;
  };
  corner(l && t, 0);
  corner(r && b, 180);
  corner(r && t, 270);
  if (l && b) {
    inner(90);
    return;
  }
  if (cornered) return;
  if (t) Place(CreateOutline(sq), up * (kHoleRail * k), 90);
  if (b) Place(CreateOutline(sq), down * (kHoleRail * k), 90);
  if (l) Place(CreateOutline(sq), left * (kHoleRail * k), 0);
  if (r) Place(CreateOutline(sq), right * (kHoleRail * k), 0);
}

GameObject* LevelManager::CreateOutline(Square* square) {
  if (!square) return nullptr;
  GameObject* piece = world().CreateObject("outline", &square->gameObject());
  piece->transform().localPosition(Vector3::zero());
  const float scale = 2 * squareWidth / kArtCell;
  piece->transform().localScale({scale, scale, scale});
  SpriteRenderer* r = piece->AddComponent<SpriteRenderer>();
  r->sprite = outline1;
  r->sortingOrder = 1;
  return piece;
}

Rect LevelManager::BoardArea() const {
  const Square* first = GetSquare(0, 0, true);
  const Square* last = GetSquare(maxCols - 1, maxRows - 1, true);
  if (!first || !last) return {};
  const Vector3 a = first->transform().localPosition(), b = last->transform().localPosition();
  const float x0 = std::min(a.x, b.x) - squareWidth / 2, y0 = std::min(a.y, b.y) - squareHeight / 2;
  return {x0, y0, std::fabs(b.x - a.x) + squareWidth, std::fabs(b.y - a.y) + squareHeight};
}

void LevelManager::AnimateField(Vector3 pos) {
  GameObject* field = GameField.get();
  if (!field) return;
  const float a = target == Target::COLLECT ? 0.3f : 0.0f;

  AnimationCurve x;
  x.AddKey(0, pos.x + 15);
  x.AddKey(0.7f, pos.x - 0.2f);
  x.AddKey(0.8f, pos.x);
  AnimationCurve y;
  y.AddKey(0, pos.y + a);
  y.AddKey(1, pos.y + a);

  auto clip = std::make_shared<AnimationClip>("appear");
  clip->SetCurve("", "localPosition.x", std::move(x));
  clip->SetCurve("", "localPosition.y", std::move(y));
  clip->AddEvent(1, "EndAnimGamField");

  Animation* player = field->GetComponent<Animation>();
  if (!player) player = field->AddComponent<Animation>();
  player->AddClip(clip, "appear");
  player->Play("appear");
  field->transform().position({pos.x + 15, pos.y + a, 0});
}

void LevelManager::Scale(float defaultScale) {
  Camera* cam = Camera::main(world());
  const Square* first = GetSquare(0, 0);
  const Square* last = GetSquare(maxCols - 1, 0);
  const int width = engine().input().screenWidth();
  const int height = engine().input().screenHeight();
  if (!cam || !first || !last || width <= 0) return;
  const float w = std::fabs(last->transform().position().x - first->transform().position().x);
  const float s = w * static_cast<float>(height) / static_cast<float>(width) * 0.5f + 1.5f;
  cam->orthographicSize = std::max(s, defaultScale);
}

void LevelManager::SetupGameCamera() {
  Camera* cam = Camera::main(world());
  if (!cam) return;
  cam->orthographicSize = 10.05f;
  const Vector3 p = cam->transform().position();
  cam->transform().position({0, p.y, p.z});
}

void GameFieldAnim::EndAnimGamField() {
  if (LevelManager::THIS(engine())) LevelManager::THIS(engine())->gameStatus(GameState::PrepareBoosts);
}

}  // namespace bc
