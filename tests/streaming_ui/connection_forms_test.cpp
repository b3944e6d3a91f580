// The encoder connections' dialogs on the offscreen platform: each kind's stored section loads into
// its dialog and saves back unchanged, the controls each kind shows with their ranges, the format
// and bit-rate rules, and the aircheck's format summary.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "application/factory.h"
#include "application/instance_data.h"
#include "engine/bass_audio_module.h"
#include "framework/byte_set.h"
#include "framework/config_string_list.h"
#include "gui/config_form.h"
#include "gui/gui_test_support.h"
#include "gui/sign_in_forms.h"
#include "model/core_module.h"
#include "streaming/encoder_actions.h"
#include "streaming/encoder_connection.h"
#include "streaming/encoder_module.h"
#include "streaming_ui/connection_forms.h"
#include "streaming_ui/encoder_gui_module.h"

namespace velora {
namespace {

using test::Find;

// Works the connections' dialogs through their widgets, found by object name, and checks the
// result in the connection's own config. Create builds a connection through the factory and feeds
// it stored lines, Open finds the dialog by its adapter and shows it, and the form's Save writes
// the controls back into the connection. All of this needs the initialized instance that SetUp
// makes over a temporary folder. Forms are locals of the test body, so they are gone before
// TearDown finalizes that instance.
const TModuleClassList& ConnectionFormClasses() {
  // Static because its address is handed to TInstanceData::Create: the list outlives each instance
  // made from it.
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(), &TEncoderModule::ModuleClass(),
      &TEncoderGUIModule::ModuleClass()};
  return classes;
}

class ConnectionForms : public ::testing::Test {
 protected:
  void SetUp() override {
    // QFile does not create folders, so RegionsListOfAMultiRegionMaster could not write its
    // encoder.ini without this.
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    instance_ = TInstanceData::Create(root_.path(), {icpAudio}, {}, {}, &ConnectionFormClasses());
    instance_->Initialize();
  }
  // Finalizes whatever instance_ holds by then, which is the second instance in the test that
  // restarts it.
  void TearDown() override { instance_->Finalize(); }

  // Finds the class by its ID under the IEncoderConnection interface, so `type` must match
  // exactly, as in "Internal Server" with its space. With an empty section SetConfig is not called
  // and the connection keeps its defaults. An ID the factory can't serve fails the test and gives
  // null.
  Ref<IEncoderConnection> Create(const QString& type, const QStringList& section) {
    auto connection =
        std::dynamic_pointer_cast<IEncoderConnection>(FactoryOf(instance_).CreateObjectByClassID(
            QString::fromLatin1(IEncoderConnection::IID), type));
    EXPECT_TRUE(connection) << type.toStdString();
    if (!connection) return nullptr;
    if (!section.isEmpty()) {
      auto values = TConfigStringList::Create();
      for (const QString& line : section) values->Add(line);
      connection->SetConfig(values);
    }
    return connection;
  }
  // The caller owns the form. It is switched out of embedded mode before it is shown, so it stands
  // as a dialog of its own.
  std::unique_ptr<TBaseConfigForm> Open(const Ref<IEncoderConnection>& connection) {
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance_, connection);
    EXPECT_TRUE(adapter);
    if (!adapter) return nullptr;
    std::unique_ptr<TBaseConfigForm> form(
        adapter->CreateEmbeddedConfigForm(nullptr, instance_, connection, nullptr));
    form->SetEmbedded(false);
    // QWidget::isVisible is true only if the window is shown as well, so the visibility check on
    // edMimeType depends on this.
    form->show();
    return form;
  }
  // The whole config as one string: comparing two of them catches a line that was added, dropped,
  // moved or changed.
  static QString Text(const Ref<IEncoderConnection>& connection) {
    return connection->GetConfig()->AsStrings()->GetText();
  }
  static QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }

  // Declared before instance_ and so destroyed after it: the folder is still there when the last
  // reference to the instance goes.
  QTemporaryDir root_;
  Ref<TInstanceData> instance_;
};

