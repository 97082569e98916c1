/*
 * Turns the state of the level controller, the settings and the account into the texts, icons and
 * marks the player sees. CreateCollectableTarget builds an icon for each goal entry that has an
 * amount and gives its counters an index, a total and, for some goals, a new name.
 * Counter_::Update then chooses what to write by the object's name, so renaming a counter changes
 * what it shows. A counter that finds its goal met has its parent TargetGUI swap the number for a
 * check mark. GoalMet is the goal test shared by the failure text and the star colours.
 */
#include "ui/Hud.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "account/InitScript.h"
#include "audio/SoundBase.h"
#include "match/Item.h"
#include "platform/engine.h"
#include "platform/tween.h"
#include "play/LevelManager.h"
#include "core/GameSettings.h"

namespace bc {
namespace {

void Show(GameObject* o, bool on) {
  if (o) o->SetActive(on);
}
void Show(const Ref<GameObject>& o, bool on) { Show(o.get(), on); }

// A number (or "done/total") written into a text only when it reads otherwise,
// made on the stack: the counters show the same numbers frame after frame.
void SetNumber(std::string& text, int value) {
  char buf[16];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  if (const std::string_view v(buf, static_cast<size_t>(end - buf)); text != v) text.assign(v);
}
void SetRatio(std::string& text, int done, int total) {
  char buf[32];
  // The first number may use 15 characters at most, which leaves room for the slash and a second
  // full int: 11 + 1 + 11 = 23 of the 32.
  char* end = std::to_chars(buf, buf + 15, done).ptr;
  *end++ = '/';
  end = std::to_chars(end, buf + sizeof buf, total).ptr;
  if (const std::string_view v(buf, static_cast<size_t>(end - buf)); text != v) text.assign(v);
}

// An object with a RectTransform is placed by its anchor. Another one moves in local space and
// keeps its z, so its depth does not change.
void Place(GameObject& o, Vector2 at) {
  if (auto* rt = o.GetComponent<RectTransform>()) rt->anchoredPosition = at;
  else o.transform().localPosition({at.x, at.y, o.transform().localPosition().z});
}

// The first sprite a template draws, read without waking its components.
SpriteRef TemplateSprite(World& w, const std::string& path) {
  w.BeginBuild();
  GameObject* o = w.Instantiate(path);
  SpriteRef s;
  if (o) {
    // The sprite is copied out before the temporary object is destroyed, and the object is
    // destroyed before the build ends. A path that gives no object yields an empty sprite.
    if (auto* r = o->GetComponentInChildren<SpriteRenderer>(true)) s = r->sprite;
    w.Destroy(o);
  }
  w.EndBuild();
  return s;
}

std::vector<SpriteRef> ItemColorSprites(World& w, const std::string& path) {
  w.BeginBuild();
  GameObject* o = w.Instantiate(path);
  std::vector<SpriteRef> s;
  if (o) {
    // The list is copied as a whole because the item that owns it is destroyed on the next line.
    if (auto* item = o->GetComponent<Item>()) s = std::vector<SpriteRef>(item->items);
    w.Destroy(o);
  }
  w.EndBuild();
  return s;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  // The search goes on after the inserted text, so a replacement that itself contains the pattern
  // is not replaced again and the loop ends.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// The goal's place in the settings' list of descriptions; 0 is the entry for a value that matches
// no goal.
int DescriptionIndex(Target t) {
  switch (t) {
    case Target::BLOCKS: return 1;
    case Target::COLLECT: return 2;
    case Target::ITEMS: return 3;
    case Target::CAGES: return 4;
    case Target::BOMBS: return 5;
    case Target::SCORE: return 6;
  }
  return 0;
}

}  // namespace

// Accepts a whole number from 0 to 1000000000 once spaces are removed, so "1 2" reads as 12. Empty
// text, trailing letters as in "12a", a minus value or a larger number give the fallback. strtol
// caps an overflowing number at the largest long, which the upper bound also rejects.
int ParseLabelNumber(std::string text, int fallback) {
  std::erase(text, ' ');
  if (text.empty()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != 0 || v < 0 || v > 1000000000) return fallback;
  return static_cast<int>(v);
}

// ---- TargetGUI

// A dialog's icon keeps its menu count alone: it is made before the dialog's
// contents become active, so its enabling comes after SetBack.
void TargetGUI::Reset() {
  Show(text, !inDialog);
  Show(check, false);
}

void TargetGUI::Done() {
  Show(text, false);
  Show(check, true);
}

void TargetGUI::SetBack(bool show) {
  // The mode is remembered because Reset reads it: a later Reset must not bring back the in-level
  // number on a dialog's icon.
  inDialog = show;
  Show(bigBack, show);
  Show(small, false);
  Show(text, !show);
  Show(textForMenu, show);
}

void TargetGUI::SetSprite(SpriteRef sprite) {
  if (image) image->sprite = std::move(sprite);
}

// ---- Counter_

void Counter_::Take() {
  // Fills only the references that are still empty, so OnEnable and Start may both call it in
  // either order and a reference that is already set is kept.
  if (!txt) txt = GetComponent<Text>();
  if (!parentGUI)
    if (GameObject* p = gameObject().parent()) parentGUI = p->GetComponent<TargetGUI>();
}

void Counter_::Start() { Take(); }

void Counter_::OnEnable() {
  Take();
  // Clears the memory of both warning sounds, so a counter that is shown again can sound them
  // again.
  alert = false;
  lastTime = 0;
  timeOutPlayed = false;
  LevelManager* lm = LevelManager::THIS(engine());
  if (name() == "TargetScore" && lm && lm->target == Target::SCORE && txt)
    txt->text = std::to_string(lm->GetScoresOfTargetStars());
}

void Counter_::UpdateLimit(LevelManager& lm) {
  GameObject& o = gameObject();
  if (lm.limitType == LIMIT::TIME) {
    // Only the shown time is held at 0 or more; the test for the last 30 seconds uses the raw
    // limit. A limit of 95 reads "01:35".
    const int limit = std::max(lm.Limit, 0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d", limit / 60, limit % 60);
    txt->text = buf;
    o.transform().localScale({0.35f, 0.35f, 1});
    txt->fontSize = 110;  // drawn at about 38 after the scale
    Place(o, {-445, -42});
    if (lm.Limit > 30 || lm.gameStatus() != GameState::Playing) {
      txt->color = LimitColor();
    } else {
      txt->color = Color{1, 0, 0, 1};
      // Once when the last 30 s begin, then again only after another 30 s.
      const float now = static_cast<float>(engine().clock().time());
      // The flag is needed besides the time: lastTime starts at 0, so without it a warning due in
      // the first 30 seconds of the game clock would be held back.
      if (!timeOutPlayed || now - lastTime > 30) {
        PlaySoundOnce(engine(), &SoundBase::timeOut);
        lastTime = now;
        timeOutPlayed = true;
      }
    }
  } else {
    SetNumber(txt->text, lm.Limit);
    // Scale, font size and place are set in both branches because one counter serves both kinds of
    // limit, and values left over from a timed level would otherwise stay.
    o.transform().localScale({1, 1, 1});
    txt->fontSize = 44;
    Place(o, {-460, -42});
    if (lm.Limit <= 5) {
      txt->color = Color{1, 0, 0, 1};
      // Sounds once on reaching 5 moves. The flag is cleared when the count is above 5 again, so
      // gaining moves and running low a second time sounds it anew.
      if (!alert) {
        PlaySoundOnce(engine(), &SoundBase::alert);
        alert = true;
      }
    } else {
      txt->color = LimitColor();
      alert = false;
    }
  }
}

// The object's name selects the branch, and a name that matches none leaves the text alone. The
// goal branches call done again on later updates while the goal stays met, which is harmless
// because Done only sets the same two objects to the same state.
void Counter_::Update() {
  LevelManager* lm = LevelManager::THIS(engine());
  if (!txt || !lm) return;
  const std::string& n = name();
  Settings& s = engine().settings();
  auto ratio = [&](int done, int total) { SetRatio(txt->text, done, total); };
  auto done = [&] {
    if (parentGUI) parentGUI->Done();
  };
  if (n == "Score") {
    SetNumber(txt->text, LevelManager::Score(engine()));
  } else if (n == "LabelKeepPlay") {
    txt->text = lm->limitType == LIMIT::TIME ? "GET + " + std::to_string(lm->ExtraFailedSecs) + " secs"
                                             : "GET + " + std::to_string(lm->ExtraFailedMoves) + " moves";
  } else if (n == "BestScore") {
    txt->text = "Best score:" + std::to_string(s.GetInt("Score" + std::to_string(s.GetInt("OpenLevel", 0)), 0));
  } else if (n == "Limit") {
    UpdateLimit(*lm);
  } else if (n == "TargetBlocks") {
    // Blocks count down in the controller but up on screen: with a total of 12 and 5 left this
    // reads "7/12".
    ratio(totalCount - lm->TargetBlocks(), totalCount);
    if (lm->TargetBlocks() == 0) done();
  } else if (n == "TargetCages") {
    ratio(totalCount - lm->TargetCages, totalCount);
    if (lm->TargetCages == 0) done();
  } else if (n == "TargetBombs") {
    // Unlike blocks and cages, TargetBombs itself counts upwards, so it is shown as it is and the
    // goal is met on reaching the total.
    ratio(lm->TargetBombs, totalCount);
    if (lm->TargetBombs >= totalCount) done();
  } else if (n == "CountIngr") {
    // The index points into the controller's goal list, which can be shorter than the index; the
    // text then stays as it was.
    if (ingrTrackNumber < 0 || static_cast<size_t>(ingrTrackNumber) >= lm->ingrTarget.size()) return;
    const int rest = lm->ingrTarget[static_cast<size_t>(ingrTrackNumber)]->count;
    ratio(totalCount - rest, totalCount);
    if (rest <= 0) done();
  } else if (n == "CountStar") {
    const int target = static_cast<int>(lm->starsTargetCount);
    ratio(lm->stars, target);
    if (lm->stars >= target) done();
  } else if (n == "CountIngrForMenu") {
    // The total here was set when the icon was made. A bomb goal reads the controller's number
    // instead, since its icon entry carries only 1.
    txt->text = std::to_string(lm->target == Target::BOMBS ? lm->bombsCollect : totalCount);
  } else if (n == "Lifes") {
    if (InitScript* is = InitScript::Instance(engine())) txt->text = std::to_string(is->GetLife());
  } else if (n == "Gems") {
    txt->text = std::to_string(InitScript::Gems(engine()));
  } else if (n == "Level") {
    txt->text = "LEVEL " + std::to_string(s.GetInt("OpenLevel", 0));
  } else if (n == "TargetDescription1") {
    const GameSettings* gs = CurrentSettings(engine());
    if (!gs) return;
    const int i = DescriptionIndex(lm->target);
    std::string d = gs->targetDiscriptions[static_cast<size_t>(i)];
    // Only the score goal's text has its marks filled in: %n becomes the points needed and %s the
    // number of stars.
    if (lm->target == Target::SCORE) {
      d = Replace(d, "%n", std::to_string(lm->GetScoresOfTargetStars()));
      d = Replace(d, "%s", std::to_string(static_cast<int>(lm->starsTargetCount)));
    }
    txt->text = d;
  }
}

// ---- Goal icons

void CreateCollectableTarget(LevelManager& lm, GameObject* parent, Target, bool forDialog) {
  // The unnamed goal argument is not read; lm.target decides which icons are made.
  if (!parent) return;
  World& w = lm.world();
  parent->SetActive(true);
  struct Entry {
    int amount;
    SpriteRef sprite;
  };
  std::vector<Entry> entries;
  std::vector<SpriteRef> images;  // the l-th shown entry takes the l-th image (all goals but COLLECT)
  // The icon's own sprites for the score and bomb goals come from a fresh icon.
  SpriteRef star, bomb;
  // Icon width used for the layout when the probe icon cannot be made or has no RectTransform.
  float w0 = 100;
  {
    w.BeginBuild();
    if (GameObject* probe = w.Instantiate("Prefabs/CollectGUIObj")) {
      if (auto* g = probe->GetComponent<TargetGUI>()) star = g->star, bomb = g->bomb;
      if (auto* rt = probe->GetComponent<RectTransform>()) w0 = rt->sizeDelta.x;
      w.Destroy(probe);
    }
    w.EndBuild();
  }
  // Adds an entry to the controller's own goal list, so this function changes level data as well
  // as icons. Counters named "CountIngr" look their entry up there by index, and a score icon
  // keeps that name.
  auto carry = [&](int amount) {
    auto t = std::make_shared<CollectedIngredients>();
    t->count = amount;
    lm.ingrTarget.push_back(t);
  };
  switch (lm.target) {
    case Target::COLLECT:
      for (const IngredientRef& t : lm.ingrTarget) entries.push_back({t->count, t->sprite});
      break;
    case Target::ITEMS: {
      const std::vector<SpriteRef> colors = ItemColorSprites(w, lm.itemPrefab);
      for (CollectItems c : lm.collectItems) {
        // The enum values count from 1, so value 3 takes colors[2]. A value of 0, or one beyond
        // the colours, adds no image.
        const int k = static_cast<int>(c) - 1;
        if (k >= 0 && static_cast<size_t>(k) < colors.size()) images.push_back(colors[static_cast<size_t>(k)]);
      }
      for (const IngredientRef& t : lm.ingrTarget) entries.push_back({t->count, nullptr});
      break;
    }
    case Target::BLOCKS:
      images.push_back(TemplateSprite(w, lm.blockPrefab));
      entries.push_back({lm.TargetBlocks(), nullptr});
      carry(lm.TargetBlocks());
      break;
    case Target::CAGES:
      images.push_back(TemplateSprite(w, lm.wireBlockPrefab));
      entries.push_back({lm.TargetCages, nullptr});
      carry(lm.TargetCages);
      break;
    case Target::SCORE:
      images.push_back(star);
      // The 1 makes a single icon appear; the number of stars shown in the dialog is set further
      // down from starsTargetCount.
      entries.push_back({1, nullptr});
      carry(1);
      break;
    case Target::BOMBS:
      images.push_back(bomb);
      entries.push_back({1, nullptr});
      carry(1);
      break;
  }
  const float g = forDialog ? 200.0f : 100.0f;
  int d = 0;
  // Counts only the entries that will be shown, so that empty ones leave no gap in the row.
  for (const Entry& e : entries) d += e.amount > 0;
  auto* parentRect = parent->GetComponent<RectTransform>();
  // The row spans the gaps between icon centres plus one icon: 3 icons at a step of 100 and a
  // width of 100 need 300.
  const float width = g * static_cast<float>(std::max(d - 1, 0)) + w0;
  if (parentRect) parentRect->sizeDelta.x = width;
  int l = 0;
  for (size_t j = 0; j < entries.size(); ++j) {
    const Entry& e = entries[j];
    // Skipping moves j on but not l: j stays the entry's index in the goal list, while l is the
    // icon's place in the row.
    if (e.amount <= 0) continue;
    GameObject* icon = w.Instantiate("Prefabs/CollectGUIObj", parent);
    if (!icon) return;
    icon->name("Ingr" + std::to_string(j));
    auto* gui = icon->GetComponent<TargetGUI>();
    if (gui) {
      gui->SetBack(forDialog);
      if (lm.target == Target::COLLECT) gui->SetSprite(e.sprite);
    }
    lm.listIngredientsGUIObjects.emplace_back(icon);
    if (lm.target != Target::COLLECT)
      if (GameObject* img = icon->Find("Image"))
        if (auto* im = img->GetComponent<Image>(); im && static_cast<size_t>(l) < images.size())
          im->sprite = images[static_cast<size_t>(l)];
    GameObject* count = icon->Find("CountIngr");
    if (count)
      if (auto* c = count->GetComponent<Counter_>()) {
        // Must be j and not l, because Counter_ uses it to index the goal list, which still holds
        // the entries skipped here.
        c->ingrTrackNumber = static_cast<int>(j);
        c->totalCount = e.amount;
      }
    if (GameObject* menu = icon->Find("CountIngrForMenu"))
      if (auto* c = menu->GetComponent<Counter_>())
        c->totalCount = lm.target == Target::SCORE ? static_cast<int>(lm.starsTargetCount) : e.amount;
    if (count) {
      // The new name sends Counter_::Update to the branch for this goal. It is given after the
      // lookup above, which needs the name "CountIngr". Ingredient, piece and score icons keep the
      // old name.
      if (lm.target == Target::BLOCKS) count->name("TargetBlocks");
      else if (lm.target == Target::CAGES) count->name("TargetCages");
      else if (lm.target == Target::BOMBS) count->name("TargetBombs");
    }
    icon->transform().localScale({1, 1, 1});
    auto* rt = icon->GetComponent<RectTransform>();
    // Centres the row on the parent. In a dialog with 2 icons of width 100 the step is 200 and the
    // row 300 wide, so they stand at -100 and 100.
    const float x = g * static_cast<float>(l) - width / 2 + w0 / 2;
    if (rt) rt->anchoredPosition = {x, 0};
    else icon->transform().localPosition({x, 0, 0});
    ++l;
  }
}

// Stores the amounts of this moment as totals, so it has to run before play lowers them: called
// with 9 of 12 blocks left, the counter would start at "0/9".
void SetGoalCounters(LevelManager& lm) {
  const std::pair<GameObject*, int> panels[] = {
      {lm.blocksObject.get(), lm.TargetBlocks()},
      {lm.cageTargetObject.get(), lm.TargetCages},
      {lm.bombTargetObject.get(), lm.bombsCollect},
      {lm.scoreTargetObject.get(), static_cast<int>(lm.starsTargetCount)},
  };
  for (auto [panel, amount] : panels) {
    // Hidden panels are skipped, so a panel has to be active before this runs to get its total.
    if (!panel || !panel->activeSelf()) continue;
    auto* gui = panel->GetComponent<TargetGUI>();
    if (!gui || !gui->text) continue;
    if (auto* c = gui->text->GetComponent<Counter_>()) c->totalCount = amount;
  }
}

// ---- PrePlay

void PrePlay::InitTargets() {
  LevelManager* lm = LevelManager::THIS(engine());
  // Everything is hidden first, since the panel may still show the goal of an earlier level.
  for (const Ref<GameObject>* o : {&ingrObject, &blocksObject, &scoreTargetObject, &cage, &bomb, &items}) Show(*o, false);
  if (ingrObject) {
    const float xs[] = {-74.37f, 50.1f};
    // Only x is reset, to the places for two ingredients side by side; y and z stay as laid out.
    for (int k = 0; k < 2; ++k)
      if (GameObject* c = ingrObject->Find("Ingr" + std::to_string(k + 1))) {
        c->SetActive(true);
        const Vector3 p = c->transform().localPosition();
        c->transform().localPosition({xs[k], p.y, p.z});
      }
  }
  if (!lm) return;
  if (lm->target == Target::COLLECT && ingrObject) {
    ingrObject->SetActive(true);
    for (size_t k = 0; k < lm->ingrTarget.size() && k < 2; ++k)
      if (GameObject* c = ingrObject->Find("Ingr" + std::to_string(k + 1)))
        if (auto* im = c->GetComponent<Image>()) im->sprite = lm->ingrTarget[k]->sprite;
  }
  // Blocks left in the level take precedence over the goal's own panel. A COLLECT level with
  // blocks therefore shows both, as its ingredients were switched on just above.
  if (lm->TargetBlocks() > 0) {
    Show(blocksObject, true);
    return;
  }
  switch (lm->target) {
    case Target::CAGES: Show(cage, true); break;
    case Target::BOMBS: Show(bomb, true); break;
    case Target::COLLECT: Show(ingrObject, true); break;
    case Target::ITEMS: Show(items, true); break;
    case Target::SCORE: Show(scoreTargetObject, true); break;
    // Reached only when no blocks are left to count; the score panel then stands in unless one of
    // the first two goal entries still has an amount.
    case Target::BLOCKS: {
      bool any = false;
      for (size_t k = 0; k < lm->ingrTarget.size() && k < 2; ++k) any = any || lm->ingrTarget[k]->count > 0;
      if (!any) Show(scoreTargetObject, true);
      break;
    }
  }
}

// ---- PreFailed

void PreFailed::OnEnable() {
  LevelManager* lm = LevelManager::THIS(engine());
  if (!lm) return;
  FailedCost = lm->FailedCost;
  if (GameObject* price = gameObject().Find("Buy/Price"))
    if (auto* t = price->GetComponent<Text>()) t->text = std::to_string(FailedCost);
  // The first sprite is for levels limited by moves, the second for timed ones; with fewer than
  // two the button keeps its picture.
  if (buyButton && buyButtons.size() >= 2) buyButton->sprite = buyButtons[lm->limitType == LIMIT::MOVES ? 0 : 1];
  if (!lm->enableInApps) Show(gameObject().Find("Buy"), false);
  SetTargets();
}

void PreFailed::SetTargets() {
  LevelManager* lm = LevelManager::THIS(engine());
  if (!lm) return;
  GameObject& o = gameObject();
  // The first pair of marks tells whether the score reached one star, the second whether the
  // level's goal was met. They are separate because a goal can be met with too few points.
  const bool star = LevelManager::Score(engine()) >= lm->star1;
  Show(o.Find("Banner/Targets/TargetCheck1"), star);
  Show(o.Find("Banner/Targets/TargetUnCheck1"), !star);
  bool met = false;
  switch (lm->target) {
    case Target::BLOCKS: met = lm->TargetBlocks() < 1; break;
    case Target::SCORE: met = LevelManager::Score(engine()) >= lm->GetScoresOfTargetStars(); break;
    case Target::COLLECT:
    case Target::ITEMS: met = !lm->ingrTarget.empty() && lm->ingrTarget.back()->count < 1; break;
    case Target::CAGES:
    case Target::BOMBS: return;
  }
  Show(o.Find("Banner/Targets/TargetCheck2"), met);
  Show(o.Find("Banner/Targets/TargetUnCheck2"), !met);
}

// ---- Limit caption and icon, settings panel, map labels

void MovesLabel::OnEnable() {
  LevelManager* lm = LevelManager::THIS(engine());
  if (!lm) return;
  if (auto* t = GetComponent<Text>()) t->text = lm->limitType == LIMIT::MOVES ? "MOVES" : "TIME";
}

void MovesTime::OnEnable() { StartCoroutine(SetLater()); }

Routine MovesTime::SetLater() {
  co_await NextFrame();
  // The controller is looked up after the wait, so the limit type is read as it stands one frame
  // after enabling.
  LevelManager* lm = LevelManager::THIS(engine());
  auto* im = GetComponent<Image>();
  if (lm && im && sprites.size() >= 2) im->sprite = sprites[lm->limitType == LIMIT::MOVES ? 0 : 1];
}

void SettingAnimation::OnEnable() {
  // Starts flat and unfolds downwards in scale over half a second. The tween is unscaled so that
  // the panel also opens while game time is stopped.
  transform().localScale({1, 0, 1});
  engine().tweens().Scale(&gameObject(), {1, 1, 1}, 0.5f).SetEase(Ease::InOutCubic).SetUnscaled();
}

void MapLevelNumber::Start() {
  // The number comes from the name of the object two levels up: "Level12" gives 12. A negative
  // result, the sign of a name that holds no number, leaves the text unchanged.
  GameObject* p = gameObject().parent();
  GameObject* marker = p ? p->parent() : nullptr;
  if (!marker) return;
  std::string n = marker->name();
  if (n.rfind("Level", 0) == 0) n.erase(0, 5);
  const int v = ParseLabelNumber(n);
  if (v < 0) return;
  if (auto* t = GetComponent<Text>()) t->text = std::to_string(v);
}

void Level::Start() {
  Settings& s = engine().settings();
  // A level opens once the one before it has a saved score above 0: level 5 looks at "Score4".
  if (s.GetInt("Score" + std::to_string(number - 1), 0) > 0) {
    Show(lockimage, false);
    if (label) label->text = std::to_string(number);
  }
  // Capped at 3, the number of stars a marker can light. Stars are only switched on here, so they
  // have to start hidden.
  const int stars = std::min(s.GetInt(InitScript::GetLevelKey(number), 0), 3);
  for (int k = 1; k <= stars; ++k) Show(gameObject().Find("Star" + std::to_string(k)), true);
}

// Ingredients, pieces, blocks and cages are met when nothing remains, while score and bombs are
// met on reaching their number.
bool GoalMet(LevelManager& lm) {
  switch (lm.target) {
    case Target::SCORE: return LevelManager::Score(lm.engine()) >= lm.GetScoresOfTargetStars();
    case Target::COLLECT:
    case Target::ITEMS: return lm.GetRestIngredients() <= 0;
    case Target::BLOCKS: return lm.TargetBlocks() <= 0;
    case Target::CAGES: return lm.TargetCages <= 0;
    case Target::BOMBS: return lm.TargetBombs >= lm.bombsCollect;
  }
  return false;
}

std::string FailReason(LevelManager& lm) {
  bool bomb = false;
  // The bomb is looked for first because it can end a level with moves or time to spare; otherwise
  // such a loss would read as leaving the level.
  for (Item* it : lm.world().FindObjectsOfType<Item>())
    if (it->CurrentType == ItemsTypes::BOMB && it->bombTimer < 1) bomb = true;
  std::string why = bomb                               ? "A bomb went off"
                    : lm.Limit > 0                     ? "You left the level"
                    : lm.limitType == LIMIT::TIME      ? "Out of time"
                                                       : "Out of moves";
  auto left = [](int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many) + " left";
  };
  std::string rest;
  // Adds what was missing, as in "Out of moves: 3 blocks left". With the goal met, too few points
  // for the first star is the reason given; if neither applies, the cause stands alone.
  if (!GoalMet(lm)) {
    switch (lm.target) {
      case Target::SCORE:
        rest = std::to_string(LevelManager::Score(lm.engine())) + " of " + std::to_string(lm.GetScoresOfTargetStars()) +
               " points";
        break;
      case Target::COLLECT: rest = left(lm.GetRestIngredients(), "ingredient", "ingredients"); break;
      case Target::ITEMS: rest = left(lm.GetRestIngredients(), "piece", "pieces") + " to collect"; break;
      case Target::BLOCKS: rest = left(lm.TargetBlocks(), "block", "blocks"); break;
      case Target::CAGES: rest = left(lm.TargetCages, "cage", "cages"); break;
      case Target::BOMBS: rest = left(std::max(lm.bombsCollect - lm.TargetBombs, 0), "bomb", "bombs") + " to defuse"; break;
    }
  } else if (LevelManager::Score(lm.engine()) < lm.star1) {
    rest = "not enough points for a star";
  }
  return rest.empty() ? why : why + ": " + rest;
}

void Notice::Show(const std::string& message, float seconds) {
  if (!text) return;
  text->text = message;
  text->gameObject().SetActive(true);
  StartCoroutine(HideLater(seconds));
}

Routine Notice::HideLater(float seconds) {
  // Each message takes a new number, and only the latest may hide the text. If a second message
  // comes 1 second into a 3 second one, the first wait ends holding 1 while shown_ is 2, and the
  // second stays up for its full time.
  const int mine = ++shown_;
  co_await WaitForSeconds(seconds);
  if (mine == shown_ && text) text->gameObject().SetActive(false);
}

void AdvertScreen::Update() {
  Adverts& ads = engine().adverts();
  const bool on = ads.showing();
  if (screen && screen->activeSelf() != on) screen->SetActive(on);
  if (on && countdown)
    countdown->text = "Advert: " + std::to_string(static_cast<int>(std::ceil(std::max(ads.remaining(), 0.0)))) + " s";
}

void StorageNote::Update() {
  if (!text) return;
  switch (engine().device().storage()) {
    case Device::Storage::Kept: text->text = "Progress is kept on this device"; break;
    case Device::Storage::MayBeCleared: text->text = "The browser may clear progress kept here"; break;
    // With nothing known about the storage the note is emptied, so no promise is made to the
    // player.
    case Device::Storage::Unknown: text->text.clear(); break;
  }
}

void TokenBarSignIn::Update() {
  const bool in = engine().auth().currentUser().has_value();
  for (Ref<GameObject>& o : signedIn)
    if (o && o->activeSelf() != in) o->SetActive(in);
  // The sign-in button is the opposite of the rest, so being active exactly when signed in means
  // it has to change.
  if (signIn && signIn->activeSelf() == in) signIn->SetActive(!in);
}

void BarStars::LateUpdate() {
  LevelManager* lm = LevelManager::THIS(engine());
  // With a score goal the stars are the goal itself and stay bright. For other goals they are
  // dimmed until the goal is met, since points alone do not win the level.
  const bool met = !lm || lm->target == Target::SCORE || GoalMet(*lm);
  const Color c = met ? Color::white() : Color{0.45f, 0.45f, 0.55f, 0.85f};
  for (Ref<Image>& star : stars)
    if (star) star->color = c;
}

}  // namespace bc
