#pragma once
// Runs of a widget test at a scale factor: the factor is fixed when the application starts, so a
// case runs in a process of its own (this test binary again), on the offscreen platform with a
// screen of the size a studio PC has.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace velora::test {

// The offscreen platform with one screen of `width` x `height` pixels at 96 dots per inch (a
// configuration file in `dir`): 1280 x 720 unless told, as a studio PC's.
inline QString StudioScreen(QTemporaryDir& dir, int width = 1280, int height = 720) {
  const QString screens = dir.filePath(QStringLiteral("screen.json"));
  QFile file(screens);
  if (file.open(QIODevice::WriteOnly))
    file.write(QStringLiteral(R"({"screens":[{"name":"studio","x":0,"y":0,"width":%1,"height":%2,)"
                              R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
  return QStringLiteral("offscreen:configfile=") + screens;
}

// Runs the one (disabled) case `name` in a process of its own at the scale factor on the platform
// given; it must pass.
inline void RunAtScale(const char* scale, const QString& platform, const char* name) {
  SCOPED_TRACE(scale);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
  QProcess peer;
  peer.setProcessEnvironment(env);
  peer.setProcessChannelMode(QProcess::MergedChannels);
  peer.start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + QLatin1String(name)});
  ASSERT_TRUE(peer.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(peer.readAll());
  EXPECT_EQ(peer.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

}  // namespace velora::test
