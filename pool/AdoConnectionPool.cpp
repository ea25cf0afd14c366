/*
 * Exposes the pool to the host and hands the work to a SessionPool built by each Open. This object
 * keeps the settings, a shared error log and two SessionPool pointers under mutex_: sessions_, the
 * running opening that Acquire, Close and State consult, and latest_, the last opening, whose
 * counters Statistics reports even after Close. Open copies the settings under the lock, builds
 * and starts the SessionPool outside it, then publishes it under the lock again. Every accessor
 * goes through mutex_, so members may be called from several threads at once.
 */
#include "pool/AdoConnectionPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "pool/PoolErrorLog.h"
#include "pool/SessionPool.h"

using namespace host;

const ClassInfo& AdoConnectionPool::Class() {
  using C = AdoConnectionPool;
  // Built once on first use; each statistics property makes its own Statistics call.
  static const ClassInfo& info =
      ClassBuilder<C>("ADOCONNECTIONPOOL", &AdoObject::Class())
          .init(&C::Init)
          .method("DESTROY", &C::Destroy)
          .access("MINSIZE", [](C& c) { return c.MinSize(); })
          .assign("MINSIZE", [](C& c, int32_t v) { return c.MinSize(v); })
          .access("MAXSIZE", [](C& c) { return c.MaxSize(); })
          .assign("MAXSIZE", [](C& c, int32_t v) { return c.MaxSize(v); })
          .access("WAITTIMEOUT", [](C& c) { return c.WaitTimeout(); })
          .assign("WAITTIMEOUT", [](C& c, int32_t v) { return c.WaitTimeout(v); })
          .access("IDLETIMEOUT", [](C& c) { return c.IdleTimeout(); })
          .assign("IDLETIMEOUT", [](C& c, int32_t v) { return c.IdleTimeout(v); })
          .access("MAXLIFETIME", [](C& c) { return c.MaxLifetime(); })
          .assign("MAXLIFETIME", [](C& c, int32_t v) { return c.MaxLifetime(v); })
          .access("CHECKDELAY", [](C& c) { return c.CheckDelay(); })
          .assign("CHECKDELAY", [](C& c, int32_t v) { return c.CheckDelay(v); })
          .access("NAME", [](C& c) { return c.Name(); })
          .assign("NAME", [](C& c, std::string_view v) { return c.Name(v); })
          .access("SETTINGS", &C::Settings)
          .method("OPEN", &C::Open)
          // None is NIL by name, as the face of the pool promises.
          .method("ACQUIRE", [](C& c) {
            // An empty reference becomes a NIL Usual rather than a Usual holding a null object.
            const Ref<AdoConnection> connection = c.Acquire();
            return connection ? Usual(connection) : Usual();
          })
          .method("RELEASE", &C::Release)
          .method("CLOSE", &C::Close)
          .access("STATE", &C::State)
          .access("ERRORS", &C::Errors)
          .access("INUSE", &C::InUse)
          .access("IDLE", &C::Idle)
          .access("WAITING", &C::Waiting)
          .access("RESETTING", [](C& c) { return c.Statistics().resetting; })
          .access("SIZE", [](C& c) { return c.Statistics().open; })
          .access("CREATED", [](C& c) { return c.Statistics().created; })
          .access("OPENFAILED", [](C& c) { return c.Statistics().openFailed; })
          .access("TIMEDOUT", [](C& c) { return c.Statistics().timedOut; })
          // Milliseconds, with the microseconds as decimals.
          .access("SLOWESTWAIT",
                  [](C& c) { return std::chrono::duration<double, std::milli>(c.Statistics().slowestWait).count(); })
          // By reason (IDLE, LIFETIME, DEAD, UNRESET, POOL), or all of them without one.
          .access("CLOSED", [](C& c, Usual reason) -> Usual {
            const PoolStatistics s = c.Statistics();
            // No reason given: the total over every reason.
            if (reason.isNil()) return s.closed();
            // Strings and symbols both pass through Symbol and are compared by its text with the
            // names below; any other name answers NIL.
            const std::string name = Symbol(reason.isString() ? reason.asStringView() : reason.asSymbol().text()).text();
            if (name == "IDLE") return s.closedIdle;
            if (name == "LIFETIME") return s.closedLifetime;
            if (name == "DEAD") return s.closedDead;
            if (name == "UNRESET") return s.closedUnreset;
            if (name == "POOL") return s.closedPool;
            return Usual();
          })
          .build();
  return info;
}

