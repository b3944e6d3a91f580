/*
 * Keeps a per-thread stack of open playlist names: the constructor checks a file against it, then
 * pushes the name or throws, and the destructor pops it.
 */
#include "model/playlist_file_chain.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/translate.h"

namespace velora {

namespace {

thread_local QStringList tOpenPlaylistFiles;

// The name that is the same however the file was named (relative, through "..", or a link).
QString ChainName(const QString& filename) {
  const QFileInfo info(filename);
  const QString canonical = info.canonicalFilePath();
  // The canonical path is empty for a file that does not exist.
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

TPlaylistFileLevel::TPlaylistFileLevel(const Ref<IInstanceData>& iInstance, const QString& iFilename) {
  const QString name = ChainName(iFilename);
  QString refusal;
  // The size counts files already open: with a limit of 16, the 17th finds 16 and passes, the 18th
  // finds 17 and is refused.
  if (tOpenPlaylistFiles.contains(name))
    refusal = FillS(Tr("Playlist includes itself: %s"), {iFilename});
  else if (tOpenPlaylistFiles.size() > kMaxPlaylistFileChain)
    refusal = FillS(Tr("Playlists included more than %s levels deep: %s"),
                    {QString::number(kMaxPlaylistFileChain), iFilename});
  if (refusal.isEmpty()) {
    tOpenPlaylistFiles << name;
    return;
  }
  auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
  if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr) logger->SystemLog(lcWarning, refusal);
  else LogFrameworkError(refusal);
  // No destructor runs after this throw, so the name must not have been pushed.
  throw EPlaylistFileRefused(refusal);
}

// Pops the last name unchecked, so levels must end in reverse order, on the thread that made them.
TPlaylistFileLevel::~TPlaylistFileLevel() { tOpenPlaylistFiles.removeLast(); }

}  // namespace velora
