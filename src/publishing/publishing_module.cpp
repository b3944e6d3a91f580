/*
 * Offers eleven log interface classes under the one interface ID of ILogInterface, so that each
 * can be created through its entry in the table and no code here calls a constructor.
 */
#include "publishing/publishing_module.h"

#include "publishing/database_log_interface.h"
#include "publishing/file_log_interfaces.h"
#include "publishing/http_log_interfaces.h"
#include "publishing/streaming_log_interfaces.h"

namespace velora {

const TClassInfo& TPublishingModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPublishingModule>(
      {ClassIDAttribute(QStringLiteral("LogInterfaces")),
       ClassDescriptionAttribute(QStringLiteral("Now-playing publishing"))});
  return info;
}

const TModuleClass& TPublishingModule::ModuleClass() {
  const QString logInterface = QString::fromLatin1(ILogInterface::IID);
  // A further kind of log interface needs its own ProvidesClassAttribute line here; without one
  // this module does not offer the class. The table is built once, on the first call, and later
  // calls return the same object.
  static const TModuleClass cls = TModuleClass::Declare<TPublishingModule>(
      {ProvidesClassAttribute<TFileLogInterface>(logInterface, 0),
       ProvidesClassAttribute<TSystemLogFileLogInterface>(logInterface, 0),
       ProvidesClassAttribute<TXMLLogInterface>(logInterface, 0),
       ProvidesClassAttribute<TDatabaseLogInterface>(logInterface, 0),
       ProvidesClassAttribute<THTTPGetLogInterface>(logInterface, 0),
       ProvidesClassAttribute<THTTPPostLogInterface>(logInterface, 0),
       ProvidesClassAttribute<THTTPPostMultipartLogInterface>(logInterface, 0),
       ProvidesClassAttribute<TShoutcastLogInterface>(logInterface, 0),
       ProvidesClassAttribute<TIcecast2LogInterface>(logInterface, 0),
       ProvidesClassAttribute<TTuneInLogInterface>(logInterface, 0),
       ProvidesClassAttribute<TRadioplayerLogInterface>(logInterface, 0)});
  return cls;
}

}  // namespace velora
