/*
 * Builds the play scene in code and returns handles to its level, field and level controller.
 * BuildBoardScene first makes sure the prefabs are registered and the sound and music players
 * exist, then creates the camera, the account controller, the scenery, the chain line and its
 * flower badge. The level controller comes near the end because its fields point at objects made
 * before it. Several objects are found later by name or path, so their names and parents are part
 * of the contract. AddPlayers also works alone, and adds just the players a world lacks.
 */
#include "scenes/BoardScene.h"

#include "account/InitScript.h"
#include "audio/SoundBase.h"
#include "board/GameFieldAnim.h"
#include "match/Line.h"
#include "match/TipsManager.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "play/AnimatorHelper.h"
#include "play/LevelManager.h"
#include "scenes/Prefabs.h"
#include "ui/AutoHide.h"
#include "ui/BoardScenery.h"
#include "ui/ChainAnnounce.h"
#include "ui/Hud.h"

namespace bc {
namespace {

// Each name is both the catalogue entry's name and the end of its sprite's name, as in "acorn" and
// "ingredient_acorn"; the order here is the order of the catalogue.
const char* const kIngredients[] = {"acorn", "cherry", "mushroom", "honey"};

void AddSounds(GameObject* o) {
  o->AddComponent<AudioSource>()->playOnAwake = false;
  auto* s = o->AddComponent<SoundBase>();
  auto clip = [](const std::string& n, float len = 0.3f) { return MakeAudioClip(n, len); };
  auto list = [&](const std::string& n, int count) {
    std::vector<AudioClipRef> v;
    // Variants are numbered from 0, so list("pop", 4) makes pop_0 to pop_3.
    for (int i = 0; i < count; ++i) v.push_back(clip(n + "_" + std::to_string(i)));
    return v;
  };
  s->click = clip("click");
  s->selecting = list("selecting", 10);
  s->pops = list("pop", 4);
  s->drop = list("drop", 3);
  s->swish = list("swish", 2);
  s->complete = list("complete", 2);
  s->gameOver = list("gameOver", 2);
  s->star = list("star", 3);
  s->fanfare = clip("fanfare", 1.4f);
  // Pairs a SoundBase field with its clip's name through a pointer to member, so a further single
  // sound of the default length needs one more row and no other code.
  for (auto [field, name] : std::initializer_list<std::pair<AudioClipRef SoundBase::*, const char*>>{
           {&SoundBase::appearStipedColorBomb, "appear"}, {&SoundBase::shovel, "shovel"},
           {&SoundBase::alert, "alert"}, {&SoundBase::timeOut, "timeOut"}, {&SoundBase::cash, "cash"},
           {&SoundBase::boostBomb, "boostBomb"}, {&SoundBase::boostColorReplace, "boostColorReplace"},
           {&SoundBase::explosion, "explosion"}, {&SoundBase::getStarIngr, "getStarIngr"},
           {&SoundBase::strippedExplosion, "strippedExplosion"}, {&SoundBase::block_destroy, "block_destroy"},
           {&SoundBase::noMatch, "noMatch"}, {&SoundBase::destroyPackage, "destroyPackage"},
           {&SoundBase::colorBombExpl, "colorBombExpl"}, {&SoundBase::iceCrack, "iceCrack"},
           {&SoundBase::ingredientArrive, "ingredientArrive"}})
    s->*field = clip(name);
}

}  // namespace

void AddPlayers(World& world) {
  SoundBase* sound = SoundBase::Instance(world.engine());
  // A registered player is reused only if it is alive and belongs to this world; one left from
  // another world would go away with that world.
  if (!sound || !sound->alive() || &sound->world() != &world) AddSounds(world.CreateObject("SoundBase"));
  MusicBase* music = MusicBase::Instance(world.engine());
  // The same test as for the sounds, turned round into an early return, so anything added after it
  // is skipped when the music already exists.
  if (music && music->alive() && &music->world() == &world) return;
  GameObject* o = world.CreateObject("Music");
  auto* src = o->AddComponent<AudioSource>();
  src->music = true;
  // Nothing plays on creation. The state machine picks a tune by index, 0 for the map and 1 for a
  // level, so the order of the list below matters.
  src->playOnAwake = false;
  // The map's, the level's, and the win popup's tunes.
  o->AddComponent<MusicBase>()->music = {MakeAudioClip("music_map", 60), MakeAudioClip("music_level", 60),
                                         MakeAudioClip("music_win", 60)};
}

BoardScene BuildBoardScene(World& world) {
  Engine& e = world.engine();
  // The Item template stands for the whole set: if it is found, an earlier scene of this engine
  // has registered the prefabs and they are not registered again.
  if (!e.resources().FindTemplate("Prefabs/Item")) RegisterPrefabs(e);
  BoardScene scene;

  GameObject* cam = world.CreateObject("Main Camera");
  cam->tag("MainCamera");
  cam->transform().localPosition({0, 0, -10});
  // Half the visible height, so the view is 20.1 units high, the same as the backdrop scenes
  // below; their 11.3 width makes that 9:16.
  cam->AddComponent<Camera>()->orthographicSize = 10.05f;

  AddPlayers(world);

  GameObject* init = world.CreateObject("InitScript");
  auto* is = init->AddComponent<InitScript>();
  for (const char* n : kIngredients) {
    auto c = std::make_shared<CollectedIngredients>();
    c->name = n;
    c->sprite = GameSprite(e, std::string("ingredient_") + n);
    is->collectedIngredients.push_back(c);
  }

  scene.level = world.CreateObject("Level");
  // The band's scene behind everything and the tray under the board (ui/BoardScenery).
  GameObject* scenery = world.CreateObject("Scenery", scene.level);
  auto* sc = scenery->AddComponent<BoardScenery>();
  // Each the view of the game's 9:16 (BoardScenery stretches it over a taller screen's).
  for (int k = 0; k < BoardScenery::kScenes; ++k) sc->scenes.push_back(GameSprite(e, "scene_" + std::to_string(k), {11.3f, 20.1f}));
  GameObject* backdrop = world.CreateObject("Backdrop", scenery);
  auto* backdropRenderer = backdrop->AddComponent<SpriteRenderer>();
  // Shows the first scene until another is chosen, so kScenes must be at least 1.
  backdropRenderer->sprite = sc->scenes.front();
  // Lower orders are drawn first: the backdrop at -40 lies behind the tray at -5, and both lie
  // behind pieces drawn at 0 or above.
  backdropRenderer->sortingOrder = -40;
  sc->backdrop = backdropRenderer;
  GameObject* tray = world.CreateObject("Tray", scenery);
  auto* trayRenderer = tray->AddComponent<SpriteRenderer>();
  trayRenderer->sprite = GameSprite(e, "board_tray", {1, 1});
  trayRenderer->sortingOrder = -5;
  sc->tray = trayRenderer;
  // The state machine looks for its panels by paths such as Canvas/PrePlay under the level, so
  // this name and parent have to stay as they are.
  GameObject* canvas = world.CreateObject("Canvas", scene.level);
  scene.gameField = world.CreateObject("GameField", scene.level);
  scene.gameField->AddComponent<GameFieldAnim>();
  scene.gameField->AddComponent<Animation>()->playAutomatically = false;  // the slide plays once per level start
  // Floating score numbers gather here, in the world over the board (no canvas: they are world texts).
  world.CreateObject("CanvasScore", scene.level);

  GameObject* lineObj = world.CreateObject("Line");
  GameObject* segment = world.CreateObject("Segment", lineObj);
  auto* segRenderer = segment->AddComponent<SpriteRenderer>();
  segRenderer->sprite = GameSprite(e, "chain_segment", {1, 0.25f});
  segRenderer->enabled(false);
  // The chain's glow in its colour, either side of the segment (the line tints it with the segment).
  GameObject* glow = world.CreateObject("Glow", segment);
  auto* glowRenderer = glow->AddComponent<SpriteRenderer>();
  glowRenderer->sprite = GameSprite(e, "chain_glow", {1, 0.95f});
  glowRenderer->enabled(false);
  // Added once the segment and its glow exist, so the component finds both children from its first
  // moment.
  auto* line = lineObj->AddComponent<Line>();

  // The flower a long chain will launch, shown over its newest piece while it is drawn.
  GameObject* announce = world.CreateObject("ChainFlower", scene.level);
  auto* ca = announce->AddComponent<ChainAnnounce>();
  GameObject* badge = world.CreateObject("Badge", announce);
  auto* badgeRenderer = badge->AddComponent<SpriteRenderer>();
  badgeRenderer->sprite = GameSprite(e, "flower", {0.75f, 0.75f});
  badgeRenderer->sortingOrder = 9;
  GameObject* countObj = world.CreateObject("Count", badge);
  countObj->transform().localPosition({0.42f, -0.28f, 0});
  auto* countText = countObj->AddComponent<Text>();
  countText->fontSize = 30;
  countText->outline = true;
  countText->outlineColor = Color::FromRGB(0x2a1850);
  // The count is a child of the badge, so this one switch hides and shows the two together.
  badge->SetActive(false);
  ca->badge = badge;
  ca->count = countText;

  world.CreateObject("TipsManager")->AddComponent<TipsManager>();
  world.CreateObject("AnimatorHelper")->AddComponent<AnimatorHelper>();

  GameObject* lmObj = world.CreateObject("LevelManager");
  auto* lm = lmObj->AddComponent<LevelManager>();
  // These fields are set after AddComponent, so code that runs while the component is being added
  // sees them still empty.
  lm->GameField = scene.gameField;
  lm->Level = scene.level;
  lm->line = line;
  lm->squareSprite1 = GameSprite(e, "square_1", {1.2f, 1.2f});
  lm->doubleBlock = GameSprite(e, "block_double", {1.2f, 1.2f});
  lm->doubleSolidBlock = GameSprite(e, "solid_double", {1.2f, 1.2f});
  lm->outline1 = GameSprite(e, "outline_straight", {0.08f, 0.6f});  // upright: it runs along the left edge unturned
  lm->outline2 = GameSprite(e, "outline_inner", {0.76f, 0.76f});  // centred on the hole, rails at its edges
  // The corner piece stands at its cell's middle and draws its rails out at the straight pieces' distance.
  lm->outline3 = GameSprite(e, "outline_outer", {0.76f, 0.76f});
  const uint32_t palette[] = {0xe8485f, 0x3fa7f0, 0x6cc644, 0xf5c431, 0xa36be6, 0xf08a3c};
  // A piece's colour number indexes both lists in PopupScore, so the palette's order is the colour
  // order and the lists grow in step. Six entries serve colours 0 to 5; a higher number keeps the
  // label's own colour.
  for (uint32_t rgb : palette) {
    lm->scoresColors.push_back(Color::FromRGB(rgb));
    lm->scoresColorsOutline.push_back(Color::black());
  }
  for (size_t i = 0; i < lm->gratzWords.size(); ++i) {
    GameObject* word = world.CreateObject(i == 0 ? "Good" : i == 1 ? "Great" : "Excellent", canvas);
    word->SetActive(false);
    // Added while the word is inactive, so hiding does not start before the word is first shown.
    word->AddComponent<AutoHide>();
    lm->gratzWords[i] = word;
  }
  lm->showPopupScores = true;
  // The target is read when the panel is built, not when this hook is set, so the goals shown are
  // those of the level loaded by then.
  lm->goalPanelViews.createTargets = [](LevelManager& l, GameObject* parent) { CreateCollectableTarget(l, parent, l.target, false); };
  lm->goalPanelViews.setCounters = &SetGoalCounters;
  scene.levelManager = lm;
  return scene;
}

}  // namespace bc
