// The log interfaces' configuration forms and the "Logging" page on the offscreen platform, on a
// real instance with the publishing modules: every kind's stored section round-trips through its
// form, the delay up-down, the hidden tabs of the system-log file, the HTTP parameter grid and
// scope, the region captions, the file dialogs, and the page writing the "logging" category.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/logger.h"
#include "framework/config_string_list.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "publishing/database_log_interface.h"
#include "publishing/file_log_interfaces.h"
#include "publishing/http_log_interfaces.h"
#include "publishing/publishing_module.h"
#include "publishing/streaming_log_interfaces.h"
#include "publishing_ui/log_interface_forms.h"
#include "publishing_ui/logging_page.h"
#include "publishing_ui/publishing_gui_module.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// The list is a function-local static because its address goes into TInstanceData::Create. It is
// built on the first call and stays valid for the instances of all later tests.
const TModuleClassList& Classes() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(),
                                        &TPublishingModule::ModuleClass(),
                                        &TPublishingGUIModule::ModuleClass()};
  return classes;
}

// Each test gets its own temporary directory and its own initialized instance, so settings or log
// interfaces left by one test cannot reach the next. Create builds a log interface from stored
// lines, Open shows the form registered for it, and Text gives the stored form back for
// comparison.
class LogInterfaceForms : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "config" directory is made before the instance that works under this root. The logging
    // page test later reads the INI files from the same place.
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    instance_ = TInstanceData::Create(root_.path(), kAllInstanceConfigParts, {}, {}, &Classes());
    instance_->Initialize();
  }
  // GoogleTest also runs this after a failed ASSERT in the test body, so Initialize is still
  // paired with Finalize.
  void TearDown() override { instance_->Finalize(); }

  // Builds a log interface the way a stored configuration would: the factory makes it by its type
  // name, then the "Key=Value" lines are applied in the given order. An empty section leaves the
  // object with what SetConfig makes of no lines.
  Ref<ILogInterface> Create(const QString& type, const QStringList& section) {
    auto object = std::dynamic_pointer_cast<ILogInterface>(
        FactoryOf(instance_).CreateObjectByClassID(QString::fromLatin1(ILogInterface::IID), type));
    // EXPECT and not ASSERT, since ASSERT needs a function returning void. The explicit null
    // return below stops the helper, and the failure is already recorded with the type's name.
    EXPECT_NE(object, nullptr) << type.toStdString();
    if (!object) return nullptr;
    auto values = TConfigStringList::Create();
    for (const QString& line : section) values->Add(line);
    object->SetConfig(values);
    return object;
  }
  // Looks up the form through the registered adapter, so the tests also cover which form belongs
  // to which kind. The result is null when no adapter is found or the form has another base class;
  // callers check it before use.
  std::unique_ptr<TBaseLogInterfaceConfigForm> Open(const Ref<IInterface>& object) {
    Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance_, object);
    if (!adapter) return nullptr;
    std::unique_ptr<TBaseConfigForm> form(
        adapter->CreateEmbeddedConfigForm(nullptr, instance_, object, nullptr));
    // The adapter hands out the form through its embedded variant. It is switched to a window of
    // its own before it is shown, because the tests check its title, size and focus.
    form->SetEmbedded(false);
    form->show();
    return std::unique_ptr<TBaseLogInterfaceConfigForm>(
        dynamic_cast<TBaseLogInterfaceConfigForm*>(form.release()));
  }
  // The object's whole configuration as one text. Comparing two of these shows whether saving a
  // form changed a setting, including those the test does not name.
  static QString Text(const Ref<ILogInterface>& object) {
    return object->GetConfig()->AsStrings()->GetText();
  }
  // Types key by key, so the form reacts to each intermediate text as it would to a user: "12"
  // arrives as "1" and then "12". A failed ASSERT leaves only this helper, not the calling test.
  void TypeInto(QWidget* form, const QString& name, const QString& text) {
    auto* edit = Find<QLineEdit>(form, name);
    ASSERT_NE(edit, nullptr) << name.toStdString();
    edit->setFocus();
    // With the old text selected, the first key replaces it. Without this, typing "12" over "5"
    // would leave both in the edit.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  // Declared before the instance, so it is destroyed after it: members go in reverse order, and
  // the directory must outlive whatever still uses it.
  QTemporaryDir root_;
  Ref<TInstanceData> instance_;
};

