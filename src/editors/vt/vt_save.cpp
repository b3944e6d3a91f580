/*
 * Turns a voice track held in memory into an encoded file on disk: the folder is resolved and
 * made, an encoder and its settings are chosen, the audio is encoded, and last the item is
 * switched over to the file.
 */
#include "editors/vt/vt_save.h"

#include <QDir>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "engine/encoder/file_encoder.h"
#include "engine/encoder/file_encoder_settings.h"
#include "framework/exception.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "model/file_item.h"

namespace velora {

QString VTOutputFolder(const Ref<IInstanceData>& instance, const TVTOptions& options) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  const QString root = services ? services->GetRootFolder() : QString();
  return RebasePath(QStringLiteral("$ROOTFOLDER"), root, options.OutputFolder);
}

void SaveVoiceTrack(const Ref<IInstanceData>& instance, const Ref<IFilePlaylistItem>& item,
                    const TVTOptions& options, const Ref<IProgressIndicator>& progress) {
  if (!item) throw Exception(QStringLiteral("No voice track to save"));
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  Ref<IFileEncoder> encoder;
  if (IFactory* factory = services ? services->GetFactory() : nullptr)
    encoder = std::dynamic_pointer_cast<IFileEncoder>(factory->TryCreateObject(QString::fromLatin1(IFileEncoder::IID), 0));
  // The factory's encoder is preferred; this one steps in when there are no services, no factory
  // or no object of that interface.
  if (!encoder) encoder = CreateObject<TBassFileEncoder>(instance);
  const QString folder = VTOutputFolder(instance, options);
  if (!folder.isEmpty() && !QDir().mkpath(folder))
    throw Exception(FillS(Tr("Cannot create folder %s"), {folder}));
  const QString filename = item->GetFilename();
  if (!filename.startsWith(QLatin1String("ram:")))
    throw Exception(FillS(QStringLiteral("Unexpected filename: %s"), {filename}));
  // Dropping the four characters of "ram:" leaves the bare name. The variable is not const because
  // the encoder completes it with its extension, and SetFilename below needs that finished name.
  QString target = IncludeTrailingDelimiterNonEmpty(folder) + ExtractFileTitle(filename.mid(4));
  Ref<IFileEncoderSettings> settings = options.EncoderSettings;
  if (!settings) settings = CreateObject<TBassFileEncoderSettings>(instance);
  encoder->EncodeFileData(settings, item->CreateFileData(), target, progress);
  // Both changes wait until encoding has returned, since an exception must leave name and audio
  // usable.
  item->SetFilename(target);
  item->SetRAMFileData(nullptr);
}

}  // namespace velora
