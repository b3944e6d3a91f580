// Activity counting of mixers and its way up a chain of parents.
#include <gtest/gtest.h>

#include "audiolib/mixer.h"
#include "application/audio_device.h"
#include "engine/bass_mixer.h"
#include "framework/exception.h"
#include "framework/core_test_support.h"

namespace velora {
namespace {

using test::TMessageRecorder;

// Records the change messages of one mixer.
class TWatch {
public:
  // Hooks a recorder to the object through a message queue of its own. Messages arrive by way of
  // the dispatcher, so tests wait for a count before they compare names.
  TWatch(const std::shared_ptr<test::TTestInstance>& instance, IObservable& object) : instance_(instance) {
    handle_ = instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
    object.AddObserver(handle_);
  }
  // The queue goes before the recorder it calls, since members are destroyed only after this body.
  // The held instance keeps the dispatcher reachable until then.
  ~TWatch() { instance_->GetMessageDispatcher()->DeleteQueue(handle_); }
  QStringList Names() { return recorder.Names(); }
  TMessageRecorder recorder;

private:
  std::shared_ptr<test::TTestInstance> instance_;
  TMessageHandle handle_ = 0;
};

// A plain mixer with a parent chain: grandparent <- parent <- slaves.
struct TChain {
  // The order of these members matters: each initializer uses the ones above it.
  std::shared_ptr<test::TTestInstance> instance = test::NewTestInstance();
  Ref<TBassMixer> grandparent =
      CreateObject<TBassMixer>(instance, audio::Mixer::Create(44100, 4), 1);
  Ref<TBassMixerWithParent> parent =
      CreateObject<TBassMixerWithParent>(instance, grandparent, audio::Mixer::Create(44100, 2), 1);
};

// Only the steps from 0 to 1 and from 1 to 0 send a message. Adding 12 and removing 11 change the
// count between them in silence, so two messages come from four calls.
TEST(BassMixer, FirstSourceActivatesAndLastDeactivates) {
  TChain chain;
  TWatch watch(chain.instance, *chain.grandparent);
  chain.grandparent->SourceAdded(11);
  chain.grandparent->SourceAdded(12);
  chain.grandparent->SourceRemoved(11);
  EXPECT_EQ(chain.grandparent->ActiveSourceCount(), 1);
  chain.grandparent->SourceRemoved(12);
  ASSERT_TRUE(watch.recorder.WaitFor(2));
  EXPECT_EQ(watch.Names(), (QStringList{"MIXER_ACTIVE", "MIXER_INACTIVE"}));
}

// Additions are counted, not gathered as a set of handles: 7 added twice needs two removals.
TEST(BassMixer, AHandleAddedTwiceAndRemovedOnceStaysActive) {
  TChain chain;
  chain.grandparent->SourceAdded(7);
  chain.grandparent->SourceAdded(7);
  chain.grandparent->SourceRemoved(7);
  EXPECT_EQ(chain.grandparent->ActiveSourceCount(), 1);
  chain.grandparent->SourceRemoved(7);
  EXPECT_EQ(chain.grandparent->ActiveSourceCount(), 0);
}

TEST(BassMixer, RemovingAHandleNeverAddedIsAProgrammingError) {
  TChain chain;
  EXPECT_THROW(chain.grandparent->SourceRemoved(5), EAssertionFailed);
}

TEST(BassSlaveMixer, FirstSourceActivatesSlaveAndParentAndTheGrandparentThroughTheParent) {
  TChain chain;
  TWatch grandparentWatch(chain.instance, *chain.grandparent);
  TWatch parentWatch(chain.instance, *chain.parent);
  auto slave = CreateObject<TBassSlaveMixer>(chain.instance, chain.parent, std::make_shared<TPlainLocker>());
  TWatch slaveWatch(chain.instance, *slave);
  // The slave has no channel of its own; it hands out its parent's.
  EXPECT_EQ(slave->GetChannel(), chain.parent->GetChannel());

  // The parent is active already through another source: the grandparent hears nothing more.
  chain.parent->SourceAdded(99);
  ASSERT_TRUE(grandparentWatch.recorder.WaitFor(1));
  slave->SourceAdded(1);
  ASSERT_TRUE(slaveWatch.recorder.WaitFor(1));
  // The parent counts 99 and the slave, while the grandparent counts the parent once, however many
  // sources that has.
  EXPECT_EQ(chain.parent->ActiveSourceCount(), 2);
  EXPECT_EQ(chain.grandparent->ActiveSourceCount(), 1);

  // The slave goes idle first, which lowers the parent from 2 to 1 and sends nothing from there.
  // Removing 99 then takes it to 0 and passes the change on to the grandparent.
  slave->SourceRemoved(1);
  chain.parent->SourceRemoved(99);
  ASSERT_TRUE(grandparentWatch.recorder.WaitFor(2));
  ASSERT_TRUE(slaveWatch.recorder.WaitFor(2));
  EXPECT_EQ(slaveWatch.Names(), (QStringList{"MIXER_ACTIVE", "MIXER_INACTIVE"}));
  EXPECT_EQ(parentWatch.Names(), (QStringList{"MIXER_ACTIVE", "MIXER_INACTIVE"}));
  EXPECT_EQ(grandparentWatch.Names(), (QStringList{"MIXER_ACTIVE", "MIXER_INACTIVE"}));
}

TEST(BassSlaveMixer, ASlaveOnAnIdleParentActivatesTheWholeChain) {
  TChain chain;
  auto slave = CreateObject<TBassSlaveMixer>(chain.instance, chain.parent, std::make_shared<TPlainLocker>());
  // One call travels two levels up, since each mixer on the way goes from 0 to 1.
  slave->SourceAdded(1);
  EXPECT_EQ(chain.parent->ActiveSourceCount(), 1);
  EXPECT_EQ(chain.grandparent->ActiveSourceCount(), 1);
}

// Tells when it is let go, and what the parent counted at that moment.
class TProbeLocker final : public IInterface {
public:
  explicit TProbeLocker(std::function<void()> onRelease) : onRelease_(std::move(onRelease)) {}
  // Runs when the last shared reference is dropped, which is the moment under test. The callback
  // may use the chain because that outlives the slave.
  ~TProbeLocker() override { onRelease_(); }

private:
  std::function<void()> onRelease_;
};

TEST(BassSlaveMixer, DestroyingAnActiveSlaveLowersTheParentOnceThenFreesItsLocker) {
  TChain chain;
  TWatch parentWatch(chain.instance, *chain.parent);
  chain.parent->SourceAdded(99);
  // Stays -1 if the locker is never let go.
  int parentCountAtRelease = -1;
  {
    auto locker = std::make_shared<TProbeLocker>([&] { parentCountAtRelease = chain.parent->ActiveSourceCount(); });
    auto slave = CreateObject<TBassSlaveMixer>(chain.instance, chain.parent, locker);
    // Drops the test's own reference, so that the locker's life depends on the slave's.
    locker.reset();
    slave->SourceAdded(1);
    slave->SourceAdded(2);
    // Two sources in the slave weigh as one in the parent: 99 plus the slave makes 2.
    EXPECT_EQ(chain.parent->ActiveSourceCount(), 2);
  }
  // The slave dies with both sources still added. It must take itself off the parent before it
  // frees the locker; in the reverse order the probe would have read 2.
  EXPECT_EQ(parentCountAtRelease, 1);
  EXPECT_EQ(chain.parent->ActiveSourceCount(), 1);
  // Just one source is left, so this removal brings the only inactive message. Had the slave
  // lowered the parent once for each of its two sources, the count would have reached 0 earlier.
  chain.parent->SourceRemoved(99);
  ASSERT_TRUE(parentWatch.recorder.WaitFor(2));
  EXPECT_EQ(parentWatch.Names(), (QStringList{"MIXER_ACTIVE", "MIXER_INACTIVE"}));
}

}  // namespace
}  // namespace velora
