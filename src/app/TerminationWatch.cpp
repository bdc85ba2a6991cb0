#include "app/TerminationWatch.h"

#include <QSocketNotifier>

#include "foundation/ErrorLine.h"
#include "platform/linux/TerminationSignals.h"

namespace velkor {

std::unique_ptr<TerminationWatch> TerminationWatch::install(std::function<void()> quit) {
  auto signals = TerminationSignals::install();
  if (!signals) {
    writeErrorLine("Swivane: " + signals.error() + "\n");
    return nullptr;
  }
  return install(std::move(signals.value()), std::move(quit));
}

std::unique_ptr<TerminationWatch> TerminationWatch::install(std::unique_ptr<TerminationSignals> caught,
                                                            std::function<void()> quit) {
  if (!caught) return nullptr;
  std::unique_ptr<TerminationWatch> watch(new TerminationWatch());
  watch->signals_ = std::move(caught);
  watch->quit_ = std::move(quit);
  watch->notifier_ = std::make_unique<QSocketNotifier>(watch->signals_->descriptor(), QSocketNotifier::Read);
  TerminationWatch* self = watch.get();
  QObject::connect(self->notifier_.get(), &QSocketNotifier::activated, [self] {
    if (self->signals_->take().empty() || self->quitting_) return;
    // Once: the quit path runs to its end, and a repeated signal of the same
    // kind now ends the program by its default action.
    self->quitting_ = true;
    self->quit_();
  });
  return watch;
}

TerminationWatch::~TerminationWatch() {
  notifier_.reset();
  signals_.reset();
}

}  // namespace velkor
