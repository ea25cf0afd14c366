/*
 * Keeps the process-wide table of classes by name and the list of hook names. When a class is
 * completed, its member registrations are merged over its parent's. Send, IVarGet, IVarPut and
 * Access carry out late-bound calls: each finds the receiver, looks the name up in its class, and
 * runs the registered member or the object's No* fallback. While a call runs, its receiver is
 * marked on this thread, so a release of its last reference during the call waits until the call
 * returns.
 */
#include "host/ClassInfo.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>

#include "host/NoDestructor.h"
#include "host/Text.h"

namespace host {

namespace {

// Lookups hold the mutex shared, and registration holds it alone.
struct Registry {
  std::shared_mutex mutex;
  std::unordered_map<Symbol, const ClassInfo*> classes;
};

Registry& registry() {
  static NoDestructor<Registry> r;  // classes stay registered until the process ends
  return *r;
}

struct HookRegistry {
  std::mutex mutex;
  std::vector<Symbol> names;  // by index
};

HookRegistry& hookRegistry() {
  static NoDestructor<HookRegistry> r;  // hooks live as long as the classes
  return *r;
}

// The late-bound calls running on this thread, innermost first. While one runs, the release of
// its receiver's last reference is put off until it returns (see "Receivers" in ClassInfo.h).
// Initial-exec: one load from the thread pointer, no call, on every late-bound call.
class RunningCall;
[[gnu::tls_model("initial-exec")]] thread_local RunningCall* innermostCall = nullptr;

// One lives on the stack for each late-bound call. Because they are built and destroyed in strict
// nesting, the thread's list through outer_ stays a stack.
class RunningCall {
 public:
  explicit RunningCall(Object& receiver) noexcept : receiver_(receiver), outer_(innermostCall) {
    innermostCall = this;
  }
  RunningCall(const RunningCall&) = delete;
  RunningCall& operator=(const RunningCall&) = delete;
  ~RunningCall() {
    innermostCall = outer_;
    // Released meanwhile: release it now, through the usual path (Axit, deletion), which
    // defers again to an outer call on the same object if there is one. A reference taken
    // after the drop simply keeps it.
    if (dropped_) {
      // This call is already unlinked, so the add-then-release pair goes through the ordinary
      // last-release path and cannot defer to this same call again.
      receiver_.addRef();
      receiver_.release();
    }
  }

  // Searches outward from the innermost call. Only the innermost call with this receiver is
  // marked, and true tells the releaser to skip the release.
  static bool deferRelease(const Object& object) noexcept {
    for (RunningCall* c = innermostCall; c; c = c->outer_)
      if (&c->receiver_ == &object) {
        c->dropped_ = true;
        return true;
      }
    return false;
  }