// Passwords are stored base64-encoded behind a "base64:" prefix, while the edit shows the plain
// text. The HTTPGET case checks exactly that difference.
const QString kPassword =
    QStringLiteral("Password=base64:") + QString::fromLatin1(QByteArray("pw&1").toBase64());

// One row of the round-trip table: the kind to create, the form expected for it, its own settings,
// and one edit whose text proves that the form was really loaded.
struct TKindCase {
  const char* type;
  const char* form;  // the class name of the form that edits it
  // Only the lines special to this kind; the test puts the common ones in front.
  QStringList section;
  const char* edit;   // a line edit that shows...
  const char* shown;  // ...this text
  bool delay;         // whether the delay up-down is enabled
};

// Each kind's stored section loads into its form and saves back unchanged.
TEST_F(LogInterfaceForms, EachKindRoundTripsThroughItsForm) {
  // Settings shared by the kinds. The values are chosen to be recognizable, such as a delay of 7
  // and a region set with both a single number and a range, so a form that fell back to its
  // defaults would show up.
  const QStringList common{QStringLiteral("Enabled=on"),
                           QStringLiteral("IncludeItemTypes=Music,Jingle"),
                           QStringLiteral("Options=All"),
                           QStringLiteral("Delay=7"),
                           QStringLiteral("DelayMilliseconds=off"),
                           QStringLiteral("Regions=0, 2-3")};
  // The file and database kinds expect a disabled delay, the HTTP and streaming kinds an enabled
  // one. The password, the format placeholders and the empty "StopStatement=" must survive the
  // trip as well.
  const std::vector<TKindCase> cases{
      {"File",
       "TFileLogInterfaceConfigForm",
       {QStringLiteral("Filename=/tmp/np.txt"), QStringLiteral("Overwrite=on"),
        QStringLiteral("UTF8Encoding=on"), QStringLiteral("StartFormat=S %b"),
        QStringLiteral("StopFormat=E %b")},
       "edStartFormat",
       "S %b",
       false},
      {"SystemLogFile",
       "TSystemLogFileLogInterfaceConfigForm",
       {QStringLiteral("Filename=/tmp/sys.txt"), QStringLiteral("Categories=Error,Warning")},
       "edFilename",
       "/tmp/sys.txt",
       false},
      {"XML",
       "TXMLLogInterfaceConfigForm",
       {QStringLiteral("Filename=/tmp/np.xml"), QStringLiteral("XMLTemplate=<np>%b</np>"),
        QStringLiteral("Scope=OnStop")},
       "edFilename",
       "/tmp/np.xml",
       false},
      {"Database",
       "TDatabaseLogInterfaceConfigForm",
       {QStringLiteral("URL=DriverID=SQLite;Database=x.db"),
        QStringLiteral("StartStatement=INSERT %b"), QStringLiteral("StopStatement=")},
       "edStartStatement",
       "INSERT %b",
       false},
      {"HTTPGET",
       "THTTPLogInterfaceConfigForm",
       {QStringLiteral("BaseURL=http://h/np?k=1"), QStringLiteral("User=u"), kPassword,
        QStringLiteral("Param0=a"), QStringLiteral("Value0=%a"), QStringLiteral("Param1=t"),
        QStringLiteral("Value1=%b"), QStringLiteral("OnStart=off"), QStringLiteral("OnStop=on"),
        QStringLiteral("UTF8Encoding=off")},
       "edPassword",
       "pw&1",
       true},
      {"HTTPPOST",
       "THTTPLogInterfaceConfigForm",
       {QStringLiteral("BaseURL=http://h/post")},
       "edBaseURL",
       "http://h/post",
       true},
      {"HTTPPOSTMultipart",
       "THTTPLogInterfaceConfigForm",
       {QStringLiteral("BaseURL=http://h/m"), QStringLiteral("Param0=x"),
        QStringLiteral("Value0=%g")},
       "edBaseURL",
       "http://h/m",
       true},
      {"Shoutcast",
       "TBaseStreamingLogInterfaceConfigForm",
       {QStringLiteral("URL=http://sc:8000"), kPassword, QStringLiteral("LogFormat=%a - %b")},
       "edLogFormat",
       "%a - %b",
       true},
      {"Icecast2",
       "TIcecast2LogInterfaceConfigForm",
       {QStringLiteral("URL=http://ice:8000"), kPassword, QStringLiteral("LogFormat=%b"),
        QStringLiteral("Mount=live"), QStringLiteral("User=admin")},
       "edMount",
       "live",
       true},
      {"TuneIn",
       "TTuneInLogInterfaceConfigForm",
       {QStringLiteral("Host=air.example"), QStringLiteral("PartnerID=P"),
        QStringLiteral("PartnerKey=K"), QStringLiteral("StationID=S")},
       "edPartnerKey",
       "K",
       true},
      {"Radioplayer",
       "TRadioplayerLogInterfaceConfigForm",
       {QStringLiteral("Host=ingest.example"), QStringLiteral("User=u"), kPassword,
        QStringLiteral("StationID=9"), QStringLiteral("ArtistFormat=%a"),
        QStringLiteral("TitleFormat=%b!")},
       "edTitleFormat",
       "%b!",
       true},
  };
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(c.type);
    // The kind's own lines follow the common ones in a single section, as SetConfig receives them.
    Ref<ILogInterface> object = Create(QString::fromLatin1(c.type), common + c.section);
    ASSERT_NE(object, nullptr);
    // The reference is the object's own output, not the input lines. The object may add defaults
    // or order its keys differently, and the later comparison still holds.
    const QString before = Text(object);
    // Without this check the round trip could pass although a setting was dropped on loading,
    // because it would then be missing from both texts.
    for (const QString& line : c.section)
      EXPECT_TRUE(before.contains(line)) << line.toStdString() << "\n" << before.toStdString();
    auto form = Open(object);
    ASSERT_NE(form, nullptr);
    // The name from typeid depends on the compiler and may be mangled or carry the namespace,
    // hence a search for the class name instead of equality. Dereferencing the pointer yields the
    // form's dynamic type, not the base class.
    EXPECT_TRUE(QString::fromUtf8(typeid(*form.get()).name()).contains(QLatin1String(c.form)))
        << typeid(*form.get()).name();
    // The type is a C string, so one side is made a std::string; comparing two pointers would not
    // compare the text.
    EXPECT_EQ(form->windowTitle(), c.type == std::string("SystemLogFile")
                                       ? QStringLiteral("System Log File")
                                       : QStringLiteral("Configure Logging"));
    auto* edit = Find<QLineEdit>(form.get(), QString::fromLatin1(c.edit));
    ASSERT_NE(edit, nullptr) << c.edit;
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
    // The stored delay is shown even for the kinds whose control is disabled, and the save below
    // must still keep it.
    EXPECT_EQ(form->DelayUpDown()->value(), 7);
    EXPECT_EQ(form->DelayUpDown()->isEnabled(), c.delay);
    EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edDelay"))->isEnabled(), c.delay);
    // Nothing was edited, so writing the controls back must reproduce the same text. A control
    // that does not show its setting exactly would change it here.
    form->Save();
    EXPECT_EQ(Text(object), before);
  }
}

