// Cutting loaded playlists into hour playlists for the batch import: the input playlists are one
// continuous run of items, cut by the chosen rule into outputs whose slots follow one another
// hour by hour from the first slot; and the dialog that shows the inputs and outputs and stores
// the outputs.
#pragma once

#include <QDialog>
#include <vector>

#include "framework/interface.h"
#include "framework/time_values.h"
#include "model/playlist_storage.h"
#include "musicdb/db_tools.h"

namespace velora {

class IInstanceData;
class IPlaylist;

// The outputs, each a new playlist whose base time is its slot. smNone gives one output per input;
// smDuration starts a new output once the last one has reached `splitDuration` (items are never
// cut); smFixedTime starts one at every hard or soft fixed item on a full hour, moving the slot
// forward to that hour (possibly into the next day) and clearing the item's timing; smTitle
// before every item whose title holds `splitText` ignoring case, smExactTitle whose title is
// `splitText`. smAutomatic has no rule here and gives no output.
TDBSlotPlaylists SplitPlaylists(const std::vector<Ref<IPlaylist>>& inputs, TDateTime firstSlot,
                                TPlaylistSplitMode mode, TTimeValue splitDuration, const QString& splitText,
                                const Ref<IInstanceData>& instance);

}  // namespace velora

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;

namespace velora {

class TBaseDBConnection;
class TDBTextPlaylistTreeView;

// "Playlist Import": the loaded playlists, the outputs the chosen split gives, and on "OK" the
// outputs stored into their slots (a taken slot is asked for).
class TDBBatchPlaylistImportForm : public QDialog {
public:
  // "No playlists." without inputs.
  TDBBatchPlaylistImportForm(QWidget* owner, int subPlaylist, TDateTime firstSlot,
                             std::vector<Ref<IPlaylist>> inputs, Ref<TBaseDBConnection> database,
                             Ref<IInstanceData> instance);
  ~TDBBatchPlaylistImportForm() override;

  // Fills the outputs by the chosen rule; false (with a message) when the rule cannot run.
  bool Generate();
  const TDBSlotPlaylists& Outputs() const { return fOutputs; }
  void accept() override;

private:
  void ShowInput(int index);
  void ShowOutput(int index);
  void ModeChanged();
  TPlaylistSplitMode Mode() const;

  std::vector<Ref<IPlaylist>> fInputs;
  Ref<TBaseDBConnection> fDatabase;
  Ref<IInstanceData> fInstance;
  TDBSlotPlaylists fOutputs;
  Ref<IPlaylist> fInputShown, fOutputShown;
  QLabel* lblLoaded;
  QComboBox* cbInput;
  QPushButton* btnInputPrevious;
  QPushButton* btnInputNext;
  TDBTextPlaylistTreeView* vtInput;
  QDateEdit* dtFirstDay;
  QComboBox* cbFirstHour;
  QComboBox* cbSplit;
  QTimeEdit* tmSplitDuration;
  QLineEdit* edSplitText;
  QPushButton* btnGenerate;
  QLabel* lblGenerated;
  QComboBox* cbOutput;
  QPushButton* btnOutputPrevious;
  QPushButton* btnOutputNext;
  TDBTextPlaylistTreeView* vtOutput;
  QWidget* pnlSubPlaylist;
  QComboBox* cbSubPlaylist;
  QPushButton* btnOK;
};

}  // namespace velora