namespace {
const ClassRegistrar registrar(AdoConnectionPool::Class);

// user@server/database of a connection string, as Open reads it (blanks and double quotes
// dropped); never its password.
std::string defaultName(const AdoConnection& reader, std::string_view text, const Usual& user) {
  // Blanks and double quotes are stripped before parsing, the same way Open reads the string.
  std::string working(text);
  std::erase_if(working, [](char c) { return c == ' ' || c == '"'; });
  const Array params = reader.__GetParamConnStr(working);
  // A non-blank user argument wins over the user parsed from the string.
  const std::string who = user.isString() && !AllTrimView(user.asStringView()).empty()
                              ? user.asString()
                              : params[AdoConnection::kUser].asString();
  std::string name = who + "@" + params[AdoConnection::kHost].asString();
  const std::string port = params[AdoConnection::kPort].asString();
  // The port is added only when set and not 0: user sa, host db, port 3307, database shop gives
  // sa@db:3307/shop; port 0 gives sa@db/shop.
  if (port != "0" && !port.empty()) name += ":" + port;
  return name + "/" + params[AdoConnection::kDatabase].asString();
}

}  // namespace

// The error log is handed to every SessionPool this object opens, so errors from a running or a
// closed opening reach the same Errors.
AdoConnectionPool::AdoConnectionPool() : errors_(std::make_shared<PoolErrorLog>()) {}

AdoConnectionPool::~AdoConnectionPool() {
  // Closes the running opening, if any, when the pool object goes.
  if (sessions_) sessions_->Close();
}

void AdoConnectionPool::Init(const Usual&, const Usual&) {
  AdoObject::Init();
  // A fresh AdoConnection, never opened, whose values Open copies.
  settings_ = New<AdoConnection>();
}

void AdoConnectionPool::Destroy() {
  // The running opening is closed before the base class's Destroy runs.
  Close();
  AdoObject::Destroy();
}

Ref<Object> AdoConnectionPool::Error() const { return errors_->Last(); }

namespace {
template <class T>
T read(std::mutex& mutex, const T& field) {
  // Copies the field under the lock; for the shared pointers, the copy keeps that SessionPool
  // alive after the lock is released.
  const std::lock_guard lock(mutex);
  return field;
}
// Stores the value when it is at least `least`; answers the value held afterwards.
int32_t assign(std::mutex& mutex, int32_t& field, int32_t value, int32_t least) {
  const std::lock_guard lock(mutex);
  // A value below the minimum is dropped without an error, and the answer shows the value kept:
  // MaxSize(0) with 8 held answers 8.
  if (value >= least) field = value;
  return field;
}
}  // namespace

