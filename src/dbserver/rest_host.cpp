/*
 * Runs the HTTP(S) server of an instance and passes its authenticated requests to the REST
 * plug-ins. The module creates the host only in a playout instance with the server enabled; the
 * host's constructor collects the plug-ins and wires the callbacks, and Start then applies the
 * settings and activates the server. For each request, HandleRequest builds a TRESTRequest, lets
 * the plug-ins fill one shared TRESTResponse until one marks it handled, and turns that into the
 * HTTP answer.
 */
#include "dbserver/rest_host.h"

#include <httplib.h>

#include <QUrl>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/class_attributes.h"
#include "framework/config_string_list.h"
#include "framework/error_log.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "model/playout_instance.h"

namespace velora {

TRESTHost::TRESTHost(Ref<IInstanceData> iInstance) : fInstance(std::move(iInstance)) {
  fServer = std::make_unique<TBaseRESTServer>(std::make_unique<TVeloraAuthManager>(fInstance, Scope()),
                                              GetProductName() + u'/' + GetProgramVersionString(true, false));
  fServer->OnProcessRequestAuthenticated = [this](TRESTCall& call, TAuthInfo& info) { HandleRequest(call, info); };
  fServer->OnLog = [this](const QString& line) { Log(line); };
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance))
    fServer->SelfSignedFolder = services->GetConfigFolder() + QStringLiteral("/rest-tls");
  // One instance of each plug-in class serves the requests for the host's whole life, so a plug-in
  // must not keep the state of a single request in its fields.
  for (const Ref<IFactoryClass>& cls : dynamic_cast<IInstanceServices&>(*fInstance).GetFactory()->GetClasses(QString::fromLatin1(IRESTPlugin::IID)))
    if (auto plugin = Supports<IRESTPlugin>(cls->CreateInstance(fInstance))) fPlugins.push_back(plugin);
}

// The callbacks use this and fPlugins, and fPlugins is destroyed before fServer, so the server is
// switched off before any member goes.
TRESTHost::~TRESTHost() { Stop(); }

void TRESTHost::Log(const QString& iLine) {
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance))
    if (Ref<ILogger> logger = services->GetLogger()) logger->SystemLog(lcWarning, QStringLiteral("REST: ") + iLine);
}

void TRESTHost::Start(const Ref<IConfigValues>& iSettings) {
  // Stopping first lets Start be called again with changed settings: they are set while the server
  // is off, and a call with "Enabled" off just leaves it stopped.
  Stop();
  if (!iSettings->ReadOnOff(QStringLiteral("Enabled"), false)) return;
  TRESTServerMode mode = smHTTPS;
  TEnum<TRESTServerMode>::TryFromKey(iSettings->ReadString(QStringLiteral("ServerMode"), QStringLiteral("HTTPS")), mode);
  fServer->ServerMode = mode;
  fServer->Port = iSettings->ReadInteger(QStringLiteral("Port"), 8850);
  fServer->SSLPort = iSettings->ReadInteger(QStringLiteral("SSLPort"), 9850);
  fServer->SSLCertificateFile = iSettings->ReadString(QStringLiteral("SSLCertificateFile"), QString());
  fServer->SSLKeyFile = iSettings->ReadString(QStringLiteral("SSLKeyFile"), QString());
  fServer->SSLRootCertificateFile = iSettings->ReadString(QStringLiteral("SSLRootCertificateFile"), QString());
  const QString bind = iSettings->ReadString(QStringLiteral("BindAddress"), QString());
  fServer->BindAddress = bind.isEmpty() ? QStringLiteral("127.0.0.1") : bind;
  fServer->AuthManager().SetTokenIdleDays(iSettings->ReadInteger(QStringLiteral("TokenIdleDays"), 30));
  fServer->SetActive(true);
}

void TRESTHost::Stop() { fServer->SetActive(false); }

