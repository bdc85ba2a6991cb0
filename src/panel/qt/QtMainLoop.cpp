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
    std::lock_guard lock(mutex_);
    timers.swap(timers_);
    tasks.swap(tasks_);
    first.swap(firstTasks_);
    context_.reset();  // drops the queued calls that would run the tasks
  }
  for (auto& [id, timer] : timers) delete timer.timer;
}

void QtMainLoop::requireMainThread(const char* what) const {
  if (!isMainThread()) throw std::logic_error(std::string(what) + " off the main thread");
}

bool QtMainLoop::isMainThread() const {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void QtMainLoop::post(Task task) {
  // Queued under the lock so that a task counted as pending always has its call.
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  QMetaObject::invokeMethod(
      context_.get(), [this] { runOne(); }, Qt::QueuedConnection);
}

void QtMainLoop::postFirst(Task task) {
  std::lock_guard lock(mutex_);
  firstTasks_.push_back(std::move(task));
  QMetaObject::invokeMethod(
      context_.get(), [this] { runOne(); }, Qt::QueuedConnection);
}

void QtMainLoop::runOne() {
  // The innermost nested run is done: what is queued now belongs to its caller.
  if (!nested_.empty() && (*nested_.back().done)()) {
    ++deferred_;
    nested_.back().loop->quit();
    return;
  }
  Task task;
  {
    std::lock_guard lock(mutex_);
    auto& queue = firstTasks_.empty() ? tasks_ : firstTasks_;
    if (queue.empty()) return;
    task = std::move(queue.front());
    queue.pop_front();
  }
  if (task) task();
  checkNested();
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
  else
    QMetaObject::invokeMethod(
        context_.get(), [this, id] { startTimer(id); }, Qt::QueuedConnection);
  return TimerId{id};
}

void QtMainLoop::startTimer(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = timers_.find(id);
  if (it == timers_.end()) return;  // cancelled before it started
  auto* timer = new QTimer();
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
  } else {
    QMetaObject::invokeMethod(
        context_.get(),
        [timer] {
          timer->stop();
          timer->deleteLater();
        },
        Qt::QueuedConnection);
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
  for (; deferred_ > 0; --deferred_)
    QMetaObject::invokeMethod(
        context_.get(), [this] { runOne(); }, Qt::QueuedConnection);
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
  }
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        for (auto& nested : nested_) nested.loop->quit();
        QCoreApplication::quit();
      },
      Qt::QueuedConnection);
}

}  // namespace velkor
