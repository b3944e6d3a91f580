// velora_studio_fixture ROOT [-playlists N] [-players N] [-defaults N] [-items N]
//                            [-files N] [-seconds S] [-device ID] [-musicdb sqlite|CONNECTION] [-hours N]
// Makes a studio fixture root folder (see studio_fixture.h); scripts/studio-fixture calls it.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "framework/message_queue.h"
#include "studio_fixture.h"

// Turns the command line into fixture options, has the fixture made and reports the outcome as the
// exit code: 0 when made, 1 when making it threw, 2 for a wrong command line. Options that are not
// given keep the defaults of the options struct.
int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments().mid(1);
  velora::test::TStudioFixtureOptions options;
  QString root;
  bool ok = true;
  for (int i = 0; i < args.size() && ok; ++i) {
    const QString& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    // Takes the next argument as the value and moves the index past it. A missing or non-numeric
    // value clears ok, which ends the loop, so no later number can set it again.
    auto number = [&](int& target) { target = hasValue ? args[++i].toInt(&ok) : (ok = false, 0); };
    // The first argument without a leading dash is the root; a second one, or an unknown option,
    // is an error.
    if (arg == QLatin1String("-playlists"))
      number(options.Playlists);
    else if (arg == QLatin1String("-players"))
      number(options.PlayersPerPlaylist);
    else if (arg == QLatin1String("-defaults"))
      number(options.DefaultPlaylists);
    else if (arg == QLatin1String("-items"))
      number(options.ItemsPerDefaultPlaylist);
    else if (arg == QLatin1String("-files"))
      number(options.AudioFiles);
    else if (arg == QLatin1String("-seconds"))
      options.AudioSeconds = hasValue ? args[++i].toDouble(&ok) : (ok = false, 0);
    else if (arg == QLatin1String("-device"))
      hasValue ? void(options.Device = args[++i]) : void(ok = false);
    else if (arg == QLatin1String("-musicdb"))
      hasValue ? void(options.MusicDB = args[++i]) : void(ok = false);
    else if (arg == QLatin1String("-hours"))
      number(options.MusicDBHours);
    else if (root.isEmpty() && !arg.startsWith(QLatin1Char('-')))
      root = arg;
    else
      ok = false;
  }
  if (!ok || root.isEmpty()) {
    std::fprintf(stderr,
                 "usage: velora_studio_fixture ROOT [-playlists N] [-players N] [-defaults N] [-items N] [-files N] "
                 "[-seconds S] [-device ID] [-musicdb sqlite|CONNECTION] [-hours N]\n");
    return 2;
  }
  int exitCode = 0;
  try {
    velora::test::MakeStudioFixture(root, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velora_studio_fixture: %s\n", e.what());
    exitCode = 1;
  }
  // Reached after a failure too, since the handler only sets the exit code, and while the
  // application object still exists.
  velora::StopMessageDelivery();
  return exitCode;
}
