#pragma once
// Late binding: each class registers, once at load, its name, its parent, a factory and its
// members by symbol. A registered member calls the C++ member function, so a C++ subclass's
// override is what a late-bound call reaches. Arguments are converted to the parameter types
// of the C++ signature with the host's conversions on entry.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "host/Array.h"
#include "host/Error.h"
#include "host/Object.h"
#include "host/Usual.h"

namespace host {

class ClassInfo {
 public:
  using Member = std::function<Usual(Object&, Args)>;

  Symbol name() const noexcept { return name_; }
  const ClassInfo* parent() const noexcept { return parent_; }
  bool isKindOf(const ClassInfo& other) const noexcept;

  // Lookups walk up the parents.
  const Member* findMethod(Symbol name) const noexcept { return find(&ClassInfo::methods_, name); }
  const Member* findAccess(Symbol name) const noexcept { return find(&ClassInfo::accesses_, name); }
  const Member* findAssign(Symbol name) const noexcept { return find(&ClassInfo::assigns_, name); }
  const Member* findIVarGet(Symbol name) const noexcept { return find(&ClassInfo::ivarGets_, name); }
  const Member* findIVarPut(Symbol name) const noexcept { return find(&ClassInfo::ivarPuts_, name); }

  // A new, uninitialised instance; empty for a class that cannot be instantiated by name.
  Ref<Object> create() const { return factory_ ? factory_() : Ref<Object>(); }

 private:
  template <class T>
  friend class ClassBuilder;
  using Table = std::unordered_map<Symbol, Member>;
  const Member* find(Table ClassInfo::*table, Symbol name) const noexcept;

  Symbol name_;
  const ClassInfo* parent_ = nullptr;
  Ref<Object> (*factory_)() = nullptr;
  Table methods_, accesses_, assigns_, ivarGets_, ivarPuts_;
};

// The class registered under a name, or null.
const ClassInfo* FindClass(Symbol name) noexcept;
void RegisterClass(const ClassInfo& info);

// Late-bound calls. A call that names no member reaches NoMethod / NoIVarGet / NoIVarPut.
Usual CreateInstance(Symbol cls, std::initializer_list<Usual> args = {});
Usual CreateInstance(Symbol cls, Args args);
Usual Send(const Usual& obj, Symbol method, std::initializer_list<Usual> args = {});
Usual Send(const Usual& obj, Symbol method, Args args);
Usual IVarGet(const Usual& obj, Symbol name);
Usual IVarPut(const Usual& obj, Symbol name, const Usual& value);
// An access that takes arguments, such as a collection's Item.
Usual Access(const Usual& obj, Symbol name, std::initializer_list<Usual> args);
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
HOST_PARAM(std::string_view, asStringView);
HOST_PARAM(Symbol, asSymbol);
HOST_PARAM(Date, asDate);
HOST_PARAM(Array, asArray);
HOST_PARAM(void*, asPtr);
#undef HOST_PARAM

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

// Annotates a conversion error with where it happened, as the host's error object shows it.
void NoteArgument(const RuntimeError& e, Symbol member, std::size_t argNo);

template <class P>
std::decay_t<P> convert(Args args, std::size_t i, Symbol member) {
  try {
    return Param<std::decay_t<P>>::get(args[i]);
  } catch (const RuntimeError& e) {
    NoteArgument(e, member, i + 1);
    throw;
  }
}

template <class T, class F, std::size_t... I>
Usual call(const F& f, T& self, [[maybe_unused]] Args args, [[maybe_unused]] Symbol member,
           std::index_sequence<I...>) {
  using S = Shape<F>;
  using Params = typename S::Params;
  // Braced initialisation converts in argument order, so the first bad argument is reported.
  std::tuple<std::decay_t<std::tuple_element_t<I, Params>>...> values{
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
  template <class F>
  ClassBuilder& access(std::string_view name, F f) {
    return add(&ClassInfo::accesses_, name, f);
  }
  template <class F>
  ClassBuilder& assign(std::string_view name, F f) {
    return add(&ClassInfo::assigns_, name, f);
  }

  // Init is called by name on a new instance and answers the instance.
  template <class F>
  ClassBuilder& init(F f) {
    const Symbol sym = Symbol::Permanent("INIT");
    ClassInfo::Member call = detail::bind<T>(f, sym);
    info_->methods_[sym] = [call](Object& o, Args args) -> Usual {
      call(o, args);
      return Usual(Ref<Object>(&o));
    };
    return *this;
  }

  // An exported variable, read and written by name.
  template <class M>
  ClassBuilder& ivar(std::string_view name, M T::*field) {
    const Symbol sym = Symbol::Permanent(name);
    info_->ivarGets_[sym] = [field](Object& o, Args) { return detail::result(static_cast<T&>(o).*field); };
    info_->ivarPuts_[sym] = [field, sym](Object& o, Args args) {
      T& self = static_cast<T&>(o);
      self.*field = detail::convert<M>(args, 0, sym);
      return detail::result(self.*field);
    };
    return *this;
  }

  // Registers the class by name; the class lives for the whole process.
  const ClassInfo& build() {
    RegisterClass(*info_);
    return *info_;
  }

 private:
  template <class F>
  ClassBuilder& add(ClassInfo::Table ClassInfo::*table, std::string_view name, F f) {
    const Symbol sym = Symbol::Permanent(name);
    (info_->*table)[sym] = detail::bind<T>(f, sym);
    return *this;
  }
  ClassInfo* info_;
};

// Makes sure a class is registered when the library is loaded, before any call by name.
struct ClassRegistrar {
  explicit ClassRegistrar(const ClassInfo& (*cls)()) { cls(); }
};

}  // namespace host
