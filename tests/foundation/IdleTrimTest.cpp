// The trim after work that freed memory: once per burst of notes, after the
// last, on the worker, never while the program is busy, never on its own.
#include <gtest/gtest.h>

#include "foundation/IdleTrim.h"
#include "foundation/ManualExecutor.h"
#include "foundation/VirtualMainLoop.h"

namespace velkor {
namespace {

TEST(IdleTrimTest, ABurstOfNotesTrimsOnceAfterTheLastOnTheWorkerAndNeverWhileBusy) {
  VirtualMainLoop loop;
  ManualExecutor worker;
  bool busy = false;
  int trims = 0;
  auto trim = IdleTrim::create(
      loop, worker, [&] { return busy; }, [&] { ++trims; });

  for (int i = 0; i < 5; ++i) {
    trim->note(2.0);
    loop.advance(1.0);
  }
  EXPECT_EQ(worker.pendingCount(), 0u) << "each note puts the trim off";
  loop.advance(1.0);
  ASSERT_EQ(worker.pendingCount(), 1u) << "one trim for the burst, on the worker";
  EXPECT_EQ(trims, 0);
  worker.runAll();
  EXPECT_EQ(trims, 1);
  loop.advance(60.0);
  EXPECT_EQ(worker.pendingCount(), 0u) << "no trim without a note";

  busy = true;
  trim->note(0.1);
  loop.advance(0.1);
  EXPECT_EQ(worker.pendingCount(), 0u) << "not while busy";
  busy = false;
  trim->note(0.1);
  trim.reset();
  loop.advance(1.0);
  EXPECT_EQ(worker.pendingCount(), 0u) << "a trim pending when its owner goes is dropped";
}

}  // namespace
}  // namespace velkor
