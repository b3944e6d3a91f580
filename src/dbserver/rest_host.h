// The playout's REST host: the registered REST plug-ins behind the HTTP(S) server base with its
// sign-in store. Its settings are the section "Server" of the category "rest"; it runs while
// "Enabled" is on. Each authenticated request goes to the plug-ins in the factory's order with
// its full path; the first that answers wins, and a path none answers is 404.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "application/module.h"
#include "dbserver/rest_plugin.h"
#include "dbserver/rest_server.h"

namespace velora {

class IConfigValues;

class TRESTHost {
public:
  // The scope of the host's users in the instance's sign-in store.
  static QString Scope() { return QStringLiteral("REST"); }

  explicit TRESTHost(Ref<IInstanceData> iInstance);
  ~TRESTHost();

  // Reads the settings ("Enabled", "ServerMode", "Port", "SSLPort", the certificate files,
  // "BindAddress", "TokenIdleDays") and starts the listeners when enabled; raises when they
  // cannot start.
  void Start(const Ref<IConfigValues>& iSettings);
  void Stop();
  TBaseRESTServer& Server() { return *fServer; }
  const std::vector<Ref<IRESTPlugin>>& Plugins() const { return fPlugins; }

private:
  void HandleRequest(TRESTCall& iCall, TAuthInfo& ioAuthInfo);
  void Log(const QString& iLine);

  Ref<IInstanceData> fInstance;
  std::unique_ptr<TBaseRESTServer> fServer;
  std::vector<Ref<IRESTPlugin>> fPlugins;
};

// "RESTHost": gives the factory the two plug-ins (playlist read access, encoder status) and runs
// the REST host in instances of the playout role.
class TRESTHostModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
  void Initialize() override;
  void Finalize() override;
  TRESTHost* Host() { return fHost.get(); }

private:
  std::unique_ptr<TRESTHost> fHost;
};

}  // namespace velora
