/*
 * Keeps the tree of objects and their components, works out world poses from local ones, and takes
 * components through Awake, OnEnable, Start, the update phases, OnDisable and OnDestroy. While a
 * build is open, new components wait in pendingAwake_, so they wake only when the outermost build
 * ends. Destroying works in two steps: objects and components are marked dead at once, and
 * RemoveDestroyed later tells them and frees their memory, which is why raw pointers in the walks
 * stay usable between the two. Version counters tell caches when the tree, the components or the
 * canvas trees have changed.
 */
#include "platform/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine.h"

namespace bc {
namespace {

// Takes the next non-empty part of a "a/b/c" path off its front; false when none is left.
bool NextPart(std::string_view& path, std::string_view& part) {
  while (!path.empty()) {
    // Without a slash find gives npos, and the two mins clamp it to the length. "a//b" yields "a",
    // then an empty part that the loop skips, then "b", where end is 1 and one character is
    // removed.
    const size_t end = std::min(path.find('/'), path.size());
    part = path.substr(0, end);
    path.remove_prefix(std::min(end + 1, path.size()));
    if (!part.empty()) return true;
  }
  return false;
}

GameObject* ChildNamed(const GameObject& parent, std::string_view name, bool activeOnly) {
  for (GameObject* c : parent.children())
    if (c->name() == name && (!activeOnly || c->activeInHierarchy())) return c;
  return nullptr;
}

GameObject* FindActiveByName(GameObject* o, std::string_view name) {
  // An inactive object hides its whole branch, so the search need not look below it. The order is
  // parent first, then children in sibling order, which decides who wins among equal names.
  if (!o->activeInHierarchy()) return nullptr;
  if (o->name() == name) return o;
  for (GameObject* c : o->children())
    if (GameObject* f = FindActiveByName(c, name)) return f;
  return nullptr;
}

GameObject* FirstTagged(GameObject* o, std::string_view tag) {
  if (!o->activeInHierarchy()) return nullptr;
  if (o->CompareTag(tag)) return o;
  for (GameObject* c : o->children())
    if (GameObject* f = FirstTagged(c, tag)) return f;
  return nullptr;
}

void CollectTagged(GameObject* o, std::string_view tag, std::vector<GameObject*>& out) {
  if (!o->activeInHierarchy()) return;
  if (o->CompareTag(tag)) out.push_back(o);
  for (GameObject* c : o->children()) CollectTagged(c, tag, out);
}

// The name is taken by value because the coroutine outlives the call. self needs no check after
// the wait: disabling or destroying the component stops its routines, so the second line is then
// never reached.
Routine InvokeAfter(Component* self, std::string name, float delay) {
  co_await WaitForSeconds(delay);
  self->Receive(name, {});
}

}  // namespace

// ---- Transform

Transform::Matrix Transform::localToWorld() const {
  // Most objects are not turned; cos(0) and sin(0) are exact, so skipping them changes nothing.
  const float rad = localEuler_.z * mathf::Deg2Rad;
  const float cs = rad == 0 ? 1.0f : std::cos(rad), sn = rad == 0 ? 0.0f : std::sin(rad);
  Matrix m;
  m.a = cs * localScale_.x;
  m.b = sn * localScale_.x;
  m.c = -sn * localScale_.y;
  m.d = cs * localScale_.y;
  m.tx = localPosition_.x;
  m.ty = localPosition_.y;
  m.tz = localPosition_.z;
  m.sz = localScale_.z;
  if (!owner_->parent_) return m;
  const Matrix p = owner_->parent_->transform_.localToWorld();
  // Parent times local, worked out anew up to the root on each call. Under a parent at (10, 0)
  // with scale 2 and a 90 degree turn, p.a is about 0 and p.b is 2, so a child at (1, 0) lands at
  // about (10, 2). Depth is only scaled and shifted, never turned.
  Matrix w;
  w.a = p.a * m.a + p.c * m.b;
  w.b = p.b * m.a + p.d * m.b;
  w.c = p.a * m.c + p.c * m.d;
  w.d = p.b * m.c + p.d * m.d;
  w.tx = p.a * m.tx + p.c * m.ty + p.tx;
  w.ty = p.b * m.tx + p.d * m.ty + p.ty;
  w.tz = p.sz * m.tz + p.tz;
  w.sz = p.sz * m.sz;
  return w;
}

Vector3 Transform::position() const {
  if (!owner_->parent_) return localPosition_;
  // The local position is measured in the parent's space, so the parent's matrix is applied and
  // not this object's own.
  return owner_->parent_->transform_.TransformPoint(localPosition_);
}

void Transform::position(Vector3 world) {
  localPosition_ = owner_->parent_ ? owner_->parent_->transform_.InverseTransformPoint(world) : world;
}

Vector3 Transform::TransformPoint(Vector3 local) const { return localToWorld().Apply(local); }

Vector3 Transform::InverseTransformPoint(Vector3 world) const { return InverseApply(localToWorld(), world); }

Vector3 Transform::InverseApply(const Matrix& m, Vector3 world) {
  const float det = m.a * m.d - m.b * m.c;
  // A flattened object has no inverse; answer a point no shape contains.
  if (std::fabs(det) < 1e-12f) return {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0};
  const float x = world.x - m.tx, y = world.y - m.ty;
  // Depth is not part of the determinant, so a zero z scale is replaced by 1 here and x and y
  // still get a usable answer.
  const float sz = std::fabs(m.sz) < 1e-12f ? 1 : m.sz;
  return {(m.d * x - m.c * y) / det, (-m.b * x + m.a * y) / det, (world.z - m.tz) / sz};
}

Vector3 Transform::eulerAngles() const {
  Vector3 e = localEuler_;
  // Angles are simply added up the chain and not wrapped: a parent at 350 and a child at 20 read
  // as 370.
  for (GameObject* p = owner_->parent_; p; p = p->parent_) e += p->transform_.localEuler_;
  return e;
}

void Transform::eulerAngles(Vector3 e) {
  // The inverse of the sum above: under parents that add up to 30, asking for 100 stores 70.
  Vector3 parent = owner_->parent_ ? owner_->parent_->transform_.eulerAngles() : Vector3{};
  localEuler_ = e - parent;
}

float Transform::rotationZ() const { return eulerAngles().z; }

void Transform::rotationZ(float degrees) {
  const float parent = owner_->parent_ ? owner_->parent_->transform_.rotationZ() : 0;
  localEuler_.z = degrees - parent;
}

Vector3 Transform::lossyScale() const {
  Vector3 s = localScale_;
  // Scales are multiplied axis by axis and turns are ignored, so for a child turned inside an
  // unevenly scaled parent this differs from what localToWorld does to a shape.
  for (GameObject* p = owner_->parent_; p; p = p->parent_) s = Vector3::Scale(s, p->transform_.localScale_);
  return s;
}

Vector3 Transform::up() const {
  const float rad = rotationZ() * mathf::Deg2Rad;
  // The y axis turned by the world angle, without scale: 0 degrees gives (0, 1) and 90 gives about
  // (-1, 0).
  return {-std::sin(rad), std::cos(rad), 0};
}

Transform* Transform::parent() const { return owner_->parent_ ? &owner_->parent_->transform_ : nullptr; }

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  GameObject* self = owner_;
  GameObject* np = parent ? parent->owner_ : nullptr;
  // Setting the parent it already has changes nothing, not even the place among the siblings.
  if (np == self->parent_ || self->destroyed_) return;
  for (GameObject* p = np; p; p = p->parent_)
    if (p == self) return;  // would make a cycle
  // The world pose has to be read before Adopt, because these getters go through the parent
  // pointer that Adopt replaces.
  const Vector3 worldPos = position();
  const float worldRot = rotationZ();
  const Vector3 worldScale = lossyScale();
  self->world_->Adopt(self, np);
  if (worldPositionStays) {
    position(worldPos);
    rotationZ(worldRot);
    const Vector3 ps = np ? np->transform_.lossyScale() : Vector3::one();
    // World scale 6 under a parent of scale 2 becomes local scale 3. An axis the parent flattens
    // can't be divided out, so it takes the world value as it is.
    auto div = [](float a, float b) { return std::fabs(b) < 1e-12f ? a : a / b; };
    localScale_ = {div(worldScale.x, ps.x), div(worldScale.y, ps.y), div(worldScale.z, ps.z)};
  }
  // Comes last, so that an OnEnable or OnDisable it sets off already sees the new parent and pose.
  self->RefreshActive(np ? np->activeInHierarchy_ : true);
}