int32_t AdoConnectionPool::MinSize() const { return read(mutex_, minSize_); }
// The minimum is 0 for MinSize and the timeouts and 1 for MaxSize; MinSize above MaxSize is
// accepted here and cut down only in Open.
int32_t AdoConnectionPool::MinSize(int32_t value) { return assign(mutex_, minSize_, value, 0); }
int32_t AdoConnectionPool::MaxSize() const { return read(mutex_, maxSize_); }
int32_t AdoConnectionPool::MaxSize(int32_t value) { return assign(mutex_, maxSize_, value, 1); }
int32_t AdoConnectionPool::WaitTimeout() const { return read(mutex_, waitTimeout_); }
int32_t AdoConnectionPool::WaitTimeout(int32_t ms) { return assign(mutex_, waitTimeout_, ms, 0); }
int32_t AdoConnectionPool::IdleTimeout() const { return read(mutex_, idleTimeout_); }
int32_t AdoConnectionPool::IdleTimeout(int32_t ms) { return assign(mutex_, idleTimeout_, ms, 0); }
int32_t AdoConnectionPool::MaxLifetime() const { return read(mutex_, maxLifetime_); }
int32_t AdoConnectionPool::MaxLifetime(int32_t ms) { return assign(mutex_, maxLifetime_, ms, 0); }
int32_t AdoConnectionPool::CheckDelay() const { return read(mutex_, checkDelay_); }
int32_t AdoConnectionPool::CheckDelay(int32_t ms) { return assign(mutex_, checkDelay_, ms, 0); }

std::string AdoConnectionPool::Name() const { return read(mutex_, name_); }
std::string AdoConnectionPool::Name(std::string_view value) {
  const std::lock_guard lock(mutex_);
  // Stored trimmed, so an all-blank name counts as empty and Open then derives one.
  return name_ = AllTrim(value);
}

// Answers the object itself, not a copy: changes made to it are seen at the next Open.
Ref<AdoConnection> AdoConnectionPool::Settings() const { return read(mutex_, settings_); }

bool AdoConnectionPool::Open(const Usual& connectionString, const Usual& user, const Usual& password) {
  // The running opening and the old errors go first, so Errors then holds only what happens from
  // this Open on.
  Close();
  errors_->Clear();

  SessionPool::Settings settings;
  SessionPool::Recipe recipe;
  {
    const std::lock_guard lock(mutex_);
    settings.maxSize = maxSize_;
    // MinSize 10 with MaxSize 4 gives the SessionPool a minimum of 4.
    settings.minSize = std::min(minSize_, maxSize_);
    settings.waitTimeout = std::chrono::milliseconds(waitTimeout_);
    settings.idleTimeout = std::chrono::milliseconds(idleTimeout_);
    settings.maxLifetime = std::chrono::milliseconds(maxLifetime_);
    settings.checkDelay = std::chrono::milliseconds(checkDelay_);
    recipe.name = name_;
    // A copy: the application may go on changing its settings object while the pool runs.
    recipe.settings = New<AdoConnection>();
    const AdoConnection& s = *settings_;
    AdoConnection& copy = *recipe.settings;
    // The carried settings are copied one by one; a setting added to Settings is carried only once
    // it is added to this list.
    copy.ConnectionTimeout(uint32_t(s.ConnectionTimeout()));
    copy.IsolationLevel(s.IsolationLevel());
    copy.CursorLocation(s.CursorLocation());
    copy.Mode(s.Mode());
    copy.Provider(s.Provider());
    copy.__ModeTimeStamp(s.__ModeTimeStamp());
    copy.__ModeDateTime(s.__ModeDateTime());
    copy.__Options(AdoConnection::kOptionCharset, s.__Options(AdoConnection::kOptionCharset));
    copy.__Options(AdoConnection::kOptionReconnect, s.__Options(AdoConnection::kOptionReconnect));
    copy.KeepResults(s.KeepResults());
    copy.DefaultDatabase(s.DefaultDatabase());
  }
  // A non-string argument counts as empty; the trimmed text is both stored in the recipe and
  // parsed for the default name.
  const std::string_view text = connectionString.isString() ? AllTrimView(connectionString.asStringView()) : "";
  recipe.connectionString = std::string(text);
  // User and password go into the recipe only when they are strings.
  if (user.isString()) recipe.user = user.asString();
  if (password.isString()) recipe.password = password.asString();
  // Derived from the copied settings only when no Name was set; it goes into the recipe, never
  // into name_.
  if (recipe.name.empty()) recipe.name = defaultName(*recipe.settings, text, user);

  // Started outside mutex_, so opening the first connections does not block readers such as
  // Statistics or Name.
  auto sessions = std::make_shared<SessionPool>(settings, std::move(recipe), errors_, this);
  const bool started = sessions->Start();
  if (!started) sessions->Close();
  std::shared_ptr<SessionPool> previous;
  {
    const std::lock_guard lock(mutex_);
    // latest_ takes every opening, failed or not, so its counters stay readable; only one that
    // started replaces sessions_.
    latest_ = sessions;
    if (started) previous = std::exchange(sessions_, std::move(sessions));
  }
  if (!started) return false;
  // Another thread's Open that ran alongside: the last one wins, the other is closed.
  if (previous) previous->Close();
  return true;
}

