#pragma once
// Late binding: each class registers, once, its name, its parent, a factory and its members by
// symbol. A registered member calls the C++ member function, so a C++ subclass's override is
// what a late-bound call reaches. Arguments are converted to the parameter types of the C++
// signature on entry, with the runtime's conversions (Param below): a value that does not convert
// raises the conversion error.
//
// Lookup. When a class is registered, its own members and everything its parent answers are
// merged into one table of the class, so that a late-bound call costs one probe of one table,
// whatever the depth of the hierarchy. For each kind of member the most derived registration of
// a name wins; a call then picks the kind: Send the method, else the access of that name;
// IVarGet the access, else the exported variable; IVarPut the assign, else the exported
// variable. A name that none of them answers reaches NoMethod / NoIVarGet / NoIVarPut. The
// calls that take the name as text find a registered name in any case without copying the text
// or interning it; only a name the class does not answer becomes a (transient) symbol, for the
// No... handler.
//
// Receivers. A call borrows its receiver, whether the C++ caller holds the object
// (Send(Object&, ...)) or passes a value: the caller's reference keeps it alive for the call,
// and the call takes no count of its own. A member may drop the caller's last reference (by assigning over the very variable
// the caller passed, or by taking itself off a list the caller reads from): the release of that
// last reference is then put off until the call on this thread returns, and the end of life
// (Axit, then deletion) runs at that point, as it would have had the call held a reference of
// its own. An object is used by one thread at a time, so only the calling thread can drop it.
//
// Hooks: see Hook below.
//
// Threads: classes register from any thread (each class once, through its function-local
// static); a registered class never changes, so calls by name take no lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/Array.h"
#include "host/Error.h"
#include "host/NameTable.h"
#include "host/Object.h"
#include "host/Usual.h"

namespace host {

// A member that the library's own code sends by name and that a class below the one that
// declares it may override. The declaring class registers it with ClassBuilder::method(hook, f),
// f calling its C++ virtual function; the library's code then asks, in constant time and
// without hashing, whether the plain virtual call will do (host::CallOwn, host/SelfCall.h,
// does it in one line):
//     if (self.classInfo().reachesOwn(hook, &Base::Class()))
//       self.Member(...);                        // plain virtual call: no lookup, no conversions
//     else
//       Send(self, hook.name(), {...});          // reaches the override
// reachesOwn is true when a late-bound send of the name to an object of that class reaches
// Base's own registration: no class in between registered the name as a method (nor as an
// access, where Base registered an access). A C++ subclass that overrides the virtual function
// without registering the name is reached by the direct call just as by the send. A class that
// inherits the registration reaches it even if it overrides NoMethod; an object whose class
// does not inherit it (a client answering through NoMethod) is never "own".
// Make each hook once, as a function-local static, so that it exists before the class that
// registers it (and hence before every class below); the library's are in host/classlib/Hooks.h.
// A class registered before a hook existed answers false for it, which costs only the lookup.
class Hook {
 public:
  explicit Hook(std::string_view name);  // any thread
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;

  Symbol name() const noexcept { return name_; }
  std::size_t index() const noexcept { return index_; }

 private:
  Symbol name_;
  std::size_t index_;
};

class ClassInfo {
 public:
  // One registered member: calls the bound C++ function with the object and the arguments.
  // Like a std::function, with one indirect call and the arguments passed in registers.
  class Member {
   public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Member>>>
    Member(F f) : call_(&invoke<F>), drop_(&destroy<F>), state_(new F(std::move(f))) {}
    Member(Member&& other) noexcept
        : call_(other.call_), drop_(other.drop_), state_(std::exchange(other.state_, nullptr)) {}
    Member& operator=(Member&& other) noexcept {
      std::swap(call_, other.call_);
      std::swap(drop_, other.drop_);
      std::swap(state_, other.state_);
      return *this;
    }
    ~Member() {
      if (state_) drop_(state_);
    }

    Usual operator()(Object& self, Args args) const { return call_(state_, self, args); }

   private:
    template <class F>
    static Usual invoke(const void* state, Object& self, Args args) {
      return (*static_cast<const F*>(state))(self, args);
    }
    template <class F>
    static void destroy(const void* state) noexcept {
      delete static_cast<const F*>(state);
    }
    Usual (*call_)(const void*, Object&, Args);
    void (*drop_)(const void*) noexcept;
    const void* state_;
  };
  // One registration of a member and the class that made it.
  struct Slot {
    const Member* member = nullptr;
    const ClassInfo* owner = nullptr;
    explicit operator bool() const noexcept { return member != nullptr; }
  };
  // Everything a name answers in this class, inherited registrations included.
  struct Members {
    Symbol name;
    Slot method, access, assign, ivarGet, ivarPut;
  };

