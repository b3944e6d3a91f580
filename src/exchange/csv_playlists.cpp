/*
 * Turns the lines of a CSV schedule into playlist items. ProcessLine splits a line, checks its
 * time and drops hours that were not asked for; CreateLineItem then resolves the item from the
 * first ID or path present, and AddWithHourRule puts it into the playlist. An item that fails to
 * load leaves an error item and a warning in its place, but EAbort is passed on.
 */
#include "exchange/csv_playlists.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "application/factory.h"
#include "framework/conversions.h"
#include "framework/string_list.h"
#include "framework/translate.h"
#include "model/playlist.h"
#include "model/simple_items.h"

namespace velora {

const TClassInfo& TCSVPlaylistImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCSVPlaylistImporter, TLineBasedPlaylistImporter>(
      {ClassIDAttribute(QStringLiteral("CSV")), ClassDescriptionAttribute(QStringLiteral("CSV file")),
       SupportsExtensionAttribute(QStringLiteral("csv")), SupportsHourFilterAttribute()});
  return info;
}

// The first non-empty field of 1 to 3 decides. The others are not tried after a failure, so a line
// with a bad database ID and a good path gives an error item, not the file.
Ref<IPlaylistItem> TCSVPlaylistImporter::CreateLineItem(const QStringList& iFields, TFileImportTasks iTasks) {
  auto field = [&](int index) { return index < iFields.size() ? iFields[index] : QString(); };
  // The lookup answers an ID it cannot resolve with an error item of its own and a warning; that
  // item is marked like the other failures of this format.
  auto byID = [&](const QString& id, TLookupMode mode) {
    const int warnings = fWarnings->GetCount();
    Ref<IPlaylistItem> item = CreateItemByID(id, mode);
    if (fWarnings->GetCount() > warnings && Supports<IErrorPlaylistItem>(item)) item->SetArtist(Tr("Error"));
    return item;
  };
  try {
    if (!field(1).isEmpty()) return byID(field(1), lmDatabaseID);
    if (!field(2).isEmpty()) return byID(field(2), lmExternalID);
    if (!field(3).isEmpty())
      return FactoryOf(GetInstance())
          .CreatePlaylistItemFromFile(ResolveImportPath(QFileInfo(fCurrentFilename).absolutePath(), field(3)), iTasks,
                                      nullptr);
    return nullptr;
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    fWarnings->Add(e.Message());
    Ref<TErrorPlaylistItem> error = TErrorPlaylistItem::CreateWithMessage(GetInstance(), e.Message());
    error->SetArtist(Tr("Error"));
    error->SetComment(fCurrentContext);
    return error;
  }
}

void TCSVPlaylistImporter::ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int,
                                       TFileImportTasks iTasks, const Ref<IProgressIndicator>&) {
  const QStringList fields = CommaValues(iLine);
  static const QRegularExpression time(QStringLiteral("^(\\d\\d):\\d\\d"));
  // The pattern is tied to the start only: "08:15:30" passes, "8:15" does not.
  const QRegularExpressionMatch match = fields.size() >= 2 ? time.match(fields[0]) : QRegularExpressionMatch();
  if (!match.hasMatch()) throw EInvalidLine();
  const int hour = match.captured(1).toInt();
  // Returning before the lookup spares the other hours their database access and warnings.
  if (iHour != -1 && hour != iHour) return;

  Ref<IPlaylistItem> item = CreateLineItem(fields, iTasks);
  if (!item) return;
  AddWithHourRule(iResult, item, hour, iHour);
}

}  // namespace velora