void TRESTHost::HandleRequest(TRESTCall& iCall, TAuthInfo&) {
  TRESTRequest request;
  request.Document = iCall.Path();
  request.BaseDocument = request.Document;
  QStringList parameters = FormTextLines(iCall.RawQuery());
  // Only the media type counts: "application/x-www-form-urlencoded; charset=UTF-8" loses its
  // charset part, and the body's fields are then added after those of the query.
  const QString contentType =
      QString::fromStdString(iCall.Request().get_header_value("Content-Type")).section(u';', 0, 0).trimmed().toLower();
  if (contentType == QLatin1String("application/x-www-form-urlencoded")) parameters += FormTextLines(iCall.ReadBody());
  request.Parameters = TStringsAdapter::FromList(parameters);
  const QString accept = iCall.Header("Accept").toLower();
  if (accept.contains(QLatin1String("json")))
    request.PreferredDataType = dtJSON;
  else if (accept.contains(QLatin1String("xml")))
    request.PreferredDataType = dtXML;

  const QString method = iCall.Method();
  TRESTResponse response;
  for (const Ref<IRESTPlugin>& plugin : fPlugins) {
    // Other methods call no plug-in, so they end in the 404 below.
    if (method == QLatin1String("GET"))
      plugin->HandleGET(request, response);
    else if (method == QLatin1String("POST"))
      plugin->HandlePOST(request, response);
    if (response.Handled) break;
  }
  if (!response.Handled) {
    iCall.Answer(404, QStringLiteral("404 - not found"));
    return;
  }
  QString type = response.ContentType.isEmpty() ? QStringLiteral("text/plain") : response.ContentType;
  if (!response.CharSet.isEmpty()) type += QStringLiteral("; charset=") + response.CharSet;
  const int status = response.ResponseNo > 0 ? response.ResponseNo : 200;
  // A file name takes precedence over Data. The file is read whole into memory, and one that
  // cannot be opened raises out of this method with no answer given here.
  if (!response.Filename.isEmpty()) {
    QFile file(response.Filename);
    if (!file.open(QIODevice::ReadOnly)) throw EMessage(FillS(Tr("Cannot open file %s"), {response.Filename}));
    iCall.Answer(status, file.readAll(), type.toUtf8().constData());
    return;
  }
  iCall.Answer(status, response.Data, type.toUtf8().constData());
}

// --- module ---

const TClassInfo& TRESTHostModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TRESTHostModule>(
      {ClassIDAttribute(QStringLiteral("RESTHost")), ClassDescriptionAttribute(QStringLiteral("REST server"))});
  return info;
}

const TModuleClass& TRESTHostModule::ModuleClass() {
  const QString plugin = QString::fromLatin1(IRESTPlugin::IID);
  // Both classes are offered under the id of IRESTPlugin, the same id by which the host's
  // constructor asks the factory for them.
  static const TModuleClass cls = TModuleClass::Declare<TRESTHostModule>(
      {ProvidesClassAttribute<TPlaylistReadRESTPlugin>(plugin, 0), ProvidesClassAttribute<TEncoderRESTPlugin>(plugin, 0)});
  return cls;
}

void TRESTHostModule::Initialize() {
  TModule::Initialize();
  // Only a playout instance has playlists and an encoder to tell about.
  if (!std::dynamic_pointer_cast<IPlayoutInstance>(GetInstance())) return;
  auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
  if (!services) return;
  Ref<IConfigValues> settings = services->GetConfig()->ReadSectionValues(QStringLiteral("rest"), QStringLiteral("Server"));
  if (!settings->ReadOnOff(QStringLiteral("Enabled"), false)) return;
  fHost = std::make_unique<TRESTHost>(GetInstance());
  // A start that raises is logged and goes no further, so the module still initializes; fHost
  // stays set, and Host() still returns it.
  try {
    fHost->Start(settings);
  } catch (const std::exception& e) {
    if (Ref<ILogger> logger = services->GetLogger())
      logger->SystemLog(lcError, FillS(Tr("REST server could not start: %s"), {ErrorText(e)}));
  }
}

void TRESTHostModule::Finalize() {
  // The host goes first, so the server is stopped before the base class finalizes the module.
  fHost.reset();
  TModule::Finalize();
}

}  // namespace velora
