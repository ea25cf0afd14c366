#include "pool/SessionPool.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace host;

namespace {

std::vector<std::string> errorTexts(const AdoConnection& connection) {
  std::vector<std::string> texts;
  if (Ref<AdoErrors> errors = connection.Errors())
    for (int32_t i = 1; i <= errors->Count(); ++i)
      if (auto error = dynamic_ref_cast<host::Error>(errors->Item(Usual(i)))) texts.push_back(error->Description);
  return texts;
}

// Closes a connection of the pool's own; outside the lock, as it writes to the server.
void closeCarrier(const Ref<AdoConnection>& carrier) {
  if (carrier) carrier->Close();
}

// What a check or a reset records on a carrier is read from there alone.
void clearErrors(AdoConnection& carrier) {
  if (Ref<AdoErrors> errors = carrier.Errors()) errors->Clear();
}

}  // namespace

SessionPool::Recipe::~Recipe() { explicit_bzero(password.data(), password.capacity()); }

SessionPool::SessionPool(Settings settings, Recipe recipe, std::shared_ptr<PoolErrorLog> errors, const void* owner)
    : settings_(settings), recipe_(std::move(recipe)), errors_(std::move(errors)), owner_(owner) {}

SessionPool::~SessionPool() { Close(); }

void SessionPool::applySettings(AdoConnection& c) const {
  const AdoConnection& s = *recipe_.settings;
  c.ConnectionTimeout(uint32_t(s.ConnectionTimeout()));
  c.IsolationLevel(s.IsolationLevel());
  c.CursorLocation(s.CursorLocation());
  c.Mode(s.Mode());
  c.Provider(s.Provider());
  c.__ModeTimeStamp(s.__ModeTimeStamp());
  c.__ModeDateTime(s.__ModeDateTime());
  c.__Options(AdoConnection::kOptionCharset, s.__Options(AdoConnection::kOptionCharset));
  c.__Options(AdoConnection::kOptionReconnect, s.__Options(AdoConnection::kOptionReconnect));
  c.KeepResults(s.KeepResults());
  c.DefaultDatabase(s.DefaultDatabase());
}

Ref<AdoConnection> SessionPool::openCarrier(std::vector<std::string>& why) const {
  Usual password;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) {
      why = {closedText()};
      return {};
    }
    password = Usual(recipe_.password);
  }
  // Opened the way an application opens one: whatever Open learns to do with a connection
  // string (a list of servers, TLS, the choice of a server) the pool's connections do too.
  Ref<AdoConnection> carrier = New<AdoConnection>();
  applySettings(*carrier);
  carrier->Open(Usual(recipe_.connectionString), Usual(recipe_.user), password);
  if (carrier->State() == AdoConnection::kStateOpen) return carrier;
  why = errorTexts(*carrier);
  return {};
}

bool SessionPool::Start() {
  const int32_t first = std::max(1, std::min(settings_.minSize, settings_.maxSize));
  std::vector<Entry> opened;
  for (int32_t i = 0; i < first; ++i) {
    std::vector<std::string> why;
    Ref<AdoConnection> carrier = openCarrier(why);
    if (!carrier) {
      errors_->Add(why);
      if (i == 0) return false;
      break;  // the worker makes up the rest
    }
    const Clock::time_point now = Clock::now();
    if (i == 0) {
      openedString_ = carrier->ConnectionString();
      openedDatabase_ = carrier->DefaultDatabase();
    }
    opened.push_back(Entry{std::move(carrier), now, now});
  }
  const std::lock_guard lock(mutex_);
  open_ = int32_t(opened.size());
  counts_.created = open_;
  idle_ = std::move(opened);
  workerRunning_ = true;
  worker_ = std::thread([this] { work(); });
  return true;
}

std::optional<SessionPool::Entry> SessionPool::takeIdle(Clock::time_point now) {
  while (!idle_.empty()) {
    Entry entry = std::move(idle_.back());
    idle_.pop_back();
    if (!expired(entry, now)) return entry;
    // Too old to hand out: the worker closes it; its place is free once it is closed.
    jobs_.push_back(Job{std::move(entry), CloseReason::Lifetime});
    ++resetting_;
    wakeWorker();
  }
  return std::nullopt;
}

std::optional<SessionPool::Entry> SessionPool::takeQueued() {
  const auto queued = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& job) { return !job.close; });
  if (queued == jobs_.end()) return std::nullopt;
  Entry entry = std::move(queued->entry);
  jobs_.erase(queued);
  --resetting_;
  return entry;
}