// The delay up-down spans 0 to 3600 and follows typed numbers only.
TEST_F(LogInterfaceForms, TheDelayFollowsTypedNumbersWithinItsRange) {
  Ref<ILogInterface> object = Create(QStringLiteral("HTTPGET"), {QStringLiteral("Delay=5")});
  auto form = Open(object);
  ASSERT_NE(form, nullptr);
  QSpinBox* upDown = form->DelayUpDown();
  EXPECT_EQ(upDown->minimum(), 0);
  EXPECT_EQ(upDown->maximum(), 3600);
  // The options tab is brought to the front first, so that the edit is visible and can take the
  // focus while it is typed into.
  form->Pages()->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("tsOptions")));
  TypeInto(form.get(), QStringLiteral("edDelay"), QStringLiteral("12"));
  EXPECT_EQ(upDown->value(), 12);
  // Text that is not a number leaves the last good value of 12 in place instead of resetting it to
  // 0.
  TypeInto(form.get(), QStringLiteral("edDelay"), QStringLiteral("soon"));
  EXPECT_EQ(upDown->value(), 12);
  // A number above the range is held at the maximum: 99999 becomes 3600.
  TypeInto(form.get(), QStringLiteral("edDelay"), QStringLiteral("99999"));
  EXPECT_EQ(upDown->value(), 3600);
  form->Save();
  // What is stored is the limited value, not the number typed.
  EXPECT_EQ(object->GetConfig()->ReadInteger(QStringLiteral("Delay"), 0), 3600);
}