// A copy taken under the lock: the caller keeps that opening alive even if Close runs meanwhile.
std::shared_ptr<SessionPool> AdoConnectionPool::sessions() const { return read(mutex_, sessions_); }

Ref<AdoConnection> AdoConnectionPool::Acquire() {
  // Any wait happens inside SessionPool::Acquire, with mutex_ not held.
  if (const std::shared_ptr<SessionPool> open = sessions()) return open->Acquire();
  // Not open: nothing waits. The message carries Name(), which stays empty when Open only derived
  // a name.
  errors_->Add("Пул соединений «" + Name() + "» не открыт.");
  return {};
}

// An empty Acquire gives a false lease; the reason is already in Errors.
AdoConnectionLease AdoConnectionPool::Lease() { return AdoConnectionLease(Acquire()); }

bool AdoConnectionPool::Release(const Ref<AdoConnection>& connection) {
  // Any opening of this pool, also one closed since: a session out from it is closed then.
  const auto* from = connection ? dynamic_cast<const SessionPool*>(connection->LentFrom()) : nullptr;
  // Rejects null, a connection not lent by a SessionPool, and one lent by an opening of another
  // pool object.
  if (!from || from->Owner() != this) {
    const std::shared_ptr<SessionPool> open = sessions();
    errors_->Add("Пул соединений «" + (open ? open->Name() : Name()) +
                 "»: это соединение не из пула или уже возвращено в него.");
    return false;
  }
  // Closing the connection is what returns it, the same path taken by a lease and by the holder's
  // own Close.
  connection->Close();
  return true;
}

void AdoConnectionPool::Close() {
  std::shared_ptr<SessionPool> closing;
  {
    const std::lock_guard lock(mutex_);
    // Moved out under the lock and closed outside it, so closing does not hold up the other
    // members; a second Close finds nothing. latest_ stays, for its counters.
    closing = std::move(sessions_);
  }
  if (closing) closing->Close();
}

// Open only while sessions_ is set: after a failed Open or after Close this answers closed.
int32_t AdoConnectionPool::State() const { return sessions() ? kStateOpen : kStateClosed; }

Ref<AdoErrors> AdoConnectionPool::Errors() const {
  Ref<AdoErrors> snapshot = New<AdoErrors>();
  uint32_t position = 0;
  // Positions count from 1 in the order Entries gives the errors.
  for (Ref<host::Error>& error : errors_->Entries()) snapshot->Add2Cache(++position, std::move(error));
  return snapshot;
}

PoolStatistics AdoConnectionPool::Statistics() const {
  // Reads latest_, not sessions_, so the counters outlive Close; before any Open the zeroed
  // default is answered.
  const std::shared_ptr<SessionPool> latest = read(mutex_, latest_);
  return latest ? latest->Statistics() : PoolStatistics{};
}

// Each of these makes its own Statistics call, so InUse and Idle read one after the other may come
// from different instants.
int32_t AdoConnectionPool::InUse() const { return Statistics().inUse; }
int32_t AdoConnectionPool::Idle() const { return Statistics().idle; }
int32_t AdoConnectionPool::Waiting() const { return Statistics().waiting; }
