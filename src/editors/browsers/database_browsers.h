// The browser panels over the configured databases: the database tree (its folders, artists,
// attributes and items, dragged or inserted into playlists) and the search over one or all
// connected databases, whose results gather in one list, and the stored playlist of one hour.
#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "application/database.h"
#include "editors/browsers/browser_base.h"
#include "editors/browsers/playlist_browsers.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QThreadPool;
class QToolButton;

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

// The stored playlist of one hour of a database (and sub-playlist), stepped through by hour and
// day, and loaded, appended or copied. The database is asked on a worker: the list shows
// "Loading..." meanwhile, a newer request supersedes an older one, and the answer reaches the view
// through the GUI queue.
class TDatabasePlaylistBrowserForm : public TBasePlaylistBrowserForm {
 public:
  TDatabasePlaylistBrowserForm(QWidget* owner, Ref<IInstanceData> instance, const TBrowserParams& params);
  ~TDatabasePlaylistBrowserForm() override;
  static const TClassInfo& ClassInfo();
  static QString PathAttribute() { return {}; }
  static TBaseBrowserForm* CreateInteractive(const Ref<IInstanceData>& instance) {
    return new TDatabasePlaylistBrowserForm(nullptr, instance, {});
  }
  TBrowserImage GetImage() const override { return biFile; }
  void Reload() override;
  // Asks for the playlist of that hour (rounded to a whole hour) and shows it when it comes.
  void ShowPlaylist(TDateTime slot);
  TDateTime PlaylistSlot() const { return fPlaylistSlot; }
  bool IsLoading() const { return fLoading; }
  // How many fetches were asked for so far.
  uint64_t Requests() const { return fTicket; }
  QMenu* ActionMenu() const { return fMenu; }
  // The nearest whole hour of the computer's local time.
  static TDateTime NearestHour();

 private:
  void FetchDone(uint64_t ticket, const Ref<IPlaylist>& playlist, const QString& error);
  void HandleMessage(const Ref<IBaseMessage>& message) override;
  Ref<IPlaylist> FirstPlayoutPlaylist() const;

  std::vector<Ref<IDatabase>> fDatabases;
  TDateTime fPlaylistSlot = 0;
  uint64_t fTicket = 0;
  bool fLoading = false;
  QThreadPool* fPool;
  std::unique_ptr<TVCLMessageQueue> fMessageQueue;
  QComboBox* cbDatabaseID;
  QDateEdit* dtpPlaylistDate;
  QToolButton* btnPrevious;
  QToolButton* btnNext;
  QComboBox* cbPlaylistHour;
  QToolButton* btnMenu;
  QLabel* lblLoading;
  QLabel* lblErrorMessage;
  QMenu* fMenu;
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
  void HandleMessage(const Ref<IBaseMessage>& message) override;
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
