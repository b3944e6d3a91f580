// An X server of the test's own (Xvfb) on a display it picks itself, and the test binary run again
// as a peer process on that display, for what the offscreen platform cannot show: a second process
// on the same clipboard, several screens.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include "common/require_all.h"

namespace velora::test {

class TXvfb {
 public:
  // Screens as "WIDTHxHEIGHTxDEPTH", one X screen each; with `xinerama` they form one desktop whose
  // clients see them as separate monitors.
  bool Start(QString& error, const QStringList& screens = {QStringLiteral("1024x768x24")}, bool xinerama = false) {
    const QString program = QStringLiteral("/usr/bin/Xvfb");
    if (!QFile::exists(program)) {
      error = QStringLiteral("Xvfb is not installed (package xvfb)");
      return false;
    }
    // -displayfd: the server chooses a free display and prints its number.
    QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1")};
    for (qsizetype i = 0; i < screens.size(); ++i) arguments << QStringLiteral("-screen") << QString::number(i) << screens[i];
    if (xinerama) arguments << QStringLiteral("+xinerama");
    arguments << QStringLiteral("-nolisten") << QStringLiteral("tcp");
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.start();
    if (!process_.waitForStarted(30000)) {
      error = QStringLiteral("Xvfb did not start");
      return false;
    }
    while (!process_.canReadLine()) {
      if (!process_.waitForReadyRead(30000)) {
        error = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(process_.readAllStandardError());
        return false;
      }
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(process_.readLine().trimmed());
    return true;
  }
  ~TXvfb() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(10000)) process_.kill();
      process_.waitForFinished(10000);
    }
  }
  QString Display() const { return display_; }

 private:
  QProcess process_;
  QString display_;
};

// Starts this test binary again on `display` (xcb platform), running only the disabled test
// `test` (as "Suite.DISABLED_Name"); `environment` adds variables. Output goes to one channel.
inline void StartPeerTest(QProcess& peer, const QString& test, const QString& display,
                          const QProcessEnvironment& environment = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(environment);
  peer.setProcessEnvironment(env);
  peer.setProcessChannelMode(QProcess::MergedChannels);
  peer.start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
}

// Runs the disabled test `test` of this binary in a process of its own on an Xvfb display of
// `screens` and expects it to pass. Without Xvfb the calling test is skipped, or fails where every
// tool must be there (RequireAll).
inline void RunPeerTestOnScreens(const QString& test, const QStringList& screens) {
  TXvfb xvfb;
  QString error;
  if (!xvfb.Start(error, screens)) {
    if (RequireAll()) FAIL() << error.toStdString();
    GTEST_SKIP() << error.toStdString();
  }
  QProcess peer;
  StartPeerTest(peer, test, xvfb.Display());
  ASSERT_TRUE(peer.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(peer.readAll());
  EXPECT_EQ(peer.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
}

}  // namespace velora::test
