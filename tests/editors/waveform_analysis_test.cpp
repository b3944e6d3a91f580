// The waveform control over a real analysis: a 100 s file made by sox, analysed by the engine's
// peak analyzer, with its blocks kept in the instance's "peakdata.db".
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "audiolib/fixtures.h"
#include "editors/waveform/waveform_display.h"
#include "editors_test_support.h"
#include "engine/bass_audio_module.h"
#include "framework/core_test_support.h"
#include "framework/sql_access.h"
#include "model/file_item.h"

namespace velora {
namespace {

using namespace velora::test;
namespace fx = velora::audio::fixtures;

const TModuleClassList& AnalysisClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                        &TBassAudioModule::ModuleClass()};
  return classes;
}

int StoredBlocks(const QString& db, const QString& url) {
  auto connection = CreateSQLConnection(QStringLiteral("Database=") + db + QStringLiteral(";DriverID=SQLite"));
  auto query = connection->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM peakdata2 WHERE url=:url"));
  query->SetStringByName(QStringLiteral("url"), url);
  auto rows = query->ExecuteQueryPrepared();
  return rows->Next() ? int(rows->GetInt(1)) : -1;
}

// The busy indicator's spokes: greys from 32 to 164 around the picture's centre, a colour nothing
// else in these pictures has.
int BusySpokes(TWaveformDisplay& display) {
  const QImage image = display.grab().toImage();
  const QPoint centre = display.WaveformRect().center();
  int spokes = 0;
  for (int y = centre.y() - 20; y <= centre.y() + 20; ++y)
    for (int x = centre.x() - 20; x <= centre.x() + 20; ++x) {
      const QColor c = image.pixelColor(x, y);
      spokes += c.red() == c.green() && c.green() == c.blue() && c.red() >= 32 && c.red() <= 164;
    }
  return spokes;
}

TEST(WaveformAnalysis, BusyUntilDataReadyThenAtOnceFromTheCacheAndReloadClearsIt) {
  if (!fx::HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  QTemporaryDir root;
  const QString path = root.filePath(QStringLiteral("hundred.wav"));
  fx::MakeSine(path.toStdString(), fx::Format::Wav, {.seconds = 100, .rate = 8000, .channels = 1, .gainDb = -6});
  const QString url = QStringLiteral("file://") + path;
  const QString db = QDir(root.path()).filePath(QStringLiteral("peakdata.db"));

  const auto show = [&](TGUIInstance& gui, TWaveformDisplay& display) {
    auto item = CreateObject<TFilePlaylistItem>(gui.instance);
    item->SetFilename(path);
    item->SetDuration(100);
    display.resize(1000, 140);
    display.SetItem(item);
    display.UpdatePicture();
  };
  const auto columnHeight = [](TWaveformDisplay& display) {
    const QImage image = display.grab().toImage();
    int lit = 0;
    for (int y = 0; y < display.WaveformRect().height(); ++y)
      lit += image.pixelColor(500, y) == display.Skin().Color(wcNormal);
    return lit;
  };
  {
    TGUIInstance gui(root.path(), AnalysisClasses());
    TWaveformDisplay display(nullptr, gui.instance);
    show(gui, display);
    EXPECT_TRUE(display.IncompleteData());
    EXPECT_GT(BusySpokes(display), 0);
    // Only "DATA_READY" brings the data in again; each update that is still missing some keeps
    // the busy state.
    ASSERT_TRUE(PumpUntil([&] {
      display.UpdatePicture();
      return !display.IncompleteData();
    }));
    // A sine at -6 dB: columns of about half the height.
    const int half = display.WaveformRect().height() / 2;
    EXPECT_NEAR(columnHeight(display), half, 3);
    EXPECT_EQ(BusySpokes(display), 0);
    EXPECT_TRUE(PumpUntil([&] { return StoredBlocks(db, url) > 0; }));
  }
  {
    // The next start: the whole waveform at once from the stored blocks.
    TGUIInstance gui(root.path(), AnalysisClasses());
    TWaveformDisplay display(nullptr, gui.instance);
    show(gui, display);
    EXPECT_FALSE(display.IncompleteData());
    EXPECT_NEAR(columnHeight(display), display.WaveformRect().height() / 2, 3);

    display.ReloadWaveform();
    EXPECT_EQ(StoredBlocks(db, url), 0);
    display.UpdatePicture();
    EXPECT_TRUE(display.IncompleteData());
    ASSERT_TRUE(PumpUntil([&] {
      display.UpdatePicture();
      return !display.IncompleteData();
    }));
  }
}

}  // namespace
}  // namespace velora
