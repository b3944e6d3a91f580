// The MIDI forms on the offscreen platform over a JACK server on its dummy driver: the monitor
// shows what the "MIDI test port" sends, a double click makes a rule of a note, the rule form and
// the rule list show their fields; a running remote's device stays open.
#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "open_form.h"
#include "application/factory.h"
#include "audiolib/jack_server.h"
#include "gui/gui_test_support.h"
#include "gui/list_tree_views.h"
#include "remotes/midi.h"
#include "remotes/remote_test_support.h"
#include "remotes_ui/midi_forms.h"
#include "remotes_ui/remotes_gui_module.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// A null item gives an empty list, since the loop tests the item before it asks for columns. The
// monitor test's failure message relies on this when the monitor has no rows and topLevelItem(-1)
// returns null.
QStringList RowTexts(QTreeWidgetItem* item) {
  QStringList texts;
  for (int c = 0; item && c < item->columnCount(); ++c) texts << item->text(c);
  return texts;
}

// The server, the virtual ports and the environment are built in that order and torn down in
// reverse, so the MIDI module finds a running server and its ports for its whole life.
class MidiForms : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(jack_.Start("velora-midiform"));
    setenv("VELORA_MIDI_API", "jack", 1);
    // The ports must exist before the device list is read below. "MIDI test port" is opened first
    // because Send() uses the front of outs_.
    for (const char* name : {"MIDI test port", "MIDI second port", "MIDI third port"}) {
      outs_.push_back(std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, std::string("VeloraTest ") + name));
      outs_.back()->openVirtualPort(name);
    }
    t_ = std::make_unique<test::TRemoteTestEnvironment>(std::initializer_list<const TModuleClass*>{
        &TWindowsMidiModule::ModuleClass(), &TRemotesGUIModule::ModuleClass()});
    // Item 0 relies on the MIDI module standing first in the list passed to the environment.
    module_ = std::dynamic_pointer_cast<TWindowsMidiModule>(t_->env.instance->Modules().GetItem(0));
    devices_ = module_->GetInputDevices()->GetCount();
    Ref<IStrings> names = module_->GetInputDevices();
    for (int i = 0; i < devices_; ++i)
      if (names->GetItem(i).contains(QStringLiteral("MIDI test port"))) testDevice_ = i;
    // Still -1 here means no listed name contained the test port's name; the failure message then
    // prints the names that were found.
    ASSERT_GE(testDevice_, 0) << names->GetCommaText().toStdString();
  }
  // References to the module and the environment go first, so nothing of theirs is left when the
  // ports close and the server stops.
  void TearDown() override {
    module_.reset();
    t_.reset();
    outs_.clear();
    unsetenv("VELORA_MIDI_API");
    jack_.Stop();
  }
  // Returns the form as its concrete type, so that tests can call MonitorDoubleClicked, Rules and
  // Messages; null when no form is registered for the object.
  std::unique_ptr<TMidiRemoteConfigForm> Open(const Ref<IInterface>& object) {
    std::unique_ptr<TBaseConfigForm> form = test::OpenConfigForm(t_->env.instance, object);
    return std::unique_ptr<TMidiRemoteConfigForm>(dynamic_cast<TMidiRemoteConfigForm*>(form.release()));
  }
  // The device number is passed on unchecked, so tests can store -1 or an index past the end of
  // the list. Activation comes after loading, and without it the remote leaves the device closed.
  Ref<IRemote> Load(int device, bool active) {
    t_->LoadRemotes({{QStringLiteral("Type=MIDI"), QStringLiteral("Device=%1").arg(device)}});
    if (active) t_->controller->SetActive(true);
    return t_->controller->GetItem(0);
  }
  void Send(std::vector<unsigned char> message) { outs_.front()->sendMessage(&message); }
  // JACK connects an opened port within a few cycles; until then messages are lost. Sends a
  // marker until the monitor shows one; returns the monitor's row count then.
  int Prime(QTreeWidget* monitor) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      Send({0xBF, 0x7F, 0x01});
      if (test::RunEventsUntil([&] { return monitor->topLevelItemCount() > 0; }, 100)) {
        // The condition is never true, so this handles events for the whole wait. Markers still on
        // their way get their rows now; arriving later they would shift the rows the caller
        // computes from the returned count.
        test::RunEventsUntil([] { return false; }, 100);
        return monitor->topLevelItemCount();
      }
    }
    ADD_FAILURE() << "the test port was never connected";
    return 0;
  }

  audio::test::JackTestServer jack_;
  std::vector<std::unique_ptr<RtMidiOut>> outs_;
  std::unique_ptr<test::TRemoteTestEnvironment> t_;
  Ref<TWindowsMidiModule> module_;
  int devices_ = 0;
  int testDevice_ = -1;
};

