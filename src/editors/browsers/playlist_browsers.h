// The browser panels that show a playlist in the text playlist view: the recycle bin (what played
// or was removed, with the time it started) and a playlist file opened for picking items. Both
// hand over copies of the selected items, so that changing an inserted item leaves the panel's
// list as it was.
#pragma once

#include "editors/browsers/browser_base.h"

namespace velora {

class TTextPlaylistTreeView;

class TBasePlaylistBrowserForm : public TBaseVTBrowserForm {
 public:
  TBasePlaylistBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params,
                           const TClassInfo& info);
  static const TClassInfo& ClassInfo();

  Ref<IPlaylist> GetSelection() override;
  TTextPlaylistTreeView* TreeView() const { return fTreeView; }
  const Ref<IPlaylist>& Playlist() const { return fPlaylist; }

 protected:
  // Builds the view on fPlaylist (each kind sets the list first) under `treeViewName`, the
  // section its column layout is kept under.
  void CreateTreeView(const QString& treeViewName);

  Ref<IPlaylist> fPlaylist;
  TTextPlaylistTreeView* fTreeView = nullptr;
};

class TRecycleBinBrowserForm : public TBasePlaylistBrowserForm {
 public:
  TRecycleBinBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return {}; }
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance) {
    return new TRecycleBinBrowserForm(nullptr, instance, {});
  }
  TBrowserImage GetImage() const override { return biRecycleBin; }
};

class TPlaylistFileBrowserForm : public TBasePlaylistBrowserForm {
 public:
  TPlaylistFileBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return QStringLiteral("Filename"); }
  // The open-file dialog "AddPlaylistBrowser" folder first; nullptr when cancelled.
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance);

  TBrowserImage GetImage() const override { return biFile; }
  QString Filename() const { return fFilename; }
  // Reads the file again; a file that cannot be read shows its error and what could be read.
  void Reload() override;
  Ref<ISXMLNode> SaveAsXML(const Ref<ISXMLDocument>& document) override;

 private:
  QString fFilename;
};

}  // namespace velora