int Transform::childCount() const { return static_cast<int>(owner_->children_.size()); }

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return &owner_->children_[static_cast<size_t>(index)]->transform_;
}

Transform* Transform::Find(std::string_view path) const {
  GameObject* o = owner_->Find(path);
  return o ? &o->transform_ : nullptr;
}

namespace {
ObjectList& SiblingList(GameObject* o, ObjectList& roots) {
  // Objects without a parent are siblings in the world's root list.
  return o->parent() ? const_cast<ObjectList&>(o->parent()->children()) : roots;
}
}  // namespace

int Transform::GetSiblingIndex() const {
  auto& list = SiblingList(owner_, const_cast<ObjectList&>(owner_->world_->roots()));
  auto it = std::find(list.begin(), list.end(), owner_);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void Transform::SetSiblingIndex(int index) {
  // Order decides which of several objects with the same name or tag a search meets first, so a
  // reorder counts as a tree change.
  owner_->world_->TreeChanged(owner_);
  auto& list = SiblingList(owner_, const_cast<ObjectList&>(owner_->world_->roots()));
  auto it = std::find(list.begin(), list.end(), owner_);
  if (it == list.end()) return;
  list.erase(it);
  // Clamped after the erase, so the index counts the other siblings only: of three, two are left
  // and the valid range is 0 to 2. SetAsLastSibling relies on this by passing the largest int.
  index = std::clamp(index, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + index, owner_);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(std::numeric_limits<int>::max()); }

// ---- Component

const std::string& Component::name() const { return owner_->name_; }

void Component::enabled(bool on) {
  if (on == enabled_ || !alive()) return;
  enabled_ = on;
  // Under an inactive object only the flag changes; Activate reads it when the object becomes
  // active.
  if (!owner_->activeInHierarchy_) return;
  if (on)
    owner_->world_->Activate(this);
  else
    owner_->world_->Deactivate(this);
}


RoutineHandle Component::StartCoroutine(Routine routine) {
  // A refused routine has not run at all; its Routine object destroys the frame as it goes out of
  // scope.
  if (!isActiveAndEnabled()) {
    engine().log().Warning("routine not started: \"" + owner_->name_ + "\" is inactive or destroyed");
    return {};
  }
  Scheduler& s = engine().scheduler();
  // Handles stay listed after their routines end. From 16 entries on, each start first drops those
  // that no longer run.
  if (routines_.size() >= 16)
    std::erase_if(routines_, [&s](RoutineHandle h) { return !s.IsRunning(h); });
  else if (routines_.capacity() == 0) {
    StoreIn(routines_, owner_->world_->blocks_);
    routines_.reserve(16);  // the list is swept at 16, so it seldom grows again
  }
  RoutineHandle h = s.Start(std::move(routine), this);
  if (!h) return h;
  // Its first steps may have destroyed or disabled this component before the
  // routine was on its list: it must not outlive its owner.
  if (!isActiveAndEnabled()) {
    s.Stop(h);
    return {};
  }
  routines_.push_back(h);
  return h;
}

void Component::StopCoroutine(RoutineHandle handle) { engine().scheduler().Stop(handle); }

void Component::StopAllCoroutines() {
  PoolVector<RoutineHandle> handles;
  // The list is emptied before the first Stop, so whatever the destructors in a stopped frame do
  // to routines_ can't disturb this loop.
  handles.swap(routines_);
  Scheduler& s = engine().scheduler();
  for (RoutineHandle h : handles) s.Stop(h);
}

bool Component::IsRunning(RoutineHandle handle) const { return engine().scheduler().IsRunning(handle); }

// Refused like any routine while the component is inactive, and dropped when it is disabled before
// the delay is over. A delay of 0 still suspends once, so the operation doesn't run inside this
// call.
void Component::Invoke(std::string name, float delay) { StartCoroutine(InvokeAfter(this, std::move(name), delay)); }

void Component::Bind(std::string name, std::function<void(const MessageArg&)> fn) {
  for (auto& op : operations_)
    if (op.name() == name) {
      // A name has one operation, so binding it again replaces the old one. Of fn and method only
      // one is set, and Receive takes the method when there is one.
      op.fn = std::move(fn);
      op.method = nullptr;
      return;
    }
  operations_.push_back({std::move(name), {}, std::move(fn), nullptr});
}

void Component::BindMethod(std::string owned, std::string_view literal, void (Component::*method)()) {
  // A literal with null data means the name was given as an owned string.
  const std::string_view name = literal.data() ? literal : std::string_view(owned);
  for (auto& op : operations_)
    if (op.name() == name) {
      op.fn = nullptr;
      op.method = method;
      return;
    }
  if (operations_.capacity() == 0) operations_.reserve(8);  // components bind a few at once
  operations_.push_back({std::move(owned), literal, nullptr, method});
}

bool Component::Receive(std::string_view name, const MessageArg& arg) {
  for (auto& op : operations_)
    if (op.name() == name) {
      // The operation may bind others, so it runs from a copy.
      if (auto method = op.method) {
        (this->*method)();
      } else {
        auto fn = op.fn;
        fn(arg);
      }
      return true;
    }
  // Shared operations come after the component's own, so binding the same name on a component
  // overrides the shared one for it.
  for (size_t i = 0; i < sharedCount_; ++i)
    if (shared_[i].name == name) {
      shared_[i].call(*this);
      return true;
    }
  return false;
}

// ---- GameObject

GameObject::GameObject(World& world, std::string name)
    : world_(&world),
      name_(std::move(name)),
      children_(PoolAllocator<GameObject*>(&world.blocks_)),
      components_(PoolAllocator<std::unique_ptr<Component>>(&world.blocks_)),
      transform_(*this) {}

GameObject::~GameObject() = default;

void GameObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  // Owner and role have to be in place before ComponentAdded, which looks for a canvas role up the
  // tree and may call Awake straight away.
  raw->owner_ = this;
  roles_ |= RoleBit(raw->role());
  if (components_.capacity() == 0) components_.reserve(8);  // templates give an object a few at once
  components_.push_back(std::move(c));
  world_->ComponentAdded(raw);
}

