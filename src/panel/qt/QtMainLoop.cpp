#include "panel/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velkor {
namespace {

int toMilliseconds(double seconds) {
  if (!(seconds > 0)) return 0;  // also NaN
  const double ms = std::ceil(seconds * 1000.0);
  return ms >= 2.0e9 ? 2000000000 : static_cast<int>(ms);
}

}  // namespace

QtMainLoop::QtMainLoop() {
  if (!QCoreApplication::instance()) throw std::logic_error("QtMainLoop needs a QCoreApplication");
  requireMainThread("QtMainLoop");
  context_ = std::make_unique<QObject>();
}

QtMainLoop::~QtMainLoop() {
  std::map<uint64_t, Timer> timers;
  std::deque<Task> tasks, first;
  {
    std::unique_lock lock(mutex_);
    closed_ = true;
    // A poster queueing its call outside the lock still uses the context.
    callersDone_.wait(lock, [this] { return callers_ == 0; });
    timers.swap(timers_);
    tasks.swap(tasks_);
    first.swap(firstTasks_);
    // Drops the queued calls that would run the tasks, and the timers (its
    // children), also one cancelled from another thread whose call to delete
    // it had not run.
    context_.reset();
  }
}

void QtMainLoop::requireMainThread(const char* what) const {
  if (!isMainThread()) throw std::logic_error(std::string(what) + " off the main thread");
}

bool QtMainLoop::isMainThread() const {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool QtMainLoop::beginCall() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++callers_;
  return true;
}

template <typename F>
void QtMainLoop::queueCall(F call) {
  QMetaObject::invokeMethod(context_.get(), std::move(call), Qt::QueuedConnection);
  std::lock_guard lock(mutex_);
  if (--callers_ == 0 && closed_) callersDone_.notify_all();
}

void QtMainLoop::post(Task task) { enqueue(tasks_, std::move(task)); }

void QtMainLoop::postFirst(Task task) { enqueue(firstTasks_, std::move(task)); }

void QtMainLoop::enqueue(std::deque<Task>& queue, Task task) {
  Task dropped;  // destroyed after the lock is released: it may post
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      dropped = std::move(task);
      return;
    }
    queue.push_back(std::move(task));
    // The toolkit call is made outside the lock: the main thread taking tasks
    // does not wait for a poster's call, nor posters for each other's.
    if (drainQueued_) return;
    drainQueued_ = true;
    ++callers_;
  }
  queueCall([this] { drain(); });
}

void QtMainLoop::scheduleDrain() {
  {
    std::lock_guard lock(mutex_);
    if (drainQueued_ || closed_) return;
    drainQueued_ = true;
    ++callers_;
  }
  queueCall([this] { drain(); });
}

void QtMainLoop::drain() {
  size_t waiting = 0;
  {
    std::lock_guard lock(mutex_);
    // Posts from now on queue the next drain: what a task posts runs after
    // the events that came meanwhile, as with a call of its own.
    drainQueued_ = false;
    waiting = tasks_.size() + firstTasks_.size();
  }
  for (; waiting > 0; --waiting) {
    // The innermost nested run is done: what is queued now belongs to its caller.
    if (!nested_.empty() && (*nested_.back().done)()) {
      deferred_ = true;
      nested_.back().loop->quit();
      return;
    }
    Task task;
    {
      std::lock_guard lock(mutex_);
      auto& queue = firstTasks_.empty() ? tasks_ : firstTasks_;
      if (queue.empty()) return;  // a nested run took them
      task = std::move(queue.front());
      queue.pop_front();
    }
    if (task) task();
    checkNested();
  }
}

void QtMainLoop::checkNested() {
  if (!nested_.empty() && (*nested_.back().done)()) nested_.back().loop->quit();
}

TimerId QtMainLoop::postAfter(double delaySeconds, Task task) {
  return addTimer(delaySeconds, false, true, std::move(task));
}

TimerId QtMainLoop::addTimer(double interval, bool repeats, bool firesDuringMenuTracking, Task task) {
  uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextTimer_++;
    Timer timer;
    timer.task = std::make_shared<Task>(std::move(task));
    timer.interval = interval;
    timer.repeats = repeats;
    timer.firesDuringMenuTracking = firesDuringMenuTracking;
    timers_.emplace(id, std::move(timer));
  }
  if (isMainThread())
    startTimer(id);
  else if (beginCall())
    queueCall([this, id] { startTimer(id); });
  return TimerId{id};
}

void QtMainLoop::startTimer(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;  // cancelled before it started
  auto* timer = new QTimer(context_.get());
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(!it->second.repeats);
  timer->setInterval(toMilliseconds(it->second.interval));
  QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id] { fire(id); });
  it->second.timer = timer;
  timer->start();
}

void QtMainLoop::fire(uint64_t id) {
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    Timer& timer = it->second;
    if (menuTracking_ && !timer.firesDuringMenuTracking) {
      // Runs once when the menu closes; a repeating timer keeps its cadence.
      timer.heldByMenu = true;
      return;
    }
    timer.heldByMenu = false;
    task = timer.task;
    if (!timer.repeats) {
      if (timer.timer) timer.timer->deleteLater();
      timers_.erase(it);
    }
  }
  if (task && *task) (*task)();
  checkNested();
}

void QtMainLoop::cancel(TimerId id) {
  QTimer* timer = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id.value);
    if (it == timers_.end()) return;
    timer = it->second.timer;
    timers_.erase(it);
  }
  if (!timer) return;  // never started; startTimer finds nothing
  if (isMainThread()) {
    timer->stop();
    timer->deleteLater();  // may be inside its own timeout
  } else if (beginCall()) {
    queueCall([timer] {
      timer->stop();
      timer->deleteLater();
    });
  }
}

bool QtMainLoop::runNested(const std::function<bool()>& done) {
  requireMainThread("runNested");
  if (done()) return true;
  {
    std::lock_guard lock(mutex_);
    if (quitting_) return false;
  }
  QEventLoop loop;
  nested_.push_back({&done, &loop});
  loop.exec();
  nested_.pop_back();
  // Work held back while the nested caller was done runs in the outer loop.
  if (deferred_) {
    deferred_ = false;
    scheduleDrain();
  }
  return done();
}

void QtMainLoop::setMenuTracking(bool active) {
  requireMainThread("setMenuTracking");
  std::vector<uint64_t> held;
  {
    std::lock_guard lock(mutex_);
    menuTracking_ = active;
    if (active) return;
    for (auto& [id, timer] : timers_)
      if (timer.heldByMenu) held.push_back(id);
  }
  for (uint64_t id : held)
    QMetaObject::invokeMethod(
        context_.get(), [this, id] { fire(id); }, Qt::QueuedConnection);
}

size_t QtMainLoop::pendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size() + firstTasks_.size();
}

bool QtMainLoop::isMenuTracking() const {
  std::lock_guard lock(mutex_);
  return menuTracking_;
}

int QtMainLoop::run() {
  requireMainThread("run");
  {
    std::lock_guard lock(mutex_);
    if (quitting_) return 0;
  }
  return QCoreApplication::exec();
}

void QtMainLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    if (closed_) return;
    ++callers_;
  }
  queueCall([this] {
    for (auto& nested : nested_) nested.loop->quit();
    QCoreApplication::quit();
  });
}

}  // namespace velkor