void SessionPool::wakeWorker() {
  // A worker at work comes back to the queue by itself; the wake-up costs a system call.
  if (workerAsleep_) workerWake_.notify_one();
}

Ref<AdoConnection> SessionPool::Acquire() {
  const Clock::time_point start = Clock::now();
  std::unique_lock lock(mutex_);
  if (closed_) {
    std::string text = closedText();
    lock.unlock();
    errors_->Add(std::move(text));
    return {};
  }
  std::optional<Entry> taken;
  bool reset = false, mayOpen = false;
  // Nobody waits: an idle connection; else one given back that the worker has not reached yet,
  // made new here (a round trip, which is less than a connect and than waiting for a worker
  // that is not running); else a place for a new one. Otherwise behind the others, even when
  // something frees up meanwhile: it is theirs.
  if (waiters_.empty()) {
    taken = takeIdle(start);
    if (!taken) reset = bool(taken = takeQueued());
    if (!taken && open_ < settings_.maxSize) {
      ++open_;
      mayOpen = true;
    }
  }
  if (!taken && !mayOpen) {
    Waiter waiter;
    waiters_.push_back(&waiter);
    const Clock::time_point deadline = start + settings_.waitTimeout;
    while (waiter.outcome == Waiter::Outcome::Waiting &&
           waiter.wake.wait_until(lock, deadline) != std::cv_status::timeout) {
    }
    const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    counts_.slowestWait = std::max(counts_.slowestWait, waited);
    switch (waiter.outcome) {
      case Waiter::Outcome::Waiting: {  // the whole WaitTimeout, for nothing
        waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
        ++counts_.timedOut;
        std::string text = timeoutText(std::chrono::duration_cast<std::chrono::milliseconds>(waited));
        lock.unlock();
        errors_->Add(std::move(text));
        return {};
      }
      case Waiter::Outcome::Closed: {
        std::string text = closedText();
        lock.unlock();
        errors_->Add(std::move(text));
        return {};
      }
      case Waiter::Outcome::Given:  // handed to this caller by the worker
        taken = std::move(waiter.entry);
        break;
      case Waiter::Outcome::MayOpen:  // a place kept for this caller by the one who freed it
        break;
    }
  }
  lock.unlock();
  return lend(std::move(taken), reset);
}

Ref<AdoConnection> SessionPool::lend(std::optional<Entry> taken, bool reset) {
  if (taken && reset) {
    // As the worker would: too old to go out again, or not to be made new, it is closed and a
    // new one opened in its place.
    std::optional<CloseReason> reason;
    std::vector<std::string> why;
    if (expired(*taken, Clock::now())) {
      reason = CloseReason::Lifetime;
    } else {
      clearErrors(*taken->carrier);
      if (taken->carrier->ResetSession()) {
        taken->lastUsed = Clock::now();
      } else {
        reason = CloseReason::Unreset;
        why = unresetTexts(*taken->carrier);
      }
    }
    if (reason) {
      closeCarrier(taken->carrier);
      taken.reset();
      if (!why.empty()) errors_->Add(why);
      const std::lock_guard lock(mutex_);
      count(*reason);
    }
  }
  // A connection that sat idle a while may have been closed by the server meanwhile: the
  // connection's own check (no round trip unless the link looks lost, then one ping). A dead
  // one is replaced in its place before anyone sees it. One just made new is not asked.
  if (taken && Clock::now() - taken->lastUsed > settings_.checkDelay) {
    clearErrors(*taken->carrier);
    if (!taken->carrier->ReadyForStatement()) {
      closeCarrier(taken->carrier);
      taken.reset();
      const std::lock_guard lock(mutex_);
      count(CloseReason::Dead);
    }
  }
  if (!taken) {
    std::vector<std::string> why;
    Ref<AdoConnection> carrier = openCarrier(why);
    if (!carrier) {
      {
        const std::lock_guard lock(mutex_);
        if (!closed_) ++counts_.openFailed;  // closed meanwhile: nothing was tried
        freePlace();
      }
      errors_->Add(why);
      return {};
    }
    const Clock::time_point now = Clock::now();
    taken = Entry{std::move(carrier), now, now};
    const std::lock_guard lock(mutex_);
    ++counts_.created;
  }

  // A new object for each use: whatever the last holder did to its own (errors, settings, a
  // reference kept and used after giving it back) cannot reach this holder or its session.
  Ref<AdoConnection> holder = New<AdoConnection>();
  applySettings(*holder);
  holder->ConnectionString(openedString_);
  holder->DefaultDatabase(openedDatabase_);
  const Ref<AdoConnection> carrier = taken->carrier;
  {
    std::unique_lock lock(mutex_);
    if (closed_) {
      --open_;
      ++counts_.closedPool;
      std::string text = closedText();
      lock.unlock();
      closeCarrier(carrier);
      errors_->Add(std::move(text));
      return {};
    }
    lent_.emplace(holder.get(), std::move(*taken));
  }
  // Nobody else reaches the entry before the holder is handed out: the session moves without
  // the lock.
  holder->TakeSession(*carrier);
  holder->LendTo(shared_from_this());
  return holder;
}