void GameObject::name(std::string n) {
  name_ = std::move(n);
  ++world_->treeVersion_;  // paths found by name may lead elsewhere now
}

void GameObject::tag(std::string t) {
  tag_ = std::move(t);
  // Makes the lists cached by GameObjectsWithTag out of date.
  ++world_->treeVersion_;
}

void GameObject::SetActive(bool active) {
  if (active == activeSelf_ || destroyed_) return;
  activeSelf_ = active;
  // Below an inactive parent only the object's own flag changes; the combined state stays false
  // and no component is told.
  RefreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::RefreshActive(bool parentActive) {
  const bool now = parentActive && activeSelf_ && !destroyed_;
  // The children's states depend on this one, so when it doesn't change the walk can stop here.
  if (now == activeInHierarchy_) return;
  // Set before the components are told, so Activate and the code it calls read the new state.
  activeInHierarchy_ = now;
  world_->TreeChanged(this);
  // Goes by index and reads the size each time, since an Awake or OnEnable may attach another
  // component and move the list.
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (!c->alive()) continue;
    if (now)
      world_->Activate(c);
    else
      world_->Deactivate(c);
  }
  // The children as they are now, copied onto a stack the world keeps (the
  // calls above and below may change the tree), nested walks above.
  std::vector<GameObject*>& stack = world_->refreshWalk_;
  const size_t from = stack.size();
  stack.insert(stack.end(), children_.begin(), children_.end());
  const size_t to = stack.size();
  for (size_t i = from; i < to; ++i) {
    GameObject* child = stack[i];
    // A child that was moved elsewhere by one of these calls already got its state from its new
    // parent. The member is passed rather than now, because a callback may have switched this
    // object again.
    if (child->parent_ == this) child->RefreshActive(activeInHierarchy_);
  }
  stack.resize(from);
}

