/*
 * Puts a combo box above the inherited action list editor, which then edits whichever standard
 * list is chosen. The constructor loads the lists into fLists and fills the combo in the same enum
 * order, so a combo index is also an array index and an enum value. The editor works on the list
 * object held in fLists, and Save writes that whole array after the base class has saved.
 */
#include "editors/actions/standard_actions_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "framework/translate.h"

namespace velora {

const TClassInfo& TStandardActionsConfigPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TStandardActionsConfigPageForm, TEditActionListForm>(
          {ClassIDAttribute(QStringLiteral("TStandardActionsConfigPageForm")),
           RuntimeConfigPageAttribute()});
  return info;
}

QString TStandardActionsConfigPageForm::GetPath() { return ConfigPagePath({"Actions"}); }

TStandardActionsConfigPageForm::TStandardActionsConfigPageForm(QWidget* owner,
                                                               Ref<IInstanceData> instance,
                                                               bool runtime)
    : TEditActionListForm(owner, std::move(instance), ClassInfo()) {
  fRuntime = runtime;
  setObjectName(QStringLiteral("StandardActionsConfigPageForm"));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(6, 6, 6, 0);
  cbActionList = new QComboBox(MainPanel());
  cbActionList->setObjectName(QStringLiteral("cbActionList"));
  auto* label = new QLabel(Tr("Action list:"), MainPanel());
  label->setBuddy(cbActionList);
  row->addWidget(label);
  row->addWidget(cbActionList, 1);
  MainLayout()->insertLayout(0, row);
  for (int i = 0; i < TEnum<TStandardActionList>::Count(); ++i) {
    const auto kind = TStandardActionList(i);
    // The array is sized by salExtPFLOff + 1 and the loop by the enum's Count(), so salExtPFLOff
    // has to stay the last value.
    fLists[size_t(i)] = LoadStandardActionList(Instance(), kind);
    cbActionList->addItem(Translate(TEnum<TStandardActionList>::ToCaption(kind)));
  }
  cbActionList->setCurrentIndex(0);
  SetActionList(fLists[0]);
  // Connected after the first index is set, so the first list is handed over directly above. An
  // index of -1, meaning no selection, is ignored.
  connect(cbActionList, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index < int(fLists.size())) SetActionList(fLists[size_t(index)]);
  });
}

void TStandardActionsConfigPageForm::Save() {
  TEditActionListForm::Save();
  for (int i = 0; i < TEnum<TStandardActionList>::Count(); ++i)
    SaveStandardActionList(Instance(), TStandardActionList(i), fLists[size_t(i)]);
}

}  // namespace velora
