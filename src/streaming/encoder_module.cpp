#include "streaming/encoder_module.h"

#include "streaming/local_audio_connection.h"

namespace velora {

const TClassInfo& TEncoderModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEncoderModule>(
      {ClassIDAttribute(QStringLiteral("Encoder")), ClassDescriptionAttribute(QStringLiteral("Streaming encoder"))});
  return info;
}

const TModuleClass& TEncoderModule::ModuleClass() {
  const QString connection = QString::fromLatin1(IEncoderConnection::IID);
  static const TModuleClass cls =
      TModuleClass::Declare<TEncoderModule>({ProvidesClassAttribute<TLocalAudioEncoderConnection>(connection, 0)});
  return cls;
}

}  // namespace velora