bool GameObject::SendMessage(std::string_view name, const MessageArg& arg) {
  if (!activeInHierarchy_ || !alive()) return false;
  bool received = false;
  for (size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    // Disabled components receive messages too; only dead ones are passed over. All receivers are
    // called, not just the first.
    if (c->alive() && c->Receive(name, arg)) received = true;
  }
  return received;
}

void GameObject::BroadcastMessage(std::string_view name, const MessageArg& arg) {
  if (!activeInHierarchy_ || !alive()) return;
  Ref<GameObject> self(this);
  SendMessage(name, arg);
  // The children as they are now; each is copied off the stack, which grows as they broadcast.
  std::vector<Ref<GameObject>>& stack = world_->broadcast_;
  const size_t from = stack.size();
  stack.insert(stack.end(), children_.begin(), children_.end());
  // Restores the stack also when an operation throws, so an outer broadcast finds its own entries
  // where it left them.
  struct Trim {
    std::vector<Ref<GameObject>>& stack;
    size_t from;
    ~Trim() { stack.resize(from); }
  } trim{stack, from};
  const size_t to = stack.size();
  // Reads as empty when a sibling's operation destroyed the child in the meantime, and the child
  // is then skipped.
  for (size_t i = from; i < to; ++i)
    if (Ref<GameObject> child = stack[i]) child->BroadcastMessage(name, arg);
}

GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* o = this;
  for (std::string_view part; NextPart(path, part);) {
    // Inactive children are found here, unlike in World::Find. A path with no parts ends at the
    // object itself and gives null.
    o = ChildNamed(*o, part, false);
    if (!o) return nullptr;
  }
  return o == this ? nullptr : const_cast<GameObject*>(o);
}

// ---- World

World::World(Engine& engine) : engine_(&engine), roots_(PoolAllocator<GameObject*>(&blocks_)) {
  layers_.resize(32);
  layers_[0] = "Default";
  layers_[1] = "TransparentFX";
  layers_[2] = "Ignore Raycast";
  layers_[4] = "Water";
  layers_[5] = "UI";
}

