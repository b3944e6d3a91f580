// The main form that arranges its windows by fixed rules (used when no designed layout exists):
// the playlists fill the left area, stacked or side by side with splitters between them and equal
// shares after every resize; the players of all playlists form one row of equal columns along the
// bottom; the browser and the tool windows fill a right-hand column beside a splitter.
#pragma once

#include "playout_ui/main/main_form.h"

class QGridLayout;
class QSplitter;
class QVBoxLayout;

namespace velora {

class TAutoMainForm : public TMainForm {
 public:
  explicit TAutoMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent = nullptr);

  // Raises or lowers the player row to the largest optimal height of the player panels; nothing
  // happens while that height stays the same.
  void AdjustPlayerHeight();
  // Whether the panels and the playlists show their compact look (a screen too low for the full
  // one, such as 720 pixels at 200 %).
  bool Compact() const { return fCompact; }
  // How often the player row was laid out anew (each real height change).
  int PlayerRowLayouts() const { return fPlayerRowLayouts; }
  // The splitter between the playlists (none with fewer than two).
  QSplitter* PlaylistSplitter() const { return fPlaylistSplitter; }

 protected:
  void PlacePlaylistForm(int iIndex) override;
  void PlacePlayerForm(int iPlaylist, int iPlayer) override;
  void PlaceCartwallForm() override;
  void PlaceProgressPanel() override;
  void PlaceBrowserForm() override;
  void PlaceScreenObject(TBaseToolWindowForm* iForm) override;
  void FormResize() override;

 private:
  // Gives the playlists equal shares of their area again.
  void ArrangePlaylists();
  // The rows below the on-air row that every playlist keeps in sight (with the on-air row and its
  // progress bar): the player row and an embedded cart wall give up height for them first.
  static constexpr int kFollowedRows = 2;
  // The embedded cart wall under the playlists: as high as its contents where the playlists keep
  // their followed rows beside it, else lower, its toolbar and tabs hiding, down to one row of
  // carts.
  void AdjustCartwallHeight();
  // Whether the cart wall is shown under the playlists.
  bool EmbeddedCartwallShown() const;
  // Whether an item of a playlist is on air (its row shows the progress bar).
  bool OnAirInPlaylists();
  // The same once the events now waiting are handled (the playlists laid out anew).
  void ScheduleCartwallHeight();
  // In the compact look, a window that grew to the full look's least height before (a large scale
  // factor) and so reaches past the bottom of the screen becomes as low as the screen asks and
  // the compact look allows, and moves up as far as the screen's top, so that the player row and
  // the status bar stay in sight.
  void KeepBottomOnScreen();
  // Switches the compact look of the player panels and the playlists on or off.
  void SetCompact(bool value);

  QWidget* pnlMain;
  QWidget* pnlLeft;
  QWidget* pnlPlaylistsCartwall;
  QWidget* pnlPlaylists;
  QWidget* pnlRight;
  QSplitter* spLeftRight;
  QWidget* gpPlayers;
  QGridLayout* fPlayerGrid;
  QVBoxLayout* fRightTop;
  QVBoxLayout* fRightFill;
  QVBoxLayout* fRightBottom;
  QSplitter* fPlaylistSplitter = nullptr;
  int fLastMaxPlayerHeight = 0;
  int fCartwallContentHeight = 0;
  int fPlayerRowLayouts = 0;
  bool fCompact = false;
  bool fAdjustingPlayers = false;
  bool fCartwallHeightPending = false;
  bool fPlayerRowPending = false;
  bool fOnAirLayout = false;  // the layout was last made with an item on air
  int fFollowedRowsShortAt = 0;  // the window's height that was too low for the full look's followed rows
  // What the form needs beside the player row in the full look, measured before any compaction.
  int fFullRest = -1;
  int fFullLeast = 0;
};

}  // namespace velora
