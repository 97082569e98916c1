/*
 * Builds the object trees of two scenes, "main" (the start screen) and "game" (board, map, popups,
 * token dialogs), which RegisterGameScenes hands to the engine. Small helpers make a rectangle,
 * picture, label or button; the Build functions compose them and store the pieces that
 * LevelManager, InitScript, HelpCards and others work with in their fields. Object names serve
 * both as lookup paths and as parts of sprite names, so a rename reaches further than its own
 * line. BuildGameScene depends on its order: settings are read before any object exists, the board
 * precedes what hangs on it, and the map precedes the token bar.
 */
#include "scenes/GameScene.h"

#include "account/InitScript.h"
#include "account/LIFESAddCounter.h"
#include "account/OrvoInAppsIntegration.h"
#include "account/SignUpIn.h"
#include "account/StorageNotice.h"
#include "account/TextField.h"
#include "audio/SoundBase.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "play/BoostIcon.h"
#include "play/BoostShop.h"
#include "play/LevelManager.h"
#include "scenes/Prefabs.h"
#include "scenes/StoreDialog.h"
#include "tutorial/GuidedMove.h"
#include "tutorial/HelpCards.h"
#include "ui/WinCelebration.h"
#include "tutorial/TutorialManager.h"
#include "ui/AnimationManager.h"
#include "ui/DialogStack.h"
#include "ui/RewardIcon.h"
#include "ui/Hud.h"
#include "ui/LevelsMap.h"