World::~World() {
  // Tear everything down with the usual calls so routines and references end cleanly.
  for (GameObject* root : std::vector<GameObject*>(roots_.begin(), roots_.end())) {
    // The loop runs over a copy of the roots because MarkDestroyed takes each one out of roots_.
    root->keepOnLoad_ = false;
    MarkDestroyed(root);
  }
  RemoveDestroyed();
}

int World::NameToLayer(std::string_view name) const {
  // Unused layers have an empty name, so an empty name must not match or it would name the first
  // unused one.
  for (size_t i = 0; i < layers_.size(); ++i)
    if (!name.empty() && layers_[i] == name) return static_cast<int>(i);
  return -1;
}

int World::AddLayer(std::string_view name) {
  if (const int l = NameToLayer(name); l >= 0 || name.empty()) return l;
  // Numbers below 8 are kept for the built-in layers, which leaves room for 24 added ones. A name
  // that exists already returned its number above.
  for (size_t i = 8; i < layers_.size(); ++i)
    if (layers_[i].empty()) {
      layers_[i] = std::string(name);
      return static_cast<int>(i);
    }
  engine_->log().Error("no free layer for \"" + std::string(name) + "\"");
  return -1;
}

std::string World::LayerToName(int layer) const {
  return layer >= 0 && layer < 32 ? layers_[static_cast<size_t>(layer)] : std::string();
}

void World::Register(std::unique_ptr<GameObject> object) {
  // The object's index in objects_, kept so that RemoveDestroyed can take it out without a search.
  object->slot_ = objects_.size();
  objects_.push_back(std::move(object));
}

GameObject* World::CreateObject(std::string name, GameObject* parent) {
  std::unique_ptr<GameObject> o(new (blocks_) GameObject(*this, std::move(name)));
  GameObject* raw = o.get();
  raw->TokenFrom(blocks_);
  raw->id_ = nextId_++;
  Register(std::move(o));
  // A parent that is already destroyed is ignored and the object becomes a root.
  Adopt(raw, parent && !parent->destroyed_ ? parent : nullptr);
  // Written directly, as there are no components yet that would have to be told.
  raw->activeInHierarchy_ = raw->parent_ ? raw->parent_->activeInHierarchy_ : true;
  return raw;
}

bool World::InCanvasTree(const GameObject* o) {
  const uint64_t canvas = GameObject::RoleBit(Component::kCanvasRole);
  for (; o; o = o->parent_)
    if (o->roles_ & canvas) return true;
  return false;
}

void World::Adopt(GameObject* object, GameObject* parent) {
  ++treeVersion_;
  // Asked before the move, so that both leaving a canvas tree and entering one count as a change.
  if (InCanvasTree(object) || InCanvasTree(parent)) ++interfaceVersion_;
  auto& from = object->parent_ ? object->parent_->children_ : roots_;
  std::erase(from, object);
  object->parent_ = parent;
  (parent ? parent->children_ : roots_).push_back(object);
  // Only roots are asked about keepOnLoad_ when the scene is cleared; a child shares the fate of
  // its root.
  if (parent) object->keepOnLoad_ = false;
}

void World::ComponentAdded(Component* c) {
  c->TokenFrom(blocks_);
  ++componentsVersion_;
  if (InCanvasTree(c->owner_)) ++interfaceVersion_;
  // Numbers components in creation order; RemoveDestroyed sorts by it.
  c->seq_ = nextComponentSeq_++;
  const unsigned phases = c->Phases();
  if (phases & Component::kUpdate) updaters_.push_back(c);
  if (phases & Component::kFixedUpdate) fixedUpdaters_.push_back(c);
  if (phases & Component::kLateUpdate) lateUpdaters_.push_back(c);
  // In a build the object may still lack its other components, its children or its parent, so
  // Awake waits until the build ends.
  if (buildDepth_ > 0)
    pendingAwake_.push_back(c);
  else
    Activate(c);
}

void World::Activate(Component* c) {
  GameObject* o = c->owner_;
  if (!o->activeInHierarchy_ || !c->alive()) return;
  if (buildDepth_ > 0) {
    pendingAwake_.push_back(c);
    return;
  }
  // Awake and OnEnable may destroy the component; the reference then reads as empty and nothing
  // more is done with it.
  Ref<Component> ref(c);
  if (!c->awoken_) {
    c->awoken_ = true;
    c->Awake();
    // Awake may also have switched the object off. awoken_ stays set, so the next activation goes
    // straight to OnEnable.
    if (!ref || !o->activeInHierarchy_) return;
  }
  // A component that is disabled on an active object still gets its Awake, but no OnEnable.
  // enabledCalled_ pairs each OnEnable with one OnDisable.
  if (c->enabled_ && !c->enabledCalled_) {
    c->enabledCalled_ = true;
    c->OnEnable();
    if (!ref) return;
    // Switching off and on before the first Start queues the component twice; RunStarts skips the
    // second entry by started_.
    if (!c->started_) pendingStart_.push_back(c);
  }
}

