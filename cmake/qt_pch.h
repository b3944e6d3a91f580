// Precompiled header for the Qt-using libraries and tests: the Qt Core headers that almost every
// file of the framework and above includes.
#pragma once
#ifdef __cplusplus
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#endif