void SessionPool::TakeBack(AdoConnection& holder) noexcept {
  std::unique_lock lock(mutex_);
  const auto found = lent_.find(&holder);
  if (found == lent_.end()) return;
  Entry entry = std::move(found->second);
  lent_.erase(found);
  // Memory only: the carrier holds no session while its holder does.
  entry.carrier->TakeSession(holder);
  if (!workerRunning_) {
    // Closed, and the worker is gone: nobody else will close it.
    --open_;
    ++counts_.closedPool;
    lock.unlock();
    closeCarrier(entry.carrier);
    return;
  }
  jobs_.push_back(Job{std::move(entry), std::nullopt});
  ++resetting_;
  wakeWorker();
}

std::optional<SessionPool::Entry> SessionPool::deliver(Entry entry) {
  if (closed_) {
    --open_;
    ++counts_.closedPool;
    return entry;
  }
  if (!waiters_.empty()) {
    Waiter* first = waiters_.front();
    waiters_.pop_front();
    first->entry = std::move(entry);
    first->outcome = Waiter::Outcome::Given;
    first->wake.notify_one();
    return std::nullopt;
  }
  idle_.push_back(std::move(entry));
  return std::nullopt;
}

void SessionPool::freePlace() {
  --open_;
  if (closed_ || waiters_.empty() || open_ >= settings_.maxSize) return;
  Waiter* first = waiters_.front();
  waiters_.pop_front();
  ++open_;
  first->outcome = Waiter::Outcome::MayOpen;
  first->wake.notify_one();
}

void SessionPool::count(CloseReason reason) {
  switch (reason) {
    case CloseReason::Idle: ++counts_.closedIdle; break;
    case CloseReason::Lifetime: ++counts_.closedLifetime; break;
    case CloseReason::Dead: ++counts_.closedDead; break;
    case CloseReason::Unreset: ++counts_.closedUnreset; break;
    case CloseReason::Pool: ++counts_.closedPool; break;
  }
}

bool SessionPool::expired(const Entry& entry, Clock::time_point now) const {
  return settings_.maxLifetime.count() > 0 && now - entry.created >= settings_.maxLifetime;
}

void SessionPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      std::optional<CloseReason> reason = job.close;
      if (!reason && closed_) reason = CloseReason::Pool;
      if (!reason && expired(job.entry, Clock::now())) reason = CloseReason::Lifetime;
      lock.unlock();
      std::vector<std::string> why;
      if (!reason) {
        clearErrors(*job.entry.carrier);
        if (!job.entry.carrier->ResetSession()) {
          reason = CloseReason::Unreset;
          why = unresetTexts(*job.entry.carrier);
        }
      }
      if (reason) {
        closeCarrier(job.entry.carrier);
        job.entry.carrier.reset();
      }
      if (!why.empty()) errors_->Add(why);
      lock.lock();
      --resetting_;
      if (reason) {
        count(*reason);
        freePlace();
      } else {
        job.entry.lastUsed = Clock::now();
        if (std::optional<Entry> back = deliver(std::move(job.entry))) {
          lock.unlock();
          closeCarrier(back->carrier);
          lock.lock();
        }
      }
      continue;
    }
    if (closed_) break;
    maintain(lock);
    if (!jobs_.empty() || closed_) continue;
    workerAsleep_ = true;
    workerWake_.wait_until(lock, nextMaintenance(Clock::now()));
    workerAsleep_ = false;
  }
  workerRunning_ = false;
}