void World::Deactivate(Component* c) {
  if (!c->enabledCalled_) return;
  // Cleared before OnDisable runs, so a nested deactivation returns at the top and OnDisable isn't
  // called twice.
  c->enabledCalled_ = false;
  c->StopAllCoroutines();
  c->OnDisable();
  c->StopAllCoroutines();  // none may outlive the disable, even ones OnDisable started
}

void World::EndBuild() {
  // Builds nest, and only the end of the outermost one wakes what was built.
  if (buildDepth_ == 0 || --buildDepth_ > 0) return;
  FlushAwake();
}

void World::FlushAwake() {
  while (!pendingAwake_.empty()) {
    // The batch reuses a spare list; a nested flush finds none and makes its own.
    std::vector<Component*> batch = std::move(awakeSpare_);
    batch.clear();
    batch.swap(pendingAwake_);
    for (Component* c : batch)
      if (c->alive()) Activate(c);
    batch.clear();
    if (batch.capacity() > awakeSpare_.capacity()) awakeSpare_ = std::move(batch);
  }
}

GameObject* World::Instantiate(std::string_view templatePath, GameObject* parent) {
  const TemplateBuilder* builder = engine_->resources().FindTemplate(templatePath);
  if (!builder) {
    engine_->log().Error("missing template \"" + std::string(templatePath) + "\"");
    return nullptr;
  }
  BeginBuild();
  GameObject* root = (*builder)(*this);
  // Done before the build ends, so Awake already finds the parent. false keeps the template's
  // local pose as an offset from that parent.
  if (root && parent) root->transform_.SetParent(&parent->transform_, false);
  EndBuild();
  return root;
}

GameObject* World::Instantiate(std::string_view templatePath, Vector3 position, GameObject* parent) {
  // This outer build keeps the inner Instantiate from waking anything: its EndBuild only takes the
  // depth from 2 to 1, so the position is set before Awake.
  BeginBuild();
  GameObject* root = Instantiate(templatePath, parent);
  if (root) root->transform_.position(position);
  EndBuild();
  return root;
}

GameObject* World::Instantiate(const GameObject& original, GameObject* parent) {
  BeginBuild();
  GameObject* root = CloneTree(original, parent);
  EndBuild();
  return root;
}

GameObject* World::CloneTree(const GameObject& original, GameObject* parent) {
  GameObject* o = CreateObject(original.name_, parent);
  o->tag_ = original.tag_;
  o->layer_ = original.layer_;
  o->transform_.localPosition_ = original.transform_.localPosition_;
  o->transform_.localEuler_ = original.transform_.localEuler_;
  o->transform_.localScale_ = original.transform_.localScale_;
  o->activeSelf_ = original.activeSelf_;
  // Set directly, without telling anyone, and before the components are attached, since activation
  // goes by this flag.
  o->activeInHierarchy_ = o->activeSelf_ && (!o->parent_ || o->parent_->activeInHierarchy_);
  for (const auto& c : original.components_) {
    if (!c->alive()) continue;
    std::unique_ptr<Component> copy = c->Clone();
    // A component whose Clone gives nothing is left out of the copy.
    if (!copy) continue;
    // Has to come before Attach, so that the copy of a disabled component isn't enabled on waking.
    copy->enabled_ = c->enabled_;
    o->Attach(std::move(copy));
  }
  for (GameObject* child : original.children_) CloneTree(*child, o);
  return o;
}

void World::Destroy(GameObject* object, float delay) {
  if (!object || object->destroyed_) return;
  if (delay > 0) {
    // With the clock at 10 and a delay of 2, the object goes at the first RemoveDestroyed that
    // reads 12 or more. The reference lets an entry be dropped when its object went earlier.
    delayed_.push_back({Ref<GameObject>(object), engine_->clock().time() + delay});
    return;
  }
  MarkDestroyed(object);
}

void World::Destroy(Component* component) {
  if (!component || !component->alive()) return;
  ++componentsVersion_;
  if (InCanvasTree(component->owner_)) ++interfaceVersion_;
  // Runs while the component still reads as alive, so OnDisable can use it.
  Deactivate(component);
  // Deactivate returns early for a component that isn't enabled, so its routines are stopped here
  // in that case.
  component->StopAllCoroutines();
  component->destroyQueued_ = true;
  component->MarkDead();
  selfDoomed_.push_back(&component->gameObject());
  selfDoomedComponents_.push_back(component);
  anyDoomed_ = true;
}