  ClassInfo(const ClassInfo&) = delete;
  ClassInfo& operator=(const ClassInfo&) = delete;

  Symbol name() const noexcept { return name_; }
  const ClassInfo* parent() const noexcept { return parent_; }
  bool isKindOf(const ClassInfo& other) const noexcept;

  // What a name answers, or null: one probe, keyed by the symbol's address.
  const Members* find(const Symbol& name) const noexcept { return find(name.entry()); }
  const Members* find(const Symbol::Entry* name) const noexcept { return table_.Find(name); }
  // The same for a name given as text, in any case; neither allocates nor interns.
  const Members* find(std::string_view name) const noexcept { return table_.Find(name); }
  const Members* find(const char* name) const noexcept { return find(std::string_view(name)); }

  const Member* findMethod(const Symbol& name) const noexcept { return pick(name, &Members::method); }
  const Member* findAccess(const Symbol& name) const noexcept { return pick(name, &Members::access); }
  const Member* findAssign(const Symbol& name) const noexcept { return pick(name, &Members::assign); }
  const Member* findIVarGet(const Symbol& name) const noexcept { return pick(name, &Members::ivarGet); }
  const Member* findIVarPut(const Symbol& name) const noexcept { return pick(name, &Members::ivarPut); }

  // Whether a late-bound send of the hook's name to an object of this class reaches the
  // registration that cls made (see Hook).
  bool reachesOwn(const Hook& hook, const ClassInfo* cls) const noexcept {
    return hook.index() < hookOwners_.size() && hookOwners_[hook.index()] == cls;
  }

  // A new, uninitialised instance; empty for a class that cannot be instantiated by name.
  Ref<Object> create() const { return factory_ ? factory_() : Ref<Object>(); }

 private:
  template <class T>
  friend class ClassBuilder;
  using Table = std::unordered_map<Symbol, Member>;

  ClassInfo() = default;
  // Merges the parent's table with this class's registrations; the parent must be complete.
  void complete();
  const Member* pick(const Symbol& name, Slot Members::*kind) const noexcept {
    const Members* m = find(name);
    return m ? (m->*kind).member : nullptr;
  }