TEST_F(MidiForms, MonitorShowsMessagesAndADoubleClickMakesARule) {
  Ref<IRemote> remote = Load(testDevice_, false);
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("MIDI Configuration"));
  auto* device = Find<QComboBox>(form.get(), QStringLiteral("cbDevice"));
  auto* monitorBox = Find<QCheckBox>(form.get(), QStringLiteral("cbEnableMonitor"));
  auto* monitor = Find<QTreeWidget>(form.get(), QStringLiteral("lvMonitor"));
  ASSERT_TRUE(device && monitorBox && monitor);
  EXPECT_EQ(device->currentIndex(), testDevice_);
  ASSERT_TRUE(monitorBox->isEnabled());
  // The click goes to the left edge, onto the indicator. Qt ignores clicks on a check box beside
  // its indicator and label, which the middle of a wide box can be.
  QTest::mouseClick(monitorBox, Qt::LeftButton, {}, QPoint(6, monitorBox->height() / 2));
  ASSERT_TRUE(monitorBox->isChecked()) << monitorBox->isVisible() << " " << monitorBox->width();
  // Ticking the box opened the device once, and the device choice is locked while the monitor uses
  // it.
  EXPECT_EQ(module_->UseCount(testDevice_), 1);
  EXPECT_FALSE(device->isEnabled());

  // The row count after priming is also the index of the next row. With 3 marker rows the note
  // lands in row 3 and the SYSEX message in row 4, so the wait below needs 5 rows.
  const int primed = Prime(monitor);
  Send({0x90, 0x40, 0x7F});
  Send({0xF0, 0x7E, 0x7F, 0xF7});
  ASSERT_TRUE(test::RunEventsUntil([&] { return monitor->topLevelItemCount() >= primed + 2; }, 5000))
      << primed << " " << monitor->topLevelItemCount() << " "
      << RowTexts(monitor->topLevelItem(monitor->topLevelItemCount() - 1)).join(u' ').toStdString();
  const int note = primed, sysex = primed + 1;
  EXPECT_EQ(RowTexts(monitor->topLevelItem(note)), (QStringList{"90", "40", "7F"}));
  EXPECT_EQ(RowTexts(monitor->topLevelItem(sysex)), (QStringList{"SYSEX", "", "F0 7E 7F F7"}));

  QStringList messages;
  {
    // Installed before the double click, so it is waiting when the box opens. A dialog of another
    // kind leaves its window title in the list, which makes the comparison fail with a readable
    // text.
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      messages << (box ? box->text() : modal->windowTitle());
      modal->close();
    }});
    form->MonitorDoubleClicked(sysex);
    test::RunEventsUntil([&] { return responder.Answered() > 0; }, 1500);
  }
  EXPECT_EQ(messages, QStringList{QStringLiteral("SYSEX messages cannot be used for commands.")});
  EXPECT_EQ(form->Rules()->GetCount(), 0);

  QStringList shown;
  {
    // Collects what the rule form took over from the monitor row, then confirms it. A combo box
    // that is not found adds nothing, so the comparison below fails on the shorter list.
    TModalResponder responder({[&](QWidget* modal) {
      for (const char* name : {"cbStatus", "cbData1", "cbData2Condition", "cbData2"})
        if (auto* box = Find<QComboBox>(modal, QString::fromLatin1(name))) shown << box->currentText();
      if (auto* ok = Find<QPushButton>(modal, QStringLiteral("btnOK"))) QTest::mouseClick(ok, Qt::LeftButton);
    }});
    // Posted, so that the clicks happen inside the event loop started below, with the responder
    // already in place. The captured locals stay alive until that loop ends.
    QTimer::singleShot(0, [&] {
      // Scrolling comes first because the rectangle is in viewport coordinates, and the marker
      // rows may have pushed the note out of view.
      monitor->scrollToItem(monitor->topLevelItem(note));
      const QRect cell = monitor->visualItemRect(monitor->topLevelItem(note));
      QTest::mouseClick(monitor->viewport(), Qt::LeftButton, {}, cell.center());
      QTest::mouseDClick(monitor->viewport(), Qt::LeftButton, {}, cell.center());
    });
    // An answer alone is not enough: the rule form must also have closed before its result can be
    // expected in the rule list.
    test::RunEventsUntil([&] { return responder.Answered() > 0 && !QApplication::activeModalWidget(); }, 5000);
  }
  EXPECT_EQ(shown, (QStringList{"90", "40", "=", "7F"}));
  ASSERT_EQ(form->Rules()->GetCount(), 1);
  // Messages() runs parallel to the monitor's rows, so the row number finds the message whose use
  // is flagged and marked with an icon.
  EXPECT_TRUE(form->Messages()[size_t(note)].WasAdded);
  EXPECT_FALSE(monitor->topLevelItem(note)->icon(0).isNull());

  form->Save();
  auto midi = std::dynamic_pointer_cast<IMidiRemote>(remote);
  ASSERT_EQ(midi->GetCommands()->GetCount(), 1);
  auto rule = std::dynamic_pointer_cast<TMidiCommand>(midi->GetCommands()->GetItem(0));
  EXPECT_EQ(rule->GetStatus(), 0x90);
  EXPECT_EQ(rule->GetData2(), 0x7F);
  form.reset();  // closing gives the monitor's device back
  EXPECT_EQ(module_->UseCount(testDevice_), 0);
}

