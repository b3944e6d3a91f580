// The browser panels over the configured databases: the database tree (its folders, artists,
// attributes and items, dragged or inserted into playlists) and the search over one or all
// connected databases, whose results gather in one list.
#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "application/database.h"
#include "editors/browsers/browser_base.h"
#include "editors/browsers/playlist_browsers.h"

class QComboBox;
class QMenu;
class QPushButton;

namespace velora {

class IBaseMessage;
class IDatabaseSearchHandler;
class TDatabaseTreeView;
class TVCLMessageQueue;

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

class TDatabaseSearchBrowserForm : public TBasePlaylistBrowserForm {
 public:
  TDatabaseSearchBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  ~TDatabaseSearchBrowserForm() override;
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return {}; }
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance) {
    return new TDatabaseSearchBrowserForm(nullptr, instance, {});
  }
  TBrowserImage GetImage() const override { return biSearch; }

  // Searches the chosen databases for the request text; refused below the shortest length.
  void StartSearch();
  // Lets the running handlers go; what they found stays.
  void StopSearch();
  void UpdateSearchState();
  bool IsActive() const { return fIsActive; }
  const QStringList& History() const { return fHistory; }
  TDatabaseSearchFields SearchFields() const;
  // The drop-down's list: the predefined terms expanded now, then the history sorted.
  void RefreshRequestList();

 private:
  void HandleMessage(const Ref<IBaseMessage>& message);
  void ReleaseHandlers();

  bool fIsActive = false;
  int fMinChars = 0;
  std::vector<Ref<IDatabaseSearchHandler>> fSearchHandlers;
  QStringList fSearchTerms;
  QStringList fExpandedSearchTerms;
  QStringList fHistory;
  std::unique_ptr<TVCLMessageQueue> fMessageQueue;
  QComboBox* cbDatabaseID;
  QComboBox* cbRequest;
  QPushButton* btnSearch;
  QMenu* mnuSearchFields;
};

}  // namespace velora