 private:
  Object& receiver_;
  RunningCall* const outer_;
  bool dropped_ = false;
};

// Lets the dispatch templates take a Symbol or a string view alike. A Symbol passes straight
// through, so the found-name path makes no new symbol.
const Symbol& symbolOf(const Symbol& name) noexcept { return name; }
// Only for a name the class does not answer: the handler gets a symbol, freed after it.
Symbol symbolOf(std::string_view name) { return Symbol(name); }

template <class Name>
[[noreturn, gnu::noinline]] void raiseNoReceiver(const Usual& obj, const Name& member) {
  // Kept out of line and never returning, so the inlined target stays small. The error names the
  // value's type and the member.
  RaiseNoMember(ErrorCode::NoMethod, Symbol(TypeString(uint32_t(obj.type()))), symbolOf(member));
}

// The receiver of a call made on a value, borrowed: the caller's value keeps it, and a member
// that drops that reference meanwhile has its release put off by the RunningCall.
template <class Name>
[[gnu::always_inline]] inline Object& target(const Usual& obj, const Name& member) {
  Object* o = obj.objectBorrowed();
  if (!o) raiseNoReceiver(obj, member);
  return *o;
}

template <class Name>
[[gnu::always_inline]] inline Usual send(Object& o, const Name& method, Args args) {
  // A method comes first, then an access called with the same arguments. A name the class knows
  // only as an ivar or assign goes to NoMethod with its known symbol. An unknown name goes to
  // NoMethod with a symbol made for it.
  if (const ClassInfo::Members* m = o.classInfo().find(method)) {
    if (m->method) return (*m->method.member)(o, args);
    if (m->access) return (*m->access.member)(o, args);
    return o.NoMethod(m->name, args);
  }
  return o.NoMethod(symbolOf(method), args);
}

template <class Name>
[[gnu::always_inline]] inline Usual get(Object& o, const Name& name) {
  // An access comes before an ivar getter and is called with no arguments. For example, reading
  // ERROR on an ADOOBJECT runs AdoObject::Error.
  if (const ClassInfo::Members* m = o.classInfo().find(name)) {
    if (m->access) return (*m->access.member)(o, Args());
    if (m->ivarGet) return (*m->ivarGet.member)(o, Args());
    return o.NoIVarGet(m->name);
  }
  return o.NoIVarGet(symbolOf(name));
}

template <class Name>
[[gnu::always_inline]] inline Usual put(Object& o, const Name& name, const Usual& value) {
  if (const ClassInfo::Members* m = o.classInfo().find(name)) {
    // An assign comes before an ivar setter, and each gets the one value. For example, writing
    // VALUE on an ADOPROPERTY reaches AdoProperty::Value.
    if (m->assign) return (*m->assign.member)(o, Args(&value, 1));
    if (m->ivarPut) return (*m->ivarPut.member)(o, Args(&value, 1));
    return o.NoIVarPut(m->name, value);
  }
  return o.NoIVarPut(symbolOf(name), value);
}

template <class Name>
[[gnu::always_inline]] inline Usual access(Object& o, const Name& name, Args args) {
  // Only an access counts here. A name the class has only as an ivar getter gets NoIVarGet.
  if (const ClassInfo::Members* m = o.classInfo().find(name)) {
    if (m->access) return (*m->access.member)(o, args);
    return o.NoIVarGet(m->name);
  }
  return o.NoIVarGet(symbolOf(name));
}

}  // namespace

namespace detail {

// Answers true when a running call on this thread has taken over the object's release.
bool DeferToRunningCall(const Object& object) noexcept { return RunningCall::deferRelease(object); }

}  // namespace detail

// Each hook takes the next index, which picks its entry in every class's hookOwners_. The name is
// kept permanently. Registering one name twice gives two indices.
Hook::Hook(std::string_view name) : name_(Symbol::Permanent(name)) {
  HookRegistry& r = hookRegistry();
  std::lock_guard lock(r.mutex);
  index_ = r.names.size();
  r.names.push_back(name_);
}

// Walks the parent chain, so a class counts as a kind of itself.
bool ClassInfo::isKindOf(const ClassInfo& other) const noexcept {
  for (const ClassInfo* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

void ClassInfo::complete() {
  // The parent must come first, because the merge copies the parent's finished members_.
  if (parent_ && !parent_->complete_)
    throw std::logic_error("class " + name_.text() + " registered before its parent " +
                           parent_->name_.text());

  // What the parent answers, then this class's registrations over it, kind by kind.
  std::vector<Members> merged;
  // Keyed by the symbol's entry, so one name has one merged row whatever kinds are registered for
  // it.
  std::unordered_map<const Symbol::Entry*, std::size_t> at;
  if (parent_) {
    merged = parent_->members_;
    for (std::size_t i = 0; i < merged.size(); ++i) at.emplace(merged[i].name.entry(), i);
  }
  // Each registration of this class takes its kind's slot in the row for its name, adding a row
  // for a new name. Inherited slots of other kinds stay. For example, a parent access NAME plus a
  // child method NAME gives a row with both, and send then runs the method.
  const auto own = [&](const Table& table, Slot Members::*kind) {
    for (const auto& [name, member] : table) {
      const auto [it, added] = at.try_emplace(name.entry(), merged.size());
      if (added) merged.push_back(Members{name, {}, {}, {}, {}, {}});
      // The owner recorded is this class, which hookOwners_ later reports for the hooks it
      // answers.
      merged[it->second].*kind = Slot{&member, this};
    }
  };
  own(methods_, &Members::method);
  own(accesses_, &Members::access);
  own(assigns_, &Members::assign);
  own(ivarGets_, &Members::ivarGet);
  own(ivarPuts_, &Members::ivarPut);
  members_ = std::move(merged);

  table_.Build(members_);

  // For each hook known now, whose registration a send of its name reaches.
  std::vector<Symbol> hooks;
  {
    // The names are copied under the lock, so the lookups below run without holding it.
    HookRegistry& r = hookRegistry();
    std::lock_guard lock(r.mutex);
    hooks = r.names;
  }
  // Sized to the hooks known now, so a hook registered after this class completes gets no entry
  // here.
  hookOwners_.assign(hooks.size(), nullptr);
  for (std::size_t i = 0; i < hooks.size(); ++i)
    if (const Members* m = find(hooks[i])) hookOwners_[i] = (m->method ? m->method : m->access).owner;
  // Set last, so a child completed later merges a whole parent.
  complete_ = true;
}

// Answers null for a name no class is registered under.
const ClassInfo* FindClass(Symbol name) noexcept {
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

void RegisterClass(const ClassInfo& info) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  // A second class of the same name replaces the first.
  r.classes[info.name()] = &info;
}

Usual CreateInstance(Symbol cls, std::initializer_list<Usual> args) {
  return CreateInstance(cls, Args(args.begin(), args.size()));
}

Usual CreateInstance(Symbol cls, Args args) {
  const ClassInfo* info = FindClass(cls);
  Ref<Object> o = info ? info->create() : Ref<Object>();
  static const Symbol initName = Symbol::Permanent("INIT");
  // Raises NoFunc naming INIT both for an unknown class and for one whose create answers no
  // object.
  if (!o) RaiseNoMember(ErrorCode::NoFunc, cls, initName);
  Usual self(o);
  // INIT's own result is dropped, and the answer is always the new object. A class without an INIT
  // is made with the arguments unused.
  if (const ClassInfo::Member* init = info->findMethod(initName)) (*init)(*o, args);
  return self;
}

// Each Send overload checks the receiver and then keeps a RunningCall for the length of the call.
// This way a member that drops the caller's last reference to its receiver does not free it while
// the member runs.
Usual Send(const Usual& obj, Symbol method, std::initializer_list<Usual> args) {
  Object& o = target(obj, method);
  RunningCall call(o);
  return send(o, method, Args(args.begin(), args.size()));
}

Usual Send(const Usual& obj, Symbol method, Args args) {
  Object& o = target(obj, method);
  RunningCall call(o);
  return send(o, method, args);
}

Usual Send(const Usual& obj, std::string_view method, std::initializer_list<Usual> args) {
  Object& o = target(obj, method);
  RunningCall call(o);
  return send(o, method, Args(args.begin(), args.size()));
}

Usual Send(const Usual& obj, std::string_view method, Args args) {
  Object& o = target(obj, method);
  RunningCall call(o);
  return send(o, method, args);
}

// The overloads taking an Object& start from the object itself, so there is no receiver check and
// no NoMethod for a non-object.
Usual Send(Object& obj, Symbol method, std::initializer_list<Usual> args) {
  RunningCall call(obj);
  return send(obj, method, Args(args.begin(), args.size()));
}

Usual Send(Object& obj, Symbol method, Args args) {
  RunningCall call(obj);
  return send(obj, method, args);
}

Usual Send(Object& obj, std::string_view method, std::initializer_list<Usual> args) {
  RunningCall call(obj);
  return send(obj, method, Args(args.begin(), args.size()));
}

Usual Send(Object& obj, std::string_view method, Args args) {
  RunningCall call(obj);
  return send(obj, method, args);
}

Usual IVarGet(const Usual& obj, Symbol name) {
  Object& o = target(obj, name);
  RunningCall call(o);
  return get(o, name);
}

Usual IVarGet(const Usual& obj, std::string_view name) {
  Object& o = target(obj, name);
  RunningCall call(o);
  return get(o, name);
}

Usual IVarPut(const Usual& obj, Symbol name, const Usual& value) {
  Object& o = target(obj, name);
  RunningCall call(o);
  return put(o, name, value);
}

Usual IVarPut(const Usual& obj, std::string_view name, const Usual& value) {
  Object& o = target(obj, name);
  RunningCall call(o);
  return put(o, name, value);
}

Usual Access(const Usual& obj, Symbol name, std::initializer_list<Usual> args) {
  Object& o = target(obj, name);
  RunningCall call(o);
  return access(o, name, Args(args.begin(), args.size()));
}

Usual Access(const Usual& obj, std::string_view name, std::initializer_list<Usual> args) {
  Object& o = target(obj, name);
  RunningCall call(o);
  return access(o, name, Args(args.begin(), args.size()));
}

// False for a non-object, a null object or an unknown class name. Otherwise true when the object's
// class or any of its parents is the named class.
bool IsInstanceOf(const Usual& obj, Symbol cls) {
  if (obj.type() != UsualType::Object) return false;
  Ref<Object> o = obj.asObject();
  const ClassInfo* info = FindClass(cls);
  return o && info && o->classInfo().isKindOf(*info);
}

// True when reading the name would reach an access or an ivar getter, the same kinds get tries.
bool IsAccess(const Usual& obj, Symbol name) {
  if (obj.type() != UsualType::Object) return false;
  Ref<Object> o = obj.asObject();
  if (!o) return false;
  const ClassInfo::Members* m = o->classInfo().find(name);
  return m && (m->access || m->ivarGet);
}

// Sends to each element in order and drops the results. It answers the same array, not a copy. An
// element that is not an object raises there, and later elements are not sent.
Array ASend(const Array& objects, Symbol method, std::initializer_list<Usual> args) {
  for (const Usual& o : objects) Send(o, method, args);
  return objects;
}

namespace detail {

// Fills in the argument number and the function only where they are still unset, so the first note
// made on the way out from the failure stays.
void NoteArgument(const RuntimeError& e, const Symbol& member, std::size_t argNo) {
  Error& err = e.details();
  if (err.ArgNum == 0) err.ArgNum = uint32_t(argNo);
  if (err.FuncSym.empty()) err.FuncSym = member;
}

}  // namespace detail
}  // namespace host
