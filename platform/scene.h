// Scene objects, their transforms and components, and the world that holds
// them. Objects live in a tree; components carry the game's behaviour and get
// the lifecycle calls Awake, OnEnable, Start, Update, FixedUpdate, LateUpdate,
// OnDisable and OnDestroy. Destroyed objects read as missing at once and are
// removed at the end of the frame.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/routine.h"

namespace bc {

class Engine;
class GameObject;
class World;
class Transform;

// The optional argument of a message sent by name or of an animation event.
using MessageArg = std::variant<std::monostate, int, float, std::string>;

// Position with depth, rotation about the view axis and scale, local to the parent.
class Transform {
 public:
  explicit Transform(GameObject& owner) : owner_(&owner) {}

  GameObject& gameObject() const { return *owner_; }

  Vector3 localPosition() const { return localPosition_; }
  void localPosition(Vector3 p) { localPosition_ = p; }
  // Degrees; z turns about the axis pointing at the viewer, x and y are kept as tilts.
  Vector3 localEulerAngles() const { return localEuler_; }
  void localEulerAngles(Vector3 e) { localEuler_ = e; }
  Vector3 localScale() const { return localScale_; }
  void localScale(Vector3 s) { localScale_ = s; }

  Vector3 position() const;
  void position(Vector3 world);
  float rotationZ() const;  // world rotation about the view axis, degrees
  void rotationZ(float degrees);
  Vector3 eulerAngles() const;
  void eulerAngles(Vector3 e);
  Vector3 lossyScale() const;
  Vector3 up() const;  // world direction of the local y axis
  void Rotate(Vector3 euler) { localEuler_ += euler; }
  void Translate(Vector3 delta) { position(position() + delta); }

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;

  Transform* parent() const;
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const;
  Transform* GetChild(int index) const;
  // Child by path of names separated by "/" ("Image/Video/AdsNotAvailable"); inactive children count.
  Transform* Find(std::string_view path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling() { SetSiblingIndex(0); }

  // Affine map from this object's space to world space (2-D part plus depth).
  struct Matrix {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0, tz = 0, sz = 1;
    Vector3 Apply(Vector3 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty, p.z * sz + tz}; }
  };
  Matrix localToWorld() const;
  // The inverse of m applied to a world point (what InverseTransformPoint does with its own matrix).
  static Vector3 InverseApply(const Matrix& m, Vector3 world);

 private:
  friend class World;
  GameObject* owner_;
  Vector3 localPosition_;
  Vector3 localEuler_;
  Vector3 localScale_ = Vector3::one();
};

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  GameObject& gameObject() const { return *owner_; }
  Transform& transform() const;
  World& world() const;
  Engine& engine() const;
  const std::string& name() const;

  bool enabled() const { return enabled_; }
  void enabled(bool on);
  bool isActiveAndEnabled() const;

  // Which of Update, FixedUpdate and LateUpdate a component has; components
  // made of data only answer none, so the frame loop never visits them.
  enum Phase : unsigned { kUpdate = 1, kFixedUpdate = 2, kLateUpdate = 4, kAllPhases = 7 };
  virtual unsigned Phases() const { return kAllPhases; }
  // A tag for the few kinds the engine looks up on every frame (the interface
  // layout), so it need not ask every component for its type.
  // A class with a role also names it as `static constexpr Role kRole`, and
  // GetComponent then compares roles instead of casting. Roles from
  // kFirstGameRole up belong to the game.
  enum Role : unsigned { kNoRole = 0, kCanvasRole = 1, kRectRole = 2, kFirstGameRole = 16 };
  virtual Role role() const { return kNoRole; }