void SessionPool::maintain(std::unique_lock<std::mutex>& lock) {
  const Clock::time_point now = Clock::now();
  // Idle ones past their lifetime, and the longest idle beyond MinSize past IdleTimeout.
  std::vector<Entry> toClose;
  for (auto it = idle_.begin(); it != idle_.end();) {
    const bool old = expired(*it, now);
    const bool unused = settings_.idleTimeout.count() > 0 && now - it->lastUsed >= settings_.idleTimeout &&
                        open_ > settings_.minSize;
    if (old || unused) {
      count(old ? CloseReason::Lifetime : CloseReason::Idle);
      --open_;
      toClose.push_back(std::move(*it));
      it = idle_.erase(it);
    } else {
      ++it;
    }
  }
  if (!toClose.empty()) {
    lock.unlock();
    for (const Entry& entry : toClose) closeCarrier(entry.carrier);
    toClose.clear();
    lock.lock();
  }

  // Up to MinSize again, one connection at a time, so that a caller waiting meanwhile can be
  // given a place between two.
  if (closed_ || open_ >= settings_.minSize || Clock::now() < refillAfter_) return;
  ++open_;
  ++refilling_;
  lock.unlock();
  std::vector<std::string> why;
  Ref<AdoConnection> carrier = openCarrier(why);
  if (!carrier) {
    errors_->Add(why);
    lock.lock();
    --refilling_;
    if (!closed_) ++counts_.openFailed;
    // A server that is down is not asked again at once.
    refillAfter_ = Clock::now() + std::chrono::seconds(1);
    freePlace();
    return;
  }
  const Clock::time_point made = Clock::now();
  lock.lock();
  --refilling_;
  ++counts_.created;
  if (std::optional<Entry> back = deliver(Entry{std::move(carrier), made, made})) {
    lock.unlock();
    closeCarrier(back->carrier);
    lock.lock();
  }
}

SessionPool::Clock::time_point SessionPool::nextMaintenance(Clock::time_point now) const {
  Clock::time_point next = now + std::chrono::hours(1);
  for (const Entry& entry : idle_) {
    if (settings_.maxLifetime.count() > 0) next = std::min(next, entry.created + settings_.maxLifetime);
    if (settings_.idleTimeout.count() > 0 && open_ > settings_.minSize)
      next = std::min(next, entry.lastUsed + settings_.idleTimeout);
  }
  if (open_ < settings_.minSize) next = std::min(next, std::max(now, refillAfter_));
  return next;
}

void SessionPool::Close() {
  std::vector<Entry> idle;
  std::thread worker;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    explicit_bzero(recipe_.password.data(), recipe_.password.capacity());
    recipe_.password.clear();
    for (Waiter* waiter : waiters_) {
      waiter->outcome = Waiter::Outcome::Closed;
      waiter->wake.notify_one();
    }
    waiters_.clear();
    idle.swap(idle_);
    open_ -= int32_t(idle.size());
    counts_.closedPool += int64_t(idle.size());
    worker = std::move(worker_);
    workerWake_.notify_all();
  }
  for (const Entry& entry : idle) closeCarrier(entry.carrier);
  // The worker closes what is queued for it, then ends. It never holds a reference to the pool,
  // so this is never the worker's own thread.
  if (worker.joinable()) worker.join();
}

PoolStatistics SessionPool::Statistics() const {
  const std::lock_guard lock(mutex_);
  PoolStatistics s = counts_;
  // A place the worker is filling holds no connection yet, and is nobody's.
  s.open = open_ - refilling_;
  s.idle = int32_t(idle_.size());
  s.resetting = resetting_;
  s.inUse = s.open - s.idle - resetting_;
  s.waiting = int32_t(waiters_.size());
  return s;
}

std::string SessionPool::timeoutText(std::chrono::milliseconds waited) const {
  return "Пул соединений «" + recipe_.name + "»: за " + std::to_string(waited.count()) +
         " мс не освободилось ни одного соединения (заняты " +
         std::to_string(open_ - int32_t(idle_.size()) - resetting_ - refilling_) + " из " + std::to_string(settings_.maxSize) +
         ", возвращаются " + std::to_string(resetting_) + ", ждут ещё " + std::to_string(waiters_.size()) + ").";
}

std::vector<std::string> SessionPool::unresetTexts(const AdoConnection& carrier) const {
  std::vector<std::string> why = errorTexts(carrier);
  why.insert(why.begin(),
             "Пул соединений «" + recipe_.name + "»: возвращённое соединение не удалось сделать новым; оно закрыто.");
  return why;
}

std::string SessionPool::closedText() const { return "Пул соединений «" + recipe_.name + "» закрыт."; }
