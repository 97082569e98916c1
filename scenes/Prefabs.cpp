/*
 * Builds in code what would otherwise be prefab assets: sprites, animation clips, animator
 * controllers and object templates, each registered under a path. RegisterPrefabs stores builder
 * functions in the engine's resources, and each builder assembles a fresh object in the world it
 * is handed. Sprites are found or added by name through GameSprite, so builders that name the same
 * picture share one entry. The item, explosion and layer controllers and the piece look lists live
 * in the engine's context and are shared by the objects built there. Clips reach objects by child
 * path and events by function name, so those strings must agree with the builders.
 */
#include "scenes/Prefabs.h"

#include "board/Square.h"
#include "match/ColorMix.h"
#include "match/Flower.h"
#include "match/Item.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "play/BoostIcon.h"
#include "core/GameTypes.h"
#include "ui/CountdownPulse.h"
#include "ui/FloatingScore.h"

namespace bc {
namespace {

using Mode = AnimatorConditionMode;

// Short clips for the looks the game waits on: an appearing piece, its
// destruction, the explosion whose end releases the piece, landing, fading.
struct Clips {
  // Each clip is held by shared pointer and used by one of the three controllers, except still,
  // which serves as the resting state of both the explosion and the layer controller.
  ClipPtr rest, appear, selected, destroy, land, fade, tip, tumble, explode, still;
};

// A curve's path is the child to animate, seen from the object that carries the animator; an empty
// path means that object itself. Events pair a time with a function name, a plain string the
// compiler can't check against any method.
ClipPtr MakeClip(const std::string& name, bool loop, float length,
                 std::initializer_list<std::tuple<const char*, const char*, AnimationCurve>> curves,
                 std::initializer_list<std::pair<float, const char*>> events = {}) {
  auto clip = std::make_shared<AnimationClip>(name, loop);
  clip->length(length);
  for (const auto& [path, property, curve] : curves) clip->SetCurve(path, property, curve);
  for (const auto& [time, fn] : events) clip->AddEvent(time, fn);
  return clip;
}

// Turns time and value pairs into a curve in the order given, so list the times ascending. The
// last time should match the clip's length, as it does in the clips here.
AnimationCurve Keys(std::initializer_list<std::pair<float, float>> keys) {
  AnimationCurve c;
  for (auto [t, v] : keys) c.AddKey(t, v);
  return c;
}

// Clips with the path "Sprite" are for pieces, whose picture sits on a child of that name. Tumble
// and explode use the empty path because their objects carry the renderer themselves.
Clips MakeClips() {
  Clips c;
  c.rest = MakeClip("rest", true, 1, {});
  c.still = MakeClip("still", false, 0.01f, {});
  // Grows from 0.2 to 1.15 at 0.18 s, then settles at 1 at 0.25 s. SetAppeared fires at that same
  // 0.25, so a new length needs the last keys and the event time moved with it.
  c.appear = MakeClip("appear", false, 0.25f,
                      {{"Sprite", "localScale.x", Keys({{0, 0.2f}, {0.18f, 1.15f}, {0.25f, 1}})},
                       {"Sprite", "localScale.y", Keys({{0, 0.2f}, {0.18f, 1.15f}, {0.25f, 1}})}},
                      {{0.25f, "SetAppeared"}});
  // The first and last keys are both 1, so the loop repeats without a jump in size.
  c.selected = MakeClip("selected", true, 0.6f,
                        {{"Sprite", "localScale.x", Keys({{0, 1}, {0.3f, 1.12f}, {0.6f, 1}})},
                         {"Sprite", "localScale.y", Keys({{0, 1}, {0.3f, 1.12f}, {0.6f, 1}})}});
  // Swells to 1.2, then shrinks to 0 by 0.3 s. This clip carries no event of its own; the end of
  // the explode clip is what reports that destruction has finished.
  c.destroy = MakeClip("destroy", false, 0.3f,
                       {{"Sprite", "localScale.x", Keys({{0, 1}, {0.1f, 1.2f}, {0.3f, 0}})},
                        {"Sprite", "localScale.y", Keys({{0, 1}, {0.1f, 1.2f}, {0.3f, 0}})}});
  c.land = MakeClip("stop", false, 0.15f,
                    {{"Sprite", "localScale.y", Keys({{0, 1}, {0.07f, 0.85f}, {0.15f, 1}})},
                     {"Sprite", "localScale.x", Keys({{0, 1}, {0.07f, 1.1f}, {0.15f, 1}})}});
  c.fade = MakeClip("disAppear", false, 0.5f, {{"Sprite", "color.a", Keys({{0, 1}, {0.5f, 0}})}});
  c.tip = MakeClip("tip", false, 0.6f,
                   {{"Sprite", "localEulerAngles.z", Keys({{0, 0}, {0.15f, 12}, {0.3f, -12}, {0.45f, 8}, {0.6f, 0}})}});
  // A full turn from 0 to 360 degrees every half second; both ends look the same, so the looping
  // spin is seamless.
  c.tumble = MakeClip("BrickRotate", true, 0.5f, {{"", "localEulerAngles.z", Keys({{0, 0}, {0.5f, 360}})}});
  // Grows from 0.4 to 1.6 while fading to nothing. The finishing event falls at 0.4 s, exactly
  // when alpha reaches 0, so the end is reported once nothing is visible.
  c.explode = MakeClip("explode", false, 0.4f,
                       {{"", "localScale.x", Keys({{0, 0.4f}, {0.4f, 1.6f}})},
                        {"", "localScale.y", Keys({{0, 0.4f}, {0.4f, 1.6f}})},
                        {"", "color.a", Keys({{0, 1}, {0.4f, 0}})}},
                       {{0.4f, "SetAnimationDestroyingFinished"}});
  return c;
}

// Appearing, selection, destruction and fading can cut in from any state, while landing and the
// tip start from Rest alone. Destroy and DisAppear have no way out of their own: a piece stays
// there until an any-state trigger such as "appear" moves it on.
ControllerPtr MakeItemController(const Clips& c) {
  auto a = std::make_shared<AnimatorController>();
  a->AddState("Appear", c.appear);  // a new piece grows in, then breathes
  a->AddState("Rest", c.rest);
  a->AddState("Selected", c.selected);
  a->AddState("Destroy", c.destroy);
  a->AddState("Land", c.land);
  a->AddState("DisAppear", c.fade);
  a->AddState("Tip", c.tip);
  a->AddParameter("package_idle", AnimatorParameterType::Bool);
  a->AddTransition("Appear", "Rest").ExitTime(1);
  a->AddAnyStateTransition("Appear").When(Mode::Trigger, "appear");
  // Trigger names differ from state names here: "Idle" enters Selected and "IdleStop" returns to
  // Rest. Code that sets triggers must use the trigger names.
  a->AddAnyStateTransition("Selected").When(Mode::Trigger, "Idle");
  a->AddTransition("Selected", "Rest").When(Mode::Trigger, "IdleStop");
  a->AddAnyStateTransition("Destroy").When(Mode::Trigger, "destroy");
  a->AddAnyStateTransition("DisAppear").When(Mode::Trigger, "disAppear");
  // The trigger "stop" plays the landing squash, and the exit time then brings the piece back to
  // Rest without a further trigger.
  a->AddTransition("Rest", "Land").When(Mode::Trigger, "stop");
  a->AddTransition("Land", "Rest").ExitTime(1);
  a->AddTransition("Rest", "Tip").When(Mode::Trigger, "tip");
  a->AddTransition("Tip", "Rest").ExitTime(1);
  return a;
}

ControllerPtr MakeExplosionController(const Clips& c) {
  auto a = std::make_shared<AnimatorController>();
  a->AddState("Idle", c.still);
  a->AddState("Explode", c.explode);
  // The colour number doubles as the start signal. It begins at 10, which fails the test "less
  // than 10", so the explosion waits in Idle; setting 3, for example, starts it. After "stop" the
  // number must be back at 10 or more, or the same condition holds again at once.
  a->AddParameter("color", AnimatorParameterType::Int, 10);
  a->AddTransition("Idle", "Explode").When(Mode::Less, "color", 10);
  a->AddTransition("Explode", "Idle").When(Mode::Trigger, "stop");
  return a;
}

ControllerPtr MakeLayerController(const Clips& c) {
  auto a = std::make_shared<AnimatorController>();
  a->AddState("Idle", c.still);
  a->AddState("BrickRotate", c.tumble);
  // BrickRotate has no transition back to Idle, so once triggered the layer keeps spinning.
  a->AddAnyStateTransition("BrickRotate").When(Mode::Trigger, "BrickRotate");
  return a;
}

// The templates' clips and controllers, made once per engine (in its game
// context), so each game counts its own references to them.
struct PrefabAnimations {
  // Must stay the first member: the controllers below are initialised from it, and members are
  // initialised in the order they are declared.
  Clips clips = MakeClips();
  ControllerPtr item = MakeItemController(clips);
  ControllerPtr explosion = MakeExplosionController(clips);
  ControllerPtr layer = MakeLayerController(clips);
};

// The size counts only when the sprite's name is not known yet; for a known name GameSprite
// returns the existing entry and this size is ignored. Sorting order puts cells at 0, pieces at 2
// and effects higher.
SpriteRenderer* AddSprite(Engine& e, GameObject* o, const std::string& sprite, int order, Vector2 size = {1, 1}) {
  auto* r = o->AddComponent<SpriteRenderer>();
  r->sprite = GameSprite(e, sprite, size);
  r->sortingOrder = order;
  return r;
}

// A looping system emits continuously at rate 20, while a one-shot has rate 0 and gives only its
// burst. The lifetime serves as both the system's duration and each particle's life.
ParticleSystem* AddParticles(GameObject* o, Color color, int burst, float lifetime, bool loop) {
  auto* p = o->AddComponent<ParticleSystem>();
  p->startColor = color;
  p->burstCount = burst;
  p->emissionRate = loop ? 20.0f : 0.0f;
  p->loop = loop;
  p->duration = lifetime;
  p->startLifetime = lifetime;
  p->startSpeed = 2;
  p->startSize = 0.2f;
  return p;
}

// An effect object that shows a burst of particles where it is made.
void RegisterBurst(Engine& e, const std::string& path, const std::string& name, Color color, int burst) {
  // The name, colour and count are captured by value because the builder runs after this function
  // has returned. The engine is captured by reference and must outlive the registered templates.
  e.resources().RegisterTemplate(path, [&e, name, color, burst](World& w) {
    GameObject* o = w.CreateObject(name);
    AddSprite(e, o, "fx_" + name, 6);
    AddParticles(o, color, burst, 0.8f, false);
    return o;
  });
}

// The order decides how a layer covers a piece, which is drawn at 2: Block at 1 lies beneath it,
// while the layers at 3 are drawn over it.
GameObject* MakeLayer(Engine& e, World& w, const std::string& name, const std::string& sprite, int order) {
  GameObject* o = w.CreateObject(name);
  AddSprite(e, o, sprite, order, {1.2f, 1.2f});
  o->AddComponent<Square>();
  o->AddComponent<Animator>()->controller(e.context<PrefabAnimations>().layer);
  return o;
}

// The pieces' looks, one list per kind, that every piece shares while the
// sprites they name stay the ones the engine holds.
struct PieceLooks {
  // The position in a list is the colour number, so entry 2 of each list belongs to colour 2.
  // ChocoBombItems is the exception, with a single entry for all colours.
  SharedList<SpriteRef> items, itemsAnimation, packageItems, ChocoBombItems, bombItems;
  SharedList<StripedItem> stripedItems;
};

// Looks the sprites up as making the lists does (in the same order, so a
// missing one is added as it would be), and gives the piece the kept lists,
// made again first when a sprite is no longer the one they hold.
void GiveLooks(Engine& e, Item& item) {
  PieceLooks& k = e.context<PieceLooks>();
  const size_t colors = kMaxColors;
  // The sizes are tested first because the comparisons below index into the lists. On the first
  // call they are empty, same is false, and the short-circuiting && keeps those lookups from being
  // evaluated.
  bool same = k.items.size() == colors && k.itemsAnimation.size() == colors && k.stripedItems.size() == colors &&
              k.packageItems.size() == colors && k.bombItems.size() == colors && k.ChocoBombItems.size() == 1;
  for (size_t c = 0; c < colors; ++c) {
    const std::string n = std::to_string(c);
    // These lookups stand outside the && chain so that they run for every colour even after same
    // has turned false; a missing sprite is thus added regardless of the outcome.
    const SpriteRef look = GameSprite(e, "item_" + n), selected = GameSprite(e, "item_selected_" + n);
    const SpriteRef h = GameSprite(e, "striped_h_" + n), v = GameSprite(e, "striped_v_" + n);
    const SpriteRef package = GameSprite(e, "package_" + n);
    // A timed bomb shows at half the piece's scale, so its art is twice the size.
    const SpriteRef bomb = GameSprite(e, "bomb_" + n, {2, 2});
    same = same && look == k.items[c] && selected == k.itemsAnimation[c] && h == k.stripedItems[c].horizontal &&
           v == k.stripedItems[c].vertical && package == k.packageItems[c] && bomb == k.bombItems[c];
  }
  const SpriteRef choco = GameSprite(e, "chocobomb");
  same = same && choco == k.ChocoBombItems[0];
  if (!same) {
    // Starts from empty lists, since the loop below appends. Without this a rebuild would leave
    // the old sprites in front and new ones past the end, and an index would no longer give the
    // current look.
    k = PieceLooks{};
    k.items.reserve(colors);
    k.itemsAnimation.reserve(colors);
    k.stripedItems.reserve(colors);
    k.packageItems.reserve(colors);
    k.bombItems.reserve(colors);
    for (size_t c = 0; c < colors; ++c) {
      const std::string n = std::to_string(c);
      k.items.push_back(GameSprite(e, "item_" + n));
      k.itemsAnimation.push_back(GameSprite(e, "item_selected_" + n));
      // The horizontal sprite goes first and the vertical second, matching the fields compared
      // above; swapping them would make the comparison fail and the lists be rebuilt for each
      // piece.
      k.stripedItems.push_back({GameSprite(e, "striped_h_" + n), GameSprite(e, "striped_v_" + n)});
      k.packageItems.push_back(GameSprite(e, "package_" + n));
      k.bombItems.push_back(GameSprite(e, "bomb_" + n, {2, 2}));
    }
    k.ChocoBombItems.push_back(choco);
  }
  item.items = k.items;
  item.itemsAnimation = k.itemsAnimation;
  item.stripedItems = k.stripedItems;
  item.packageItems = k.packageItems;
  item.bombItems = k.bombItems;
  item.ChocoBombItems = k.ChocoBombItems;
}

}  // namespace

// Finds the sprite by name or adds a plain one whose texture has the same name. The first request
// fixes the size: after "bomb_0" is added at 2 by 2, asking for it at another size still returns
// the 2 by 2 entry.
SpriteRef GameSprite(Engine& engine, const std::string& name, Vector2 size) {
  if (SpriteRef s = engine.sprites().Find(name)) return s;
  Sprite s;
  s.name = name;
  s.texture = name;
  s.size = size;
  return engine.sprites().Add(std::move(s));
}

// Registering builds no objects; the builders run later, when a template is asked for. They hold
// the engine by reference, so it must still exist then.
void RegisterPrefabs(Engine& e) {
  World& world = e.world();
  // The layer has to exist before a piece is built, because the item template looks it up by name.
  world.AddLayer("Item");
  Resources& r = e.resources();

  // The collider box has the same 1.2 size as the picture, so change both together to keep the
  // touchable area equal to the visible cell.
  r.RegisterTemplate("Prefabs/Square", [&e](World& w) {
    GameObject* o = w.CreateObject("Square");
    AddSprite(e, o, "square_0", 0, {1.2f, 1.2f});
    o->AddComponent<Collider2D>()->SetBox({1.2f, 1.2f});
    o->AddComponent<Square>();
    return o;
  });
  r.RegisterTemplate("Prefabs/Block", [&e](World& w) { return MakeLayer(e, w, "Block", "block", 1); });
  r.RegisterTemplate("Prefabs/SolidBlock", [&e](World& w) { return MakeLayer(e, w, "SolidBlock", "solid", 3); });
  r.RegisterTemplate("Prefabs/UndestroyableBlock",
                     [&e](World& w) { return MakeLayer(e, w, "UndestroyableBlock", "undestroyable", 3); });
  r.RegisterTemplate("Prefabs/ThrivingBlock", [&e](World& w) { return MakeLayer(e, w, "ThrivingBlock", "thriving", 3); });
  r.RegisterTemplate("Prefabs/WireBlock", [&e](World& w) {
    GameObject* o = MakeLayer(e, w, "WireBlock", "cage", 3);
    GameObject* label = w.CreateObject("CageHP", o);
    label->transform().localPosition({0.4f, -0.4f, -0.1f});
    label->AddComponent<Text>()->fontSize = 20;
    // The Cage component sits on the label child rather than on the layer object, and its HP
    // refers to that same child. Code looking for it must search the children of WireBlock.
    Cage* cage = label->AddComponent<Cage>();
    cage->HP = label;
    return o;
  });

  r.RegisterTemplate("Prefabs/Item", [&e](World& w) {
    GameObject* o = w.CreateObject("Item");
    o->tag("Item");
    o->layer(w.NameToLayer("Item"));
    // The child must be called "Sprite", the path the piece clips animate. Scaling, tilting and
    // fading therefore act on this child, leaving the root's own transform and its collider circle
    // of radius 0.5 untouched.
    GameObject* sprite = w.CreateObject("Sprite", o);
    Item* item = o->AddComponent<Item>();
    item->sprRenderer = AddSprite(e, sprite, "item_0", 2);
    GiveLooks(e, *item);
    o->AddComponent<Collider2D>()->SetCircle(0.5f);
    // The animator belongs on the root, since the clip paths are read from there. Item keeps a
    // pointer to it, as it does to the child's renderer, so neither has to be searched for.
    auto* anim = o->AddComponent<Animator>();
    anim->controller(e.context<PrefabAnimations>().item);
    item->anim = anim;
    return o;
  });

  r.RegisterTemplate("Prefabs/Effects/ItemExpl", [&e](World& w) {
    GameObject* o = w.CreateObject("ItemExpl");
    AddSprite(e, o, "explosion", 5, {1.4f, 1.4f});
    o->AddComponent<ItemAnimEvents>();
    // The animator and the renderer share this object, which is what the empty paths in the
    // explode clip require.
    o->AddComponent<Animator>()->controller(e.context<PrefabAnimations>().explosion);
    return o;
  });
  // The floating score: a world text (drawn over the pieces) that the level controller colours.
  r.RegisterTemplate("Prefabs/PopupScore", [](World& w) {
    GameObject* o = w.CreateObject("PopupScore");
    GameObject* label = w.CreateObject("Text", o);
    auto* t = label->AddComponent<Text>();
    t->fontSize = 56;
    t->outline = true;
    t->outlineColor = Color::FromRGB(0x1b1030);
    // The label is handed over by pointer; it is a child of the object that holds the component,
    // so the two belong to the same hierarchy.
    o->AddComponent<FloatingScore>()->label = t;
    return o;
  });
  r.RegisterTemplate("Prefabs/Effects/Particles", [](World& w) {
    GameObject* o = w.CreateObject("Particles");
    AddParticles(o, Color::white(), 12, 0.6f, false)->gravityModifier = 0.5f;
    return o;
  });
  r.RegisterTemplate("Prefabs/Flower", [&e](World& w) {
    GameObject* o = w.CreateObject("Flower");
    AddSprite(e, o, "flower", 8, {0.8f, 0.8f});
    // The burst is 0 and the system loops, so particles come from steady emission alone. With
    // playOnAwake off, the trail waits until it is started explicitly.
    ParticleSystem* p = AddParticles(o, Color::FromRGB(0xffe17a), 0, 0.5f, true);
    p->playOnAwake = false;
    o->AddComponent<Flower>();
    return o;
  });
  r.RegisterTemplate("Prefabs/StripeEffect", [&e](World& w) {
    GameObject* o = w.CreateObject("StripeEffect");
    auto* fx = o->AddComponent<StripesWrappEffect>();
    GameObject* top = w.CreateObject("TopArrow", o);
    top->transform().localPosition({0, 0.35f, 0});
    AddSprite(e, top, "stripe_arrow", 2, {0.4f, 0.3f});
    GameObject* bottom = w.CreateObject("BottomArrow", o);
    bottom->transform().localPosition({0, -0.35f, 0});
    // Both arrows use the same picture; half a turn makes the lower one point the opposite way,
    // mirroring its position at -0.35 against 0.35.
    bottom->transform().localEulerAngles({0, 0, 180});
    AddSprite(e, bottom, "stripe_arrow", 2, {0.4f, 0.3f});
    fx->topArrow = top;
    fx->bottomArrow = bottom;
    return o;
  });
  r.RegisterTemplate("Prefabs/arrow_ingredients", [&e](World& w) {
    GameObject* o = w.CreateObject("arrow_ingredients");
    AddSprite(e, o, "ingredient_arrow", 3, {0.75f, 0.75f});  // about a third of a cell once placed
    return o;
  });
  r.RegisterTemplate("Prefabs/BombTimer", [](World& w) {
    GameObject* o = w.CreateObject("BombTimer");
    // The timer is placed beside the bomb's corner; its number comes back onto the bomb's body.
    GameObject* label = w.CreateObject("Text", o);
    label->transform().localPosition({-1.5f, 0.75f, 0});
    Text* t = label->AddComponent<Text>();
    t->fontSize = 64;
    t->outline = true;
    t->outlineColor = Color::FromRGB(0x1b1030);
    o->AddComponent<CountdownPulse>()->label = t;
    return o;
  });
  r.RegisterTemplate("Prefabs/BombSelection", [&e](World& w) {
    GameObject* o = w.CreateObject("BombSelection");
    AddSprite(e, o, "halo", 1, {0.6f, 0.6f});
    o->AddComponent<BombSelection>();
    return o;
  });
  // Known before the first striped piece goes off, so its picture is made ahead (standing too, for a column).
  if (SpriteRef line = e.sprites().Find("stripe_line"); !line || !line->madeAhead) {
    // Added before any effect is built, so the StripesEffect template finds this entry by name and
    // gets its flags. Otherwise GameSprite would add a plain entry without them. An entry already
    // marked madeAhead is left as it is.
    Sprite s;
    s.name = s.texture = "stripe_line";
    s.size = {12, 0.6f};
    s.madeAhead = s.turns = true;
    e.sprites().Add(std::move(s));
  }
  r.RegisterTemplate("Prefabs/StripesEffect", [&e](World& w) {
    GameObject* o = w.CreateObject("StripesEffect");
    AddSprite(e, o, "stripe_line", 6, {12, 0.6f});
    return o;
  });
  r.RegisterTemplate("Prefabs/Effects/colorful_mix", [&e](World& w) {
    GameObject* o = w.CreateObject("colorful_mix");
    AddSprite(e, o, "colour_mix", 7, {3, 3});
    o->AddComponent<ColorMix>();
    auto* anim = o->AddComponent<Animation>();
    // Turns one and a half times (540 degrees) in 1.6 s while firing three steps in order:
    // StartAction at 0.3, Explosion at 1.0 and OnFinish at the very end. Unlike the shared clips,
    // this one is made anew for each object.
    anim->AddClip(MakeClip("mix", false, 1.6f, {{"", "localEulerAngles.z", Keys({{0, 0}, {1.6f, 540}})}},
                           {{0.3f, "StartAction"}, {1.0f, "Explosion"}, {1.6f, "OnFinish"}}),
                  "mix");
    return o;
  });
  // The cell boosts: a short effect whose animation shows a firework, then acts on the cell.
  for (const char* name : {"bomb", "shovel", "energy"}) {
    // Capturing the bare pointer is fine after the loop ends, because it points to a string
    // literal, which lives as long as the program. Each name gives both the path and the picture:
    // "shovel" uses "boost_shovel".
    r.RegisterTemplate(std::string("Prefabs/Effects/") + name, [&e, name](World& w) {
      GameObject* o = w.CreateObject(name);
      AddSprite(e, o, std::string("boost_") + name, 5, {1.2f, 1.2f});
      o->AddComponent<BoostAnimation>();
      auto* anim = o->AddComponent<Animation>();
      // ShowEffect fires at 0.4 s, when the picture is at its largest (1.4), and OnFinished at 0.8
      // s, the clip's end. Keep both times within the length when retiming.
      anim->AddClip(MakeClip("use", false, 0.8f,
                             {{"", "localScale.x", Keys({{0, 0.3f}, {0.4f, 1.4f}, {0.8f, 1}})},
                              {"", "localScale.y", Keys({{0, 0.3f}, {0.4f, 1.4f}, {0.8f, 1}})}},
                             {{0.4f, "ShowEffect"}, {0.8f, "OnFinished"}}),
                    "use");
      return o;
    });
  }
  // The second argument also picks the picture: "boom" shows "fx_boom" with 16 particles. The last
  // number is the burst size, so it sets how dense each effect looks.
  RegisterBurst(e, "Prefabs/Effects/boom", "boom", Color::FromRGB(0x9be37a), 16);
  RegisterBurst(e, "Prefabs/Effects/ice", "ice", Color::FromRGB(0xbfe8ff), 10);
  RegisterBurst(e, "Prefabs/Effects/Firework", "Firework", Color::white(), 24);
  RegisterBurst(e, "Prefabs/Effects/Appearing", "Appearing", Color::FromRGB(0xfff6b0), 12);
  RegisterBurst(e, "Prefabs/Effects/WickBurning", "WickBurning", Color::FromRGB(0xffa640), 4);
  RegisterBurst(e, "Prefabs/Effects/bomb_selection", "bomb_selection", Color::FromRGB(0xffd0d0), 8);
}

}  // namespace bc