  Symbol name_;
  const ClassInfo* parent_ = nullptr;
  Ref<Object> (*factory_)() = nullptr;
  // This class's own registrations (they own the members), then the merged members and their
  // lookup table, made once by complete().
  Table methods_, accesses_, assigns_, ivarGets_, ivarPuts_;
  std::vector<Members> members_;
  NameTable<Members> table_;
  std::vector<const ClassInfo*> hookOwners_;
  bool complete_ = false;
};

// The class registered under a name, or null.
const ClassInfo* FindClass(Symbol name) noexcept;
void RegisterClass(const ClassInfo& info);

// Late-bound calls. A call that names no member reaches NoMethod / NoIVarGet / NoIVarPut; one
// whose receiver is no object raises the runtime's "no method" error. The name is a symbol, or
// text in any case (const char* / std::string_view), which is looked up without interning.
// The calls taking an Object& are for C++ code that holds the receiver already (a Ref, or
// *this): the caller keeps it alive for the call, as a value does.
Usual CreateInstance(Symbol cls, std::initializer_list<Usual> args = {});
Usual CreateInstance(Symbol cls, Args args);
Usual Send(const Usual& obj, Symbol method, std::initializer_list<Usual> args = {});
Usual Send(const Usual& obj, Symbol method, Args args);
Usual Send(const Usual& obj, std::string_view method, std::initializer_list<Usual> args = {});
Usual Send(const Usual& obj, std::string_view method, Args args);
Usual Send(Object& obj, Symbol method, std::initializer_list<Usual> args = {});
Usual Send(Object& obj, Symbol method, Args args);
Usual Send(Object& obj, std::string_view method, std::initializer_list<Usual> args = {});
Usual Send(Object& obj, std::string_view method, Args args);
Usual IVarGet(const Usual& obj, Symbol name);
Usual IVarGet(const Usual& obj, std::string_view name);
Usual IVarPut(const Usual& obj, Symbol name, const Usual& value);
Usual IVarPut(const Usual& obj, std::string_view name, const Usual& value);
// An access that takes arguments, such as a collection's Item.
Usual Access(const Usual& obj, Symbol name, std::initializer_list<Usual> args);
Usual Access(const Usual& obj, std::string_view name, std::initializer_list<Usual> args);
// A literal name picks the text form (a const char* would otherwise convert to both).
inline Usual Send(const Usual& obj, const char* method, std::initializer_list<Usual> args = {}) {
  return Send(obj, std::string_view(method), args);
}
inline Usual Send(const Usual& obj, const char* method, Args args) {
  return Send(obj, std::string_view(method), args);
}
inline Usual Send(Object& obj, const char* method, std::initializer_list<Usual> args = {}) {
  return Send(obj, std::string_view(method), args);
}
inline Usual Send(Object& obj, const char* method, Args args) {
  return Send(obj, std::string_view(method), args);
}
inline Usual IVarGet(const Usual& obj, const char* name) { return IVarGet(obj, std::string_view(name)); }
inline Usual IVarPut(const Usual& obj, const char* name, const Usual& value) {
  return IVarPut(obj, std::string_view(name), value);
}
inline Usual Access(const Usual& obj, const char* name, std::initializer_list<Usual> args) {
  return Access(obj, std::string_view(name), args);
}
bool IsInstanceOf(const Usual& obj, Symbol cls);
// Whether the object offers an exported variable or an access of that name.
bool IsAccess(const Usual& obj, Symbol name);
// Sends the method to every element of the array; answers the array.
Array ASend(const Array& objects, Symbol method, std::initializer_list<Usual> args = {});

namespace detail {

// Converting one late-bound argument to a C++ parameter type.
template <class P, class = void>
struct Param;

template <>
struct Param<Usual> {
  static Usual get(const Usual& u) {
    const Usual* target = u.byRefTarget();
    return target ? *target : u;
  }
};
template <>
struct Param<Usual*> {  // by-reference parameter: null when the caller passed a value
  static Usual* get(const Usual& u) { return u.byRefTarget(); }
};
#define HOST_PARAM(type, conversion)                           \
  template <>                                                  \
  struct Param<type> {                                         \
    static type get(const Usual& u) { return u.conversion(); } \
  }
HOST_PARAM(int32_t, asLong);
HOST_PARAM(uint32_t, asDWord);
HOST_PARAM(int64_t, asInt64);
HOST_PARAM(double, asFloat);
HOST_PARAM(bool, asLogic);
HOST_PARAM(std::string, asString);
HOST_PARAM(Symbol, asSymbol);
HOST_PARAM(Date, asDate);
HOST_PARAM(Array, asArray);
HOST_PARAM(void*, asPtr);
#undef HOST_PARAM

// A text parameter views the argument's bytes. A short string's bytes are inside the value, so
// the call views a copy of its own, which lives until the callee returns: the variable or array
// element the argument came from may be reassigned or moved meanwhile.
class TextArgument {
 public:
  explicit TextArgument(Usual value) noexcept : value_(std::move(value)) {}
  operator std::string_view() const noexcept { return value_.asStringView(); }

 private:
  Usual value_;
};
template <>
struct Param<std::string_view> {
  using Held = TextArgument;
  static TextArgument get(const Usual& u) {
    (void)u.asStringView();  // any other kind raises its conversion error here, in argument order
    return TextArgument(Param<Usual>::get(u));
  }
};

// What a call keeps of a converted argument until the callee returns.
template <class P, class = void>
struct Held {
  using type = P;
};
template <class P>
struct Held<P, std::void_t<typename Param<P>::Held>> {
  using type = typename Param<P>::Held;
};
template <class P>
using HeldOf = typename Held<std::decay_t<P>>::type;

template <class T>
struct Param<Ref<T>> {
  static Ref<T> get(const Usual& u) {
    Ref<Object> o = u.asObject();
    if constexpr (std::is_same_v<T, Object>) {
      return o;
    } else {
      Ref<T> typed = dynamic_ref_cast<T>(o);
      if (o && !typed) RaiseConversionError(UsualType::Object, UsualType::Object);
      return typed;
    }
  }
};

template <class R>
Usual result(R&& r) {
  return Usual(std::forward<R>(r));
}

// Function shapes: member functions of the class, and callables taking the object first.
template <class M>
struct MemberShape;
template <class R, class C, class... P>
struct MemberShape<R (C::*)(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
};
template <class R, class C, class... P>
struct MemberShape<R (C::*)(P...) const> : MemberShape<R (C::*)(P...)> {};

template <class M>
struct LambdaShape;
template <class R, class L, class Self, class... P>
struct LambdaShape<R (L::*)(Self&, P...) const> {
  using Result = R;
  using Params = std::tuple<P...>;
};

template <class F, bool = std::is_member_function_pointer_v<F>>
struct Shape : MemberShape<F> {
  static constexpr bool member = true;
};
template <class F>
struct Shape<F, false> : LambdaShape<decltype(&F::operator())> {
  static constexpr bool member = false;
};

// Annotates a conversion error with where it happened: the member and the argument's number go
// into the error object, where an error dump shows them.
void NoteArgument(const RuntimeError& e, const Symbol& member, std::size_t argNo);

template <class P>
HeldOf<P> convert(Args args, std::size_t i, const Symbol& member) {
  try {
    return Param<std::decay_t<P>>::get(args[i]);
  } catch (const RuntimeError& e) {
    NoteArgument(e, member, i + 1);
    throw;
  }
}

template <class T, class F, std::size_t... I>
Usual call(const F& f, T& self, [[maybe_unused]] Args args, [[maybe_unused]] const Symbol& member,
           std::index_sequence<I...>) {
  using S = Shape<F>;
  using Params = typename S::Params;
  // Braced initialisation converts in argument order, so the first bad argument is reported.
  std::tuple<HeldOf<std::tuple_element_t<I, Params>>...> values{
      convert<std::tuple_element_t<I, Params>>(args, I, member)...};
  auto invoke = [&]() -> decltype(auto) {
    if constexpr (S::member)
      return (self.*f)(std::get<I>(std::move(values))...);
    else
      return f(self, std::get<I>(std::move(values))...);
  };
  if constexpr (std::is_void_v<typename S::Result>) {
    invoke();
    return Usual();
  } else {
    return result(invoke());
  }
}

template <class T, class F>
ClassInfo::Member bind(F f, Symbol member) {
  using Arity = std::make_index_sequence<std::tuple_size_v<typename Shape<F>::Params>>;
  return [f, member](Object& o, Args args) { return call(f, static_cast<T&>(o), args, member, Arity{}); };
}

}  // namespace detail

template <class T>
class ClassBuilder {
 public:
  ClassBuilder(std::string_view name, const ClassInfo* parent) : info_(new ClassInfo) {
    info_->name_ = Symbol::Permanent(name);
    info_->parent_ = parent;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      info_->factory_ = [] { return Ref<Object>(new T()); };
  }
  ClassBuilder(const ClassBuilder&) = delete;