// The active remote already holds the device, so the use count is 1 before the form opens, while
// it is open and after it closes.
TEST_F(MidiForms, ARunningRemotesMonitorIsTickedGreyedAndClosingKeepsTheDeviceOpen) {
  Ref<IRemote> remote = Load(testDevice_, true);
  ASSERT_EQ(module_->UseCount(testDevice_), 1);
  auto form = Open(remote);
  ASSERT_NE(form, nullptr);
  auto* device = Find<QComboBox>(form.get(), QStringLiteral("cbDevice"));
  auto* monitorBox = Find<QCheckBox>(form.get(), QStringLiteral("cbEnableMonitor"));
  auto* monitor = Find<QTreeWidget>(form.get(), QStringLiteral("lvMonitor"));
  ASSERT_TRUE(device && monitorBox && monitor);
  EXPECT_TRUE(monitorBox->isChecked());
  EXPECT_FALSE(monitorBox->isEnabled());
  EXPECT_FALSE(device->isEnabled());
  EXPECT_EQ(module_->UseCount(testDevice_), 1);
  // Rows arrive without any click on the box, which shows that the monitor listens on the device
  // the remote has open.
  EXPECT_GT(Prime(monitor), 0);
  form.reset();
  EXPECT_EQ(module_->UseCount(testDevice_), 1);
}

