#include "connection/AdoConnection.h"

#include <algorithm>
#include <array>

#include "core/AdoProperty.h"

using namespace host;

const ClassInfo& AdoConnection::Class() {
  using C = AdoConnection;
  static const ClassInfo& info =
      ClassBuilder<C>("ADOCONNECTION", &AdoAdo::Class())
          .init(&C::Init)
          .method("DESTROY", &C::Destroy)
          .access("CONNECTIONSTRING", [](C& c) { return c.ConnectionString(); })
          .assign("CONNECTIONSTRING", [](C& c, std::string_view v) { return c.ConnectionString(v); })
          .access("CONNECTIONTIMEOUT", [](C& c) { return c.ConnectionTimeout(); })
          .assign("CONNECTIONTIMEOUT", [](C& c, uint32_t v) { return c.ConnectionTimeout(v); })
          .access("ERRORS", &C::Errors)
          .access("DEFAULTDATABASE", [](C& c) { return c.DefaultDatabase(); })
          .assign("DEFAULTDATABASE", [](C& c, std::string_view v) { return c.DefaultDatabase(v); })
          .access("ISOLATIONLEVEL", [](C& c) { return c.IsolationLevel(); })
          .assign("ISOLATIONLEVEL", [](C& c, int32_t v) { return c.IsolationLevel(v); })
          .access("CURSORLOCATION", [](C& c) { return c.CursorLocation(); })
          .assign("CURSORLOCATION", [](C& c, int32_t v) { return c.CursorLocation(v); })
          .access("MODE", [](C& c) { return c.Mode(); })
          .assign("MODE", [](C& c, int32_t v) { return c.Mode(v); })
          .access("PROVIDER", [](C& c) { return c.Provider(); })
          .assign("PROVIDER", [](C& c, std::string_view v) { return c.Provider(v); })
          .access("STATE", &C::State)
          .method("__GETPARAMCONNSTR", &C::__GetParamConnStr)
          .access("__MODETIMESTAMP", [](C& c) { return c.__ModeTimeStamp(); })
          .assign("__MODETIMESTAMP", [](C& c, Symbol v) { return c.__ModeTimeStamp(v); })
          .access("__MODEDATETIME", [](C& c) { return c.__ModeDateTime(); })
          .assign("__MODEDATETIME", [](C& c, Symbol v) { return c.__ModeDateTime(v); })
          .access("__OPTIONS", [](C& c, uint32_t option) { return c.__Options(option); })
          .method("__OPTIONS", [](C& c, uint32_t option, Usual v) { return c.__Options(option, v); })
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoConnection::Class);

const Symbol& asDateTime() {
  static const Symbol s("ASDATETIME");
  return s;
}

bool isDateTimeMode(Symbol mode) {
  static const Symbol asDate("ASDATE"), asString("ASSTRING");
  return mode == asDateTime() || mode == asDate || mode == asString;
}

template <class T, std::size_t N>
bool oneOf(T value, const std::array<T, N>& allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}
}  // namespace

void AdoConnection::Init(const Usual&, const Usual&) {
  AdoAdo::Init();
  properties_->Add2Cache(1, New<AdoProperty>());
  errors_ = New<AdoErrors>();
  logQueries_ = false;
  connectionTimeout_ = 15;
  cursorLocation_ = 3;
  isolationLevel_ = -1;
  mode_ = 0;
  transactionLevel_ = 0;
  state_ = 0;
  modeTimeStamp_ = modeDateTime_ = asDateTime();
  options_.assign(kOptionCount, Option{});
  options_[kOptionCharset] = Option{UsualType::String, Usual(""), Usual("")};
  options_[kOptionReconnect] = Option{UsualType::Long, Usual(int32_t(0)), Usual(int32_t(0))};
}

void AdoConnection::Destroy() {
  AdoAdo::Destroy();
  if (errors_) {
    errors_->Destroy();
    errors_.reset();
  }
  connectionString_.clear();
  defaultDatabase_.clear();
  provider_.clear();
  options_.clear();
}

std::string AdoConnection::ConnectionString() const { return connectionString_; }
std::string AdoConnection::ConnectionString(std::string_view value) { return connectionString_ = AllTrim(value); }