  // Lifecycle, called by the world.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // The app is left (paused) or comes back, gains or loses focus, or closes;
  // told by the back end through the engine to every active component.
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}

  // Sets a property an animation curve drives ("color.a", "fillAmount", ...);
  // false when this component has no such property.
  virtual bool AnimateProperty(std::string_view /*property*/, float /*value*/) { return false; }

  // A copy for a cloned object; components that cannot be copied return none.
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }

  // Routines owned by this component.
  RoutineHandle StartCoroutine(Routine routine);
  void StopCoroutine(RoutineHandle handle);
  void StopAllCoroutines();
  bool IsRunning(RoutineHandle handle) const;
  // Calls the operation bound under name after delay seconds of game time.
  void Invoke(std::string name, float delay);

  // Operations reachable by name (messages, animation events, buttons).
  void Bind(std::string name, std::function<void(const MessageArg&)> fn);
  template <class C>
  void Bind(std::string name, void (C::*method)()) {
    static_assert(std::is_base_of_v<Component, C>, "an operation is a method of the component itself");
    BindMethod(std::move(name), {}, static_cast<void (Component::*)()>(method));
  }
  // A name written out in the code is kept where it stands, without a copy.
  template <class C, size_t N>
  void Bind(const char (&name)[N], void (C::*method)()) {
    static_assert(std::is_base_of_v<Component, C>, "an operation is a method of the component itself");
    BindMethod({}, std::string_view(name, N - 1), static_cast<void (Component::*)()>(method));
  }
  // Returns whether an operation of that name exists here.
  bool Receive(std::string_view name, const MessageArg& arg);

  // An operation every component of a class has: a method under a literal name,
  // made with Shared<&C::Method>("Name").
  struct SharedOperation {
    std::string_view name;
    void (*call)(Component&);
  };
  template <auto method, size_t N>
  static constexpr SharedOperation Shared(const char (&name)[N]) {
    return {std::string_view(name, N - 1), &CallShared<method>};
  }
  // Binds a class's operations from one table the class keeps (constexpr), so
  // a component made before it has a world takes no list of its own for them.
  // Operations bound one by one take precedence over the table's.
  template <size_t N>
  void BindShared(const SharedOperation (&table)[N]) {
    shared_ = table;
    sharedCount_ = N;
  }

  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;

 private:
  friend class GameObject;
  friend class World;
  friend RoutineFramePool* RoutineFrames(const Component& owner);

  // An operation is a function or, kept without one, a method of this component.
  struct Operation {
    std::string owned;         // the name, unless it is a literal
    std::string_view literal;  // a name bound from a literal of the program
    std::function<void(const MessageArg&)> fn;
    void (Component::*method)() = nullptr;
    std::string_view name() const { return literal.data() ? literal : std::string_view(owned); }
  };
  void BindMethod(std::string owned, std::string_view literal, void (Component::*method)());
  template <class M>
  struct MethodOf;
  template <class C>
  struct MethodOf<void (C::*)()> {
    using Class = C;
  };
  template <auto method>
  static void CallShared(Component& c) {
    using C = typename MethodOf<decltype(method)>::Class;
    static_assert(std::is_base_of_v<Component, C>, "an operation is a method of the component itself");
    (static_cast<C&>(c).*method)();
  }

  GameObject* owner_ = nullptr;
  std::vector<Operation> operations_;
  const SharedOperation* shared_ = nullptr;
  size_t sharedCount_ = 0;
  PoolVector<RoutineHandle> routines_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not
  bool destroyQueued_ = false;
  bool destroyCalled_ = false;
  uint64_t seq_ = 0;  // creation order in its world
};

// An object's children and the world's roots, and an object's components: in the world's pool.
using ObjectList = std::vector<GameObject*, PoolAllocator<GameObject*>>;
using ComponentList = std::vector<std::unique_ptr<Component>, PoolAllocator<std::unique_ptr<Component>>>;

class GameObject : public Object {
 public:
  GameObject(World& world, std::string name);
  ~GameObject() override;

  World& world() const { return *world_; }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  const std::string& name() const { return name_; }
  void name(std::string n);
  const std::string& tag() const { return tag_; }
  void tag(std::string t);
  bool CompareTag(std::string_view t) const { return tag_ == t; }
  int layer() const { return layer_; }
  void layer(int l) { layer_ = l; }
  uint64_t id() const { return id_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    std::unique_ptr<T> c(new (blocks()) T(std::forward<Args>(args)...));
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    if constexpr (requires { T::kRole; })
      if (!MayHaveRole(T::kRole)) return nullptr;
    for (const auto& c : components_)
      if (c->alive())
        if (auto* t = As<T>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    AppendComponents(out);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (GameObject* child : children_)
      if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->parent_)
      if (T* t = o->GetComponent<T>()) return t;
    return nullptr;
  }
  const ComponentList& components() const { return components_; }
  // The live component of that role, as its own type.
  template <class T>
  T* WithRole(Component::Role r) const {
    if (!MayHaveRole(r)) return nullptr;
    for (const auto& c : components_)
      if (c->role() == r && c->alive()) return static_cast<T*>(c.get());
    return nullptr;
  }