namespace bc {
namespace {

// Popups open in 0.3 s; the goal announcement and the banners stay up longer.
constexpr float kOpenSeconds = 0.3f;

// Base of nearly all the screen parts here. The position is relative to the parent's anchor point,
// so callers that need an edge of the screen change anchorMin and anchorMax afterwards. Pass a
// null parent for a root object, as the templates do.
GameObject* Rect(World& w, const std::string& name, GameObject* parent, Vector2 size, Vector2 at = {}) {
  GameObject* o = w.CreateObject(name, parent);
  auto* rt = o->AddComponent<RectTransform>();
  rt->sizeDelta = size;
  rt->anchoredPosition = at;
  return o;
}

// Fills the parent: the anchors sit on its opposite corners and sizeDelta, which is added to the
// span between them, is zero. The object therefore follows any change of the parent's size.
GameObject* Stretch(World& w, const std::string& name, GameObject* parent) {
  GameObject* o = w.CreateObject(name, parent);
  auto* rt = o->AddComponent<RectTransform>();
  rt->anchorMin = {0, 0};
  rt->anchorMax = {1, 1};
  rt->sizeDelta = {0, 0};
  return o;
}

// Adds an Image to an existing object and returns it for tinting or swapping. The pointer passes
// through by default, so an icon laid over a button does not swallow its taps; backdrops, panels
// and buttons ask for the pointer with raycast = true.
Image* Picture(Engine& e, GameObject* o, const std::string& sprite, bool raycast = false) {
  auto* im = o->AddComponent<Image>();
  im->sprite = GameSprite(e, sprite);
  im->raycastTarget = raycast;
  return im;
}

// Makes a text object with a box of 200 by 50. Longer texts need their sizeDelta widened after the
// call, and usually wrap as well, which is why many callers reach back for the RectTransform.
Text* Label(World& w, const std::string& name, GameObject* parent, Vector2 at, const std::string& text = {},
            int size = 32) {
  GameObject* o = Rect(w, name, parent, {200, 50}, at);
  auto* t = o->AddComponent<Text>();
  t->text = text;
  t->fontSize = size;
  // A caption usually lies on a button; taking the pointer here would keep the tap from the button
  // beneath.
  t->raycastTarget = false;
  return t;
}

// An error message on a purple panel: a light red with a dark edge (plain red
// on purple could hardly be read).
void ErrorLook(Text& t) {
  t.color = Color::FromRGB(0xffc2bc);
  t.outline = true;
  t.outlineColor = Color::FromRGB(0x5a0a14);
}

// A price in gems on a button: the number "Price" with a small gem after it.
Text* GemPrice(World& w, GameObject* button, Vector2 at, const std::string& text = {}) {
  Text* price = Label(w, "Price", button, {at.x - 16, at.y}, text);
  price->alignment = TextAnchor::MiddleRight;
  // Narrows the label so the number ends where the gem begins. With boxes centred on their
  // positions and at.x = 0, the price spans -66 to 34 and the 34-wide gem at 52 spans 35 to 69.
  // Right alignment keeps that gap for short and long numbers alike.
  price->gameObject().GetComponent<RectTransform>()->sizeDelta = {100, 50};
  Picture(w.engine(), Rect(w, "GemIcon", button, {34, 34}, {at.x + 52, at.y}), "icon_gems");
  return price;
}

// Puts a Counter_ on the same object as the text. Nothing is set on the counter here, so what
// tells one from another is its object's name and place; treat names such as "Limit", "Gems" or
// "TargetBlocks" as part of the contract.
Counter_* CounterLabel(World& w, const std::string& name, GameObject* parent, Vector2 at) {
  Label(w, name, parent, at);
  // Label returns the Text, so the object is found again by name; keep the name unique among the
  // parent's children.
  return parent->Find(name)->AddComponent<Counter_>();
}

// The name does double duty: it is the lookup name and, after "button_", the sprite's name.
// Buttons called "Close" therefore share one picture wherever they are. Only the Image and the
// listener are set here; a caption is the caller's business.
GameObject* ButtonAt(World& w, const std::string& name, GameObject* parent, Vector2 at, std::function<void()> fn,
                     Vector2 size = {160, 70}) {
  GameObject* o = Rect(w, name, parent, size, at);
  Picture(w.engine(), o, "button_" + name, true);
  auto* b = o->AddComponent<Button>();
  // An empty function adds no listener. Callers pass {} when the listener needs the button itself
  // or a component on it, which exist only after this call, and then add it by hand.
  if (fn) b->onClick.AddListener(std::move(fn));
  return o;
}

// The opening clip: the panel grows into place; its end calls OnFinished.
ClipPtr OpenClip(float seconds) {
  auto clip = std::make_shared<AnimationClip>("open");
  // The curves address a child called "Image", so a popup's panel must carry that name to grow. It
  // starts at 80 percent of its size and reaches full size at the clip's end.
  clip->SetCurve("Image", "localScale.x", AnimationCurve::EaseInOut(0, 0.8f, seconds, 1));
  clip->SetCurve("Image", "localScale.y", AnimationCurve::EaseInOut(0, 0.8f, seconds, 1));
  // The event sits on the very last moment, so OnFinished comes when the panel has reached its
  // full scale. Keep its time equal to the clip's length if either changes.
  clip->AddEvent(seconds, "OnFinished");
  clip->length(seconds);
  return clip;
}

// The failed banner waits halfway for the player's choice, then finishes.
ClipPtr BannerFailedClip() {
  auto clip = std::make_shared<AnimationClip>("bannerFailed");
  clip->SetCurve("Image", "localScale.x", AnimationCurve::EaseInOut(0, 0.8f, kOpenSeconds, 1));
  clip->SetCurve("Image", "localScale.y", AnimationCurve::EaseInOut(0, 0.8f, kOpenSeconds, 1));
  // The panel reaches full size at 0.3 s, and the wait for the player starts at that same moment.
  // The second half, up to 0.6 s, has no curve and leads only to OnFinished.
  clip->AddEvent(kOpenSeconds, "WaitForGiveUp");
  clip->AddEvent(2 * kOpenSeconds, "OnFinished");
  clip->length(2 * kOpenSeconds);
  return clip;
}

// Puts the menu controller and the Animation with its single clip on the popup's own object, not
// on the panel, because the clip's path "Image" is resolved from there.
AnimationManager* Controller(GameObject* popup, ClipPtr clip) {
  auto* am = popup->AddComponent<AnimationManager>();
  auto* anim = popup->AddComponent<Animation>();
  // The Animation must not start its clip on its own; opening is left to the controller beside it.
  anim->playAutomatically = false;
  anim->unscaledTime = true;  // popups open over a frozen clock too
  anim->AddClip(std::move(clip));
  return am;
}

// A popup: a full-screen backdrop that takes the pointer, and its panel "Image".
AnimationManager* MakePopup(World& w, const std::string& name, GameObject* parent, GameObject** panel,
                            ClipPtr clip = nullptr, bool close = true) {
  // The returned controller sits on the backdrop object, while *panel receives the child that
  // holds the content. Code that needs the popup itself goes through am->gameObject() or
  // panel->parent(). A null clip means the standard 0.3 s opening, and close = false leaves out
  // the corner button for popups that offer their own ways out.
  GameObject* popup = Stretch(w, name, parent);
  // The backdrop covers the screen and takes the pointer, so buttons behind an open popup cannot
  // be pressed.
  Picture(w.engine(), popup, "backdrop", true)->color = Color{0, 0, 0, 0.6f};
  // Made inactive before the controller and the content are added, so building the popup does not
  // open it. Templates that should open at once activate it again themselves.
  popup->SetActive(false);
  AnimationManager* am = Controller(popup, clip ? clip : OpenClip(kOpenSeconds));
  *panel = Rect(w, "Image", popup, {620, 820});
  Picture(w.engine(), *panel, "panel_" + name, true);
  // Listeners keep a Ref instead of the raw pointer and test it at each tap, so a controller that
  // is gone by then is simply skipped.
  Ref<AnimationManager> ref(am);
  if (close)
    ButtonAt(w, "Close", *panel, {260, 360}, [ref] {
      if (ref) ref->CloseMenu();
    }, {70, 70});
  return am;
}

// Runs an operation of a popup's controller from a button.
std::function<void()> Op(AnimationManager* am, void (AnimationManager::*fn)()) {
  // Binds a member function to one controller, giving a listener of the kind ButtonAt takes. The
  // method is chosen where the button is built, so a button's effect can be read off its own line.
  Ref<AnimationManager> ref(am);
  return [ref, fn] {
    if (ref) (ref.get()->*fn)();
  };
}

// Builds the same pair of switches for the pause menu and the settings popup. Each switch is a
// button with an "off" picture laid over it as a child, and that picture is handed to the
// controller together with the tap.
void SoundSwitches(World& w, GameObject* panel, AnimationManager* am) {
  for (const char* channel : {"Sound", "Music"}) {
    // The first letter decides the side: "Sound" goes to x -120 and "Music" to x 120. A third
    // channel would need another test here and in the listener below.
    GameObject* b = Rect(w, channel, panel, {100, 100}, {channel[0] == 'S' ? -120.0f : 120.0f, 0});
    Picture(w.engine(), b, std::string("switch_") + channel, true);
    GameObject* off = Rect(w, std::string(channel) + "Off", b, {100, 100});
    Picture(w.engine(), off, "switch_off");
    Label(w, "Name", b, {0, -80}, channel, 26);
    Ref<AnimationManager> ref(am);
    Ref<GameObject> offRef(off);
    // Settled once as a bool and copied into the listener, which then calls SoundOff for the left
    // switch and MusicOff for the right one.
    const bool sound = channel[0] == 'S';
    b->AddComponent<Button>()->onClick.AddListener([ref, offRef, sound] {
      if (!ref) return;
      sound ? ref->SoundOff(offRef.get()) : ref->MusicOff(offRef.get());
    });
  }
}

// A button for watching a video, with a picture of the same size laid over it as
// "AdsNotAvailable". That picture is left in place here; showing or hiding it is up to other code.
// The default spot suits the two shops, and the failed popup passes its own.
void VideoButton(World& w, GameObject* panel, AnimationManager* am, Vector2 at = {150, -300}) {
  GameObject* video = ButtonAt(w, "Video", panel, at, Op(am, &AnimationManager::ShowAds));
  Picture(w.engine(), Rect(w, "AdsNotAvailable", video, {160, 70}), "ads_not_available");
}

// Gives a boost button its badge: "Indicator" holds "Count" (the number and a check mark) beside
// "Plus". It also adds the Button, so pass an object that has none. BoostIcon receives the
// number's text and the tap.
void BoostButtonParts(World& w, GameObject* b, BoostIcon* icon) {
  GameObject* indicator = Rect(w, "Indicator", b, {60, 60}, {40, -40});
  GameObject* count = Rect(w, "Count", indicator, {60, 60});
  icon->boostCount = Label(w, "Count", count, {});
  Picture(w.engine(), Rect(w, "Check", count, {40, 40}), "boost_check");
  // The check mark starts hidden, while the number and the plus start visible.
  count->Find("Check")->SetActive(false);
  Picture(w.engine(), Rect(w, "Plus", indicator, {40, 40}), "boost_plus");
  Ref<BoostIcon> ref(icon);
  b->AddComponent<Button>()->onClick.AddListener([ref] {
    if (ref) ref->ActivateBoost();
  });
}

// A goal panel of the level's panel: an icon and a counter of that goal.
GameObject* GoalPanel(World& w, const std::string& name, GameObject* parent, const std::string& counter,
                      const std::string& sprite) {
  // The counter's name is passed in because each kind of goal has its own. All goal panels get the
  // same position and start inactive, so only those that apply to the level should be switched on.
  Engine& e = w.engine();
  GameObject* panel = Rect(w, name, parent, {100, 100}, {110, -30});
  auto* gui = panel->AddComponent<TargetGUI>();
  Rect(w, "Ingr0", panel, {60, 60});  // where collected things fly
  gui->image = Picture(e, Rect(w, "Image", panel, {60, 60}), sprite);
  gui->check = Rect(w, "Check", panel, {40, 40});
  Picture(e, gui->check.get(), "goal_check");
  CounterLabel(w, counter, panel, {0, -45});
  // TargetGUI holds the counter's object, not its Text, so it is looked up after CounterLabel has
  // made it.
  gui->text = panel->Find(counter);
  panel->SetActive(false);
  return panel;
}

void RegisterScreenTemplates(Engine& e) {
  // Registers three templates that are built anew each time they are instantiated. BuildGameScene
  // takes the presence of "Prefabs/CollectGUIObj" as the sign that all three are registered, so
  // keep that name and add further templates here beside it.
  Resources& r = e.resources();
  // The engine is captured by reference. That holds because the resources keeping this template
  // belong to that same engine.
  r.RegisterTemplate("Prefabs/CollectGUIObj", [&e](World& w) {
    GameObject* o = Rect(w, "CollectGUIObj", nullptr, {100, 100});
    auto* gui = o->AddComponent<TargetGUI>();
    // Both alternative pictures are loaded up front, so the goal's icon can be changed later
    // without looking up a sprite.
    gui->star = GameSprite(e, "goal_star");
    gui->bomb = GameSprite(e, "goal_bomb");
    gui->bigBack = Rect(w, "BigBack", o, {120, 120});
    Picture(e, gui->bigBack.get(), "goal_back_big");
    gui->small = Rect(w, "Small", o, {80, 80});
    Picture(e, gui->small.get(), "goal_back_small");
    gui->image = Picture(e, Rect(w, "Image", o, {70, 70}), "goal_image");
    gui->check = Rect(w, "Check", o, {40, 40});
    Picture(e, gui->check.get(), "goal_check");
    // Two counters are built on one icon, for use in the level and in the menu. They lie only 10
    // units apart and nothing is hidden here, so choosing between them is left to the user of the
    // template.
    CounterLabel(w, "CountIngr", o, {0, -45});
    gui->text = o->Find("CountIngr");
    CounterLabel(w, "CountIngrForMenu", o, {0, -55});
    gui->textForMenu = o->Find("CountIngrForMenu");
    return o;
  });
  r.RegisterTemplate("Prefabs/Congratulations", [](World& w) {
    GameObject* panel = nullptr;
    // A null parent makes the popup a root object; the code that instantiates the template decides
    // where it goes.
    GameObject* dummyParent = nullptr;
    // No standard corner button: that one calls CloseMenu, while this popup is created on demand
    // and its own "Close" further down uses CloseAndDestroy.
    AnimationManager* am = MakePopup(w, "Congratulations", dummyParent, &panel, nullptr, false);
    GameObject* o = &am->gameObject();
    // Added while the popup is still inactive, so that it is in place when the popup is switched
    // on in the next step.
    o->AddComponent<OnTopWhenOpened>();
    // MakePopup leaves the popup inactive. A template's instance is meant to show at once, so it
    // is activated here.
    o->SetActive(true);
    Label(w, "Title", panel, {0, 200}, "You finished the journey!");
    ButtonAt(w, "Close", panel, {0, -300}, Op(am, &AnimationManager::CloseAndDestroy));
    return o;
  });
  // What the connectivity check opens when the game's server cannot be reached.
  r.RegisterTemplate("Popups/NoInternet", [](World& w) {
    GameObject* panel = nullptr;
    GameObject* dummyParent = nullptr;
    AnimationManager* am = MakePopup(w, "NoInternet", dummyParent, &panel, nullptr, false);
    GameObject* o = &am->gameObject();
    // Like the congratulations, this one shows as soon as it is instantiated, and its button
    // destroys it instead of hiding it.
    o->SetActive(true);
    Label(w, "Title", panel, {0, 200}, "No connection", 44);
    Text* t = Label(w, "Text", panel, {0, 40}, "The game cannot reach its server. Your QOR, purchases and videos need a connection.", 28);
    t->gameObject().GetComponent<RectTransform>()->sizeDelta = {540, 200};
    t->wrap = true;
    ButtonAt(w, "Close", panel, {0, -300}, Op(am, &AnimationManager::CloseAndDestroy));
    return o;
  });
}

void BuildPopups(World& w, GameObject* cg, LevelManager* lm, const GameSettings& gs) {
  Engine& e = w.engine();
  // Always the panel of the latest popup: each MakePopup overwrites it. Finish a popup's content
  // before starting the next, and let listeners capture their own Ref, never p.
  GameObject* p = nullptr;

  // Before a level: goal, the two pre-level boosts, "Play".
  AnimationManager* menuPlay = MakePopup(w, "MenuPlay", cg, &p);
  CounterLabel(w, "Level", p, {0, 330});
  GameObject* targetIngr = Rect(w, "TargetIngr", p, {560, 200}, {0, 120});
  Rect(w, "TargetIngr", targetIngr, {100, 100});
  const BoostType pre[] = {BoostType::Stripes, BoostType::Colorful_bomb};
  // Gives "Boost1" with Stripes at x -90 and "Boost2" with Colorful_bomb at x 90. The type also
  // names the sprite, so the order in pre[] decides both the look and the effect.
  for (int i = 0; i < 2; ++i) {
    GameObject* b = Rect(w, "Boost" + std::to_string(i + 1), p, {120, 120}, {i ? 90.0f : -90.0f, -100});
    Picture(e, b, std::string("boost_") + std::string(Name(pre[i])), true);
    auto* icon = b->AddComponent<BoostIcon>();
    // Set before the badge and the listener are added, so a tap finds the button's own boost type.
    icon->type = pre[i];
    BoostButtonParts(w, b, icon);
  }
  ButtonAt(w, "Play", p, {0, -300}, Op(menuPlay, &AnimationManager::Play));

  // Pause: resume, back to the map, sound and music.
  AnimationManager* pause = MakePopup(w, "MenuPause", cg, &p, nullptr, false);
  Label(w, "Title", p, {0, 330}, "PAUSED", 36);
  // The same Play operation is bound in MenuPlay, here, in MenuFailed and in MenuPreGameOver.
  // Nothing on the button tells them apart; the outcome depends on the popup whose controller runs
  // it.
  ButtonAt(w, "Play", p, {0, -200}, Op(pause, &AnimationManager::Play));
  ButtonAt(w, "BackToMap", p, {0, -300}, Op(pause, &AnimationManager::BackToMap));
  SoundSwitches(w, p, pause);

  // Failed: continue for gems or a video, give up, leave.
  AnimationManager* failed = MakePopup(w, "MenuFailed", cg, &p, BannerFailedClip());
  Label(w, "Title", p, {0, 330}, "KEEP PLAYING?", 36);
  // Why the level was lost, written as the popup opens.
  Text* reason = Label(w, "Reason", p, {0, 235}, {}, 28);
  // The reason can be a whole sentence, so its box grows from 200 by 50 to 540 by 90 and wraps.
  reason->gameObject().GetComponent<RectTransform>()->sizeDelta = {540, 90};
  reason->wrap = true;
  reason->color = Color::FromRGB(0xffe08a);
  CounterLabel(w, "LabelKeepPlay", p, {0, 150});
  // Built without a listener, because BuyFailed wants the button's own object and that exists only
  // after this call.
  GameObject* buy = ButtonAt(w, "Buy", p, {-150, 0}, {});
  // The price shown comes from the same setting that BuildGameScene copies to lm->FailedCost, so
  // label and level manager agree.
  GemPrice(w, buy, {0, 0}, std::to_string(gs.FailedCost));
  {
    Ref<AnimationManager> ref(failed);
    Ref<GameObject> b(buy);
    buy->GetComponent<Button>()->onClick.AddListener([ref, b] {
      if (ref) ref->BuyFailed(b.get());
    });
  }
  VideoButton(w, p, failed, {150, 0});
  Label(w, "Text", ButtonAt(w, "GiveUp", p, {0, -120}, Op(failed, &AnimationManager::GiveUp), {220, 70}), {}, "Give up");
  // Its "Play" leaves the level for the map, so it shows the way back.
  ButtonAt(w, "Play", p, {-100, -280}, Op(failed, &AnimationManager::Play))->GetComponent<Image>()->sprite =
      GameSprite(e, "button_BackToMap");
  ButtonAt(w, "Again", p, {100, -280}, Op(failed, &AnimationManager::Again));

  // Won: stars, score, next, replay.
  AnimationManager* complete = MakePopup(w, "MenuComplete", cg, &p);
  Label(w, "Title", p, {0, 330}, "LEVEL COMPLETE!", 36);
  for (int k = 1; k <= 3; ++k) {
    // The slots stand at x -150, 0 and 150 for k = 1, 2 and 3. The full star is a child over the
    // empty one, reached as "Star1/Star" and so on, which lets it appear while the slot stays
    // visible.
    GameObject* slot = Rect(w, "Star" + std::to_string(k), p, {120, 120}, {150.0f * static_cast<float>(k - 2), 200});
    Picture(e, slot, "star_empty");
    GameObject* star = Rect(w, "Star", slot, {120, 120});
    Picture(e, star, "star_full");
    star->AddComponent<StarLand>()->spark = GameSprite(e, "bar_star");
  }
  // Petals over the board and the popup while it is open, on a canvas above the popups.
  GameObject* petals = w.CreateObject("Petals");
  // Order 20 lies above CanvasGlobal's 10, which BuildGameScene sets. The canvas is a root object
  // of its own, because a child of CanvasGlobal would share the popups' order.
  petals->AddComponent<Canvas>()->sortingOrder = 20;
  petals->AddComponent<RectTransform>();
  petals->SetActive(false);
  // Sits on the popup and not on the petals' canvas, which is inactive until the shower is wanted.
  auto* shower = complete->gameObject().AddComponent<PetalShower>();
  shower->canvas = petals;
  shower->petal = GameSprite(e, "petal");
  // Reads the level manager's colours while building, so they must be filled in before BuildPopups
  // runs; BuildGameScene makes the board first.
  for (const Color& c : lm->scoresColors) shower->colours.push_back(c);
  Label(w, "Score", p, {0, 50}, "0", 48);
  // The level's token reward, once the cloud has credited it.
  lm->QorScore = Label(w, "Qor", p, {0, -60}, {}, 36);
  // The label starts empty, so an unpaid reward leaves no trace on the popup. The wider box makes
  // room for an amount with words around it.
  lm->QorScore->gameObject().GetComponent<RectTransform>()->sizeDelta = {400, 50};
  lm->QorScore->color = Color::FromRGB(0xffd54a);
  lm->QorScore->outline = true;
  lm->QorScore->outlineColor = Color::FromRGB(0x3a2a80);
  ButtonAt(w, "Next", p, {150, -300}, Op(complete, &AnimationManager::Next));
  ButtonAt(w, "Again", p, {-150, -300}, Op(complete, &AnimationManager::Again));

  // The continue offer before the failed popup.
  GameObject* preFailedObj = Stretch(w, "PreFailed", cg);
  // Put together by hand instead of through MakePopup: it has no dark backdrop picture, and its
  // buttons hang directly on the popup.
  preFailedObj->SetActive(false);
  AnimationManager* preFailedAm = Controller(preFailedObj, OpenClip(kOpenSeconds));
  auto* preFailed = preFailedObj->AddComponent<PreFailed>();
  // Index 0 is the art for moves and index 1 for time, the same order as the MovesTime sprites in
  // BuildLevelPanel.
  preFailed->buyButtons = {GameSprite(e, "buy_moves"), GameSprite(e, "buy_time")};
  // An empty rectangle that gives the opening clip its "Image" to scale. The buttons and the
  // banner are its siblings, so the clip does not scale them.
  Rect(w, "Image", preFailedObj, {620, 820});
  GameObject* pfBuy = ButtonAt(w, "Buy", preFailedObj, {0, -200}, {});
  // PreFailed gets the button's Image so that it can swap in one of the two pictures above.
  preFailed->buyButton = pfBuy->GetComponent<Image>();
  Label(w, "Price", pfBuy, {});
  {
    Ref<AnimationManager> ref(preFailedAm);
    Ref<GameObject> b(pfBuy);
    pfBuy->GetComponent<Button>()->onClick.AddListener([ref, b] {
      if (ref) ref->BuyFailed(b.get());
    });
  }
  ButtonAt(w, "Video", preFailedObj, {0, -300}, Op(preFailedAm, &AnimationManager::ShowAds));
  GameObject* targets = Rect(w, "Targets", Rect(w, "Banner", preFailedObj, {600, 200}, {0, 200}), {600, 200});
  // Each name serves as the object's name and as its sprite's name. The four pictures lie on one
  // spot, with none hidden here.
  for (const char* t : {"TargetCheck1", "TargetUnCheck1", "TargetCheck2", "TargetUnCheck2"})
    Picture(e, Rect(w, t, targets, {60, 60}), t);
  ButtonAt(w, "Close", preFailedObj, {260, 360}, Op(preFailedAm, &AnimationManager::CloseMenu));

  // Continue for 12 gems.
  AnimationManager* preGameOver = MakePopup(w, "MenuPreGameOver", cg, &p);
  Label(w, "Title", p, {0, 330}, "KEEP PLAYING?", 36);
  GemPrice(w, p, {0, 0}, "12");
  ButtonAt(w, "Play", p, {0, -300}, Op(preGameOver, &AnimationManager::Play));

  // Gem packs for money and a video for gems.
  AnimationManager* gems = MakePopup(w, "GemsShop", cg, &p);
  Label(w, "Title", p, {0, 330}, "GEMS", 36);
  for (int i = 1; i <= 4; ++i) {
    // Rows go down by 125 units: packs 1 to 4 stand at y 205, 80, -45 and -170. With a height of
    // 120 that leaves 5 units between them.
    GameObject* pack = Rect(w, "Pack" + std::to_string(i), p, {500, 120}, {0, 330 - 125.0f * static_cast<float>(i)});
    Picture(e, Rect(w, "GemIcon", pack, {60, 60}, {-200, 0}), "icon_gems");
    // "Count" here and "Price" on the button start empty; their texts do not come from this
    // function.
    Label(w, "Count", pack, {-90, 0});
    GameObject* b = ButtonAt(w, "Buy", pack, {150, 0}, {});
    Label(w, "Price", b, {});
    Ref<AnimationManager> ref(gems);
    // The listener passes the whole pack, not its button, so Buy receives the object that holds
    // both the count and the price.
    Ref<GameObject> packRef(pack);
    b->GetComponent<Button>()->onClick.AddListener([ref, packRef] {
      if (ref) ref->Buy(packRef.get());
    });
  }
  VideoButton(w, p, gems);

  // Lives for gems and a video for lives.
  AnimationManager* lives = MakePopup(w, "LiveShop", cg, &p);
  // p is the panel, so its parent is the popup itself. The shop component belongs there, next to
  // the controller, as it does for BoostShop below.
  p->parent()->AddComponent<LifeShop>()->CostIfRefill = gs.CostIfRefill;
  Label(w, "Title", p, {0, 330}, "LIVES", 36);
  Picture(e, Rect(w, "LifeIcon", p, {200, 200}, {0, 80}), "icon_lives");
  GameObject* buyLife = ButtonAt(w, "BuyLife", p, {-150, -300}, {});
  GemPrice(w, buyLife, {0, 0}, std::to_string(gs.CostIfRefill));
  {
    Ref<AnimationManager> ref(lives);
    Ref<GameObject> b(buyLife);
    buyLife->GetComponent<Button>()->onClick.AddListener([ref, b] {
      if (ref) ref->BuyLife(b.get());
    });
  }
  VideoButton(w, p, lives);

  // Three packs of one boost.
  AnimationManager* boostShopAm = MakePopup(w, "BoostShop", cg, &p);
  auto* shop = p->parent()->AddComponent<BoostShop>();
  // The shop gets its own product list, and the loop below adds the icons to that list; gs is
  // const and stays without them.
  shop->boostProducts = gs.boostProducts;
  // The index is the numeric value of BoostType. Entry t of the settings' product list must
  // therefore describe boost type t, or icon, text and prices would belong to different boosts.
  for (size_t t = 0; t < shop->boostProducts.size(); ++t)
    shop->boostProducts[t].icon = GameSprite(e, "boost_" + std::string(Name(static_cast<BoostType>(t))));
  shop->icon = Picture(e, Rect(w, "Icon", p, {150, 150}, {0, 280}), "boost_icon");
  shop->description = Label(w, "Description", p, {0, 160});
  for (int i = 1; i <= 3; ++i) {
    // The three offers stand at x -180, 0 and 180. Count and price stay empty here, because the
    // popup serves whichever boost it is opened for.
    GameObject* b = ButtonAt(w, "BuyBoost" + std::to_string(i), p, {-180 + 180.0f * static_cast<float>(i - 1), -100}, {},
                             {160, 170});
    Label(w, "Count", b, {0, 40}, {}, 36);
    GemPrice(w, b, {0, -40});
    Ref<AnimationManager> ref(boostShopAm);
    Ref<BoostShop> shopRef(shop);
    // The offer's zero-based index, copied into the listener: "BuyBoost2" has k = 1 and so buys
    // count[1] pieces for GemPrices[1].
    const size_t k = static_cast<size_t>(i - 1);
    // The boost type is read at the tap and not at build time, since the one popup is shared by
    // all boosts and shop->boostType changes between openings.
    b->GetComponent<Button>()->onClick.AddListener([ref, shopRef, k] {
      if (!ref || !shopRef) return;
      const size_t t = static_cast<size_t>(shopRef->boostType);
      // Ignores a type without a product entry. Only the type is tested; k relies on every product
      // having three prices and three counts.
      if (t >= shopRef->boostProducts.size()) return;
      const BoostProduct& bp = shopRef->boostProducts[t];
      ref->BuyBoost(shopRef->boostType, bp.GemPrices[k], bp.count[k]);
    });
  }

  AnimationManager* info = MakePopup(w, "BoostInfo", cg, &p);
  // One line per product, 70 units apart: "Info0" at y 250, "Info1" at 180. The number in the name
  // is again the boost type's value.
  for (size_t t = 0; t < gs.boostProducts.size(); ++t)
    Label(w, "Info" + std::to_string(t), p, {0, 250 - 70.0f * static_cast<float>(t)}, gs.boostProducts[t].description, 24);
  (void)info;

  AnimationManager* settings = MakePopup(w, "Settings", cg, &p);
  settings->gameObject().AddComponent<SettingAnimation>();
  Label(w, "Title", p, {0, 330}, "SETTINGS", 36);
  SoundSwitches(w, p, settings);
  // The way back to the start screen, to sign in or out.
  GameObject* account = ButtonAt(w, "Account", p, {0, -250}, [&e] { e.LoadScene("main"); }, {260, 70});
  Label(w, "Text", account, {}, "Account", 28);
  Text* storage = Label(w, "Storage", p, {0, -150}, {}, 24);
  storage->gameObject().GetComponent<RectTransform>()->sizeDelta = {540, 40};
  storage->gameObject().AddComponent<StorageNote>()->text = storage;

  AnimationManager* reward = MakePopup(w, "Reward", cg, &p);
  auto* rewardIcon = reward->gameObject().AddComponent<RewardIcon>();
  // Gems come first and lives second; the icon below starts with the gems picture until another is
  // chosen.
  rewardIcon->sprites = {GameSprite(e, "icon_gems"), GameSprite(e, "icon_lives")};
  rewardIcon->icon = Picture(e, Rect(w, "Icon", p, {200, 200}), "icon_gems");
  Label(w, "Amount", p, {0, -170}, {}, 44)->color = Color::FromRGB(0xffd54a);

  // The help pictures.
  AnimationManager* help = MakePopup(w, "Tutorial", cg, &p);
  GameObject* picture = Rect(w, "Picture", p, {500, 500}, {0, 50});
  auto* viewer = picture->AddComponent<Tutorial>();
  // Loads help_0, help_1 and help_2 in reading order. The viewer steps through this list with Next
  // and Back, so another page needs only a further sprite and a higher limit.
  for (int i = 0; i < 3; ++i) viewer->sprites.push_back(GameSprite(e, "help_" + std::to_string(i)));
  viewer->image = Picture(e, picture, "help_0");
  Ref<Tutorial> v(viewer);
  ButtonAt(w, "Next", p, {185, -300}, [v] {
    if (v) v->Next();
  });
  ButtonAt(w, "Back", p, {-185, -300}, [v] {
    if (v) v->Back();
  });
  ButtonAt(w, "Play", p, {0, -300}, Op(help, &AnimationManager::PlayTutorial));

  AnimationManager* rate = MakePopup(w, "Rate", cg, &p);
  ButtonAt(w, "Rate", p, {0, -300}, Op(rate, &AnimationManager::GoRate));
  (void)lm;
}

// The sandbox store's question: the product, its price, Buy and Cancel. It
// sits above every popup and opens whenever the store asks.
void BuildStoreDialog(World& w, GameObject* cg) {
  Engine& e = w.engine();
  GameObject* dialog = Stretch(w, "StoreDialog", cg);
  Picture(e, dialog, "backdrop", true)->color = Color{0, 0, 0, 0.6f};
  GameObject* panel = Rect(w, "Image", dialog, {560, 420});
  Picture(e, panel, "panel_StoreDialog", true);
  // The component sits on the always present CanvasGlobal, not on the dialog. The dialog is
  // inactive between questions, and the component must be able to open it when the store asks.
  auto* store = cg->AddComponent<StoreDialog>();
  store->dialog = dialog;
  Label(w, "Heading", panel, {0, 150}, "Sandbox store", 28);
  // Title and price are empty fields that StoreDialog fills for each product; only the heading and
  // the button captions are fixed.
  store->title = Label(w, "Title", panel, {0, 70}, {}, 40);
  store->price = Label(w, "Price", panel, {0, 0}, {}, 40);
  Ref<StoreDialog> ref(store);
  GameObject* buy = ButtonAt(w, "Buy", panel, {-130, -130}, [ref] {
    if (ref) ref->Buy();
  });
  Label(w, "Text", buy, {}, "Buy");
  GameObject* cancel = ButtonAt(w, "Cancel", panel, {130, -130}, [ref] {
    if (ref) ref->Cancel();
  });
  Label(w, "Text", cancel, {}, "Cancel");
  // Hidden last, after the whole dialog is built and its fields are stored.
  dialog->SetActive(false);
}

// A plain dialog of the token (not a popup of the menu controller): a
// backdrop, its panel "Image" and a line of text.
GameObject* TokenDialog(World& w, GameObject* cg, const std::string& name, const std::string& text, Vector2 size,
                        Text** line = nullptr) {
  // The name also selects the art, "panel_" plus the name. The dialog gets no close button of its
  // own, so each caller must add a way out where there should be one.
  Engine& e = w.engine();
  GameObject* d = Stretch(w, name, cg);
  Picture(e, d, "backdrop", true)->color = Color{0, 0, 0, 0.6f};
  GameObject* panel = Rect(w, "Image", d, size);
  Picture(e, panel, "panel_" + name, true);
  // The text starts below the panel's header band (its art ends the band 0.21
  // of the shorter side below the top).
  const float top = size.y / 2 - 0.21f * std::min(size.x, size.y) - 10;
  // The 140-high box is centred 70 below top, so its upper edge lies exactly there. For a dialog
  // of 600 by 520, top is 260 - 109.2 - 10 = 140.8, and the box runs from 140.8 down to 0.8. Upper
  // alignment keeps a single line at that edge.
  Text* t = Label(w, "Text", panel, {0, top - 70}, text, 28);
  t->gameObject().GetComponent<RectTransform>()->sizeDelta = {size.x - 60, 140};
  t->alignment = TextAnchor::UpperCenter;
  t->wrap = true;
  // Optional way to get the text back. Callers that leave it out can find the same object under
  // "Image/Text".
  if (line) *line = t;
  d->SetActive(false);
  return d;
}

// ButtonAt with a caption child called "Text". Since the caption does not take the pointer, the
// whole button stays tappable.
GameObject* TextButton(World& w, const std::string& name, GameObject* parent, Vector2 at, const std::string& text,
                       std::function<void()> fn, Vector2 size = {200, 70}) {
  GameObject* b = ButtonAt(w, name, parent, at, std::move(fn), size);
  Label(w, "Text", b, {}, text, 26);
  return b;
}

// The token's bar on the map and its dialogs: the balance, withdrawal (address,
// confirmation, success), premium, the journey restart, the token's other app,
// and the operators' update and maintenance notices.
void BuildTokenDialogs(World& w, GameObject* cg, InitScript* is, GameObject* mapCanvas) {
  // Without an InitScript there is nothing for these buttons to call, so neither the bar nor the
  // dialogs are built. The rest of the game scene does not depend on them.
  if (!is) return;
  Ref<InitScript> ref(is);
  // Makes a listener out of an InitScript method, in the way Op does for a popup's controller.
  auto call = [ref](void (InitScript::*fn)()) {
    return [ref, fn] {
      if (ref) (ref.get()->*fn)();
    };
  };
  // Makes a listener that only switches an object off, for buttons that leave a dialog without any
  // further effect.
  auto hide = [](GameObject* o) {
    Ref<GameObject> r(o);
    return [r] {
      if (r) r->SetActive(false);
    };
  };
  is->updatePageAddress = "https://bloomchain.example/update";
  is->storeDetailsAddress = "https://play.google.com/store/apps/details";

  // The width of 0 is added to anchors at both sides, so the bar spans the canvas. Centred 165
  // below the top and 90 high, it covers 120 to 210, just under the map's own 120-high bar.
  // LevelsMap's topInset of 210 in BuildMap counts on this.
  GameObject* bar = Rect(w, "TokenBar", mapCanvas, {0, 90});
  auto* barRect = bar->GetComponent<RectTransform>();
  barRect->anchorMin = {0, 1};
  barRect->anchorMax = {1, 1};
  barRect->anchoredPosition = {0, -165};
  Picture(w.engine(), bar, "token_bar", true);
  is->BalanceQOR1 = Label(w, "BalanceQOR1", bar, {-230, 0}, "Balance: - QOR", 24);
  TextButton(w, "Withdraw", bar, {-30, 0}, "Withdraw", call(&InitScript::OpenDialogGame), {150, 60});
  TextButton(w, "Premium", bar, {130, 0}, "Premium", call(&InitScript::OpenDialogPremium), {150, 60});
  TextButton(w, "QOR", bar, {270, 0}, "QOR", call(&InitScript::moreGames), {100, 60});
  // Hangs below the bar: centred at -75 and 60 high, its top edge meets the bar's lower edge at
  // -45. It stays hidden until other code offers the restart.
  is->ButtonRestart = TextButton(w, "ButtonRestart", bar, {-30, -75}, "Restart", call(&InitScript::OpenDialogRestart),
                                 {150, 60});
  is->ButtonRestart->SetActive(false);
  // Signed out, the bar offers the sign-in on the start screen instead.
  GameObject* signIn = TextButton(w, "SignIn", bar, {0, 0}, "Sign in to earn QOR", call(&InitScript::backToMain),
                                  {460, 60});
  signIn->SetActive(false);
  auto* who = bar->AddComponent<TokenBarSignIn>();
  who->signIn = signIn;
  // These three give way to the sign-in button. "QOR" is in neither group, so it is left as it is
  // in both states.
  for (const char* shown : {"BalanceQOR1", "Withdraw", "Premium"}) who->signedIn.emplace_back(bar->Find(shown));

  // Lines that tell how each withdrawal request stands, under a dialog's text.
  auto withdrawals = [&](GameObject* panel, Vector2 at) {
    Text* t = Label(w, "Withdrawals", panel, at, {}, 22);
    t->gameObject().GetComponent<RectTransform>()->sizeDelta = {540, 150};
    t->wrap = true;
    // Collected in a list because two dialogs, "Dialog" and "DialogQOR", show these lines; both
    // texts have to be kept up to date.
    is->WithdrawalLists.emplace_back(t);
  };
  // d is reused for one dialog after another. Store it in its InitScript field before the next
  // assignment, and let listeners take it through hide, which keeps a Ref of its own.
  GameObject* d = TokenDialog(w, cg, "Dialog", "Finish the journey (all 100 levels) to withdraw your QOR.", {600, 520});
  withdrawals(d->Find("Image"), {0, 0});
  TextButton(w, "OK", d->Find("Image"), {0, -190}, "OK", call(&InitScript::OpenGame));
  is->Dialog = d;

  // First of the three steps of a withdrawal. "Withdraw" here calls CheckWithdraw, "Yes" in
  // DialogConfirm calls completeWithdraw, and "OK" in DialogSuccess calls withdrawSuccess. "No"
  // closes just the confirmation, so the address dialog is not touched by it.
  d = TokenDialog(w, cg, "DialogWithdraw", "Your QOR go to this Tron address:", {600, 560});
  GameObject* panel = d->Find("Image");
  is->QorBalance = Label(w, "QorBalance", panel, {0, 100}, "0", 36);
  GameObject* field = Rect(w, "Address", panel, {520, 64}, {0, 10});
  // This picture takes the pointer, unlike most, because tapping the field is how the player
  // starts typing.
  Picture(w.engine(), field, "text_field", true);
  is->tronAddress = Label(w, "Text", field, {}, {}, 26);
  is->tronAddress->gameObject().GetComponent<RectTransform>()->sizeDelta = {500, 60};
  is->tronAddress->shrinkToFit = true;  // a 34-character address fits its field
  auto* entry = field->AddComponent<TextField>();
  // The entry writes into the very Text that InitScript knows as tronAddress, so the typed address
  // needs no copying.
  entry->text = is->tronAddress;
  entry->maxBytes = 64;
  is->errorMessage = Label(w, "Error", panel, {0, -70}, {}, 24);
  ErrorLook(*is->errorMessage);
  is->errorMessage->gameObject().GetComponent<RectTransform>()->sizeDelta = {540, 50};
  is->errorMessage->wrap = true;
  // The error line is hidden until there is something to report; its space stays reserved above
  // the buttons.
  is->errorMessage->gameObject().SetActive(false);
  TextButton(w, "Withdraw", panel, {-120, -200}, "Withdraw", call(&InitScript::CheckWithdraw));
  TextButton(w, "Close", panel, {120, -200}, "Close", hide(d));
  is->DialogWithdraw = d;

  Text* question = nullptr;
  // Starts without words, since the question must name the address the player has entered. The
  // pointer to its text is stored as confirmRedeem for that purpose.
  d = TokenDialog(w, cg, "DialogConfirm", "", {600, 380}, &question);
  question->fontSize = 24;  // the 34-character address has a line of its own
  is->confirmRedeem = question;
  TextButton(w, "Yes", d->Find("Image"), {-120, -110}, "Yes", call(&InitScript::completeWithdraw));
  TextButton(w, "No", d->Find("Image"), {120, -110}, "No", hide(d));
  is->DialogConfirm = d;

  d = TokenDialog(w, cg, "DialogSuccess", "Your withdrawal request has been sent.", {560, 360});
  TextButton(w, "OK", d->Find("Image"), {0, -110}, "OK", call(&InitScript::withdrawSuccess));
  is->DialogSuccess = d;

  d = TokenDialog(w, cg, "DialogPremium", "", {600, 520});
  // The path "Image/Text" stays unambiguous because the buttons' captions, also called "Text", lie
  // one level deeper, under their buttons.
  is->PremiumQOR = d->Find("Image/Text")->GetComponent<Text>();
  is->PremiumDesk = Label(w, "PremiumDesk", d->Find("Image"), {0, 20},
                          "30 QOR for every new star of this journey", 24);
  is->PremiumDesk->gameObject().GetComponent<RectTransform>()->sizeDelta = {540, 90};
  is->PremiumDesk->wrap = true;
  // Kept in a field, as InitScript may need to change the button along with the dialog's texts.
  is->ButtonGetPremium = TextButton(w, "ButtonGetPremium", d->Find("Image"), {-120, -180}, "Get premium",
                                    call(&InitScript::buyPremium), {220, 70});
  TextButton(w, "Close", d->Find("Image"), {130, -180}, "Close", hide(d));
  is->DialogPremium = d;

  d = TokenDialog(w, cg, "DialogRestart", "", {600, 460});
  is->RestartText = d->Find("Image/Text")->GetComponent<Text>();
  TextButton(w, "Restart", d->Find("Image"), {-120, -150}, "Restart", call(&InitScript::buyRestart));
  TextButton(w, "Close", d->Find("Image"), {120, -150}, "Close", hide(d));
  is->DialogRestart = d;

  d = TokenDialog(w, cg, "DialogQOR", "QOR is the token you earn with stars. Its wallet app shows what it is worth.",
                  {600, 560});
  withdrawals(d->Find("Image"), {0, 10});
  TextButton(w, "Open", d->Find("Image"), {-120, -210}, "Open", call(&InitScript::openMoreGames));
  TextButton(w, "Close", d->Find("Image"), {120, -210}, "Close", hide(d));
  is->DialogQOR = d;

  // Offers only "Update" and no way to close it. The backdrop takes the pointer, so the game
  // behind cannot be played while this is open.
  d = TokenDialog(w, cg, "DialogUpdate", "A new version of the game is out.", {560, 360});
  TextButton(w, "Update", d->Find("Image"), {0, -110}, "Update", call(&InitScript::OpenUpdate));
  is->DialogUpdate = d;
  // Has no button at all: while it is active its backdrop holds back every tap on the scene
  // behind, until other code hides it.
  is->DialogMaintenance = TokenDialog(w, cg, "DialogMaintenance", "The game is under maintenance. Please come back later.",
                                      {560, 320});
}

// The test advert's screen: what plays and for how long; closing it skips it.
void BuildAdvertScreen(World& w, GameObject* cg) {
  GameObject* d = TokenDialog(w, cg, "AdvertScreen", "A short advert plays. Watch it to the end for the reward.",
                              {560, 400});
  Text* countdown = Label(w, "Countdown", d->Find("Image"), {0, -40}, {}, 40);
  countdown->gameObject().GetComponent<RectTransform>()->sizeDelta = {400, 60};
  Engine* e = &w.engine();
  TextButton(w, "Close", d->Find("Image"), {0, -130}, "Skip", [e] { e->adverts().Skip(); });
  // Placed on CanvasGlobal for the same reason as StoreDialog: the screen itself is inactive while
  // no advert plays, and something active has to open it.
  auto* screen = cg->AddComponent<AdvertScreen>();
  screen->screen = d;
  screen->countdown = countdown;
}

// The back button's question on the bare map.
void BuildQuitDialog(World& w, GameObject* cg) {
  GameObject* d = TokenDialog(w, cg, "QuitDialog", "Leave Bloomchain?", {520, 320});
  // Moves the text clear of the buttons. TokenDialog puts it at 160 - 67.2 - 10 - 70 = 12.8, so
  // its 140-high box would reach down to -57.2, past the buttons' top edge at -45. At 60 the box
  // ends at -10.
  d->Find("Image/Text")->GetComponent<RectTransform>()->anchoredPosition = {0, 60};
  Engine* e = &w.engine();
  TextButton(w, "Yes", d->Find("Image"), {-120, -80}, "Yes", [e] { e->Quit(); });
  TextButton(w, "No", d->Find("Image"), {120, -80}, "No", [r = Ref<GameObject>(d)] {
    if (r) r->SetActive(false);
  });
}

void BuildLevelPanel(World& w, const BoardScene& board) {
  Engine& e = w.engine();
  LevelManager* lm = board.levelManager;
  // Expects the level object to have a child "Canvas" already, made with the board; here it only
  // receives its components and content.
  GameObject* canvas = board.level->Find("Canvas");
  auto* c = canvas->AddComponent<Canvas>();
  c->renderMode = RenderMode::ScreenSpaceCamera;
  c->planeDistance = 5;
  // The lowest canvas order of the game scene: the map has 2, the popups 10 and the petals 20. An
  // open popup therefore covers this panel.
  c->sortingOrder = 1;
  canvas->AddComponent<RectTransform>();

  // A strip across the top edge: full width through the anchors, 220 high and centred 110 below
  // the top.
  GameObject* top = Rect(w, "Panel", canvas, {0, 220});
  auto* topRect = top->GetComponent<RectTransform>();
  topRect->anchorMin = {0, 1};
  topRect->anchorMax = {1, 1};
  topRect->anchoredPosition = {0, -110};
  // The second "Panel" inside the first holds the content. BuildHelpCards reaches it as
  // "Panel/Panel", so keep both names and their nesting.
  GameObject* panel = Stretch(w, "Panel", top);
  Picture(e, panel, "level_panel");
  // Left: the limit's icon, caption and counter; the counter places itself at
  // x -460 (moves) or -445 (time), so its anchor sits right of the panel's middle.
  CounterLabel(w, "Limit", panel, {-460, -42});
  auto* limitRect = panel->Find("Limit")->GetComponent<RectTransform>();
  // Both anchors are one point, so the box keeps its size. In a panel 1000 wide that point lies
  // 245 right of the middle, and the counter's x of -460 ends up 215 left of it.
  limitRect->anchorMin = limitRect->anchorMax = {0.745f, 0.5f};
  Text* caption = Label(w, "MovesLabel", panel, {-245, 32}, {}, 24);
  caption->gameObject().AddComponent<MovesLabel>();
  GameObject* limitIcon = Rect(w, "MovesTime", panel, {48, 48}, {-318, 32});
  Picture(e, limitIcon, "limit_moves");
  limitIcon->AddComponent<MovesTime>()->sprites = {GameSprite(e, "limit_moves"), GameSprite(e, "limit_time")};
  CounterLabel(w, "Score", panel, {-80, -42});
  // No function is passed, because Pause belongs to a GUIEvents component that is added to this
  // very button afterwards.
  GameObject* pauseButton = ButtonAt(w, "Pause", panel, {300, 20}, {}, {80, 80});
  auto* pauseEvents = pauseButton->AddComponent<GUIEvents>();
  Ref<GUIEvents> pe(pauseEvents);
  pauseButton->GetComponent<Button>()->onClick.AddListener([pe] {
    if (pe) pe->Pause();
  });
  // Goal panels; the ingredients panel holds the icons built per level.
  lm->ingrObject = Rect(w, "Ingredients", panel, {100, 100}, {110, -30});
  lm->ingrObject->SetActive(false);
  // The four goal panels and the ingredients holder share the spot {110, -30} and all start
  // inactive. The level manager receives each one to show what the level asks for.
  lm->blocksObject = GoalPanel(w, "Blocks", panel, "TargetBlocks", "block");
  lm->cageTargetObject = GoalPanel(w, "Cages", panel, "TargetCages", "cage");
  lm->bombTargetObject = GoalPanel(w, "Bombs", panel, "TargetBombs", "goal_bomb");
  lm->scoreTargetObject = GoalPanel(w, "ScoreTarget", panel, "CountStar", "goal_star");
  const char* starNames[] = {"star1", "star2", "star3"};
  // Pointers to the three separate fields let one loop fill them; entry i must match starNames[i].
  Ref<GameObject>* starFields[] = {&lm->star1Anim, &lm->star2Anim, &lm->star3Anim};
  auto* barStars = panel->AddComponent<BarStars>();
  for (int i = 0; i < 3; ++i) {
    // The stars stand at x -130, -80 and -30. They start hidden, and both BarStars and the level
    // manager know them: the first by picture, the second by object.
    GameObject* s = Rect(w, starNames[i], panel, {40, 40}, {-130 + 50.0f * static_cast<float>(i), 35});
    barStars->stars.emplace_back(Picture(e, s, "bar_star"));
    s->SetActive(false);
    *starFields[i] = s;
  }

  // In-level boosts: extra moves and extra time first.
  GameObject* boosts = Rect(w, "Boosts", canvas, {700, 140});
  // Both anchors lie at the middle of the bottom edge. Centred 80 above it and 140 high, the row
  // covers 10 to 150.
  auto* br = boosts->GetComponent<RectTransform>();
  br->anchorMin = br->anchorMax = {0.5f, 0};
  br->anchoredPosition = {0, 80};
  float x = -280;
  // The order is kept in two places: on screen from x -280 to 280 in steps of 140, and in
  // lm->InGameBoosts, where index 0 is extra moves and 1 extra time. Append new boosts at the end,
  // and widen the row for them, since five fill its 700 units.
  for (BoostType t : {BoostType::ExtraMoves, BoostType::ExtraTime, BoostType::Bomb, BoostType::Shovel, BoostType::Energy}) {
    GameObject* b = Rect(w, std::string(Name(t)), boosts, {120, 120}, {x, 0});
    x += 140;
    Picture(e, b, "boost_" + std::string(Name(t)), true);
    auto* icon = b->AddComponent<BoostIcon>();
    icon->type = t;
    BoostButtonParts(w, b, icon);
    lm->InGameBoosts.emplace_back(icon);
  }

  // The goal announcement, closing itself into the board's start.
  GameObject* prePlayObj = Stretch(w, "PrePlay", canvas);
  prePlayObj->SetActive(false);
  // The clip lasts a full second here, against 0.3 s for a popup. With PlayOnEnable off,
  // activating the object does not by itself start it.
  Controller(prePlayObj, OpenClip(1))->PlayOnEnable = false;
  GameObject* image = Rect(w, "Image", prePlayObj, {620, 400});
  Picture(e, image, "preplay_panel");
  auto* pre = prePlayObj->AddComponent<PrePlay>();
  pre->ingrObject = Rect(w, "Ingredients", image, {300, 100});
  for (int k = 1; k <= 2; ++k) Picture(e, Rect(w, "Ingr" + std::to_string(k), pre->ingrObject.get(), {80, 80}), "goal_image");
  // The goal holders are empty rectangles stacked in the middle, with names and fields of their
  // own. PrePlay gets all of them, and a level shows what fits its goal.
  pre->blocksObject = Rect(w, "Blocks", image, {100, 100});
  pre->scoreTargetObject = Rect(w, "Score", image, {100, 100});
  pre->cage = Rect(w, "Cages", image, {100, 100});
  pre->bomb = Rect(w, "Bombs", image, {100, 100});
  pre->items = Rect(w, "Items", image, {100, 100});
  CounterLabel(w, "TargetDescription1", image, {0, -120});
  CounterLabel(w, "Level", image, {0, 150});

  // Banners that hide themselves.
  for (const char* banner : {"NoMoreMatches"}) {
    GameObject* o = Rect(w, banner, canvas, {500, 150});
    Label(w, "Text", o, {}, "No more matches");
    o->SetActive(false);
    Controller(o, OpenClip(1.5f))->PlayOnEnable = false;
  }
  // Unlike the banner above, this one has no controller and no clip, so other code has to both
  // show and hide it.
  GameObject* complete = Rect(w, "PreCompleteBanner", canvas, {500, 150});
  Label(w, "Text", complete, {}, "Level complete!");
  complete->SetActive(false);

  GameObject* gameOverPanel = nullptr;
  // Hangs on the level's canvas and not on CanvasGlobal. It is thus drawn with the level's order
  // and is not among the dialogs that BuildGameScene gives OnTopWhenOpened.
  AnimationManager* gameOver = MakePopup(w, "MenuGameOver", canvas, &gameOverPanel);
  Label(w, "Text", gameOverPanel, {}, "Game over");
  (void)gameOver;
}

void BuildTutorial(World& w, const BoardScene& board) {
  Engine& e = w.engine();
  // The manager is a root object of its own, because the overlay it controls is inactive most of
  // the time and the manager must not be switched off with it.
  GameObject* managerObj = w.CreateObject("TutorialManager");
  auto* manager = managerObj->AddComponent<TutorialManager>();
  GameObject* overlay = w.CreateObject("TutorialOverlay", board.level);
  GameObject* dark = w.CreateObject("Dark", overlay);
  auto* dr = dark->AddComponent<SpriteRenderer>();
  dr->sprite = GameSprite(e, "tutorial_dark", {40, 40});
  dr->color = Color{0, 0, 0, 0.6f};
  // Order 3 for the dimming leaves room for pieces to be lifted above it; the hand at 7 is drawn
  // over both.
  dr->sortingOrder = 3;
  GameObject* hand = w.CreateObject("Hand", overlay);
  auto* hr = hand->AddComponent<SpriteRenderer>();
  hr->sprite = GameSprite(e, "tutorial_hand", {1.5f, 1.5f});
  hr->sortingOrder = 7;
  hand->AddComponent<HandTutorial>()->tutorialManager = manager;
  manager->tutorial = overlay;
  // What to do, between the level's panel and the board (level 1 is small).
  manager->text = w.CreateObject("Text", overlay);
  manager->text->transform().localPosition({0, 5.2f, 0});
  Text* how = manager->text->AddComponent<Text>();
  how->text = "Drag across 3 or more\nmatching pieces";
  how->fontSize = 40;
  how->outline = true;
  how->outlineColor = Color::FromRGB(0x2a2060);
  manager->canvas = w.CreateObject("Canvas", overlay);
  // Hiding the overlay hides its children too. They stay active in themselves, so switching the
  // overlay on shows dimming, hand and text together.
  overlay->SetActive(false);
}

// The help card of a level's new obstacle or goal, over the board, and the
// level panel's button that shows it again.
void BuildHelpCards(World& w, const BoardScene& board) {
  Engine& e = w.engine();
  // Relies on BuildLevelPanel having run: it needs the level's "Canvas" here and the inner
  // "Panel/Panel" further down.
  GameObject* canvas = board.level->Find("Canvas");
  auto* cards = w.CreateObject("HelpCards")->AddComponent<HelpCards>();
  // The picture's index is the topic's numeric value, so the list is filled for every topic in
  // order and without gaps.
  for (size_t i = 0; i < kHelpTopicCount; ++i)
    cards->pictures.push_back(GameSprite(e, HelpCardFor(static_cast<HelpTopic>(i)).picture));
  GameObject* card = Rect(w, "HelpCard", canvas, {600, 300}, {0, 40});
  GameObject* image = Stretch(w, "Image", card);
  // The card's art does not take the pointer, and neither do its labels. A touch on the card
  // therefore passes through to the board, as its last line invites.
  Picture(e, image, "panel_HelpCard");
  cards->title = Label(w, "Title", image, {0, 104}, {}, 38);
  cards->title->color = Color::FromRGB(0xffd54a);
  cards->title->outline = true;
  cards->title->outlineColor = Color::FromRGB(0x2a1850);
  cards->title->gameObject().GetComponent<RectTransform>()->sizeDelta = {520, 50};
  GameObject* pic = Rect(w, "Picture", image, {130, 130}, {-200, -10});
  cards->picture = Picture(e, pic, "block");
  cards->body = Label(w, "Text", image, {75, -10}, {}, 28);
  cards->body->wrap = true;
  cards->body->alignment = TextAnchor::MiddleLeft;
  cards->body->gameObject().GetComponent<RectTransform>()->sizeDelta = {370, 150};
  Text* tap = Label(w, "Tap", image, {0, -112}, "Touch the board to play", 24);
  tap->color = Color{1, 1, 1, 0.75f};
  tap->gameObject().GetComponent<RectTransform>()->sizeDelta = {520, 36};
  card->SetActive(false);
  cards->card = card;
  // The guided first move's hand, over the pieces.
  auto* guide = cards->gameObject().AddComponent<GuidedMove>();
  GameObject* hand = w.CreateObject("GuideHand", board.level);
  auto* hr = hand->AddComponent<SpriteRenderer>();
  hr->sprite = GameSprite(e, "tutorial_hand", {1.5f, 1.5f});
  // Above the tutorial's hand at 7 and its dimming at 3, so that the guiding hand is not covered
  // by them.
  hr->sortingOrder = 10;
  hand->SetActive(false);
  guide->hand = hand;
  guide->card = card;
  // The two are linked both ways: HelpCards knows the guide, and the guide knows the card's
  // object.
  cards->guide = guide;

  GameObject* panel = canvas->Find("Panel/Panel");
  Ref<HelpCards> ref(cards);
  // Stands under the pause button. That one is 80 high at y 20 and ends at -20; this one is 60
  // high at -62 and begins at -32.
  GameObject* button = ButtonAt(w, "Help", panel, {300, -62}, [ref] {
    if (ref) ref->ShowAgain();
  }, {60, 60});
  Label(w, "Mark", button, {0, 2}, "?", 36)->gameObject().GetComponent<RectTransform>()->sizeDelta = {60, 60};
  // Hidden at first, since a level without a help card has nothing to show again.
  button->SetActive(false);
  cards->button = button;
}

// Builds the map with its own canvas and bar, and connects it on both sides: taps on a level go to
// InitScript, and the level manager gets the map's object. is may be null.
LevelsMap* BuildMap(World& w, LevelManager* lm, InitScript* is) {
  Engine& e = w.engine();
  GameObject* mapObj = w.CreateObject("LevelsMap");
  auto* map = mapObj->AddComponent<LevelsMap>();
  // The number of levels is the number of level files found in the resources, so a new file
  // extends the map without a change here.
  map->Build(CountLevelFiles(e.resources()));
  GameObject* character = w.CreateObject("Character", mapObj);
  auto* cr = character->AddComponent<SpriteRenderer>();
  cr->sprite = GameSprite(e, "avatar_frame", {1, 1});
  cr->sortingOrder = 4;
  w.CreateObject("Avatar", character);
  w.CreateObject("AvatarManager", mapObj);

  // The map's own bar: gems, lives and their refill clock, settings.
  GameObject* canvasObj = Stretch(w, "Canvas", mapObj);
  canvasObj->AddComponent<Canvas>()->sortingOrder = 2;
  GameObject* bar = Rect(w, "Bar", canvasObj, {0, 120});
  auto* barRect = bar->GetComponent<RectTransform>();
  barRect->anchorMin = {0, 1};
  barRect->anchorMax = {1, 1};
  barRect->anchoredPosition = {0, -60};
  Picture(e, bar, "map_bar", true);
  // Gems with their icon and "+", lives with theirs, the refill clock (left-aligned,
  // so a longer time grows away from the count), "+", settings.
  Picture(e, Rect(w, "GemsIcon", bar, {52, 52}, {-312, 0}), "icon_gems");
  CounterLabel(w, "Gems", bar, {-245, 0});
  Picture(e, Rect(w, "LifesIcon", bar, {52, 52}, {-88, 0}), "icon_lives");
  CounterLabel(w, "Lifes", bar, {-36, 0});
  Text* timer = Label(w, "Timer", bar, {70, 0}, {}, 28);  // a clear gap after the count, so "4" and "15:55" stay apart
  timer->gameObject().GetComponent<RectTransform>()->sizeDelta = {120, 50};
  timer->alignment = TextAnchor::MiddleLeft;
  auto* refill = timer->gameObject().AddComponent<LIFESAddCounter>();
  refill->text = timer;
  // The shop is looked up by name at each tap. "CanvasGlobal" and "GemsShop" must therefore keep
  // their names, and a missing one makes the tap do nothing more.
  ButtonAt(w, "BuyGems", bar, {-170, 0}, [&w] {
    if (GameObject* shop = w.Find("CanvasGlobal")) {
      if (GameObject* g = shop->Find("GemsShop")) g->SetActive(true);
      PlaySoundOnce(w.engine(), &SoundBase::click);
    }
  }, {60, 60});
  // Under the bar: a word when "+" on full lives has nothing to sell.
  Text* full = Label(w, "LivesFull", bar, {0, -95}, {}, 28);
  full->gameObject().GetComponent<RectTransform>()->sizeDelta = {360, 50};
  full->outline = true;
  full->outlineColor = Color::FromRGB(0x2a2060);
  full->gameObject().SetActive(false);
  // Sits on the bar, which stays active, and not on the text, which is hidden between messages.
  auto* notice = bar->AddComponent<Notice>();
  notice->text = full;
  ButtonAt(w, "BuyLifes", bar, {150, 0}, [&w, n = Ref<Notice>(notice)] {
    InitScript* init = InitScript::Instance(w.engine());
    GameObject* canvas = w.Find("CanvasGlobal");
    // The click sounds before the checks, so the tap is acknowledged whichever way it goes.
    PlaySoundOnce(w.engine(), &SoundBase::click);
    if (!init || !canvas) return;
    // The shop opens only while a life can be added. With a cap of 5, for example, 4 lives open
    // it, while 5 or more bring the message instead.
    if (init->GetLife() < init->CapOfLife) {
      if (GameObject* shop = canvas->Find("LiveShop")) shop->SetActive(true);
    } else if (n) {
      n->Show("Lives are full");
    }
  }, {60, 60});
  GameObject* settingsButton = ButtonAt(w, "Settings", bar, {292, 0}, {}, {80, 80});
  auto* events = settingsButton->AddComponent<GUIEvents>();
  Ref<GUIEvents> ev(events);
  settingsButton->GetComponent<Button>()->onClick.AddListener([ev, &w] {
    GameObject* canvas = w.Find("CanvasGlobal");
    if (ev && canvas) ev->Settings(canvas->Find("Settings"));
  });

  Ref<InitScript> init(is);
  // The map only reports the number of the tapped level; what follows is InitScript's decision.
  // With a null is the Ref is empty and the tap has no effect.
  map->Subscribe([init](int level) {
    if (init) init->OnLevelClicked(level);
  });
  lm->LevelsMap = mapObj;
  map->topInset = 210;  // this bar and the token bar under it
  return map;
}

}  // namespace

// Returns false with error set and logged when the settings are missing or cannot be parsed. Both
// checks come before the first object is created, so a failure leaves the world and out as they
// were.
bool BuildGameScene(World& world, GameScene& out, SettingsError& error) {
  Engine& e = world.engine();
  GameSettings gs;
  auto text = e.resources().LoadText("settings");
  if (!text) {
    error = {0, text.error()};
    e.log().Error(error.Text());
    return false;
  }
  if (!ParseGameSettings(text.value(), gs, error)) {
    e.log().Error(error.Text());
    return false;
  }
  // Templates belong to the engine and outlast a scene, while this function runs at each load of
  // the game scene; the test keeps them from being registered again.
  if (!e.resources().FindTemplate("Prefabs/CollectGUIObj")) RegisterScreenTemplates(e);

  GameScene scene;
  GameObject* cg = world.CreateObject("CanvasGlobal");
  cg->AddComponent<Canvas>()->sortingOrder = 10;
  cg->AddComponent<RectTransform>();
  scene.canvasGlobal = cg;

  // Comes before the other builders: they need the level manager's fields, the level object and
  // its "Canvas".
  scene.board = BuildBoardScene(world);
  LevelManager* lm = scene.board.levelManager;
  // Puts the parsed settings on the level manager's object, where components can read them after
  // this function's gs is gone.
  lm->gameObject().AddComponent<GameConfig>()->settings = gs;
  lm->gameObject().AddComponent<OrvoInAppsIntegration>();
  lm->FailedCost = gs.FailedCost;
  // May find nothing. The settings are then not passed on, the map's level taps do nothing and
  // BuildTokenDialogs returns at once.
  InitScript* is = world.FindObjectOfType<InitScript>(true);
  if (is) {
    is->ShowRateEvery = gs.ShowRateEvery;
    is->RateURL = gs.RateURL;
  }
  BuildPopups(world, cg, lm, gs);
  BuildStoreDialog(world, cg);
  // Must precede BuildHelpCards, which hangs its card and button on the canvas and panel built
  // here.
  BuildLevelPanel(world, scene.board);
  BuildTutorial(world, scene.board);
  BuildHelpCards(world, scene.board);
  scene.map = BuildMap(world, lm, is);
  // Must follow BuildMap, because the token bar is placed on the map's canvas and not on
  // CanvasGlobal.
  BuildTokenDialogs(world, cg, is, scene.map->gameObject().Find("Canvas"));
  // Told on the map when a level's file cannot be used; nothing has been spent.
  GameObject* levelError = TokenDialog(world, cg, "DialogLevelError", "This level could not be loaded.", {560, 360});
  Ref<GameObject> levelErrorRef(levelError);
  TextButton(world, "OK", levelError->Find("Image"), {0, -110}, "OK", [levelErrorRef] {
    if (levelErrorRef) levelErrorRef->SetActive(false);
  });
  BuildQuitDialog(world, cg);
  BuildAdvertScreen(world, cg);
  // Runs once all the dialogs above are in place and covers the direct children of CanvasGlobal. A
  // dialog built after this loop would have to add the component itself.
  for (GameObject* dialog : cg->children()) dialog->AddComponent<OnTopWhenOpened>();
  // Stored on the level manager and called later, so it holds the manager through a Ref; the world
  // is kept by reference and must outlive it.
  lm->backButton = [&world, ref = Ref<LevelManager>(lm)] {
    if (ref) GameSceneBack(world, *ref);
  };
  AddStorageNotice(world);
  // The caller's scene is written only here, so it never sees a half-filled one.
  out = scene;
  return true;
}

namespace {

// Sets both players to the stored switches (both on before the first game) and
// starts the map's tune unless it plays already.
class StartScreenSound : public Component {
 public:
  // Asks for no update phases: the work is done once, in Start.
  unsigned Phases() const override { return 0; }
  void Start() override {
    Settings& s = engine().settings();
    // The stored switches read as 0 when they have never been written, which would start a new
    // player in silence. This flag tells that case apart. The key's spelling is part of the saved
    // data and has to stay as it is.
    const bool first = s.GetInt("Lauched", 0) == 0;
    if (SoundBase* sound = SoundBase::Instance(engine()); sound && sound->audioSource)
      sound->audioSource->volume(first ? 1.0f : static_cast<float>(s.GetInt("Sound", 0)));
    MusicBase* music = MusicBase::Instance(engine());
    AudioSource* src = music ? music->source() : nullptr;
    // Without a music source there is no volume to set and nothing to play; the sound player has
    // been dealt with already.
    if (!src) return;
    // The stored number is used directly as the volume: 0 is silent and 1 is full.
    src->volume(first ? 1.0f : static_cast<float>(s.GetInt("Music", 0)));
    // True only if the source is playing and its clip is the first in the list; the test for an
    // empty list guards the index. In that case PlayMusic is left out, which would otherwise
    // interrupt the tune on the way back from the map.
    const bool mapTune = src->isPlaying() && src->clip && !music->music.empty() && src->clip == music->music[0];
    if (!mapTune) music->PlayMusic(0);
  }
};

// A tappable text field of the account dialog: its frame, caption and text.
Text* Field(World& w, const std::string& name, GameObject* panel, float y, const std::string& caption,
            std::function<void()> focus) {
  // The caption stands 55 above the field's middle, so for the field at y 90 it is at 145. Callers
  // have to leave that room above each field.
  Label(w, name + "Caption", panel, {0, y + 55}, caption, 26);
  // The field is a button whose listener gives it the focus. Its text is 440 wide in a frame of
  // 460, which leaves 10 at either side, and long entries shrink to fit.
  GameObject* field = ButtonAt(w, name, panel, {0, y}, std::move(focus), {460, 64});
  Text* text = Label(w, "Text", field, {}, {}, 28);
  text->gameObject().GetComponent<RectTransform>()->sizeDelta = {440, 60};
  text->shrinkToFit = true;
  return text;
}

// The start screen's sign-in: both providers' buttons, the account line,
// logout with its confirmation, the privacy policy and the local account dialog.
void BuildSignIn(World& w, GameObject* canvas, GameObject* play) {
  // The component lives on the canvas, which stays active, and receives every button and dialog it
  // has to show or hide.
  auto* screen = canvas->AddComponent<SignUpIn>();
  Ref<SignUpIn> ref(screen);
  // Like the helper in BuildTokenDialogs, but each tap also clicks. The sound comes before the Ref
  // is tested, so it does not depend on the sign-in component.
  auto call = [ref, e = &w.engine()](void (SignUpIn::*fn)()) {
    return [ref, fn, e] {
      PlaySoundOnce(*e, &SoundBase::click);
      if (ref) (ref.get()->*fn)();
    };
  };
  screen->PlayButton = play;
  screen->SignInButton =
      ButtonAt(w, "SignInButton", canvas, {0, -60}, call(&SignUpIn::googleSignInButton), {420, 90});
  Label(w, "Text", screen->SignInButton.get(), {}, "Sign in with Google");
  screen->FsignInButton =
      ButtonAt(w, "FsignInButton", canvas, {0, -170}, call(&SignUpIn::FacebookSignInButton), {420, 90});
  Label(w, "Text", screen->FsignInButton.get(), {}, "Sign in with Facebook");
  screen->LogoutButton = ButtonAt(w, "LogoutButton", canvas, {0, -330}, call(&SignUpIn::AskLogout), {200, 70});
  Label(w, "Text", screen->LogoutButton.get(), {}, "Logout");
  screen->PolicyButton = ButtonAt(w, "PolicyButton", canvas, {220, -560}, call(&SignUpIn::OpenPrivacyPolicy), {200, 60});
  Label(w, "Text", screen->PolicyButton.get(), {}, "Privacy", 24);
  screen->privacyPolicyAddress = "https://bloomchain.example/privacy";
  screen->Account = Label(w, "Account", canvas, {0, 120}, {}, 28);
  screen->Account->outline = true;  // white on the sky and on the clouds alike
  screen->Account->outlineColor = Color::FromRGB(0x1f3b66);
  screen->Account->gameObject().GetComponent<RectTransform>()->sizeDelta = {600, 90};
  screen->Account->wrap = true;  // a refused sign-in's reason

  // Opened by way of AskLogout on the logout button. "Yes" goes to SignUpIn::DialogConfirm and
  // "No" to DialogCancel, so the component decides and also closes the dialog.
  GameObject* confirm = Stretch(w, "DialogConfirm", canvas);
  Picture(w.engine(), confirm, "backdrop", true)->color = Color{0, 0, 0, 0.6f};
  GameObject* cp = Rect(w, "Image", confirm, {520, 320});
  Picture(w.engine(), cp, "panel_DialogConfirm", true);
  Label(w, "Question", cp, {0, 70}, "Log out?", 32);
  Label(w, "Text", ButtonAt(w, "Yes", cp, {-120, -80}, call(&SignUpIn::DialogConfirm)), {}, "Yes");
  Label(w, "Text", ButtonAt(w, "No", cp, {120, -80}, call(&SignUpIn::DialogCancel)), {}, "No");
  confirm->SetActive(false);
  screen->ConfirmDialog = confirm;

  GameObject* dialogObj = Stretch(w, "AccountDialog", canvas);
  Picture(w.engine(), dialogObj, "backdrop", true)->color = Color{0, 0, 0, 0.6f};
  auto* dialog = dialogObj->AddComponent<LocalAccountDialog>();
  // The dialog and the sign-in component know each other: this gives the dialog its way back, and
  // screen->AccountDialog below gives the component its way in.
  dialog->screen = screen;
  GameObject* dp = Rect(w, "Image", dialogObj, {600, 640});
  Picture(w.engine(), dp, "panel_AccountDialog", true);
  dialog->heading = Label(w, "Heading", dp, {0, 250}, {}, 30);
  dialog->heading->gameObject().GetComponent<RectTransform>()->sizeDelta = {540, 90};
  Ref<LocalAccountDialog> d(dialog);
  // Focus takes the field's number: 0 is the e-mail and 1 the display name. Keep these in step
  // with LocalAccountDialog if a field is added.
  dialog->emailLabel = Field(w, "Email", dp, 90, "E-mail", [d] {
    if (d) d->Focus(0);
  });
  dialog->nameLabel = Field(w, "Name", dp, -60, "Display name", [d] {
    if (d) d->Focus(1);
  });
  dialog->error = Label(w, "Error", dp, {0, -150}, {}, 24);
  ErrorLook(*dialog->error);
  dialog->error->gameObject().GetComponent<RectTransform>()->sizeDelta = {540, 50};
  Label(w, "Text", ButtonAt(w, "SignIn", dp, {-130, -250}, [d, e = &w.engine()] {
    PlaySoundOnce(*e, &SoundBase::click);
    if (d) d->Submit();
  }), {}, "Sign in");
  Label(w, "Text", ButtonAt(w, "Cancel", dp, {130, -250}, [d, e = &w.engine()] {
    PlaySoundOnce(*e, &SoundBase::click);
    if (d) d->Cancel();
  }), {}, "Cancel");
  dialogObj->SetActive(false);
  screen->AccountDialog = dialog;
}

}  // namespace

void BuildMainScene(World& world) {
  Engine& e = world.engine();
  GameObject* cam = world.CreateObject("Main Camera");
  cam->tag("MainCamera");
  cam->transform().localPosition({0, 0, -10});
  cam->AddComponent<Camera>();
  // No parent, so this is the root of the start screen. It is stretched like any other part and
  // carries the background picture itself.
  GameObject* canvas = Stretch(world, "Canvas", nullptr);
  canvas->AddComponent<Canvas>();
  Picture(e, canvas, "start_background");
  Text* title = Label(world, "Title", canvas, {0, 300}, "Bloomchain", 72);
  title->outline = true;  // white on the pale sky needs an edge
  title->outlineColor = Color::FromRGB(0x2a5d9a);
  // Made before the sign-in because BuildSignIn is handed this button. Its listener is added
  // afterwards, as it calls the GUIEvents on the button itself.
  GameObject* play = ButtonAt(world, "Play", canvas, {0, -200}, {}, {240, 100});
  auto* events = play->AddComponent<GUIEvents>();
  Ref<GUIEvents> ev(events);
  play->GetComponent<Button>()->onClick.AddListener([ev] {
    if (ev) ev->Play();
  });
  // Waits hidden under the play button until loading begins.
  Label(world, "Loading", play, {0, -100}, "Loading...")->gameObject().SetActive(false);
  BuildSignIn(world, canvas, play);
  // The start screen shares the game's players: its clicks sound and the map's
  // tune plays (carried on from the map when it was playing there).
  AddPlayers(world);
  // Added after the players, because its Start looks both of them up and skips one that is not
  // there.
  world.CreateObject("StartScreenSound")->AddComponent<StartScreenSound>();
  AddStorageNotice(world);
}

// Registers both scenes under the names that LoadScene uses; the settings popup's "Account"
// button, for example, loads "main". Nothing is built until a scene is loaded.
void RegisterGameScenes(Engine& engine, std::function<void(bool, const GameScene&, const SettingsError&)> onGame) {
  engine.RegisterScene("main", [](World& w) { BuildMainScene(w); });
  engine.RegisterScene("game", [onGame = std::move(onGame)](World& w) {
    GameScene scene;
    SettingsError error;
    const bool ok = BuildGameScene(w, scene, error);
    // Called after each build of the game scene, also a failed one, where ok is false, scene is
    // empty and error tells why. Both objects are locals of this function, so a callback has to
    // copy what it wants to keep. An empty callback is allowed.
    if (onGame) onGame(ok, scene, error);
  });
}

}  // namespace bc