// System-log lines have no item type or region: those tabs are hidden.
TEST_F(LogInterfaceForms, TheSystemLogFileFormHidesItemTypesAndRegions) {
  auto form = Open(Create(QStringLiteral("SystemLogFile"), {}));
  ASSERT_NE(form, nullptr);
  QTabWidget* pages = form->Pages();
  QStringList visible;
  // A hidden tab keeps its index and still counts in count(), so visibility has to be asked for
  // each tab.
  for (int i = 0; i < pages->count(); ++i)
    if (pages->isTabVisible(i)) visible << pages->tabText(i);
  EXPECT_EQ(visible, QStringList({QStringLiteral("General"), QStringLiteral("Options")}));
  auto* categories = Find<QListWidget>(form.get(), QStringLiteral("clbCategories"));
  ASSERT_NE(categories, nullptr);
  EXPECT_GT(categories->count(), 0);
}

// The grid keeps the parameters' order and edits; a new row is added at the end. Scope line 0 is
// "OnStart", line 1 "OnStop".
TEST_F(LogInterfaceForms, TheHTTPGridAndScopeEditTheParametersAndSwitches) {
  // The names are deliberately not in alphabetical order (b, a, c), so a grid or a save that
  // sorted them would fail. The section has no "OnStart" or "OnStop", which leaves the scope at
  // its defaults.
  Ref<ILogInterface> object =
      Create(QStringLiteral("HTTPPOST"),
             {QStringLiteral("Param0=b"), QStringLiteral("Value0=2"), QStringLiteral("Param1=a"),
              QStringLiteral("Value1=1"), QStringLiteral("Param2=c"), QStringLiteral("Value2=3")});
  auto form = Open(object);
  ASSERT_NE(form, nullptr);
  auto* grid = Find<QTableWidget>(form.get(), QStringLiteral("sgParameters"));
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->rowCount(), 4);  // and the empty row for a new one
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Parameter"));
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
  EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("a"));
  // F2 opens the focused cell's editor; Return commits it.
  form->activateWindow();
  // Qt reports a focus widget only within the active window. Without this the edit helper below
  // would find no cell editor on the offscreen platform.
  QApplication::setActiveWindow(form.get());
  grid->setFocus();
  // Edits one cell through the keyboard, so the grid's own editing path and change signals run,
  // unlike setting the item's text directly. The open editor is found as the application's focus
  // widget.
  auto edit = [&](int row, int column, const QString& text) {
    grid->setCurrentCell(row, column);
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegate commits on Return through a queued call, so the new text reaches the cell
    // only once the events have been processed.
    QCoreApplication::processEvents();
  };

  edit(1, 1, QStringLiteral("%b"));
  // Row 3 is the blank row after the three stored parameters; naming it turns it into a fourth
  // parameter.
  edit(3, 0, QStringLiteral("new"));
  edit(3, 1, QStringLiteral("%a"));
  // A table cell that was never filled has no item at all, so the pointer is checked before its
  // text is read.
  ASSERT_NE(grid->item(3, 1), nullptr);
  EXPECT_EQ(grid->item(3, 0)->text().toStdString() + "=" + grid->item(3, 1)->text().toStdString(),
            "new=%a");
  // Using the blank row makes a new one follow: three stored parameters, the added one and the
  // next blank row give 5.
  EXPECT_EQ(grid->rowCount(), 5);
  auto* scope = Find<QListWidget>(form.get(), QStringLiteral("clbScope"));
  ASSERT_NE(scope, nullptr);
  ASSERT_EQ(scope->count(), 2);
  EXPECT_EQ(scope->item(0)->text(), QStringLiteral("Execute when starting an item"));
  // With nothing stored, a request is sent on start and not on stop. Both ticks are then flipped,
  // so each switch is seen to change.
  EXPECT_EQ(scope->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(scope->item(1)->checkState(), Qt::Unchecked);
  scope->item(0)->setCheckState(Qt::Unchecked);
  scope->item(1)->setCheckState(Qt::Checked);
  form->Save();
  auto http = std::dynamic_pointer_cast<TBaseHTTPLogInterface>(object);
  // One "name=value" per line in grid order, each ended by CR and LF. The remaining blank row adds
  // no line.
  EXPECT_EQ(http->GetParameters()->GetText().toStdString(), "b=2\r\na=%b\r\nc=3\r\nnew=%a\r\n");
  EXPECT_FALSE(http->GetOnStart());
  EXPECT_TRUE(http->GetOnStop());
}

