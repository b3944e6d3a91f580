// The audio devices page on a real instance with test devices: the channel tree by readable path
// and priority, inherited devices in grey italics, the drop-down's entries and choices by key,
// the test sound's enabled state, Load/Save of assignment files, Save/SavePermanently, and nodes
// added while the page is open.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "../application/device_fixtures.h"
#include "application/audio_device_config.h"
#include "application/instance_services.h"
#include "config_pages_test_support.h"
#include "framework/strings.h"
#include "gui/audio_devices_config_page.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;

namespace {

// A filter that the encoder outputs fail: a playback channel that must reach a sound card.
const QString kSoundCardsOnly = QStringLiteral("{0B8F2D1E-6A3C-4E57-9D21-C4F6B8A1E3D7}");

// Sets up two sound cards, an encoder output, a microphone and four channels, then opens the page
// on them. Tests change the page's own copy through form_ and compare it with config_, which
// stands for what is in effect.
class AudioDevicesPage : public ::testing::Test {
 protected:
  AudioDevicesPage() : page_(root_.path()) {
    // The filter is registered under the same string that the PFL node below carries as its device
    // requirement; this is how the page knows which devices to offer there. A null device is
    // refused before its class is read.
    TAudioDevicesConfigPageForm::RegisterDeviceFilter(
        kSoundCardsOnly, [](const Ref<IAudioDevice>& device) {
          return device && device->GetDeviceClass() != kEncoderDeviceClass;
        });
    // A cast to a reference throws on a mismatch, so a wrong kind of instance ends the test here
    // and not at a null pointer later.
    auto& services = dynamic_cast<IInstanceServices&>(*page_.instance);
    services.GetPlaybackDevices()->Add(
        test::PlaybackDevice(QStringLiteral("card1"), QStringLiteral("Card One")));
    services.GetPlaybackDevices()->Add(
        test::PlaybackDevice(QStringLiteral("card2"), QStringLiteral("Card Two")));
    services.GetPlaybackDevices()->Add(test::EncoderDevice(QStringLiteral("enc")));
    services.GetRecordDevices()->Add(
        std::make_shared<test::TTestRecordDevice>("mic", "Microphone"));
    services.UpdateDevices();
    config_ = services.GetDeviceConfig();
    const QString playback = QString::fromLatin1(IPlaybackDevice::IID);
    // Registered out of tree order: the lower priority comes first in the tree.
    config_->AddNode(adtPlayback, 4, "Cue", kDefaultPFLDeviceNode, "Editors\\Cue Editor", playback,
                     false, false);
    config_->AddNode(adtPlayback, 1, "Player0_0", kDefaultDeviceNode,
                     "Playlist 1\\Player 1\\Playback", playback, false, false);
    // Its parent is "Player0_0", so without an assignment of its own it takes that channel's
    // device.
    config_->AddNode(adtPlayback, 1, "Player0_0_PFL", "Player0_0", "Playlist 1\\Player 1\\PFL",
                     kSoundCardsOnly, false, false);
    config_->AddNode(adtRecording, 1, "Rec1", {}, "Recorder\\Input",
                     QString::fromLatin1(IRecordDevice::IID), false, false);
    // The only assignment at the start: the playback channel gets card2, and PFL inherits it.
    config_->SetSingleAssignment(adtPlayback, "Player0_0", "card2");
    // Created after the nodes and the assignment, so the page starts from the complete
    // configuration.
    form_ = std::make_unique<TAudioDevicesConfigPageForm>(nullptr, page_.instance, false);
    form_->resize(700, 500);
    // Shown because the tests send real clicks to positions in the visible tree.
    form_->show();
  }
  QTreeWidgetItem* Item(TAudioDeviceType type, const char* id) {
    return form_->NodeItem(type, QString::fromLatin1(id));
  }
  // Clicks the row's channel name, as the user does; the page opens the device drop-down itself.
  QComboBox* OpenEditor(QTreeWidgetItem* item) {
    QTreeWidget* tree = form_->Tree();
    // The row has to be inside the viewport first, since the click position is computed from its
    // visible rectangle.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(item).topLeft() + QPoint(30, 4));
    QComboBox* combo = nullptr;
    // The editor appears through the event loop, so it is polled for. Being a combo box is not
    // enough: it must have the editor's object name and the clicked row must have become the
    // current one.
    test::RunEventsUntil(
        [&] {
          // The editor sits in column 1, the device column. The row number comes from the tree for
          // a top-level item and from the parent for a nested one. The parent index is taken from
          // the current index, so the lookup fits only once the clicked item is current.
          combo = qobject_cast<QComboBox*>(tree->indexWidget(tree->model()->index(
              tree->indexOfTopLevelItem(item) >= 0 ? tree->indexOfTopLevelItem(item)
                                                   : item->parent()->indexOfChild(item),
              1, tree->currentIndex().parent())));
          return combo && combo->objectName() == QStringLiteral("DeviceConfigEditLink") &&
                 tree->currentItem() == item;
        },
        5000);
    // Null if no combo box was found in the cell, so callers assert on the result before using it.
    return combo;
  }
  static QStringList Entries(QComboBox* combo) {
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
    return entries;
  }