  // Calls the named operation on every component of this object (when it is active).
  bool SendMessage(std::string_view name, const MessageArg& arg = {});
  // The same on this object and everything under it.
  void BroadcastMessage(std::string_view name, const MessageArg& arg = {});

  GameObject* parent() const { return parent_; }
  const ObjectList& children() const { return children_; }
  // Child by path of names separated by "/", inactive ones included.
  GameObject* Find(std::string_view path) const;

 private:
  friend class Transform;
  friend class World;
  friend class Component;

  void Attach(std::unique_ptr<Component> c);
  BlockPool& blocks() const;  // its world's pool, where its components are made
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return;
    AppendComponents(out);
    for (GameObject* child : children_) child->template CollectInChildren<T>(out, includeInactive);
  }
  template <class T>
  void AppendComponents(std::vector<T*>& out) const {
    if constexpr (requires { T::kRole; })
      if (!MayHaveRole(T::kRole)) return;
    for (const auto& c : components_)
      if (c->alive())
        if (auto* t = As<T>(c.get())) out.push_back(t);
  }
  template <class T>
  static T* As(Component* c) {
    if constexpr (requires { T::kRole; })
      return c->role() == T::kRole ? static_cast<T*>(c) : nullptr;
    else
      return dynamic_cast<T*>(c);
  }
  void RefreshActive(bool parentActive);
  // The roles of the components held (a bit a role, roles 64 apart sharing one),
  // so looking for a role this object has none of reads no component.
  static uint64_t RoleBit(Component::Role r) { return r == Component::kNoRole ? 0 : uint64_t{1} << (r % 64); }
  bool MayHaveRole(Component::Role r) const { return (roles_ & RoleBit(r)) != 0; }
  void RecountRoles() {
    roles_ = 0;
    for (const auto& c : components_) roles_ |= RoleBit(c->role());
  }
  uint64_t roles_ = 0;

  World* world_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  uint64_t id_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyed_ = false;
  bool keepOnLoad_ = false;
  size_t slot_ = 0;  // where the world holds it
  GameObject* parent_ = nullptr;
  ObjectList children_;
  ComponentList components_;
  Transform transform_;
};

// A template builds an object tree and returns its root (the "prefab" of a resource path).
using TemplateBuilder = std::function<GameObject*(World&)>;

class World {
 public:
  explicit World(Engine& engine);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // Changes whenever the tree's shape, names, tags or active objects change.
  uint64_t treeVersion() const { return treeVersion_; }
  // Changes whenever a component is added or destroyed.
  uint64_t componentsVersion() const { return componentsVersion_; }
  // Changes whenever the tree or the components change in or under an object
  // with a canvas (all that the interface layout walks), and only then.
  uint64_t interfaceVersion() const { return interfaceVersion_; }

  Engine& engine() const { return *engine_; }
  // The memory of the objects it holds, where their components may keep their lists too.
  BlockPool& blocks() { return blocks_; }

