/*
 * Shows a player's caption and state in two labels. The form observes the player from constructor
 * to destructor, and each message leads to Refresh, which reads both values anew. Without a player
 * nothing is observed and the labels stay empty.
 */
#include "playout_ui/player_form.h"

#include <QLabel>
#include <QVBoxLayout>

#include "framework/message_queue.h"
#include "playout/player_control.h"

namespace velora {

const TClassInfo& TOrdinaryPlayerForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TOrdinaryPlayerForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{5E2C8B41-7A9D-4E36-B1F0-3C6D2A8E9F57}"))});
  return info;
}

TOrdinaryPlayerForm::TOrdinaryPlayerForm(QWidget* owner, Ref<IInstanceData> instance,
                                         Ref<IPlaybackControl> playbackControl, Ref<IPlayerControl> player)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()),
      fPlaybackControl(std::move(playbackControl)),
      fPlayer(std::move(player)) {
  setObjectName(QStringLiteral("PlayerForm"));
  lblCaption_ = new QLabel(this);
  lblCaption_->setObjectName(QStringLiteral("lblCaption"));
  lblState_ = new QLabel(this);
  lblState_->setObjectName(QStringLiteral("lblState"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblCaption_);
  layout->addWidget(lblState_);
  layout->addStretch();
  // Comes after the labels are made, since a message leads to Refresh, which writes to them. The
  // direct call below fills them before any message arrives.
  if (fPlayer) MessageQueue()->BeginObserve(fPlayer);
  Refresh();
}

TOrdinaryPlayerForm::~TOrdinaryPlayerForm() {
  if (fPlayer) MessageQueue()->EndObserve(fPlayer);
}

void TOrdinaryPlayerForm::SetOptimalHeight(int value) {
  // An unchanged value raises no event, so a handler that sets the same height again does not
  // loop.
  if (value == fOptimalHeight) return;
  fOptimalHeight = value;
  if (OnAppearanceChange) OnAppearanceChange(this);
}

QString TOrdinaryPlayerForm::CaptionText() const { return lblCaption_->text(); }
QString TOrdinaryPlayerForm::StateText() const { return lblState_->text(); }

void TOrdinaryPlayerForm::HandleMessage(const Ref<IBaseMessage>&) { Refresh(); }

void TOrdinaryPlayerForm::Refresh() {
  if (!fPlayer) return;
  lblCaption_->setText(fPlayer->GetCaption());
  // Shows the key of the enum value, not a translated text.
  lblState_->setText(TEnum<TPlayerState>::ToKey(fPlayer->GetState()));
}

}  // namespace velora