TEST_F(ConnectionForms, EachKindRoundTripsThroughItsDialog) {
  // The lines common to the three server kinds; the internal server is tested with these alone.
  const QStringList server{"Hostname=radio.example",
                           "Port=8010",
                           "Format=MP3",
                           "Bitrate=192",
                           "Mode=Stereo",
                           "EncoderOptions=-q 2",
                           "Title=Studio",
                           "URL=http://example",
                           "Genre=Talk",
                           "Description=Live",
                           "CountListeners=off"};
  // The numbers lie inside the spin boxes' ranges, for example 45 within 5 to 600 for
  // FetchListenersInterval. A QSpinBox clamps what is outside, and the saved text would then
  // differ.
  const QStringList caster{"Password=base64:c2VjcmV0",
                           "User=source",
                           "ConnectDelay=7",
                           "ReconnectDelay=30",
                           "NoStreaming=on",
                           "FetchListenersInterval=45",
                           "Public=on",
                           "LogFormat=%a - %b",
                           "TitleUpdateDelay=12",
                           "Charset=Latin1",
                           "IncludeItemTypes=Music"};
  // `type` is the ID given to the factory, `form` the class name expected of the dialog.
  struct Case {
    const char* type;
    const char* form;
    QStringList section;
  } const cases[] = {
      {"Shoutcast", "TShoutcastEncoderConnectionConfigForm",
       server + caster + QStringList{"StreamID=3"}},
      {"Icecast", "TIcecastEncoderConnectionConfigForm",
       server + caster + QStringList{"Mount=/live.mp3", "Format=OggVorbis"}},
      {"Internal Server", "TInternalServerEncoderConnectionConfigForm", server},
      {"Aircheck",
       "TAircheckEncoderConnectionConfigForm",
       {"Directory=/srv/aircheck", "FilenameFormat=AC-%Y", "SplitDuration=60"}},
      {"LocalAudio", "TLocalAudioEncoderConnectionConfigForm", {"PlaybackDevice=NOAUDIO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The caption is added to each kind's lines, so the edCustomCaption check can run for all of
    // them.
    Ref<IEncoderConnection> connection =
        Create(QString::fromLatin1(c.type), c.section + QStringList{"CustomCaption=Main"});
    // Taken from the connection after SetConfig and not from the raw lines, so it doesn't matter
    // here how the connection treats Icecast's two Format lines.
    const QString before = Text(connection);
    auto form = Open(connection);
    ASSERT_TRUE(form);
    // A dialog of the wrong kind might still save the text unchanged, so its class is checked
    // separately.
    EXPECT_EQ(form->FormClassInfo().ClassName(), QString::fromLatin1(c.form));
    EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edCustomCaption"))->text(),
              QStringLiteral("Main"));
    form->Save();
    EXPECT_EQ(Text(connection), before);
  }
}

TEST_F(ConnectionForms, ServerKindsShowTheirControlsAndRanges) {
  auto shoutcast = Open(Create(QStringLiteral("Shoutcast"), {}));
  EXPECT_EQ(shoutcast->windowTitle(), QStringLiteral("Configure Encoder Connection"));
  // Order counts as well as content: the key press below relies on "Custom" following "MP3".
  EXPECT_EQ(Items(Find<QComboBox>(shoutcast.get(), QStringLiteral("cbFormat"))),
            (QStringList{"MP3", "Custom"}));
  EXPECT_TRUE(Find<QLineEdit>(shoutcast.get(), QStringLiteral("edStreamID")));
  // Find also returns hidden widgets, as edMimeType shows below, so a null here means the dialog
  // has no such control.
  EXPECT_FALSE(Find<QLineEdit>(shoutcast.get(), QStringLiteral("edMount")));
  // Only the number of entries is fixed here; a rate that isn't listed can still be shown and
  // saved, as the bit-rate test proves.
  EXPECT_EQ(Items(Find<QComboBox>(shoutcast.get(), QStringLiteral("cbBitrate"))).size(), 15);
  struct Range {
    const char* name;
    int minimum, maximum, step;
  } const ranges[] = {{"udConnectDelay", 1, 60, 1},
                      {"udReconnectDelay", 0, 240, 1},
                      {"udFetchListenersInterval", 5, 600, 5},
                      {"udTitleUpdateDelay", 0, 3600, 1}};
  for (const Range& r : ranges) {
    auto* box = Find<QSpinBox>(shoutcast.get(), QString::fromLatin1(r.name));
    ASSERT_TRUE(box) << r.name;
    EXPECT_EQ(box->minimum(), r.minimum) << r.name;
    EXPECT_EQ(box->maximum(), r.maximum) << r.name;
    EXPECT_EQ(box->singleStep(), r.step) << r.name;
  }
  // The MIME type only for the custom format.
  auto* format = Find<QComboBox>(shoutcast.get(), QStringLiteral("cbFormat"));
  auto* mime = Find<QLineEdit>(shoutcast.get(), QStringLiteral("edMimeType"));
  EXPECT_FALSE(mime->isVisible());
  format->setFocus();
  // A key press makes QComboBox emit its activated signal too, which a call of setCurrentIndex
  // would not, so the dialog sees what a user's choice gives.
  QTest::keyClick(format, Qt::Key_Down);
  EXPECT_EQ(format->currentText(), QStringLiteral("Custom"));
  EXPECT_TRUE(mime->isVisible());

  auto icecast = Open(Create(QStringLiteral("Icecast"), {}));
  // These are captions, not stored values: the config has "OggVorbis" where the list says "Ogg
  // Vorbis".
  EXPECT_EQ(Items(Find<QComboBox>(icecast.get(), QStringLiteral("cbFormat"))),
            (QStringList{"MP3", "Ogg Vorbis", "Opus", "Custom"}));
  EXPECT_TRUE(Find<QLineEdit>(icecast.get(), QStringLiteral("edMount")));
  EXPECT_FALSE(Find<QLineEdit>(icecast.get(), QStringLiteral("edStreamID")));

  auto internal = Open(Create(QStringLiteral("Internal Server"), {}));
  auto* tabs = Find<QTabWidget>(internal.get(), QStringLiteral("pcConfig"));
  // indexOf gives -1 for a page that isn't in the tab widget, and isTabVisible is false for that
  // too, so this holds for a hidden page and an absent one.
  EXPECT_FALSE(tabs->isTabVisible(
      tabs->indexOf(Find<QWidget>(internal.get(), QStringLiteral("tsMetadata")))));
  EXPECT_EQ(Find<QGroupBox>(internal.get(), QStringLiteral("gbServer"))->title(),
            QStringLiteral("Server Parameters"));
  QStringList labels;
  // Searches at any depth, so the labels are found by text alone, wherever they sit in the dialog.
  for (QLabel* label : internal->findChildren<QLabel*>()) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("Local IP:")));
  EXPECT_TRUE(labels.contains(QStringLiteral("(empty = all interfaces)")));
  // A two-channel master has no regions to choose from.
  EXPECT_FALSE(tabs->isTabVisible(
      tabs->indexOf(Find<QWidget>(internal.get(), QStringLiteral("tsRegions")))));
}

