/*
 * Plays two effects timed by the engine clock: StarLand drops an image into its slot and bursts
 * sparks from it, and PetalShower rains petals over a separate canvas. Both create their objects
 * on the first enable that has what they need and reuse them later, so each enable replays the
 * effect from age_ zero.
 */
#include "ui/WinCelebration.h"

#include <cmath>

#include "platform/engine.h"

namespace bc {
namespace {
constexpr int kSparkCount = 10;
constexpr float kTau = 6.2831853f;

float Dt(Component& c) { return c.engine().clock().deltaTime(); }
}  // namespace

// The star falls into its slot by its position, not its size: a size that changes every
// frame would have its picture painted again and again.
void StarLand::OnEnable() {
  age_ = 0;
  auto* rt = GetComponent<RectTransform>();
  // The slot is read only once because Place moves the anchor: a star enabled again in mid-fall
  // would otherwise take its raised position as the slot.
  if (rt && !based_) base_ = rt->anchoredPosition, based_ = true;
  if (sparks_.empty() && spark)
    for (int i = 0; i < kSparkCount; ++i) {
      GameObject* o = world().CreateObject("Spark", &gameObject());
      o->AddComponent<RectTransform>()->sizeDelta = {24, 24};
      auto* im = o->AddComponent<Image>();
      im->sprite = spark;
      im->raycastTarget = false;
      sparks_.emplace_back(o);
    }
  for (Ref<GameObject>& s : sparks_)
    if (s) s->SetActive(false);
  Place(0);
}

// k runs from 0, kHeight above the slot, to 1 in it; at 0.5 three quarters of the height is still
// left.
void StarLand::Place(float k) {
  auto* rt = GetComponent<RectTransform>();
  if (rt) rt->anchoredPosition = {base_.x, base_.y + kHeight * (1 - k * k)};  // falls faster as it comes in
  if (auto* im = GetComponent<Image>()) im->color.a = 0.35f + 0.65f * k;
}

void StarLand::Update() {
  // Tested before the time is added, so one frame past the end still runs; it leaves the scale at
  // 1 and hides the sparks.
  if (age_ > kDrop + kSparks) return;
  age_ += Dt(*this);
  if (age_ < kDrop) {
    Place(age_ / kDrop);
    return;
  }
  Place(1);
  // Landed: a little squash, and the sparks fly out and fade.
  const float t = (age_ - kDrop) / kSparks;
  const float squash = t < 0.25f ? 0.1f * std::sin(t / 0.25f * 3.14159f) : 0;
  transform().localScale({1 + squash, 1 - squash, 1});
  for (size_t i = 0; i < sparks_.size(); ++i) {
    GameObject* o = sparks_[i].get();
    if (!o) continue;
    o->SetActive(t < 1);
    // Odd sparks are turned half a step further: ten of them start at 0, 54, 72 and 126 degrees,
    // and odd ones reach 89 units where even ones reach 110.
    const float a = kTau * (static_cast<float>(i) + 0.5f * static_cast<float>(i % 2)) / static_cast<float>(sparks_.size());
    const float r = 40 + 70 * (1 - (1 - t) * (1 - t)) * (i % 2 ? 0.7f : 1.0f);
    if (auto* srt = o->GetComponent<RectTransform>()) srt->anchoredPosition = {r * std::cos(a), r * std::sin(a)};
    if (auto* im = o->GetComponent<Image>()) im->color.a = 1 - t;
  }
}

void PetalShower::OnEnable() {
  age_ = 0;
  if (!canvas) return;
  canvas->SetActive(true);
  if (petals_.empty())
    for (int i = 0; i < count; ++i) {
      GameObject* o = world().CreateObject("Petal", canvas.get());
      o->AddComponent<RectTransform>()->sizeDelta = {42, 42};
      auto* im = o->AddComponent<Image>();
      im->sprite = petal;
      im->raycastTarget = false;
      if (!colours.empty()) im->color = colours[static_cast<size_t>(i) % colours.size()];
      petals_.push_back({o});
    }
  for (Petal& p : petals_) Restart(p, true);
}

void PetalShower::OnDisable() {
  if (canvas) canvas->SetActive(false);
}

void PetalShower::Restart(Petal& p, bool first) {
  Random& rnd = engine().visualRandom();
  p.x = rnd.Float(0, 1);  // across the canvas, whatever its size once laid out
  p.y = 0;                // fallen from just above its top
  p.fall = rnd.Float(150, 260);
  p.sway = rnd.Float(20, 55);
  p.phase = rnd.Float(0, kTau);
  p.delay = first ? rnd.Float(0, 1.6f) : 0;
  if (p.o) p.o->SetActive(false);
}

void PetalShower::Update() {
  if (!canvas) return;
  const float dt = Dt(*this);
  age_ += dt;
  const RectTransform* rt = canvas->GetComponent<RectTransform>();
  const Rect area = rt ? rt->rect() : Rect{-360, -640, 720, 1280};
  for (Petal& p : petals_) {
    GameObject* o = p.o.get();
    if (!o) continue;
    if (p.delay > 0) {
      p.delay -= dt;
      continue;
    }
    if (!o->activeSelf()) {
      // Only hidden petals are held back, so those in the air finish their fall, and Restart then
      // leaves them hidden.
      if (age_ > seconds) continue;  // the shower is over: no new petals
      o->SetActive(true);
    }
    p.y += p.fall * dt;
    p.phase += dt * 2.2f;
    // In the 1280-high fallback area a petal starts at 670 and restarts below -680: 1350 units, or
    // about 5 to 9 seconds.
    const float x = area.x + 20 + p.x * (area.width - 40), y = area.y + area.height + 30 - p.y;
    if (auto* r = o->GetComponent<RectTransform>()) r->anchoredPosition = {x + p.sway * std::sin(p.phase), y};
    if (y < area.y - 40) Restart(p, false);
  }
}

}  // namespace bc
