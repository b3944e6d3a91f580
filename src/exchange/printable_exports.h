// Playlists written for people and other programs: a printable HTML page (one table row per item:
// position, title and artist, duration, ramps, end type) and a text file whose every line is the
// configured template (Velora / CustomTextExport / Format) expanded for one item at its calculated
// start time. Both are written in the legacy code page with CR LF, replaced atomically.
#pragma once

#include "exchange/base_playlist_storage.h"

namespace velora {

// Text for an HTML page: letters, digits and "_" pass; a run of blanks becomes a blank followed by
// alternately "&nbsp;" and a blank (browsers keep the width); characters with a named HTML 4
// entity become it ("&amp;", "&eacute;"); all others pass.
QString EncodeHTMLText(const QString& iText);

class THTMLPlaylistExporter : public TBasePlaylistExporter {
public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                    const Ref<IProgressIndicator>& iProgressIndicator) override;
};

class TCustomTextPlaylistExporter : public TBasePlaylistExporter {
public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                    const Ref<IProgressIndicator>& iProgressIndicator) override;
};

}  // namespace velora