void World::MarkDestroyed(GameObject* object) {
  if (object->destroyed_) return;
  ++treeVersion_;
  bool interface = InCanvasTree(object);
  // Disable first, while everything still reads as alive, then mark the whole tree missing.
  object->destroyed_ = true;
  // With destroyed_ set the new state can only be inactive, so this tells the whole branch to
  // disable itself.
  object->RefreshActive(false);
  auto& from = object->parent_ ? object->parent_->children_ : roots_;
  // Out of the parent's list at once, so searches no longer meet it. Its own children stay linked
  // for the walks here and in RemoveDestroyed.
  std::erase(from, object);
  std::vector<GameObject*> stack = std::move(destroyWalk_);  // kept for its storage
  stack.clear();
  stack.push_back(object);
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    // Every entry of dead_ is freed once, so an object must not be listed twice. The root's flag
    // was set above, so it is let in by identity; a descendant only when it wasn't marked before.
    if (o == object || !o->destroyed_) dead_.push_back(o);
    interface = interface || (o->roles_ & GameObject::RoleBit(Component::kCanvasRole));
    o->destroyed_ = true;
    o->activeInHierarchy_ = false;
    o->MarkDead();
    for (auto& c : o->components_) {
      c->StopAllCoroutines();
      c->MarkDead();
    }
    for (GameObject* child : o->children_) stack.push_back(child);
  }
  if (stack.capacity() > destroyWalk_.capacity()) destroyWalk_ = std::move(stack);
  if (interface) ++interfaceVersion_;
  doomed_.push_back(object);
  anyDoomed_ = true;
  anyObjectDoomed_ = true;
}

GameObject* World::Find(std::string_view nameOrPath) const {
  std::string_view first, part;
  // The first part may lie anywhere in the active tree, the later ones must be direct, active
  // children. For "a/b" only the first "a" found is tried, even if another "a" has a "b".
  if (!NextPart(nameOrPath, first)) return nullptr;
  GameObject* found = nullptr;
  for (GameObject* root : roots_)
    if ((found = FindActiveByName(root, first))) break;
  while (found && NextPart(nameOrPath, part)) found = ChildNamed(*found, part, true);
  return found;
}

GameObject* World::FindWithTag(std::string_view tag) const {
  for (GameObject* root : roots_)
    if (GameObject* o = FirstTagged(root, tag)) return o;
  return nullptr;
}

std::vector<GameObject*> World::FindGameObjectsWithTag(std::string_view tag) const { return GameObjectsWithTag(tag); }

const std::vector<GameObject*>& World::GameObjectsWithTag(std::string_view tag) const {
  for (TagCache& c : tagCache_)
    if (c.tag == tag) {
      // The list is collected again only when the tree changed since. A later call for the same
      // tag may refill it in place, so a caller who holds on to it needs a copy, as
      // FindGameObjectsWithTag gives.
      if (c.version != treeVersion_) {
        c.objects.clear();
        for (GameObject* root : roots_) CollectTagged(root, tag, c.objects);
        c.version = treeVersion_;
      }
      return c.objects;
    }
  TagCache fresh{std::string(tag), treeVersion_, {}};
  for (GameObject* root : roots_) CollectTagged(root, tag, fresh.objects);
  tagCache_.push_back(std::move(fresh));
  return tagCache_.back().objects;
}

void World::DontDestroyOnLoad(GameObject* object) {
  if (!object) return;
  // Detached first, because the flag only has a meaning on a root; the world pose is kept.
  if (object->parent_) object->transform_.SetParent(nullptr, true);
  object->keepOnLoad_ = true;
}

void World::Clear() {
  for (GameObject* root : std::vector<GameObject*>(roots_.begin(), roots_.end()))
    if (!root->keepOnLoad_) MarkDestroyed(root);
  RemoveDestroyed();
}

void World::RunStarts() {
  // A Start may create further components; the loop goes on until their Starts have run as well.
  while (!pendingStart_.empty()) {
    // The batch's storage and the queue's go back and forth; a nested run finds no spare and makes its own.
    std::vector<Component*> batch = std::move(startSpare_);
    batch.clear();
    batch.swap(pendingStart_);
    for (Component* c : batch) {
      if (!c->alive() || c->started_) continue;
      if (!c->isActiveAndEnabled()) continue;  // queued again by its next OnEnable
      // Set before the call, so a second entry or a nested run doesn't start it again.
      c->started_ = true;
      c->Start();
    }
    batch.clear();
    if (batch.capacity() > startSpare_.capacity()) startSpare_ = std::move(batch);
  }
}

void World::RunFixedUpdate() {
  // Components added during the pass wait for the next one. Going by index stays valid when the
  // list grows, and nothing is taken out of it before RemoveDestroyed.
  const size_t n = fixedUpdaters_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = fixedUpdaters_[i];
    if (c->started_ && c->enabledCalled_ && c->alive()) c->FixedUpdate();
  }
}

