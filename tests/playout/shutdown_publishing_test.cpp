// The end of a playout instance while automation plays an item with a successor, on the no-audio
// output rendered offline: shutting down starts nothing, and every start the publishers were told
// of reaches them with its stop.
#include <gtest/gtest.h>

#include <mutex>

#include "application/logger.h"
#include "application/test_log_interface.h"
#include "playback_test_support.h"
#include "playout_instance_test_support.h"

namespace velora {
namespace {

// A publisher that records the starts and stops that reach it, as "START title id" and
// "STOP title id seconds".
class TPlayRecorder final : public test::TTestLogInterfaceBase {
public:
  using TTestLogInterfaceBase::TTestLogInterfaceBase;
  void StartLog(const Ref<IInterface>& iItem, uint8_t, bool, const QString& iUniqueID) override {
    Record(QStringLiteral("START %1 %2").arg(TitleOf(iItem), iUniqueID));
  }
  void StopLog(const Ref<IInterface>& iItem, uint8_t, bool, const QString& iUniqueID,
               TTimeValue iDuration) override {
    Record(QStringLiteral("STOP %1 %2 %3").arg(TitleOf(iItem), iUniqueID).arg(iDuration));
  }
  void SystemLog(int, const QString&) override {}
  QString GetCaption() override { return QStringLiteral("Recorder"); }
  QStringList Calls() {
    std::lock_guard lock(mutex_);
    return QStringList(calls_.cbegin(), calls_.cend());
  }

private:
  static QString TitleOf(const Ref<IInterface>& item) {
    const auto playlistItem = std::dynamic_pointer_cast<IPlaylistItem>(item);
    return playlistItem ? playlistItem->GetTitle() : QStringLiteral("?");
  }
  void Record(const QString& call) {
    std::lock_guard lock(mutex_);
    calls_ << call;
  }
  std::mutex mutex_;
  QStringList calls_;
};

struct TShutdownCase {
  const char* name;
  double startNext;  // of A; 0: none (B follows A's end)
  double at;         // seconds rendered before the end
};

TEST(PlayoutShutdown, EndingDuringAnItemStartsNothingAndEveryStartHasItsStop) {
  const TShutdownCase cases[] = {
      {"mid-item", 0, 1.0},
      {"just before the end", 0, 2.99},
      {"mid-item with a start-next point", 2.0, 1.0},
      {"just before the start-next point", 2.0, 1.99},
  };
  for (const TShutdownCase& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList calls;
    {
      test::TPlayoutStart s;
      s.Start();
      auto recorder = CreateObject<TPlayRecorder>(s.env.instance);
      s.playout->GetLogger()->GetLogInterfaces()->Add(recorder);
      Ref<TPlaybackControl> pc = s.Control(0);
      ASSERT_TRUE(pc);
      const auto item = [&](const char* title, int channel) {
        auto i = CreateObject<TFilePlaylistItem>(s.env.instance);
        i->SetFilename(QString::fromStdString(
            test::MakeMarkedRamp(s.env.TempFile(std::string(title) + ".wav"), 3.0, channel)));
        i->SetTitle(QString::fromLatin1(title));
        i->SetDuration(3.0);
        return i;
      };
      auto a = item("A", 0), b = item("B", 1);
      if (c.startNext > 0) a->SetCuePosition(ptStartNext, c.startNext);
      pc->Add(a);
      pc->Add(b);
      pc->SetAutomation(true);
      pc->AutomationPlay();
      s.Settle();
      test::RenderFrames(s.env, test::Frames(c.at));
      s.Settle();
      pc.reset();
      s.env.module.reset();
      s.env.instance->Finalize();
      s.Settle();
      calls = recorder->Calls();
    }
    ASSERT_EQ(calls.size(), 2) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("START A "))) << calls[0].toStdString();
    const QString id = calls[0].section(u' ', 2, 2);
    EXPECT_TRUE(calls[1].startsWith(QStringLiteral("STOP A ") + id + u' ')) << calls[1].toStdString();
    // What was heard of A, within one period of the output.
    EXPECT_NEAR(calls[1].section(u' ', 3, 3).toDouble(), c.at, 0.1) << calls[1].toStdString();
  }
}

}  // namespace
}  // namespace velora
