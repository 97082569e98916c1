/*
 * Drives an Engine frame by frame and checks what components hear, when destroyed objects go, and
 * how lookup, transforms, messages, templates and scene changes behave. Each test builds its own
 * quiet Engine, changes the World directly and steps frames by hand, so it can look at the state
 * between a call and the end of its frame. That gap matters: destroyed objects read as missing at
 * once, while OnDestroy, the release of memory and a scene requested with LoadScene wait for the
 * frame. Recorder components append entries such as A:Awake to a list the test owns, which is then
 * compared in order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>

#include "platform/engine.h"
#include "tests/engine_fixture.h"

namespace bc {
namespace {

using test::QuietConfig;
using test::Recorder;
using Calls = std::vector<std::string>;

TEST(Lifecycle, OrderOverFramesAndDestruction) {
  Calls calls;  // outlives the engine, which still reports OnDestroy at teardown
  Engine e(QuietConfig());
  GameObject* o = e.world().CreateObject("A");
  o->AddComponent<Recorder>(&calls);
  // Both entries exist before any frame has run: adding a component to an active object wakes and
  // enables it inside AddComponent. Start waits for the next frame.
  EXPECT_EQ(calls, (Calls{"A:Awake", "A:OnEnable"}));

  calls.clear();
  e.Frame(0.02);  // exactly one fixed step in this frame
  EXPECT_EQ(calls, (Calls{"A:Start", "A:FixedUpdate", "A:Update", "A:LateUpdate"}));

  calls.clear();
  e.world().Destroy(o);
  // Only OnDisable comes from inside Destroy. The list is not cleared afterwards, so the next
  // comparison also shows that no update slips in before OnDestroy.
  EXPECT_EQ(calls, (Calls{"A:OnDisable"}));
  e.Frame();
  // Missing from the moment of the call: no more updates, then OnDestroy at the end of the frame.
  EXPECT_EQ(calls, (Calls{"A:OnDisable", "A:OnDestroy"}));
  EXPECT_EQ(e.world().objectCount(), 0u);
}

TEST(Lifecycle, InactiveObjectWakesOnFirstActivation) {
  Calls calls;  // outlives the engine, which still reports OnDestroy at teardown
  Engine e(QuietConfig());
  GameObject* popup = e.world().CreateObject("Popup");
  popup->SetActive(false);
  popup->AddComponent<Recorder>(&calls);
  e.Frame();
  EXPECT_TRUE(calls.empty());

  popup->SetActive(true);
  EXPECT_EQ(calls, (Calls{"Popup:Awake", "Popup:OnEnable"}));
  calls.clear();
  // Off and on again before any frame: the component has now been enabled twice but never started,
  // and the frame below must still give one Start.
  popup->SetActive(false);
  popup->SetActive(true);
  EXPECT_EQ(calls, (Calls{"Popup:OnDisable", "Popup:OnEnable"}));  // Awake only once
  calls.clear();
  e.Frame(0.001);  // no fixed step
  EXPECT_EQ(calls, (Calls{"Popup:Start", "Popup:Update", "Popup:LateUpdate"}));
}

TEST(Lifecycle, BuildDefersAwakeUntilFieldsAreSet) {
  Engine e(QuietConfig());
  struct Probe : Component {
    int value = 0;
    // Starts at -1 to tell an Awake that has not run from one that ran too early, which would have
    // stored the 0 of the unset value.
    int seenInAwake = -1;
    void Awake() override { seenInAwake = value; }
  };
  // Holds Awake back until EndBuild. Without the pair, AddComponent would call Awake at once and
  // the 42 assigned afterwards would come too late for it.
  e.world().BeginBuild();
  GameObject* o = e.world().CreateObject("Probe");
  Probe* p = o->AddComponent<Probe>();
  p->value = 42;
  EXPECT_EQ(p->seenInAwake, -1);
  e.world().EndBuild();
  EXPECT_EQ(p->seenInAwake, 42);
}

TEST(Lifecycle, ParentDeactivationReachesChildren) {
  Calls calls;  // outlives the engine, which still reports OnDestroy at teardown
  Engine e(QuietConfig());
  GameObject* parent = e.world().CreateObject("P");
  GameObject* child = e.world().CreateObject("C", parent);
  child->AddComponent<Recorder>(&calls);
  calls.clear();
  parent->SetActive(false);
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  EXPECT_EQ(calls, (Calls{"C:OnDisable"}));
  // The child is already off through its parent, so clearing its own flag sends no second
  // OnDisable. The flag only tells once the parent is active again.
  child->SetActive(false);
  parent->SetActive(true);
  EXPECT_EQ(calls, (Calls{"C:OnDisable"}));  // its own flag keeps it off
}

TEST(Destroy, HandlesReadMissingAtOnceAndMemoryGoesAtFrameEnd) {
  Engine e(QuietConfig());
  GameObject* board = e.world().CreateObject("Board");
  GameObject* piece = e.world().CreateObject("Piece", board);
  Recorder* comp = piece->AddComponent<Recorder>();
  Ref<GameObject> pieceRef(piece);
  Ref<Recorder> compRef(comp);
  Ref<GameObject> boardRef(board);

  e.world().Destroy(board);
  EXPECT_FALSE(boardRef);
  EXPECT_FALSE(pieceRef);  // children go with their parent
  EXPECT_FALSE(compRef);
  EXPECT_EQ(e.world().Find("Piece"), nullptr);
  EXPECT_EQ(e.world().objectCount(), 2u);  // still allocated until the frame ends
  e.Frame();
  EXPECT_EQ(e.world().objectCount(), 0u);
  EXPECT_FALSE(pieceRef);  // the handle outlives the object safely
  EXPECT_EQ(pieceRef.get(), nullptr);
}

// Counts the frames its routine has seen, so a routine that outlived its object would show.
class Ticker : public Component {
 public:
  explicit Ticker(int* ticks) : ticks_(ticks) {}
  void Start() override { StartCoroutine(Tick()); }
  // Counts first and waits after, so starting it adds one and each resumption adds another. The
  // loop has no exit of its own: it stops only when something outside ends it, here the removal of
  // its object.
  Routine Tick() {
    while (true) {
      ++*ticks_;
      co_await NextFrame();
    }
  }

 private:
  int* ticks_;
};

TEST(Destroy, MemoryOfRemovedObjectsServesNewOnesThatCarryNothingOfTheOld) {
  Calls calls;
  Engine e(QuietConfig());
  World& w = e.world();
  int ticks = 0;
  GameObject* old = w.CreateObject("Old");
  old->tag("Item");
  old->layer(3);
  old->AddComponent<Ticker>(&ticks);
  // Switched off on purpose, like the tag, the layer and the inactive child: each is a setting
  // that must not show up in an object made later in the same memory.
  old->AddComponent<Recorder>(&calls)->enabled(false);
  GameObject* child = w.CreateObject("Child", old);
  child->SetActive(false);
  const Ref<GameObject> oldRef(old), childRef(child);
  const Ref<Ticker> tickerRef(old->GetComponent<Ticker>());
  // Kept as integers, because the pointers must not be used once the objects are freed. Only these
  // numbers are compared later.
  const uintptr_t oldAt = reinterpret_cast<uintptr_t>(old), childAt = reinterpret_cast<uintptr_t>(child);
  e.Frame();
  ASSERT_EQ(ticks, 1);
  w.Destroy(old);
  e.Frame();

  // Made the same way, the new objects land where the removed ones were.
  GameObject* a = w.CreateObject("A");
  GameObject* b = w.CreateObject("B");
  // A set, because the test asks that both places are used again, not which new object gets which.
  const std::set<uintptr_t> reused{reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b)};
  EXPECT_EQ(reused, (std::set<uintptr_t>{oldAt, childAt}));
  calls.clear();
  Recorder* r = a->AddComponent<Recorder>(&calls);
  e.Frame();
  e.Frame();
  EXPECT_EQ(ticks, 1) << "the old routine ended with its object";
  EXPECT_FALSE(oldRef);
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(tickerRef);
  for (GameObject* o : {a, b}) {
    // One of the new objects sits at the address oldRef was made for, and still the two handles
    // must differ: a handle stands for one object, not for a place in memory.
    EXPECT_NE(Ref<GameObject>(o), oldRef);
    EXPECT_EQ(o->tag(), "Untagged");
    EXPECT_EQ(o->layer(), 0);
    EXPECT_TRUE(o->activeSelf());
    EXPECT_TRUE(o->activeInHierarchy());
    EXPECT_TRUE(o->children().empty());
    EXPECT_EQ(o->parent(), nullptr);
    EXPECT_EQ(o->GetComponent<Ticker>(), nullptr);
  }
  EXPECT_EQ(b->components().size(), 0u);
  ASSERT_EQ(a->components().size(), 1u);
  EXPECT_TRUE(r->enabled());
  // A new component's whole life from its start; nothing is heard from the old one.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3), (Calls{"A:Awake", "A:OnEnable", "A:Start"}));
  for (const std::string& c : calls) EXPECT_EQ(c.rfind("A:", 0), 0u) << c;
  EXPECT_EQ(w.Find("Old"), nullptr);
  EXPECT_EQ(w.FindGameObjectsWithTag("Item").size(), 0u);

  // A handle to the new object sees it die in turn; one to a component made outside any world too.
  const Ref<GameObject> aRef(a);
  w.Destroy(a);
  EXPECT_FALSE(aRef);
  // Owned by the unique_ptr and attached to no object, so no world can report its end. Its
  // destruction alone has to clear the handle.
  auto loose = std::make_unique<Recorder>();
  const Ref<Recorder> looseRef(loose.get());
  EXPECT_TRUE(looseRef);
  loose.reset();
  EXPECT_FALSE(looseRef);
}

TEST(Destroy, DelayedDestructionFollowsTheGameClock) {
  Engine e(QuietConfig());
  Ref<GameObject> o(e.world().CreateObject("Effect"));
  e.world().Destroy(o.get(), 0.5f);
  e.RunFrames(20);  // 0.33 s
  EXPECT_TRUE(o);
  e.clock().timeScale(0);
  e.RunFrames(120);  // frozen: the delay holds
  EXPECT_TRUE(o);
  e.clock().timeScale(1);
  // These make 31 frames that counted, about 0.52 s at sixty frames a second, just past the 0.5 s
  // delay. Had the 120 frozen frames counted too, the object would have gone long before.
  e.RunFrames(11);
  EXPECT_FALSE(o);
}

TEST(Destroy, ComponentAloneLeavesItsObject) {
  Calls calls;  // outlives the engine, which still reports OnDestroy at teardown
  Engine e(QuietConfig());
  GameObject* o = e.world().CreateObject("O");
  Recorder* r = o->AddComponent<Recorder>(&calls);
  e.world().Destroy(r);
  EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
  e.Frame();
  EXPECT_EQ(calls.back(), "O:OnDestroy");
  EXPECT_TRUE(o->alive());
  EXPECT_TRUE(o->components().empty());
}

// Components destroyed on their own hear OnDestroy in the order they were
// made, whatever order they were destroyed in; one destroyed from such an
// OnDestroy and made later is told in the same frame.
TEST(Destroy, ComponentsAloneAreToldInTheOrderTheyWereMade) {
  Calls calls;
  Engine e(QuietConfig());
  std::vector<Recorder*> made;
  for (const char* name : {"A", "B", "C", "D"})
    made.push_back(e.world().CreateObject(name)->AddComponent<Recorder>(&calls));
  class Chain : public Component {
   public:
    Component* next = nullptr;
    // Runs while the frame is handing out OnDestroy calls, so it adds to the work in progress. F
    // was made after E and therefore still lies ahead in the order.
    void OnDestroy() override { world().Destroy(next); }
  };
  auto* chain = e.world().CreateObject("E")->AddComponent<Chain>();
  auto* last = e.world().CreateObject("F")->AddComponent<Recorder>(&calls);
  chain->next = last;
  e.Frame();
  calls.clear();
  // Destroyed as D, E, A, C but told in the order of making. E's Chain writes nothing to the list,
  // and B is left alone, so neither name is expected.
  e.world().Destroy(made[3]);
  e.world().Destroy(chain);
  e.world().Destroy(made[0]);
  e.world().Destroy(made[2]);
  e.Frame();
  std::vector<std::string> told;
  // The same frame also records updates and OnDisable entries, which are filtered out here.
  for (const std::string& c : calls)
    if (c.ends_with(":OnDestroy")) told.push_back(c);
  EXPECT_EQ(told, (Calls{"A:OnDestroy", "C:OnDestroy", "D:OnDestroy", "F:OnDestroy"}));
  EXPECT_EQ(e.world().objectCount(), 6u);  // the objects stay
}

// Objects go in any order while others are made; the survivors stay whole.
TEST(Destroy, ObjectsGoInAnyOrderAndTheRestStay) {
  Engine e(QuietConfig());
  World& w = e.world();
  std::vector<Ref<GameObject>> objects;
  for (int i = 0; i < 12; ++i) {
    GameObject* o = w.CreateObject("O" + std::to_string(i));
    if (i % 3 == 0) w.CreateObject("Child" + std::to_string(i), o);
    objects.emplace_back(o);
  }
  size_t count = w.objectCount();
  EXPECT_EQ(count, 16u);
  for (const std::vector<int>& batch : std::vector<std::vector<int>>{{7, 0, 11}, {3}, {1, 10, 5, 9}}) {
    for (int i : batch) {
      // An object with a child takes two off the count. From 16, the first batch removes 4 and New
      // adds 1, giving 13; the second batch leads to 12 and the third to 8.
      count -= i % 3 == 0 ? 2 : 1;
      w.Destroy(objects[static_cast<size_t>(i)].get());
    }
    w.CreateObject("New");
    ++count;
    e.Frame();
    EXPECT_EQ(w.objectCount(), count);
    for (size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i]) continue;
      EXPECT_EQ(w.Find("O" + std::to_string(i)), objects[i].get());
      if (i % 3 == 0) {
        EXPECT_NE(w.Find("O" + std::to_string(i) + "/Child" + std::to_string(i)), nullptr);
      }
    }
  }
  EXPECT_EQ(w.objectCount(), 3u + 2u + 3u);  // O2, O4, O6 and its child, O8, and three "New"
}

TEST(Find, ByNameByChildPathAndByTag) {
  Engine e(QuietConfig());
  World& w = e.world();
  GameObject* canvas = w.CreateObject("CanvasGlobal");
  GameObject* image = w.CreateObject("Image", canvas);
  GameObject* video = w.CreateObject("Video", image);
  GameObject* na = w.CreateObject("AdsNotAvailable", video);
  na->SetActive(false);
  GameObject* a = w.CreateObject("Item", canvas);
  GameObject* b = w.CreateObject("Item", canvas);
  a->tag("Item");
  b->tag("Item");

  struct Case {
    const char* path;
    GameObject* expected;
  };
  // A search from an object follows a path that begins at its direct children and also sees
  // inactive ones. So AdsNotAvailable is found by its full path, while Video alone is not, being a
  // grandchild. An empty path finds nothing.
  for (const Case& c : {Case{"Image/Video/AdsNotAvailable", na}, Case{"Image/Video", video}, Case{"Image/Nope", nullptr},
                        Case{"Video", nullptr}, Case{"", nullptr}})
    EXPECT_EQ(canvas->Find(c.path), c.expected) << c.path;
  EXPECT_EQ(canvas->transform().Find("Image/Video/AdsNotAvailable"), &na->transform());

  EXPECT_EQ(w.Find("CanvasGlobal"), canvas);
  EXPECT_EQ(w.Find("Video"), video);
  EXPECT_EQ(w.Find("AdsNotAvailable"), nullptr);  // scene-wide search sees active objects only
  EXPECT_EQ(w.Find("CanvasGlobal/Image/Video"), video);
  EXPECT_EQ(w.FindGameObjectsWithTag("Item"), (std::vector<GameObject*>{a, b}));
  // One item is hidden and the other destroyed; both must leave the tag search at once, without a
  // frame in between.
  b->SetActive(false);
  w.Destroy(a);
  EXPECT_TRUE(w.FindGameObjectsWithTag("Item").empty());
}

TEST(Transform, WorldAndLocalThroughRotatedScaledParents) {
  Engine e(QuietConfig());
  GameObject* field = e.world().CreateObject("GameField");
  field->transform().localPosition({10, 0, -10});
  field->transform().localScale({2, 2, 1});
  field->transform().localEulerAngles({0, 0, 90});
  GameObject* cell = e.world().CreateObject("Cell", field);
  // The parent's scale makes this (2, 0, 0), its quarter turn (0, 2, 0), and its position moves
  // that to (10, 2, -10).
  cell->transform().localPosition({1, 0, 0});
  const Vector3 p = cell->transform().position();
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(p.y, 2, 1e-5);
  EXPECT_NEAR(p.z, -10, 1e-5);
  // The way back: 4 above the parent, turned back by 90 degrees, is 4 along its x axis, and
  // dividing by the scale of 2 gives a local x of 2.
  cell->transform().position({10, 4, -10});
  EXPECT_NEAR(cell->transform().localPosition().x, 2, 1e-5);
  EXPECT_NEAR(cell->transform().localPosition().y, 0, 1e-5);

  // Re-parenting keeps the world placement unless asked otherwise.
  cell->transform().SetParent(nullptr, true);
  EXPECT_NEAR(cell->transform().localPosition().y, 4, 1e-5);
  EXPECT_NEAR(cell->transform().rotationZ(), 90, 1e-4);
  // With false the local values stay as they are and the world placement moves instead: local y
  // remains 4, although the parent's scale and turn now apply to it again.
  cell->transform().SetParent(&field->transform(), false);
  EXPECT_NEAR(cell->transform().localPosition().y, 4, 1e-5);
  EXPECT_EQ(field->transform().GetChild(0), &cell->transform());
}

TEST(Messages, SendAndBroadcastByName) {
  Engine e(QuietConfig());
  struct Ticker : Component {
    int ticks = 0;
    int last = 0;
    Ticker() {
      Bind("BombTick", &Ticker::Tick);
      Bind("Add", [this](const MessageArg& a) { last = std::get<int>(a); });
    }
    void Tick() { ++ticks; }
  };
  GameObject* field = e.world().CreateObject("GameField");
  std::vector<Ticker*> pieces;
  for (int i = 0; i < 3; ++i) pieces.push_back(e.world().CreateObject("Item", field)->AddComponent<Ticker>());
  pieces[2]->gameObject().SetActive(false);
  field->BroadcastMessage("BombTick");
  EXPECT_EQ(pieces[0]->ticks, 1);
  EXPECT_EQ(pieces[1]->ticks, 1);
  EXPECT_EQ(pieces[2]->ticks, 0);  // inactive objects hear nothing
  // Reaches only the components of this one object and returns whether an operation of that name
  // was found, hence false for Nobody.
  EXPECT_TRUE(pieces[0]->gameObject().SendMessage("Add", 7));
  EXPECT_EQ(pieces[0]->last, 7);
  EXPECT_FALSE(pieces[0]->gameObject().SendMessage("Nobody"));
}

TEST(Messages, AnOperationMayRebindItselfAndABroadcastMayChangeTheTreeItWalks) {
  Engine e(QuietConfig());
  struct Piece : Component {
    std::vector<std::string>* trace = nullptr;
    Piece() { Bind("Tick", &Piece::First); }
    // Rebinds its own name while it runs: the next message runs the new one.
    void First() {
      trace->push_back(name() + ":first");
      Bind("Tick", [this](const MessageArg&) { trace->push_back(name() + ":lambda"); });
      // Replaces the function bound one line earlier before any message can reach it, so no entry
      // ending in lambda may appear in the trace.
      Bind("Tick", &Piece::Second);
      trace->push_back(name() + ":first done");
    }
    void Second() {
      trace->push_back(name() + ":second");
      // Mid-broadcast, a sibling destroyed is skipped; a child made by its parent's operation hears it.
      if (GameObject* b = world().Find("Field/B")) world().Destroy(b);
      // Only A makes children, once in each later round. The new A2 still runs First in the round
      // that made it, and Second in the one after. Its trace is set before the walk gets to it.
      if (name() == "A") world().CreateObject("A2", &gameObject())->AddComponent<Piece>()->trace = trace;
    }
  };
  std::vector<std::string> trace;
  GameObject* field = e.world().CreateObject("Field");
  for (const char* n : {"A", "B"}) e.world().CreateObject(n, field)->AddComponent<Piece>()->trace = &trace;
  field->BroadcastMessage("Tick");
  field->BroadcastMessage("Tick");
  field->BroadcastMessage("Tick");
  EXPECT_EQ(trace, (std::vector<std::string>{"A:first", "A:first done", "B:first", "B:first done",  //
                                             "A:second", "A2:first", "A2:first done",                 //
                                             "A:second", "A2:second", "A2:first", "A2:first done"}));
}

// Binding a name again replaces what it calls, method or function, even from
// inside the call it replaces (which still runs to its end).
TEST(Messages, BindingANameAgainReplacesItsOperation) {
  Engine e(QuietConfig());
  struct Switch : Component {
    std::vector<std::string> heard;
    void Method() { heard.push_back("method"); }
    void Rebinding() {
      // Replaces the operation that is running. The push_back after it still needs the object, so
      // the running call must not be torn down by the new binding.
      Bind("Go", [this](const MessageArg&) { heard.push_back("function"); });
      heard.push_back("rebinding, after it bound");
    }
  };
  auto* c = e.world().CreateObject("Switch")->AddComponent<Switch>();
  GameObject& o = c->gameObject();
  c->Bind("Go", &Switch::Method);
  EXPECT_TRUE(o.SendMessage("Go"));
  c->Bind("Go", [c](const MessageArg& a) { c->heard.push_back("function " + std::to_string(std::get<int>(a))); });
  EXPECT_TRUE(o.SendMessage("Go", 3));
  c->Bind("Go", &Switch::Rebinding);
  EXPECT_TRUE(o.SendMessage("Go"));
  EXPECT_TRUE(o.SendMessage("Go"));
  c->Bind("Go", &Switch::Method);
  EXPECT_TRUE(o.SendMessage("Go"));
  EXPECT_EQ(c->heard, (std::vector<std::string>{"method", "function 3", "rebinding, after it bound", "function", "method"}));

  // A name written out and the same name built at run time are one operation.
  c->heard.clear();
  // Built at run time so that its characters lie elsewhere than those of the literal: names have
  // to match by their text, not by their address.
  const std::string built = std::string("G") + "o";
  c->Bind(built, &Switch::Rebinding);
  EXPECT_TRUE(o.SendMessage("Go"));
  c->Bind("Go", &Switch::Method);
  EXPECT_TRUE(o.SendMessage(built));
  EXPECT_FALSE(o.SendMessage("Go "));
  EXPECT_EQ(c->heard, (std::vector<std::string>{"rebinding, after it bound", "method"}));
}

TEST(Messages, AClassTableAnswersForEveryComponentAndABindingOfItsOwnComesFirst) {
  Engine e(QuietConfig());
  struct Piece : Component {
    std::vector<std::string> heard;
    Piece() {
      // Static, so one table serves every Piece instead of each component carrying its own copy of
      // the bindings.
      static constexpr SharedOperation kOperations[] = {Shared<&Piece::Land>("Land"), Shared<&Piece::Pop>("Pop")};
      BindShared(kOperations);
    }
    void Land() { heard.push_back("land"); }
    void Pop() { heard.push_back("pop"); }
  };
  auto* a = e.world().CreateObject("A")->AddComponent<Piece>();
  auto* b = e.world().CreateObject("B")->AddComponent<Piece>();
  EXPECT_TRUE(a->gameObject().SendMessage("Land"));
  EXPECT_TRUE(b->gameObject().SendMessage("Pop"));
  EXPECT_FALSE(b->gameObject().SendMessage("Lan"));
  // Goes to b alone. It hides Pop from the class table for b, while Land still comes from the
  // table and a keeps the shared Pop.
  b->Bind("Pop", [b](const MessageArg&) { b->heard.push_back("own pop"); });
  EXPECT_TRUE(b->gameObject().SendMessage("Pop"));
  EXPECT_TRUE(a->gameObject().SendMessage("Pop"));
  EXPECT_TRUE(b->gameObject().SendMessage("Land"));
  EXPECT_EQ(a->heard, (std::vector<std::string>{"land", "pop"}));
  EXPECT_EQ(b->heard, (std::vector<std::string>{"pop", "own pop", "land"}));
}

TEST(Templates, InstantiateByPathAndReportMissing) {
  Engine e(QuietConfig());
  e.log().capture(true);
  e.resources().RegisterTemplate("Prefabs/Item", [](World& w) {
    GameObject* o = w.CreateObject("Item");
    w.CreateObject("Sprite", o);
    o->tag("Item");
    return o;
  });
  GameObject* field = e.world().CreateObject("GameField");
  field->transform().localPosition({5, 0, 0});
  // The position is meant in the world, not relative to the parent: with the field at x = 5, the
  // item must still end up at x = 1.
  GameObject* item = e.world().Instantiate("Prefabs/Item", {1, 2, 0}, field);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->parent(), field);
  EXPECT_NE(item->Find("Sprite"), nullptr);
  EXPECT_NEAR(item->transform().position().x, 1, 1e-5);
  EXPECT_EQ(e.world().Instantiate("Prefabs/Missing"), nullptr);
  EXPECT_TRUE(e.log().Contains("Prefabs/Missing"));
}

TEST(Scenes, LoadReplacesObjectsButKeepsSurvivors) {
  Engine e(QuietConfig());
  e.RegisterScene("main", [](World& w) { w.CreateObject("Start"); });
  e.RegisterScene("game", [](World& w) { w.CreateObject("CanvasGlobal"); });
  ASSERT_TRUE(e.LoadSceneNow("main"));
  // Made outside any scene function and marked to stay, so the load must leave this very object in
  // place, which the later comparison by pointer shows.
  GameObject* keeper = e.world().CreateObject("Services");
  e.world().DontDestroyOnLoad(keeper);
  EXPECT_TRUE(e.LoadScene("game"));
  EXPECT_NE(e.world().Find("Start"), nullptr);  // loading waits for the end of the frame
  e.Frame();
  EXPECT_EQ(e.world().Find("Start"), nullptr);
  EXPECT_NE(e.world().Find("CanvasGlobal"), nullptr);
  EXPECT_EQ(e.world().Find("Services"), keeper);
  EXPECT_EQ(e.activeScene(), "game");
  e.log().capture(true);
  EXPECT_FALSE(e.LoadScene("nowhere"));
  EXPECT_TRUE(e.log().Contains("nowhere"));
}

}  // namespace
}  // namespace bc
