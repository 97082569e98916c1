// Boosts: the pre-level choices (stripes, colour mix), the in-level buttons
// (extra moves or time at once; bomb, shovel and energy armed for a cell), and
// the effects of the cell boosts.
#include "audio/SoundBase.h"
#include "board/Square.h"
#include "match/Item.h"
#include "platform/physics.h"
#include "platform/engine.h"
#include "play/BoostIcon.h"
#include "play/Boosts.h"
#include "play/BoostShop.h"
#include "play/LevelManager.h"
#include "play/Wallet.h"

namespace bc {
namespace {
GameObject* Child(Component& c, const char* path) { return c.gameObject().Find(path); }
void Show(GameObject* o, bool on) {
  if (o) o->SetActive(on);
}
}  // namespace

BoostIcon::BoostIcon() {
  Bind("ActivateBoost", &BoostIcon::ActivateBoost);
  Bind("InitBoost", &BoostIcon::InitBoost);
}

void BoostIcon::OnEnable() {
  if (const LevelManager* lm = LevelManager::THIS(engine()); lm && lm->gameStatus() == GameState::Map)
    Show(Child(*this, "Indicator/Count/Check"), false);
}

void BoostIcon::Update() {
  if (!boostCount) return;
  // The count is read and written out again only when the settings or the type moved on.
  const Settings& settings = engine().settings();
  // The type is compared as well as the revision, since a changed type reads another settings key
  // while the settings themselves stay the same.
  if (!counted_ || settings.revision() != countedRevision_ || type != countedType_) {
    owned_ = settings.GetInt(Name(type), 0);
    ownedText_ = std::to_string(owned_);
    countedRevision_ = settings.revision();
    countedType_ = type;
    counted_ = true;
  }
  if (boostCount->text != ownedText_) boostCount->text = ownedText_;
  if (!check) ShowPlus(owned_ < 1);
}

int BoostIcon::BoostCount() const {
  if (!boostCount) return 0;
  try {
    return std::stoi(boostCount->text);
  } catch (...) {
    return 0;
  }
}

// A toggle for the armed boost, but a one-way choice for a checked one. The stored count is tested
// before anything is armed, and with none owned the tap leads to the shop. Pre-level boosts just
// note their numbers in the level here; SetPreBoosts pays for them later.
void BoostIcon::ActivateBoost() {
  LevelManager* lm = LevelManager::THIS(engine());
  if (!lm) return;
  if (lm->activatedBoost == this) {
    UnCheckBoost();
    return;
  }
  if (check) return;
  if (lm->gameStatus() != GameState::Playing && lm->gameStatus() != GameState::Map) return;
  if (engine().settings().GetInt(Name(type), 0) < 1) {
    PlaySoundOnce(engine(), &SoundBase::click);
    OpenBoostShop(type);
    return;
  }
  if (type == BoostType::Colorful_bomb) {
    lm->BoostColorfullBomb = 1;
    Check();
  } else if (type == BoostType::Stripes) {
    lm->BoostStriped = 2;
    Check();
  } else if (!lm->DragBlocked()) {
    lm->ActivatedBoost(this);
  }
}

// Clears the pointer directly instead of calling ActivatedBoost(nullptr), which would spend the
// boost while play is on. Cancelling an armed boost is therefore free.
void BoostIcon::UnCheckBoost() {
  if (LevelManager* lm = LevelManager::THIS(engine())) {
    lm->activatedBoost = nullptr;
    lm->UnLockBoosts();
  }
}

void BoostIcon::InitBoost() {
  Show(Child(*this, "Indicator/Count/Check"), false);
  Show(Child(*this, "Indicator/Count/Count"), true);
  // The level holds one set of these counts for its icons, so initialising one icon also drops
  // choices made through another.
  if (LevelManager* lm = LevelManager::THIS(engine())) lm->BoostColorfullBomb = lm->BoostPackage = lm->BoostStriped = 0;
  check = false;
}

void BoostIcon::Check() {
  check = true;
  Show(Child(*this, "Indicator/Count/Check"), true);
  Show(Child(*this, "Indicator/Count/Count"), false);
}

void BoostIcon::LockBoost() {
  if (auto* img = GetComponent<Image>()) img->color.a = 0.5f;
  Show(Child(*this, "Indicator"), false);
}

void BoostIcon::UnLockBoost() {
  if (auto* img = GetComponent<Image>()) img->color = Color::white();
  Show(Child(*this, "Indicator"), true);
}

void BoostIcon::ShowPlus(bool show) {
  if (!plus_) plus_ = Child(*this, "Indicator/Plus");
  Show(plus_.get(), show);
}

void BoostIcon::OpenBoostShop(BoostType boostType) {
  PlaySoundOnce(engine(), &SoundBase::click);
  if (GameObject* canvas = world().Find("CanvasGlobal"))
    if (GameObject* shop = canvas->Find("BoostShop")) {
      if (auto* s = shop->GetComponent<BoostShop>())
        s->SetBoost(boostType);
      else
        shop->SetActive(true);
    }
}

BoostIcon* Boosts::ActivatedBoost() const { return activatedBoost ? activatedBoost.get() : emptyBoostIcon.get(); }

// With nothing armed this is the type of emptyBoostIcon, and None when that is unset as well.
BoostType Boosts::ActivatedBoostType() const {
  BoostIcon* b = ActivatedBoost();
  return b ? b->type : BoostType::None;
}

// Arming costs nothing; passing null is the step that pays. The charge needs the type of the old
// activatedBoost, so it comes before the pointer is overwritten.
void Boosts::ActivatedBoost(BoostIcon* b) {
  if (!b) {
    if (activatedBoost && level_.gameStatus() == GameState::Playing)
      if (Wallet* w = Wallet::Of(level_.engine())) w->SpendBoost(activatedBoost->type);
    UnLockBoosts();
  }
  activatedBoost = b;
  if (!b) return;
  // Runs after the assignment because LockBoosts skips the icon in activatedBoost; any earlier,
  // the newly armed button would be dimmed too.
  LockBoosts();
  if (b->type == BoostType::ExtraMoves || b->type == BoostType::ExtraTime) {
    // The amount follows the level's limit, not the boost's type: 12 moves become 17, and 40
    // seconds become 70. The nested call then spends the boost and unlocks the buttons.
    level_.Limit += level_.limitType == LIMIT::MOVES ? 5 : 30;
    ActivatedBoost(nullptr);
  }
}

void Boosts::LockBoosts() {
  for (auto& b : InGameBoosts)
    if (b && b != activatedBoost) b->LockBoost();
}

void Boosts::UnLockBoosts() {
  for (auto& b : InGameBoosts)
    if (b) b->UnLockBoost();
}

// Makes one SpendBoost call per chosen kind, however many pieces it changes: BoostStriped = 2 asks
// for two random items but is charged once. The counts go back to 0, so a second call charges
// nothing. With a colour mix alone the status is left as it is; stripes, or no choice at all,
// start play here.
void Boosts::SetPreBoosts() {
  bool mixStarted = false;
  Wallet* w = Wallet::Of(level_.engine());
  if (BoostColorfullBomb > 0) {
    if (w) w->SpendBoost(BoostType::Colorful_bomb);
    level_.world().Instantiate("Prefabs/Effects/colorful_mix", {0, -5, 0});
    BoostColorfullBomb = 0;
    mixStarted = true;
  }
  if (BoostStriped > 0) {
    if (w) w->SpendBoost(BoostType::Stripes);
    for (Item* it : level_.GetRandomItems(BoostStriped)) {
      it->NextType = level_.engine().random().Int(0, 1) == 0 ? ItemsTypes::VERTICAL_STRIPPED : ItemsTypes::HORIZONTAL_STRIPPED;
      it->ChangeType();
    }
    BoostStriped = 0;
    level_.gameStatus(GameState::Playing);
  } else if (!mixStarted) {
    level_.gameStatus(GameState::Playing);
  }
}

// Every refusal comes before the hold, the effect and the charge, so a release off the board, on
// an empty cell or on an ingredient leaves the boost armed. The damage is done later, by
// BoostAnimation::OnFinished.
bool Boosts::FireCellBoost(Vector2 worldPoint) {
  const BoostType type = ActivatedBoostType();
  if (type != BoostType::Bomb && type != BoostType::Shovel && type != BoostType::Energy) return false;
  Collider2D* hit = level_.engine().physics().OverlapPoint(worldPoint, level_.world().GetMask("Default"));
  Square* cell = hit ? hit->GetComponent<Square>() : nullptr;
  if (!cell || !cell->item || cell->item->CurrentType == ItemsTypes::INGREDIENT) return false;
  if (level_.DragBlocked()) return false;  // the board is still busy: the boost stays armed
  const char* effect = type == BoostType::Bomb ? "Prefabs/Effects/bomb"
                       : type == BoostType::Shovel ? "Prefabs/Effects/shovel"
                                                   : "Prefabs/Effects/energy";
  if (type != BoostType::Shovel) PlaySoundOnce(level_.engine(), &SoundBase::boostBomb);
  InputHold hold = level_.inputBlock.Hold();
  GameObject* fx = level_.world().Instantiate(effect, cell->transform().position());
  if (fx) {
    fx->transform().eulerAngles(cell->transform().eulerAngles());
    if (auto* r = fx->GetComponentInChildren<SpriteRenderer>(true)) r->sortingOrder = 5;
    if (auto* anim = fx->GetComponent<BoostAnimation>()) {
      anim->square = cell;
      anim->hold = std::move(hold);  // held until the effect's cascade takes over
    }
  }
  // Saved first because ActivatedBoost(nullptr) clears activatedBoost; OnFinished reads the type
  // from waitingBoost to know which damage to do.
  waitingBoost = activatedBoost;
  ActivatedBoost(nullptr);
  return true;
}

BoostAnimation::BoostAnimation() {
  Bind("ShowEffect", &BoostAnimation::ShowEffect);
  Bind("OnFinished", [this](const MessageArg&) { OnFinished(BoostType::None); });
}

void BoostAnimation::ShowEffect() {
  GameObject* fw = world().Instantiate("Prefabs/Effects/Firework", transform().position());
  if (!fw) return;
  LevelManager* lm = LevelManager::THIS(engine());
  if (lm && square && square->item)
    if (auto* p = fw->GetComponent<ParticleSystem>()) {
      const int c = square->item->COLOR;
      if (c >= 0 && static_cast<size_t>(c) < lm->scoresColors.size()) p->startColor = lm->scoresColors[static_cast<size_t>(c)];
    }
  world().Destroy(fw, 1);
}

void BoostAnimation::OnFinished(BoostType) {
  if (GameObject* fx = world().Instantiate(appearingEffect, transform().position())) world().Destroy(fx, 2);
  LevelManager* lm = LevelManager::THIS(engine());
  if (!lm) return;
  // The type is copied out before the slot is cleared. With an empty slot it is None: no cell is
  // damaged, but the cascade and the clean-up below still run.
  const BoostType type = lm->waitingBoost ? lm->waitingBoost->type : BoostType::None;
  lm->waitingBoost = nullptr;
  Square* cell = square.get();
  if (cell) {
    if (type == BoostType::Bomb) {
      // Item and obstacle are tested separately, so one cell can lose both. Chocobombs and
      // ingredients are spared, while an obstacle on their cell is still hit.
      for (Square* s : lm->GetSquaresAround(cell)) {
        if (!s) continue;
        Item* it = s->item.get();
        if (it && it->CurrentType != ItemsTypes::CHOCOBOMB && it->CurrentType != ItemsTypes::INGREDIENT &&
            s->CheckDamage(5))
          it->DestroyItem(true, false);
        if (s->IsHaveDestroybleObstacle()) s->DestroyBlock();
      }
    } else if (type == BoostType::Shovel) {
      if (cell->CheckDamage(5) && cell->item) cell->item->DestroyItem(false, true);
      if (cell->IsHaveDestroybleObstacle()) cell->DestroyBlock();
    } else if (type == BoostType::Energy) {
      Item* it = cell->item.get();
      // The piece may have gone since the tap. The line strikes are methods of Item, so an empty
      // cell gets a new one, hidden, to fire them from.
      if (!it) {
        it = cell->GenItem(false);
        if (it && it->sprRenderer) it->sprRenderer->enabled(false);
      }
      if (it) {
        it->DestroyVertical(true);
        it->DestroyHorizontal(true);
        if (cell->CheckDamage(5)) it->DestroyItem(false, true);
      }
    }
  }
  // The coroutine runs on the level and takes over the hold, as this object is destroyed below;
  // left here, the hold would end with it and stop covering the cascade.
  lm->StartCoroutine(lm->FindMatchDelay(std::move(hold)));
  if (gameObject().name().find("shovel") != std::string::npos)
    PlaySoundOnce(engine(), &SoundBase::shovel);
  else
    PlaySoundOnce(engine(), &SoundBase::explosion);
  lm->ClearHighlight(true);
  world().Destroy(&gameObject());
}

}  // namespace bc
