// CSV schedules: one line per item, "hh:mm" start time, database ID, external ID and audio file
// (further fields are ignored). The values are a comma list as the string list's comma text reads
// it: outside double quotes blanks separate values too, inside them commas and blanks stay, and a
// doubled quote stands for one. Only the hour of the time is used: read as a whole file, the first
// item of every hour becomes that hour's hard fixed start; read one hour at a time, the items keep
// their timing. A relative audio path resolves against the CSV file's folder.
#pragma once

#include "exchange/line_based_importer.h"

namespace velora {

class TCSVPlaylistImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                   TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;

private:
  // The item a line names; nullptr when it names none.
  Ref<IPlaylistItem> CreateLineItem(const QStringList& iFields, TFileImportTasks iTasks);
};

}  // namespace velora