  // Creates an object; while a build is open its components wake up when the build closes.
  GameObject* CreateObject(std::string name, GameObject* parent = nullptr);
  // Creates the object tree registered under a template path; none (and a logged error) when missing.
  GameObject* Instantiate(std::string_view templatePath, GameObject* parent = nullptr);
  GameObject* Instantiate(std::string_view templatePath, Vector3 position, GameObject* parent = nullptr);
  // Copies a live object tree with the components that can be copied.
  GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr);

  // Building defers Awake and OnEnable until the outermost build closes, so a
  // builder can set fields first.
  void BeginBuild() { ++buildDepth_; }
  void EndBuild();

  void Destroy(GameObject* object, float delay = 0);
  void Destroy(Component* component);

  // Active objects only, as a player would see them. A name with "/" is a path from a root.
  GameObject* Find(std::string_view nameOrPath) const;
  GameObject* FindWithTag(std::string_view tag) const;
  std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag) const;
  // The same list without a copy; it holds until the tree next changes (read it, change nothing, while looping).
  const std::vector<GameObject*>& GameObjectsWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (GameObject* root : roots_)
      if (T* t = root->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (GameObject* root : roots_)
      for (T* t : root->GetComponentsInChildren<T>(includeInactive)) out.push_back(t);
    return out;
  }
  const ObjectList& roots() const { return roots_; }
  size_t objectCount() const { return objects_.size(); }

  // Marks a root object to survive scene loads.
  void DontDestroyOnLoad(GameObject* object);
  // Destroys everything not marked to survive (used by scene loading).
  void Clear();

  // Named layers for colliders and pointer tests ("Default" is 0, "UI" is 5).
  // AddLayer names a free layer (or returns the one of that name; -1 when all
  // are taken); NameToLayer only looks up (-1 when unknown), and the mask of an
  // unknown name is empty.
  int AddLayer(std::string_view name);
  int NameToLayer(std::string_view name) const;
  std::string LayerToName(int layer) const;
  uint32_t GetMask(std::string_view name) const {
    const int l = NameToLayer(name);
    return l < 0 ? 0u : 1u << l;
  }

  // Frame loop phases, called by the engine.
  void RunStarts();
  void RunFixedUpdate();
  void RunUpdate();
  void RunLateUpdate();
  void RemoveDestroyed();  // end of frame: delayed destroys that are due, then removal

 private:
  friend class GameObject;
  friend class Component;
  friend class Transform;

  void Register(std::unique_ptr<GameObject> object);
  void Adopt(GameObject* object, GameObject* parent);  // roots_ bookkeeping
  void ComponentAdded(Component* c);
  void Activate(Component* c);    // Awake once, then OnEnable when active and enabled
  void Deactivate(Component* c);  // OnDisable and routines end
  void MarkDestroyed(GameObject* object);
  void FlushAwake();
  // The object is a canvas or lies under one.
  static bool InCanvasTree(const GameObject* o);
  void TreeChanged(const GameObject* o) {
    ++treeVersion_;
    if (InCanvasTree(o)) ++interfaceVersion_;
  }
  GameObject* CloneTree(const GameObject& original, GameObject* parent);

  Engine* engine_;
  // The memory of objects and components, kept for the next ones once removed
  // (first, so that it goes last).
  BlockPool blocks_;
  std::vector<std::unique_ptr<GameObject>> objects_;  // in no order: each knows its slot
  ObjectList roots_;
  std::vector<Component*> updaters_, fixedUpdaters_, lateUpdaters_;  // creation order, by phase
  uint64_t nextComponentSeq_ = 0;
  std::vector<Component*> pendingStart_;
  std::vector<Component*> pendingAwake_;
  std::vector<Component*> awakeSpare_;      // kept for its storage
  std::vector<Component*> startSpare_;      // kept for its storage
  std::vector<GameObject*> destroyWalk_;    // kept for its storage
  std::vector<GameObject*> doomed_;
  std::vector<GameObject*> doomedBatch_, doomedWalk_;  // kept for their storage
  struct Delayed {
    Ref<GameObject> object;
    double when;
  };
  std::vector<Delayed> delayed_;
  std::vector<Delayed> due_;  // kept for its storage
  // The children each broadcast under way walks, nested ones above, so broadcasting takes no memory.
  std::vector<Ref<GameObject>> broadcast_;
  std::vector<GameObject*> refreshWalk_;  // the children each activity change under way walks
  std::vector<std::string> layers_;
  uint64_t nextId_ = 1;
  int buildDepth_ = 0;
  // Tag searches are kept until the tree changes (objects made, destroyed,
  // moved, shown or hidden, or retagged), in the order a fresh search gives.
  uint64_t treeVersion_ = 0;
  uint64_t componentsVersion_ = 0;
  uint64_t interfaceVersion_ = 0;
  struct TagCache {
    std::string tag;
    uint64_t version = UINT64_MAX;
    std::vector<GameObject*> objects;
  };
  mutable std::deque<TagCache> tagCache_;  // a deque: a list handed out stays where it is as tags are added
  bool anyDoomed_ = false;
  bool anyObjectDoomed_ = false;
  std::vector<GameObject*> selfDoomed_;  // owners of components destroyed on their own
  std::vector<Component*> selfDoomedComponents_;  // those components, as destroyed
  // Every object marked destroyed since the last removal, so removal frees
  // them without looking at the objects that live on.
  std::vector<GameObject*> dead_;
};

// Asked on every frame by every component: kept inline.
inline Transform& Component::transform() const { return owner_->transform_; }
inline World& Component::world() const { return *owner_->world_; }
inline Engine& Component::engine() const { return owner_->world_->engine(); }
inline BlockPool& GameObject::blocks() const { return world_->blocks_; }
inline bool Component::isActiveAndEnabled() const { return alive() && enabled_ && owner_->activeInHierarchy_; }

template <class T>
T* Component::GetComponent() const {
  return owner_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return owner_->GetComponentInChildren<T>(includeInactive);
}

}  // namespace bc