  template <class F>
  ClassBuilder& method(std::string_view name, F f) {
    return add(&ClassInfo::methods_, name, f);
  }
  // A method that the library's own code calls through reachesOwn; f calls the C++ virtual.
  template <class F>
  ClassBuilder& method(const Hook& hook, F f) {
    return add(&ClassInfo::methods_, hook.name().text(), f);
  }
  template <class F>
  ClassBuilder& access(std::string_view name, F f) {
    return add(&ClassInfo::accesses_, name, f);
  }
  // An access that the library's own code asks through reachesOwn.
  template <class F>
  ClassBuilder& access(const Hook& hook, F f) {
    return add(&ClassInfo::accesses_, hook.name().text(), f);
  }
  template <class F>
  ClassBuilder& assign(std::string_view name, F f) {
    return add(&ClassInfo::assigns_, name, f);
  }

  // Init is called by name on a new instance and answers the instance.
  template <class F>
  ClassBuilder& init(F f) {
    const Symbol sym = Symbol::Permanent("INIT");
    info_->methods_.insert_or_assign(sym, [call = detail::bind<T>(f, sym)](Object& o, Args args) -> Usual {
      call(o, args);
      return Usual(Ref<Object>(&o));
    });
    return *this;
  }

  // An exported variable, read and written by name.
  template <class M>
  ClassBuilder& ivar(std::string_view name, M T::*field) {
    const Symbol sym = Symbol::Permanent(name);
    info_->ivarGets_.insert_or_assign(
        sym, [field](Object& o, Args) { return detail::result(static_cast<T&>(o).*field); });
    info_->ivarPuts_.insert_or_assign(sym, [field, sym](Object& o, Args args) {
      T& self = static_cast<T&>(o);
      self.*field = detail::convert<M>(args, 0, sym);
      return detail::result(self.*field);
    });
    return *this;
  }

  // Merges what the parent answers into the class's table and registers the class by name;
  // the class lives for the whole process. The parent must be registered already, which
  // ClassBuilder<T>("T", &Parent::Class()) ensures: the argument runs the parent's Class()
  // to its end first.
  const ClassInfo& build() {
    info_->complete();
    RegisterClass(*info_);
    return *info_;
  }

 private:
  template <class F>
  ClassBuilder& add(ClassInfo::Table ClassInfo::*table, std::string_view name, F f) {
    const Symbol sym = Symbol::Permanent(name);
    (info_->*table).insert_or_assign(sym, detail::bind<T>(f, sym));
    return *this;
  }
  ClassInfo* info_;
};

// Makes sure a class is registered when the library is loaded, before any call by name.
struct ClassRegistrar {
  explicit ClassRegistrar(const ClassInfo& (*cls)()) { cls(); }
};

}  // namespace host
