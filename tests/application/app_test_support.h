// An instance for the application tests: a message dispatcher, a configuration store in a
// private folder and a class factory, plus a capture of the error lines the framework logs.
#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "framework/config_string_list.h"
#include "framework/error_log.h"
#include "framework/instance_data.h"
#include "framework/message_dispatcher.h"

namespace velora::test {

class TAppTestInstance final : public IInstanceData, public IFactoryHolder {
public:
  explicit TAppTestInstance(const QString& configFolder)
      : dispatcher_(std::make_unique<TMessageDispatcher>()), configuration_(CreateIniFileConfiguration(configFolder)) {}
  IMessageDispatcher* GetMessageDispatcher() override { return dispatcher_.get(); }
  IFactory* GetFactory() override { return factory_.get(); }
  IConfiguration& Configuration() { return *configuration_; }
  TFactory& Factory() { return *factory_; }
  // The factory needs the finished instance (it keeps a weak reference to it).
  void CreateFactory(const std::shared_ptr<TAppTestInstance>& self) {
    factory_ = std::make_unique<TFactory>(self, *configuration_);
  }

private:
  std::unique_ptr<TMessageDispatcher> dispatcher_;
  Ref<IConfiguration> configuration_;
  std::unique_ptr<TFactory> factory_;
};

// A private folder and an instance over its "config" folder.
struct TAppTestEnvironment {
  TAppTestEnvironment() {
    instance = std::make_shared<TAppTestInstance>(ConfigFolder());
    instance->CreateFactory(instance);
  }
  QString ConfigFolder() const { return root.path() + QStringLiteral("/config/"); }
  QTemporaryDir root;
  std::shared_ptr<TAppTestInstance> instance;
};

// Collects the framework's error lines while it lives.
class TErrorCapture {
public:
  TErrorCapture() {
    SetErrorLogSink([this](const QString& text) {
      std::lock_guard lock(mutex_);
      lines_ << text;
    });
  }
  ~TErrorCapture() { SetErrorLogSink({}); }
  QStringList Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

private:
  std::mutex mutex_;
  QStringList lines_;
};

// The configuration sections of an object list, one list of "Key=Value" lines per object.
inline Ref<IConfigValuesList> ConfigEntries(std::initializer_list<QStringList> entries) {
  auto list = TConfigStringListList::Create();
  for (const QStringList& lines : entries) {
    auto values = TConfigStringList::Create();
    for (const QString& line : lines) values->Add(line);
    list->Add(values);
  }
  return list;
}

}  // namespace velora::test
