/*
 * Builds and drives the tab of settings common to actions: custom title, affected playlist, clock
 * offset and options. The constructor creates the widgets and fills the playlist box from the
 * instance's configuration. DoLoad then copies the action's values into them and remembers the
 * loaded offset, and DoSave writes the values back. DoSave compares against what DoLoad
 * remembered, so loading must come first. An object that is not an IAction leaves the action
 * pointer null, and both steps then stop after their base call.
 */
#include "gui/action_config_form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"

namespace velora {

namespace {

// Seconds in a day, 24 * 3600; the part of an offset that the time picker can show is the
// remainder after dividing by this.
constexpr qint64 kDaySeconds = 86400;

// A null instance, or one without IInstanceServices, fails the cast and counts as no playlists. A
// negative configured count is raised to 0.
int PlaylistCountOf(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  return services ? std::max(0, services->GetPlayoutConfig().PlaybackControlCount) : 0;
}

// Playlists are numbered from 0 in the data and from 1 on screen: index 2 reads "Playlist 3".
QString PlaylistCaption(int playlist) {
  return FillS(Tr("Playlist %d"), {QString::number(playlist + 1)});
}

}  // namespace

// Built once, on the first call. It is also the constructor's default info argument, so a derived
// dialog has to pass its own.
const TClassInfo& TBaseActionConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseActionConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IAction>()});
  return info;
}

TBaseActionConfigForm::TBaseActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                             Ref<IInterface> object, void* data,
                                             const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Null when the object is missing or is not an IAction; DoLoad and DoSave test for that.
  fAction = std::dynamic_pointer_cast<IAction>(fObject);
  setWindowTitle(Tr("Configure Action"));
  pcConfig_ = new QTabWidget(MainPanel());
  pcConfig_->setObjectName(QStringLiteral("pcConfig"));
  MainLayout()->addWidget(pcConfig_);
  auto* options = new QWidget(pcConfig_);
  options->setObjectName(QStringLiteral("tsOptions"));
  pcConfig_->addTab(options, Tr("Options"));
  auto* layout = new QVBoxLayout(options);

  auto* gbTitle = new QGroupBox(Tr("Custom Title"), options);
  auto* tl = new QVBoxLayout(gbTitle);
  edTitle_ = new QLineEdit(gbTitle);
  edTitle_->setObjectName(QStringLiteral("edTitle"));
  tl->addWidget(edTitle_);
  layout->addWidget(gbTitle);

  auto* gbPlaylist = new QGroupBox(Tr("Affected Playlist"), options);
  auto* pl = new QVBoxLayout(gbPlaylist);
  cbPlaylist_ = new QComboBox(gbPlaylist);
  cbPlaylist_->setObjectName(QStringLiteral("cbPlaylist"));
  lblPlaylistWarning_ = new QLabel(gbPlaylist);
  lblPlaylistWarning_->setObjectName(QStringLiteral("lblPlaylistWarning"));
  lblPlaylistWarning_->setWordWrap(true);
  lblPlaylistWarning_->setStyleSheet(QStringLiteral("color: #B00000"));
  lblPlaylistWarning_->hide();
  pl->addWidget(cbPlaylist_);
  pl->addWidget(lblPlaylistWarning_);
  layout->addWidget(gbPlaylist);

  auto* gbTime = new QGroupBox(Tr("Time Adjustment"), options);
  auto* gl = new QVBoxLayout(gbTime);
  gl->addWidget(new QLabel(Tr("While executing the action, adjust the internal clock by"), gbTime));
  auto* row = new QHBoxLayout;
  dtkTimeOffset_ = new QTimeEdit(gbTime);
  dtkTimeOffset_->setObjectName(QStringLiteral("dtkTimeOffset"));
  dtkTimeOffset_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  rbForward_ = new QRadioButton(Tr("forward"), gbTime);
  rbForward_->setObjectName(QStringLiteral("rbForward"));
  // Both radio buttons have the group box as parent, so Qt makes them exclusive: checking one
  // unchecks the other, and reading rbBackward_ alone gives the direction.
  rbForward_->setChecked(true);
  rbBackward_ = new QRadioButton(Tr("backward"), gbTime);
  rbBackward_->setObjectName(QStringLiteral("rbBackward"));
  row->addWidget(dtkTimeOffset_);
  row->addWidget(rbForward_);
  row->addWidget(rbBackward_);
  row->addStretch(1);
  gl->addLayout(row);
  layout->addWidget(gbTime);

  auto* gbOptions = new QGroupBox(Tr("Options"), options);
  auto* ol = new QVBoxLayout(gbOptions);
  clbOptions_ = new QListWidget(gbOptions);
  clbOptions_->setObjectName(QStringLiteral("clbOptions"));
  ol->addWidget(clbOptions_);
  layout->addWidget(gbOptions, 1);

  // The entries while the action is not loaded yet: the default and the configured playlists.
  cbPlaylist_->addItem(Tr("Default playlist"), -1);
  // The item data carries the playlist number that DoSave writes, with -1 for the default. With
  // two playlists the entries hold -1, 0 and 1, so an entry's position is not its number.
  const int count = PlaylistCountOf(Instance());
  for (int i = 0; i < count; ++i) cbPlaylist_->addItem(PlaylistCaption(i), i);
  connect(cbPlaylist_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The warning belongs to the entry of a playlist the configuration lacks.
    lblPlaylistWarning_->setVisible(index >= 0 &&
                                    cbPlaylist_->itemData(index, Qt::UserRole + 1).toBool());
  });
}

void TBaseActionConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (!fAction) return;
  setWindowTitle(FillS(Tr("Configure Action - %s"), {fAction->GetCaption()}));
  edTitle_->setText(fAction->GetTitle());
  // Also fills the list: the constructor leaves clbOptions_ without entries.
  TGUIEnumSet<TActionOption>::ToCheckListBox(clbOptions_, fAction->GetOptions());

  const int offset = fAction->GetTimeOffset();
  (offset < 0 ? rbBackward_ : rbForward_)->setChecked(true);
  // The picker shows a time of day: whole days of a larger offset do not fit on it, so an offset
  // of a day or more is kept as it is unless the picker or the direction is changed.
  fLoadedTimeOffset = offset;
  // Widened to 64 bits before abs, because the lowest int has no positive counterpart in int. An
  // offset of -90000 gives 90000 % 86400 = 3600, shown as 01:00:00 with "backward" checked.
  const int seconds = static_cast<int>(std::abs(static_cast<qint64>(offset)) % kDaySeconds);
  dtkTimeOffset_->setTime(QTime(0, 0).addSecs(seconds));
  // Read back from the widget so that DoSave compares like with like.
  fLoadedTime = dtkTimeOffset_->time();

  // A playlist the configuration does not have (fewer playlists now than when the action was
  // made) is kept as written, in an entry of its own with a warning, rather than turned into
  // another playlist behind the user's back.
  const int playlist = fAction->GetPlaylist();
  // Searches by number, not by position. An entry added here by an earlier load is found again, so
  // repeated loads add no duplicates.
  int index = cbPlaylist_->findData(playlist);
  if (index < 0) {
    cbPlaylist_->addItem(PlaylistCaption(playlist), playlist);
    index = cbPlaylist_->count() - 1;
    // Marks the entry as missing from the configuration. It has to be set before the entry becomes
    // current, because the index handler reads it. Unmarked entries have no such data, which reads
    // as false.
    cbPlaylist_->setItemData(index, true, Qt::UserRole + 1);
    lblPlaylistWarning_->setText(
        FillS(Tr("%s does not exist in this configuration (%d playlists). It is kept as it is."),
              {PlaylistCaption(playlist), QString::number(PlaylistCountOf(Instance()))}));
  }
  cbPlaylist_->setCurrentIndex(index);
  // Set directly as well, since setCurrentIndex sends no signal when the index is already current.
  lblPlaylistWarning_->setVisible(cbPlaylist_->itemData(index, Qt::UserRole + 1).toBool());
}

void TBaseActionConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (!fAction) return;
  fAction->SetTitle(edTitle_->text());
  fAction->SetOptions(TGUIEnumSet<TActionOption>::FromCheckListBox(clbOptions_));
  // Whole seconds since midnight, from 0 to 86399.
  const int seconds = dtkTimeOffset_->time().msecsSinceStartOfDay() / 1000;
  const bool unchanged =
      dtkTimeOffset_->time() == fLoadedTime && rbBackward_->isChecked() == (fLoadedTimeOffset < 0);
  // With -90000 loaded and nothing touched, -90000 is written back. Changing the picker to
  // 02:00:00 writes -7200, and switching only the direction writes 3600; the whole day is dropped
  // in both cases.
  fAction->SetTimeOffset(unchanged ? fLoadedTimeOffset : rbBackward_->isChecked() ? -seconds : seconds);
  fAction->SetPlaylist(cbPlaylist_->currentData().toInt());
}

}  // namespace velora