// Line 0 is region 0 ("Common"), line n region n; the ticked lines are the stored set.
TEST_F(LogInterfaceForms, RegionLineNStandsForRegionN) {
  Ref<ILogInterface> object = Create(QStringLiteral("File"), {QStringLiteral("Regions=2")});
  auto form = Open(object);
  ASSERT_NE(form, nullptr);
  auto* regions = Find<QListWidget>(form.get(), QStringLiteral("clbRegions"));
  ASSERT_NE(regions, nullptr);
  // One line for each region number from 0 to 255.
  ASSERT_EQ(regions->count(), 256);
  EXPECT_EQ(regions->item(0)->text(), QStringLiteral("Common"));
  auto* services = dynamic_cast<IInstanceServices*>(instance_.get());
  EXPECT_EQ(regions->item(1)->text(), services->GetEffectiveRegionNames(true)->GetItem(0));
  EXPECT_EQ(regions->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(regions->item(2)->checkState(), Qt::Checked);
  regions->item(0)->setCheckState(Qt::Checked);
  form->Save();
  EXPECT_EQ(object->GetRegions(), ByteSet({0, 2}));
  // The same form is changed and saved a second time. A save must replace the stored set, since
  // adding to it would keep region 2.
  regions->item(2)->setCheckState(Qt::Unchecked);
  form->Save();
  EXPECT_EQ(object->GetRegions(), ByteSet({0}));
  // The set holding just region 0 is the default and is not written out, so the line disappears
  // from the configuration.
  EXPECT_FALSE(object->GetConfig()->AsStrings()->GetText().contains(QStringLiteral("Regions=")));
}

// The "..." buttons: an open dialog "Select File" for the file kinds, a save dialog with the "xml"
// extension for the XML kind; the chosen name goes into the edit only when confirmed.
TEST_F(LogInterfaceForms, TheFileButtonsOpenTheirDialogs) {
  // The dialog's properties are copied while it is open, because they are compared only after the
  // click has returned and the dialog is closed.
  struct TDialogSeen {
    QString title;
    QStringList filters;
    QString suffix;
    bool save = false;
  };
  for (const char* type : {"File", "XML"}) {
    SCOPED_TRACE(type);
    auto form = Open(Create(QString::fromLatin1(type), {QStringLiteral("Filename=/tmp/old.txt")}));
    ASSERT_NE(form, nullptr);
    TDialogSeen seen;
    const QString chosen = root_.path() + QStringLiteral("/chosen.xml");
    // The responder has to exist before the click: the dialog runs its own modal loop, and the
    // test gets control back only after something has closed it.
    TModalResponder cancel({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->defaultSuffix(),
              dialog->acceptMode() == QFileDialog::AcceptSave};
      dialog->reject();
    }});
    QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnFilename")), Qt::LeftButton);
    auto* edit = Find<QLineEdit>(form.get(), QStringLiteral("edFilename"));
    // A cancelled dialog leaves the old name untouched, for both kinds.
    EXPECT_EQ(edit->text(), QStringLiteral("/tmp/old.txt"));
    if (std::string(type) == "File") {
      EXPECT_EQ(seen.title, QStringLiteral("Select File"));
      EXPECT_EQ(seen.filters, QStringList({QStringLiteral("All Files (*.*)")}));
      EXPECT_FALSE(seen.save);
    } else {
      EXPECT_EQ(seen.suffix, QStringLiteral("xml"));
      EXPECT_EQ(seen.filters, QStringList({QStringLiteral("XML File (*.xml)")}));
      EXPECT_TRUE(seen.save);
    }
    TModalResponder accept({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      // The file does not exist yet, which a save dialog accepts as a new name. This is why only
      // the XML kind is confirmed below.
      dialog->selectFile(chosen);
      // QFileDialog makes accept() protected while QDialog has it public. The call goes through
      // the base class, and being virtual it still runs the file dialog's own version.
      static_cast<QDialog*>(dialog)->accept();
    }});
    if (std::string(type) == "XML") {
      QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnFilename")),
                        Qt::LeftButton);
      EXPECT_EQ(edit->text(), chosen);
    }
  }
}