int32_t AdoConnection::ConnectionTimeout() const { return int32_t(connectionTimeout_); }
int32_t AdoConnection::ConnectionTimeout(uint32_t seconds) {
  connectionTimeout_ = seconds;
  return ConnectionTimeout();
}

Ref<AdoErrors> AdoConnection::Errors() const { return errors_; }

std::string AdoConnection::DefaultDatabase() const { return defaultDatabase_; }
std::string AdoConnection::DefaultDatabase(std::string_view value) { return defaultDatabase_ = AllTrim(value); }

int32_t AdoConnection::IsolationLevel() const { return isolationLevel_; }
int32_t AdoConnection::IsolationLevel(int32_t value) {
  if (oneOf(value, std::array{-1, 256, 4096, 65536, 1048576})) isolationLevel_ = value;
  return isolationLevel_;
}

int32_t AdoConnection::CursorLocation() const { return cursorLocation_; }
int32_t AdoConnection::CursorLocation(int32_t value) {
  if (oneOf(value, std::array{1, 2, 3})) cursorLocation_ = value;
  return cursorLocation_;
}

int32_t AdoConnection::Mode() const { return mode_; }
int32_t AdoConnection::Mode(int32_t value) {
  if (oneOf(value, std::array{0, 1, 2, 3, 4, 8, 12, 16, 32})) mode_ = value;
  return mode_;
}

std::string AdoConnection::Provider() const { return provider_; }
std::string AdoConnection::Provider(std::string_view value) { return provider_ = AllTrim(value); }

int32_t AdoConnection::State() const { return state_; }

Array AdoConnection::__GetParamConnStr(std::string_view text) const {
  Array result{Usual("localhost"), Usual("0"), Usual(""), Usual("root"), Usual(""), Usual(""), Usual("")};
  if (text.empty()) return result;

  // Whole keys only: a key name inside a value (a password such as "xSERVER=host2") must not
  // redirect the connection.
  struct Pair {
    std::string key;
    std::string_view value;
  };
  std::vector<Pair> pairs;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    if (const std::size_t eq = item.find('='); eq != std::string_view::npos)
      pairs.push_back({Upper(AllTrim(item.substr(0, eq))), item.substr(eq + 1)});
    start = end + 1;
  }

  // In table order, so the later spelling of a position wins whatever the order in the text.
  static constexpr std::pair<std::string_view, ConnParam> keys[] = {
      {"SERVER", kHost}, {"PORT", kPort},         {"DATABASE", kDatabase}, {"USER", kUser},
      {"UID", kUser},    {"PASSWORD", kPassword}, {"PWD", kPassword},      {"STMTINIT", kStatement},
      {"STMT", kStatement}, {"LOG_QUERY", kLogQuery}};
  for (const auto& [key, position] : keys) {
    auto first = std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.key == key; });
    if (first != pairs.end()) result[position] = Usual(first->value);
  }
  return result;
}

Symbol AdoConnection::__ModeTimeStamp() const { return modeTimeStamp_; }
Symbol AdoConnection::__ModeTimeStamp(Symbol mode) {
  if (isDateTimeMode(mode)) modeTimeStamp_ = mode;
  return modeTimeStamp_;
}

Symbol AdoConnection::__ModeDateTime() const { return modeDateTime_; }
Symbol AdoConnection::__ModeDateTime(Symbol mode) {
  if (isDateTimeMode(mode)) modeDateTime_ = mode;
  return modeDateTime_;
}

const AdoConnection::Option* AdoConnection::option(uint32_t number) const {
  return number < options_.size() ? &options_[number] : nullptr;
}

Usual AdoConnection::__Options(uint32_t number) const {
  const Option* o = option(number);
  return o ? o->current : Usual();
}

bool AdoConnection::__Options(uint32_t number, const Usual& value) {
  const Option* o = option(number);
  if (!o || o->required == UsualType::Nil || value.type() != o->required) return false;
  options_[number].current = o->required == UsualType::String ? Usual(AllTrim(value.asStringView())) : value;
  return true;
}