TEST_F(ConnectionForms, BitRatesOutsideTheListAreKeptAndTextIsRefused) {
  Ref<IEncoderConnection> connection =
      Create(QStringLiteral("Icecast"), {QStringLiteral("Bitrate=100")});
  auto form = Open(connection);
  auto* bitrate = Find<QComboBox>(form.get(), QStringLiteral("cbBitrate"));
  EXPECT_EQ(bitrate->currentText(), QStringLiteral("100"));
  form->Save();
  EXPECT_EQ(connection->GetConfig()->ReadInteger(QStringLiteral("Bitrate"), 0), 100);

  // Selecting first makes the typed word replace the 100; otherwise the two would run together.
  bitrate->lineEdit()->selectAll();
  QTest::keyClicks(bitrate->lineEdit(), QStringLiteral("fast"));
  auto* title = Find<QLineEdit>(form.get(), QStringLiteral("edStreamTitle"));
  // A probe for partial saving: the rate is refused, and the title, though valid, must not reach
  // the config either.
  title->setText(QStringLiteral("changed"));
  try {
    form->Save();
    // Reached only if Save did not throw.
    ADD_FAILURE() << "saved a bit rate that is no number";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("'fast' is not a valid integer value"));
  }
  EXPECT_EQ(connection->GetConfig()->ReadString(QStringLiteral("Title"), {}), QString())
      << "nothing saved";
}