  QTemporaryDir root_;
  test::TPageInstance page_;
  Ref<IAudioDeviceConfig> config_;
  std::unique_ptr<TAudioDevicesConfigPageForm> form_;
};

TEST_F(AudioDevicesPage, TreeFollowsPathsAndPrioritiesAndShowsInheritedDevicesInItalics) {
  QTreeWidget* tree = form_->Tree();
  QStringList top;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) top << tree->topLevelItem(i)->text(0);
  // Playback nodes first (priority, then sequence: the default nodes, then the player), then
  // recording.
  EXPECT_GT(top.indexOf("Editors"), top.indexOf("Playlist 1"));
  // Recording nodes follow playback nodes even with a lower number: "Recorder" has priority 1 and
  // still comes after "Editors" with 4.
  EXPECT_GT(top.indexOf("Recorder"), top.indexOf("Editors"));
  QTreeWidgetItem* playback = Item(adtPlayback, "Player0_0");
  QTreeWidgetItem* pfl = Item(adtPlayback, "Player0_0_PFL");
  ASSERT_TRUE(playback && pfl);
  // Both paths begin with "Playlist 1\Player 1", and that shared part must produce one folder
  // item, not one for each channel.
  EXPECT_EQ(playback->parent(), pfl->parent());
  EXPECT_EQ(playback->parent()->text(0), QStringLiteral("Player 1"));
  EXPECT_EQ(playback->parent()->parent()->text(0), QStringLiteral("Playlist 1"));
  // The tree shows the device's name while the assignment holds its key: card2 appears as "Card
  // Two".
  EXPECT_EQ(playback->text(1), QStringLiteral("Card Two"));
  EXPECT_FALSE(playback->font(1).italic()) << "its own assignment";
  EXPECT_EQ(pfl->text(1), QStringLiteral("Card Two")) << "through the player's playback channel";
  EXPECT_TRUE(pfl->font(1).italic());
  EXPECT_EQ(Item(adtRecording, "Rec1")->text(1), QStringLiteral("Microphone"))
      << "the default input";
  EXPECT_TRUE(Item(adtRecording, "Rec1")->font(1).italic());
}