// The Radioplayer host box is editable and offers no preset host.
TEST_F(LogInterfaceForms, TheRadioplayerHostBoxOffersNoPresets) {
  auto form = Open(Create(QStringLiteral("Radioplayer"), {QStringLiteral("Host=ingest.example")}));
  ASSERT_NE(form, nullptr);
  auto* host = Find<QComboBox>(form.get(), QStringLiteral("cbHost"));
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->isEditable());
  // The stored host appears as the box's edit text and is not added to the list, so the count
  // stays 0 while the current text is set.
  EXPECT_EQ(host->count(), 0);
  EXPECT_EQ(host->currentText(), QStringLiteral("ingest.example"));
}

// The page lists the logger's interfaces and writes them to "logging" as numbered sections with
// their "Type".
TEST_F(LogInterfaceForms, TheLoggingPageWritesTheInterfacesAsNumberedSections) {
  auto* services = dynamic_cast<IInstanceServices*>(instance_.get());
  // This is the logger's own list, so the interfaces added here are the ones the page shows. Their
  // order decides the section numbers: HTTPGET gets 0, Icecast2 gets 1.
  Ref<ILogInterfaceList> list = services->GetLogger()->GetLogInterfaces();
  list->Add(Create(QStringLiteral("HTTPGET"), {QStringLiteral("BaseURL=http://h/np")}));
  list->Add(Create(QStringLiteral("Icecast2"), {QStringLiteral("URL=http://ice:8000")}));
  EXPECT_EQ(TLogInterfacesConfigPageForm::GetPath(), QStringLiteral("Logging"));
  TLogInterfacesConfigPageForm page(nullptr, instance_, false);
  // The page works on the logger's list itself and not on a copy.
  EXPECT_EQ(page.ConfigObjectList(), list);
  // The same eleven kinds as in the round-trip table; registering a further kind changes this
  // number.
  EXPECT_EQ(page.AddClasses().size(), 11u);
  page.SavePermanently();
  // The values are flushed and then read through a second configuration object opened on the
  // directory, so the checks see what reached the files and not what the instance holds in memory.
  services->GetConfig()->Flush();
  Ref<IConfiguration> config =
      CreateIniFileConfiguration(root_.path() + QStringLiteral("/config/"));
  EXPECT_EQ(config->ReadString(ccLogging, QStringLiteral("LogInterface0"), QStringLiteral("Type"),
                               QString()),
            QStringLiteral("HTTPGET"));
  EXPECT_EQ(config->ReadString(ccLogging, QStringLiteral("LogInterface0"),
                               QStringLiteral("BaseURL"), QString()),
            QStringLiteral("http://h/np"));
  EXPECT_EQ(config->ReadString(ccLogging, QStringLiteral("LogInterface1"), QStringLiteral("Type"),
                               QString()),
            QStringLiteral("Icecast2"));
}

// At 1280x720 and a scale factor of 2 a screen is 360 logical pixels tall: every form, the HTTP one
// with its grid above all, still fits with its buttons, its own page scrolling instead.
TEST_F(LogInterfaceForms, EveryFormFitsAScreenThreeHundredSixtyPixelsTall) {
  for (const char* kind : {"File", "SystemLogFile", "XML", "Database", "HTTPGET", "HTTPPOST",
                           "HTTPPOSTMultipart", "Shoutcast", "Icecast2", "TuneIn", "Radioplayer"}) {
    auto form = Open(Create(QString::fromLatin1(kind), {}));
    ASSERT_NE(form, nullptr) << kind;
    // The minimum size hint is the smallest size the layout allows, so a larger one would keep the
    // window from fitting. Of the 360 pixels of height 30 stay free, and 640 is half of 1280.
    EXPECT_LE(form->minimumSizeHint().height(), 330) << kind;
    EXPECT_LE(form->minimumSizeHint().width(), 640) << kind;
  }
  auto form = Open(Create(QStringLiteral("HTTPGET"), {}));
  form->resize(600, 330);
  // Lets the pending resize and layout events run, so that the scroll range is up to date before
  // it is used.
  QTest::qWait(0);
  auto* scope = Find<QListWidget>(form.get(), QStringLiteral("clbScope"));
  auto* area = Find<QScrollArea>(form.get(), QStringLiteral("sbGeneral"));
  ASSERT_NE(scope, nullptr);
  ASSERT_NE(area, nullptr);
  // The last group lies below the visible part until the page is scrolled to it.
  area->ensureWidgetVisible(scope);
  // A position above 0 proves that the page really had to scroll to reach the scope list, and that
  // it could.
  EXPECT_GT(area->verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace velora