TEST_F(ConnectionForms, AircheckAndLocalAudio) {
  auto aircheck = Open(Create(QStringLiteral("Aircheck"), {}));
  EXPECT_EQ(aircheck->windowTitle(), QStringLiteral("Configure Aircheck"));
  EXPECT_EQ(Find<QLabel>(aircheck.get(), QStringLiteral("lblFormat"))->text(),
            QStringLiteral("MP3, 128 kbps, joint stereo"));

  // "..." makes the folder typed so far and opens the chooser in it; the choice replaces the text.
  const QString typed = root_.path() + QStringLiteral("/air/new/deep");
  const QString chosen = root_.path() + QStringLiteral("/air/new");
  auto* directory = Find<QLineEdit>(aircheck.get(), QStringLiteral("edDirectory"));
  directory->setText(typed);
  QString title;
  bool existed = false;
  QTimer answer;
  answer.setInterval(10);
  // The chooser is modal and the click below doesn't return until it closes, so it is answered
  // from a timer that fires in the dialog's own event loop.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Ticks before the chooser is up do nothing, and the timer tries again 10 ms later.
    if (!dialog) return;
    answer.stop();
    title = dialog->windowTitle();
    // Recorded while the chooser is open, since a check after the click could not tell when the
    // folder was made.
    existed = QDir(typed).exists();
    dialog->setDirectory(root_.path() + QStringLiteral("/air"));
    dialog->selectFile(chosen);
    // accept is protected in QFileDialog but public in QDialog, hence the cast; the call is
    // virtual, so the override still runs.
    static_cast<QDialog*>(dialog)->accept();  // the chooser's own accept checks the choice
  });
  answer.start();
  QTest::mouseClick(Find<QPushButton>(aircheck.get(), QStringLiteral("btnDirectory")),
                    Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("Select directory"));
  EXPECT_TRUE(existed) << "the typed folder is made before the chooser opens";
  EXPECT_EQ(directory->text(), chosen);

  auto local = Open(Create(QStringLiteral("LocalAudio"), {}));
  const QStringList devices =
      Items(Find<QComboBox>(local.get(), QStringLiteral("cbPlaybackDevice")));
  // Keeps the loop below from passing on an empty list.
  EXPECT_FALSE(devices.isEmpty());
  for (const QString& device : devices)
    EXPECT_FALSE(device.startsWith(QStringLiteral("Encoder"))) << device.toStdString();
}

// With a region more the master carries four channels: the dialog lists "Common" and the region,
// ticks the stored set and offers the check list's pop-up commands.
TEST_F(ConnectionForms, RegionsListOfAMultiRegionMaster) {
  // The mixer takes its region count when it is made, so the instance from SetUp is ended and a
  // new one started once the file is written.
  instance_->Finalize();
  QFile ini(root_.path() + QStringLiteral("/config/encoder.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // One region besides the common one makes two stereo pairs, hence four channels. Regions=1
  // selects region 1 and leaves out region 0, the common one.
  ini.write("[General]\nRegionCount=1\n[Connection0]\nType=Aircheck\nRegions=1\n");
  // Closing flushes the text to disk before the new instance reads it.
  ini.close();
  instance_ = TInstanceData::Create(root_.path(), {icpAudio}, {}, {}, &ConnectionFormClasses());
  instance_->Initialize();
  Ref<IEncoderConnection> connection =
      FindStreamingEncoder(instance_)->GetConnections()->GetItem(0);
  auto form = Open(connection);
  auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("pcConfig"));
  EXPECT_TRUE(
      tabs->isTabVisible(tabs->indexOf(Find<QWidget>(form.get(), QStringLiteral("tsRegions")))));
  auto* regions = Find<QListWidget>(form.get(), QStringLiteral("clbRegions"));
  ASSERT_EQ(regions->count(), 2);
  EXPECT_EQ(regions->item(0)->text(), QStringLiteral("Common"));
  EXPECT_EQ(regions->item(1)->text(), QStringLiteral("Region 1"));
  EXPECT_EQ(regions->item(0)->checkState(), Qt::Unchecked);
  // The row is the region's number, so the stored 1 ticks the second row.
  EXPECT_EQ(regions->item(1)->checkState(), Qt::Checked);

  auto* menu = regions->findChild<TCheckListBoxPopupMenu*>();
  ASSERT_TRUE(menu) << "the check list has its pop-up menu";
  EXPECT_EQ(regions->contextMenuPolicy(), Qt::CustomContextMenu);
  // Called directly, with no pop-up opened; both rows become ticked, which Save stores as the set
  // {0, 1}.
  menu->SelectAll();
  form->Save();
  EXPECT_EQ(connection->GetRegions(), ByteSet({0, 1}));
  // Goes back to the set loaded when the dialog opened, region 1 only, and not to the {0, 1} just
  // saved: Save doesn't move the point of return.
  menu->ResetSelection();
  EXPECT_EQ(regions->item(0)->checkState(), Qt::Unchecked) << "back to the loaded state";
}

}  // namespace
}  // namespace velora
