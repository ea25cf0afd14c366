#include "host/ClassInfo.h"

#include <mutex>
#include <shared_mutex>

#include "host/Text.h"

namespace host {

bool ClassInfo::isKindOf(const ClassInfo& other) const noexcept {
  for (const ClassInfo* c = this; c; c = c->parent_)
    if (c == &other) return true;
  return false;
}

const ClassInfo::Member* ClassInfo::find(Table ClassInfo::*table, Symbol name) const noexcept {
  for (const ClassInfo* c = this; c; c = c->parent_) {
    const Table& t = c->*table;
    if (auto it = t.find(name); it != t.end()) return &it->second;
  }
  return nullptr;
}

namespace {

struct Registry {
  std::shared_mutex mutex;
  std::unordered_map<Symbol, const ClassInfo*> classes;
};

Registry& registry() {
  static Registry* r = new Registry;  // classes stay registered until the process ends
  return *r;
}

// The receiver of a call, held for the call: the method may drop the caller's last reference.
Ref<Object> target(const Usual& obj, Symbol member) {
  Ref<Object> o = obj.type() == UsualType::Object ? obj.asObject() : Ref<Object>();
  if (!o) RaiseNoMember(ErrorCode::NoMethod, Symbol(TypeString(uint32_t(obj.type()))), member);
  return o;
}

}  // namespace

const ClassInfo* FindClass(Symbol name) noexcept {
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

void RegisterClass(const ClassInfo& info) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  r.classes[info.name()] = &info;
}

Usual CreateInstance(Symbol cls, std::initializer_list<Usual> args) {
  return CreateInstance(cls, Args(args.begin(), args.size()));
}

Usual CreateInstance(Symbol cls, Args args) {
  const ClassInfo* info = FindClass(cls);
  Ref<Object> o = info ? info->create() : Ref<Object>();
  static const Symbol initName = Symbol::Permanent("INIT");
  if (!o) RaiseNoMember(ErrorCode::NoFunc, cls, initName);
  Usual self(o);
  if (const ClassInfo::Member* init = info->findMethod(initName)) (*init)(*o, args);
  return self;
}

Usual Send(const Usual& obj, Symbol method, std::initializer_list<Usual> args) {
  return Send(obj, method, Args(args.begin(), args.size()));
}

Usual Send(const Usual& obj, Symbol method, Args args) {
  Ref<Object> held = target(obj, method);
  Object& o = *held;
  const ClassInfo& ci = o.classInfo();
  if (const ClassInfo::Member* m = ci.findMethod(method)) return (*m)(o, args);
  if (const ClassInfo::Member* m = ci.findAccess(method)) return (*m)(o, args);
  return o.NoMethod(method, args);
}

Usual IVarGet(const Usual& obj, Symbol name) {
  Ref<Object> held = target(obj, name);
  Object& o = *held;
  const ClassInfo& ci = o.classInfo();
  if (const ClassInfo::Member* m = ci.findAccess(name)) return (*m)(o, Args());
  if (const ClassInfo::Member* m = ci.findIVarGet(name)) return (*m)(o, Args());
  return o.NoIVarGet(name);
}

Usual IVarPut(const Usual& obj, Symbol name, const Usual& value) {
  Ref<Object> held = target(obj, name);
  Object& o = *held;
  const ClassInfo& ci = o.classInfo();
  if (const ClassInfo::Member* m = ci.findAssign(name)) return (*m)(o, Args(&value, 1));
  if (const ClassInfo::Member* m = ci.findIVarPut(name)) return (*m)(o, Args(&value, 1));
  return o.NoIVarPut(name, value);
}

Usual Access(const Usual& obj, Symbol name, std::initializer_list<Usual> args) {
  Ref<Object> held = target(obj, name);
  Object& o = *held;
  if (const ClassInfo::Member* m = o.classInfo().findAccess(name))
    return (*m)(o, Args(args.begin(), args.size()));
  return o.NoIVarGet(name);
}

bool IsInstanceOf(const Usual& obj, Symbol cls) {
  if (obj.type() != UsualType::Object) return false;
  Ref<Object> o = obj.asObject();
  const ClassInfo* info = FindClass(cls);
  return o && info && o->classInfo().isKindOf(*info);
}

bool IsAccess(const Usual& obj, Symbol name) {
  if (obj.type() != UsualType::Object) return false;
  Ref<Object> o = obj.asObject();
  return o && (o->classInfo().findAccess(name) || o->classInfo().findIVarGet(name));
}

Array ASend(const Array& objects, Symbol method, std::initializer_list<Usual> args) {
  for (const Usual& o : objects) Send(o, method, args);
  return objects;
}

namespace detail {

void NoteArgument(const RuntimeError& e, Symbol member, std::size_t argNo) {
  Error& err = e.details();
  if (err.ArgNum == 0) err.ArgNum = uint32_t(argNo);
  if (err.FuncSym.empty()) err.FuncSym = member;
}

}  // namespace detail
}  // namespace host