TEST_F(MidiForms, ADeviceBeyondTheListSelectsTheLastAndNoSelectionKeepsTheStoredDevice) {
  // With 4 devices the stored index would be 6, and the form selects index 3, the last one.
  Ref<IRemote> remote = Load(devices_ + 2, false);
  {
    auto form = Open(remote);
    auto* device = Find<QComboBox>(form.get(), QStringLiteral("cbDevice"));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->currentIndex(), devices_ - 1);
  }
  remote = Load(-1, false);
  auto form = Open(remote);
  auto* device = Find<QComboBox>(form.get(), QStringLiteral("cbDevice"));
  auto* monitorBox = Find<QCheckBox>(form.get(), QStringLiteral("cbEnableMonitor"));
  ASSERT_TRUE(device && monitorBox);
  EXPECT_EQ(device->currentIndex(), -1);
  EXPECT_FALSE(monitorBox->isEnabled());
  // Changed behind the open form, from -1 to 1. If Save() wrote the empty selection back, the
  // device would be -1 again.
  std::dynamic_pointer_cast<IMidiRemote>(remote)->SetDevice(1);
  form->Save();
  EXPECT_EQ(std::dynamic_pointer_cast<IMidiRemote>(remote)->GetDevice(), 1);
}

TEST_F(MidiForms, RuleFormAndListShowTheRulesFields) {
  auto rule = std::dynamic_pointer_cast<TMidiCommand>(FactoryOf(t_->env.instance).CreateObjectByClassID(
      QString::fromLatin1(IMidiCommand::IID), QStringLiteral("MidiCommand")));
  ASSERT_NE(rule, nullptr);
  rule->SetStatus(0x91);
  rule->SetData1(0x3C);
  rule->SetData2(0x10);
  rule->SetCommand(QStringLiteral("PLAYER 1-1 START"));
  TMidiCommandConfigForm form(nullptr, t_->env.instance, rule, nullptr);
  form.show();
  auto* status = Find<QComboBox>(&form, QStringLiteral("cbStatus"));
  auto* condition = Find<QComboBox>(&form, QStringLiteral("cbData2Condition"));
  auto* data2 = Find<QComboBox>(&form, QStringLiteral("cbData2"));
  ASSERT_TRUE(status && condition && data2);
  // The entry index equals the status byte, from 0 = "00" to 239 = "EF". SYSEX and the other
  // statuses from F0 up are therefore not on offer.
  ASSERT_EQ(status->count(), 240);
  EXPECT_EQ(status->itemText(0), QStringLiteral("00"));
  EXPECT_EQ(status->itemText(239), QStringLiteral("EF"));
  EXPECT_EQ(Find<QComboBox>(&form, QStringLiteral("cbData1"))->count(), 128);
  EXPECT_EQ(status->currentText(), QStringLiteral("91"));
  EXPECT_TRUE(data2->isEnabled());
  condition->setFocus();
  QTest::keyClick(condition, Qt::Key_End);  // the last entry, "*"
  EXPECT_EQ(condition->currentText(), QStringLiteral("*"));
  EXPECT_FALSE(data2->isEnabled());
  form.Save();
  // With the condition "*" the second data byte no longer matters: its box is disabled above, and
  // its cell in the list below stays empty although 10 was set.
  EXPECT_EQ(rule->GetData2Condition(), dcAny);

  auto list = TConfigObjectList::CreatePassive<TMidiCommandList>(t_->env.instance);
  list->Add(rule);
  TEditMidiCommandsForm page(nullptr, t_->env.instance);
  page.SetList(list);
  auto* view = dynamic_cast<TMidiCommandListTreeView*>(page.TreeView());
  ASSERT_NE(view, nullptr);
  QStringList cells;
  for (int c = 0; c < 5; ++c) cells << view->model()->index(0, c).data().toString();
  EXPECT_EQ(cells, (QStringList{"91", "3C", "*", "", "PLAYER 1-1 START"}));
  EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("?"));
  EXPECT_TRUE(view->header()->isVisible() || !page.isVisible());
}

}  // namespace
}  // namespace velora