void World::RunUpdate() {
  const size_t n = updaters_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = updaters_[i];
    if (c->started_ && c->enabledCalled_ && c->alive()) c->Update();
  }
}

void World::RunLateUpdate() {
  const size_t n = lateUpdaters_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = lateUpdaters_[i];
    if (c->started_ && c->enabledCalled_ && c->alive()) c->LateUpdate();
  }
}

void World::RemoveDestroyed() {
  if (!delayed_.empty()) {
    const double now = engine_->clock().time();
    std::vector<Delayed>& due = due_;
    due.clear();
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      if (!it->object) {
        it = delayed_.erase(it);
      } else if (it->when <= now) {
        // Moved to a list of their own first: MarkDestroyed calls OnDisable, which may ask for
        // another delayed destroy and so change delayed_.
        due.push_back(std::move(*it));
        it = delayed_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& d : due)
      if (d.object) MarkDestroyed(d.object.get());
    due.clear();
  }
  if (!anyDoomed_) return;
  // OnDestroy may destroy more; go on until nothing new is doomed.
  std::vector<GameObject*>& batch = doomedBatch_;
  std::vector<GameObject*>& stack = doomedWalk_;
  while (!doomed_.empty()) {
    batch.clear();
    batch.swap(doomed_);
    for (GameObject* root : batch) {
      stack.assign(1, root);
      while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        for (size_t i = 0; i < o->components_.size(); ++i) {
          Component* c = o->components_[i].get();
          // A component that never woke isn't told of its end. Within a tree, an object's
          // components are told before those of its children.
          if (c->awoken_ && !c->destroyCalled_) {
            c->destroyCalled_ = true;
            c->OnDestroy();
          }
        }
        for (GameObject* child : o->children_) stack.push_back(child);
      }
    }
  }
  // Components destroyed on their own, in creation order; one destroyed by such
  // an OnDestroy is still told when it was made after the one telling.
  if (!selfDoomed_.empty()) {
    // The heap functions put the largest on top, so the reversed comparison brings up the lowest
    // number, the oldest component.
    auto later = [](const Component* a, const Component* b) { return a->seq_ > b->seq_; };
    std::vector<Component*> heap;
    uint64_t passed = 0;
    bool any = false;
    while (true) {
      for (Component* c : selfDoomedComponents_) {
        heap.push_back(c);
        std::push_heap(heap.begin(), heap.end(), later);
      }
      selfDoomedComponents_.clear();
      if (heap.empty()) break;
      std::pop_heap(heap.begin(), heap.end(), later);
      Component* c = heap.back();
      heap.pop_back();
      // Say 3 and 7 are queued and the OnDestroy of 7 destroys 5 and 9: 5 is passed over and 9 is
      // still told. This also drops a component that was queued twice.
      if (any && c->seq_ <= passed) continue;
      any = true;
      passed = c->seq_;
      if (c->destroyQueued_ && c->awoken_ && !c->destroyCalled_) {
        c->destroyCalled_ = true;
        c->OnDestroy();
      }
    }
  }
  selfDoomedComponents_.clear();
  // These lists hold raw pointers, so dead components must leave them before their memory is freed
  // below.
  for (auto* list : {&updaters_, &fixedUpdaters_, &lateUpdaters_})
    std::erase_if(*list, [](Component* c) { return !c->alive(); });
  std::erase_if(pendingStart_, [](Component* c) { return !c->alive(); });
  std::erase_if(pendingAwake_, [](Component* c) { return !c->alive(); });
  // Destroyed objects go whole; a living object only loses the components destroyed on their own.
  for (GameObject* o : selfDoomed_)
    if (!o->destroyed_) {
      std::erase_if(o->components_, [](const std::unique_ptr<Component>& c) { return !c->alive(); });
      // The removed components may have been the only ones with their role.
      o->RecountRoles();
    }
  selfDoomed_.clear();
  if (anyObjectDoomed_) {
    // Objects are freed last, because the loop over selfDoomed_ still reads their flags.
    for (GameObject* o : dead_) {
      const size_t at = o->slot_;
      std::unique_ptr<GameObject> gone = std::move(objects_[at]);
      // The last object fills the gap: removing slot 2 of 5 moves the object from slot 4 to 2 and
      // corrects its slot_. gone frees the removed one at the end of the pass, when objects_ is in
      // order again.
      if (at + 1 != objects_.size()) {
        objects_[at] = std::move(objects_.back());
        objects_[at]->slot_ = at;
      }
      objects_.pop_back();
    }
    dead_.clear();
  }
  anyObjectDoomed_ = false;
  anyDoomed_ = false;
}

}  // namespace bc