TEST_F(AudioDevicesPage, ChoosingADeviceByKeysAndNotSetBringsBackTheInheritedOne) {
  QTreeWidgetItem* pfl = Item(adtPlayback, "Player0_0_PFL");
  QComboBox* combo = OpenEditor(pfl);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(Entries(combo), (QStringList{"(not set)", "Card One", "Card Two"}))
      << "no encoder output for PFL";
  EXPECT_EQ(combo->currentIndex(), 0) << "no own assignment: (not set) preselected";
  // One step down from entry 0, "(not set)", selects "Card One". The page takes the choice over in
  // the event loop, so the cell's text is waited for.
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_TRUE(
      test::RunEventsUntil([&] { return pfl->text(1) == QStringLiteral("Card One"); }, 5000));
  EXPECT_FALSE(pfl->font(1).italic());
  // The page's copy stores the key, not the displayed name.
  EXPECT_EQ(form_->Assignment(adtPlayback)->GetValue("Player0_0_PFL"), QStringLiteral("card1"));
  EXPECT_EQ(config_->GetAssignment(adtPlayback)->GetValue("Player0_0_PFL"), QString())
      << "only Save applies";

  // The playback channel offers the encoder too, with its own device preselected.
  combo = OpenEditor(Item(adtPlayback, "Player0_0"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(Entries(combo), (QStringList{"(not set)", "Card One", "Card Two", "enc"}));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Card Two"));
  // Escape leaves the editor without a choice. The playback channel must keep card2, because PFL
  // is expected to inherit "Card Two" again below.
  QTest::keyClick(combo, Qt::Key_Escape);

  pfl = Item(adtPlayback, "Player0_0_PFL");
  combo = OpenEditor(pfl);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Card One"));
  // Home jumps to entry 0, "(not set)", which removes the channel's own device.
  QTest::keyClick(combo, Qt::Key_Home);
  ASSERT_TRUE(
      test::RunEventsUntil([&] { return pfl->text(1) == QStringLiteral("Card Two"); }, 5000));
  EXPECT_TRUE(pfl->font(1).italic());
  // GetValue returns an empty string for a missing name too, so only the index can tell a removed
  // entry from an empty one.
  EXPECT_EQ(form_->Assignment(adtPlayback)->IndexOfName("Player0_0_PFL"), -1)
      << "no empty entry is kept";
}

TEST_F(AudioDevicesPage, TestSoundOnlyOnThePlaybackChannelsDeviceCell) {
  auto* button = form_->findChild<QAction*>("tbTestSound");
  ASSERT_NE(button, nullptr);
  QTreeWidget* tree = form_->Tree();
  // Item and column both count: the playback channel enables the action in column 1 but not in
  // column 0, and neither a folder row nor a recording channel enables it.
  struct Case {
    QTreeWidgetItem* item;
    int column;
    bool enabled;
  };
  QTreeWidgetItem* playback = Item(adtPlayback, "Player0_0");
  for (const Case& c :
       {Case{playback, 1, true}, Case{playback, 0, false}, Case{playback->parent(), 1, false},
        Case{Item(adtRecording, "Rec1"), 1, false}}) {
    // Names the failing case, as the check in the loop is the same line for each one.
    SCOPED_TRACE(c.item->text(0).toStdString() + " column " + std::to_string(c.column));
    tree->setCurrentItem(c.item, c.column);
    EXPECT_EQ(button->isEnabled(), c.enabled);
  }
}

TEST_F(AudioDevicesPage, LoadSaveAndTheTwoStepsOfTheHostsSave) {
  // Assigned on the page only. Finding "Rec1=mic" in the exported file therefore shows that
  // SaveToFile writes the page's copy and not the saved configuration.
  form_->AssignDevice(adtRecording, "Rec1", "mic");
  const QString file = root_.filePath("devices-export.ini");
  form_->SaveToFile(file);
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(written.readAll());
  EXPECT_TRUE(text.contains("[Playback]") && text.contains("Player0_0=card2"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("[Recording]") && text.contains("Rec1=mic")) << text.toStdString();

  // A file without "Recording" empties the recording assignments.
  const QString other = root_.filePath("playback-only.ini");
  QFile out(other);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("[Playback]\nPlayer0_0_PFL=card1\n");
  // Closing flushes the text to disk before the page reads the file.
  out.close();
  form_->LoadFromFile(other);
  // Loading replaces the assignments and does not merge them: Rec1 is gone, and so is Player0_0,
  // which the file's "Playback" section leaves out.
  EXPECT_EQ(form_->Assignment(adtRecording)->GetCount(), 0);
  EXPECT_EQ(form_->Assignment(adtPlayback)->GetValue("Player0_0"), QString());
  EXPECT_EQ(Item(adtPlayback, "Player0_0_PFL")->text(1), QStringLiteral("Card One"));

  // Save carries the page's copy into the running configuration; SavePermanently below then puts
  // it into the ini file.
  form_->Save();
  EXPECT_EQ(config_->GetAssignment(adtPlayback)->GetValue("Player0_0_PFL"),
            QStringLiteral("card1"));
  EXPECT_EQ(config_->GetAssignment(adtPlayback)->GetValue("Player0_0"), QString());
  form_->SavePermanently();
  const QString ini = test::IniFileText(page_, ccDevices);
  EXPECT_TRUE(ini.contains("[Playback]") && ini.contains("Player0_0_PFL=card1"))
      << ini.toStdString();
  // The equals sign matters: "Player0_0_PFL=card1" also begins with "Player0_0" but does not
  // contain "Player0_0=".
  EXPECT_FALSE(ini.contains("Player0_0=")) << ini.toStdString();
}

TEST_F(AudioDevicesPage, NodesAddedWhileThePageIsOpenAppear) {
  // Added to the configuration behind the page's back. The page learns of it through the event
  // loop, and Item returns null until the row exists.
  config_->AddNode(adtPlayback, 1, "Player1_0", kDefaultDeviceNode,
                   "Playlist 2\\Player 1\\Playback", QString::fromLatin1(IPlaybackDevice::IID),
                   false, false);
  ASSERT_TRUE(
      test::RunEventsUntil([&] { return Item(adtPlayback, "Player1_0") != nullptr; }, 5000));
  EXPECT_EQ(Item(adtPlayback, "Player1_0")->parent()->parent()->text(0),
            QStringLiteral("Playlist 2"));
  EXPECT_EQ(Item(adtPlayback, "Player0_0")->text(1), QStringLiteral("Card Two"))
      << "the page's copy stays";
}

}  // namespace
