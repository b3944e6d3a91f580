// The layout main form with 60 placed windows (8 playlists of 6 players, the embedded cart wall,
// the browser, the toolbar and a tool window), every one with its section in the layout: the time
// of the first show (every window placed and stacked), and the designer's restack of its 600
// entries (60 windows with nine handles each). Offscreen and on the no-audio output; the median of
// VELORA_BENCH_STARTS (default 20) starts and of 20 restacks.
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "application/ini_configuration.h"
#include "bench_support.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "playout_ui/layout/layout_designer.h"
#include "playout_ui/layout/layout_main_form.h"
#include "playout_ui/main/playout_main_window.h"
#include "studio_program.h"

using namespace velora;

namespace {

constexpr int kPlaylists = 8;
constexpr int kPlayers = 6;

// Every window's section: a grid of 200 x 100 cells, z-order numbers running backwards so that
// stacking has real work to do.
void WriteLayout(const QString& root) {
  Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("config/"));
  config->WriteString(ccMain, QStringLiteral("Options"), QStringLiteral("SplashScreen"), QStringLiteral("off"));
  config->WriteString(ccScreenObjects, QStringLiteral("ScreenObject0"), QStringLiteral("Type"), QStringLiteral("Time"));
  config->WriteString(ccScreenObjects, QStringLiteral("ScreenObject0"), QStringLiteral("Position"),
                      QStringLiteral("BrowserTop"));
  config->WriteString(ccScreenObjects, QStringLiteral("ScreenObject0"), QStringLiteral("Enabled"), QStringLiteral("on"));
  QStringList sections{QStringLiteral("Browser"), QStringLiteral("Toolbar"), QStringLiteral("ScreenObject0"),
                       QStringLiteral("Cartwall")};
  for (int i = 0; i < kPlaylists; ++i) {
    sections << QStringLiteral("Playlist%1").arg(i);
    for (int p = 0; p < kPlayers; ++p) sections << QStringLiteral("Player%1_%2").arg(i).arg(p);
  }
  for (int i = 0; i < sections.size(); ++i) {
    const QString& s = sections[i];
    config->WriteInteger(ccLayout, s, QStringLiteral("Left"), (i % 8) * 150);
    config->WriteInteger(ccLayout, s, QStringLiteral("Top"), (i / 8) * 90);
    config->WriteInteger(ccLayout, s, QStringLiteral("Width"), 200);
    config->WriteInteger(ccLayout, s, QStringLiteral("Height"), 100);
    config->WriteInteger(ccLayout, s, QStringLiteral("ZOrder"), int(sections.size()) - i);
    config->WriteOnOff(ccLayout, s, QStringLiteral("Detached"), false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir runtime;
  test::PrepareStudioProgram(runtime);
  QApplication application(argc, argv);
  const int starts = bench::EnvInt("VELORA_BENCH_STARTS", 20);

  test::RegisterPlayoutRoleModules();

  QTemporaryDir folder;
  test::TStudioFixtureOptions options;
  options.Playlists = kPlaylists;
  options.PlayersPerPlaylist = kPlayers;
  options.DefaultPlaylists = 0;
  options.AudioFiles = 1;
  options.AudioSeconds = 1;
  const QString root = test::MakeStudioFixtureIn(folder, options);
  if (root.isEmpty()) return 1;
  try {
    WriteLayout(root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the layout could not be written: %s\n", e.what());
    return 1;
  }

  std::vector<double> placement;
  size_t placed = 0;
  for (int i = 0; i < starts; ++i) {
    TPlayoutMainWindow window(root, QString(), QString(), QString());
    window.OnFormCreated = [&](TMainForm& form) {
      // The first show places and stacks every window before it returns.
      const double begin = bench::WallSeconds();
      form.show();
      placement.push_back(bench::WallSeconds() - begin);
      if (auto* layout = dynamic_cast<TLayoutMainForm*>(&form)) placed = layout->ZOrders().size();
      QTimer::singleShot(0, &form, [&form] { form.CloseWithoutQuestions(); });
    };
    window.Run(TStringsAdapter::Create());
  }

  std::vector<double> restack;
  int entries = 0;
  {
    TDesignerMainWindow window(root, QString(), QString(), QString());
    window.OnFormCreated = [&](TMainForm& form) {
      form.show();
      TLayoutDesignerForm* designer = LayoutDesignerForm();
      if (designer) {
        for (int p = 0; p < designer->PositionCount(); ++p)
          entries += designer->Position(p)->HasNodes() ? 1 + TControlPosition::kNodeCount : 1;
        for (int i = 0; i < 20; ++i) {
          // Each round turns the order around, as a z-order edit of many windows would.
          for (int p = 0; p < designer->PositionCount(); ++p) {
            TControlPosition* position = designer->Position(p);
            position->SetZOrder(i % 2 ? p : designer->PositionCount() - p);
          }
          const double begin = bench::WallSeconds();
          designer->ZOrderChanged();
          restack.push_back(bench::WallSeconds() - begin);
        }
      }
      QTimer::singleShot(0, &form, [&form] { form.CloseWithoutQuestions(); });
    };
    window.Run(TStringsAdapter::Create());
  }
  StopMessageDelivery();
  if (placed != 60 || restack.empty()) {
    std::fprintf(stderr, "expected 60 placed windows and a designer, got %zu windows\n", placed);
    return 1;
  }
  std::printf("Layout form, first show with %zu windows placed and stacked, median of %d starts: %.2f ms "
              "(goal: under 100 ms)\n",
              placed, starts, bench::Median(placement) * 1000);
  std::printf("Designer restack of %d entries (ZOrderChanged), median of 20: %.2f ms (goal: under 16 ms)\n", entries,
              bench::Median(restack) * 1000);
  return 0;
}
