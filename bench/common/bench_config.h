// The configuration a GUI benchmark prepares before its instance starts, and its millisecond
// readings.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <functional>

#include "application/ini_configuration.h"

namespace velora::bench {

// A root folder's configuration with `regions` active regions ("Region 1" ...), then what `more`
// writes.
inline void PrepareRegionsConfig(const QString& root, int regions,
                                 const std::function<void(IConfiguration&)>& more = {}) {
  QDir().mkpath(root + QStringLiteral("/config"));
  Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("/config/"));
  config->WriteInteger(ccMain, QStringLiteral("Regions"), QStringLiteral("ActiveCount"), regions);
  for (int r = 1; r <= regions; ++r)
    config->WriteString(ccMain, QStringLiteral("Regions"), QStringLiteral("Item%1").arg(r),
                        QStringLiteral("Region %1").arg(r));
  if (more) more(*config);
  config->Flush();
}

inline double ElapsedMs(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

}  // namespace velora::bench
