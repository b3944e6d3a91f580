// The browser panels over the configured databases: the database tree (its folders, artists,
// attributes and items, dragged or inserted into playlists).
#pragma once

#include "editors/browsers/browser_base.h"

namespace velora {

class TDatabaseTreeView;

// A panel whose content is the database tree.
class TBaseDatabaseBrowserForm : public TBaseVTBrowserForm {
 public:
  TBaseDatabaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params,
                           const TClassInfo& info);
  static const TClassInfo& ClassInfo();
  TBrowserImage GetImage() const override { return biDatabase; }
  Ref<IPlaylist> GetSelection() override;
  TDatabaseTreeView* Tree() const { return fTree; }

 protected:
  TDatabaseTreeView* fTree;
};

class TDatabaseBrowserForm : public TBaseDatabaseBrowserForm {
 public:
  TDatabaseBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return {}; }
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance) {
    return new TDatabaseBrowserForm(nullptr, instance, {});
  }
  // Closes and opens again the level of the focused node, which asks its database anew.
  void Reload() override;
};

}  // namespace velora
