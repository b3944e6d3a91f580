// The item properties dialog on a real instance: the pages registered by the core GUI module give
// the tabs and their order, each tab shows only for the items it edits, Cancel leaves the item as
// it was, OK writes what the pages hold (and nothing they do not), and the attribute editor keeps
// every attribute an item carries.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include "../audiolib/fixtures.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/item/edit_attributes_form.h"
#include "editors/item/edit_item_pages.h"
#include "editors/cue/cue_editors.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors_test_support.h"
#include "framework/strings.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "model/audio_engine.h"
#include "model/file_item.h"
#include "model/playlist_item.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using test::Find;

// Drives the whole item dialog with key presses, clicks and scripted answers to modal boxes, then
// compares the item, the dialog's clone and the configuration with what is expected. Each test
// gets a fresh instance in a temporary folder; Open shows a dialog on an item, the edits stay in
// the dialog and its clone, and OK carries them over to the item. A modal box blocks the call that
// opened it, so its responder has to exist before the click. The last test builds its own instance
// with the audio classes, because it measures real sound.
class EditPlaylistItemForm : public ::testing::Test {
 protected:
  EditPlaylistItemForm() : gui(dir.path()) {}

  IInstanceServices& Services() { return *GuiServices(gui.instance); }
  IFactory& Factory() { return *Services().GetFactory(); }
  Ref<IPlaylistItem> Kind(const QString& classID) {
    // Null when the factory makes nothing for the class ID, or makes an object without the
    // playlist item interface.
    return std::dynamic_pointer_cast<IPlaylistItem>(
        Factory().CreateObjectByClassID(IID_IPlaylistItem, classID));
  }
  Ref<IPlaylistItem> FileItem() {
    Ref<IPlaylistItem> item =
        Factory().CreateFilePlaylistItem(dir.filePath(QStringLiteral("song.mp3")), {});
    item->SetTitle(QStringLiteral("Song"));
    item->SetArtist(QStringLiteral("Band"));
    // The fraction matters: the dialog shows whole seconds, here 00:02:03, so a needless write
    // from the field would turn the item's duration into 123.
    item->SetDuration(123.456);
    return item;
  }
  std::unique_ptr<TEditPlaylistItemForm> Open(const Ref<IPlaylistItem>& item,
                                              TEditPlaylistItemOpenMode mode = omFirst,
                                              bool readOnly = false) {
    auto form = std::make_unique<TEditPlaylistItemForm>(nullptr, gui.instance, item, nullptr, mode,
                                                        false, readOnly);
    // The unique_ptr stays the sole owner, so a test can still ask a closed form whether it is
    // visible.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    QApplication::processEvents();
    return form;
  }
  static QStringList Tabs(TEditPlaylistItemForm& form, bool visibleOnly) {
    QStringList tabs;
    // Tabs that do not fit the item are hidden, not removed. Without the visibility check the list
    // therefore holds the captions of all registered pages.
    for (int i = 0; i < form.PageControl()->count(); ++i)
      if (!visibleOnly || form.PageControl()->isTabVisible(i))
        tabs << form.PageControl()->tabText(i);
    return tabs;
  }
  static int TabIndex(TEditPlaylistItemForm& form, const QString& caption) {
    // The index counts hidden tabs too, as setCurrentIndex does; -1 means that no tab has the
    // caption.
    for (int i = 0; i < form.PageControl()->count(); ++i)
      if (form.PageControl()->tabText(i) == caption) return i;
    return -1;
  }
  static void Click(QWidget* form, const char* name) {
    auto* button = Find<QPushButton>(form, QLatin1String(name));
    // ASSERT leaves only this helper: after a missing button has been reported, the calling test
    // goes on.
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  static void Retype(QWidget* form, const char* name, const QString& text) {
    auto* edit = Find<QLineEdit>(form, QLatin1String(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // The focus stays in the field. A test that needs the text reformatted on leaving has to send
    // Tab itself.
    QTest::keyClicks(edit, text);
  }
  QString AttributeLines(const Ref<IPlaylistItem>& item) {
    return item->GetAttributes()->GetText();
  }

  // The instance works in this folder, so the folder is built before it and removed after it.
  QTemporaryDir dir;
  test::TGUIInstance gui;
};

TEST_F(EditPlaylistItemForm, TabsFollowPriorityAndShowOnlyForTheItemsTheyEdit) {
  struct TCase {
    const char* classID;
    QStringList visible;
  };
  // The captions each kind must show. General, Playback and Attributes are common to the three;
  // the Cue Editor appears for the stream but not for the endless live feed or the break.
  const TCase cases[] = {
      {"Stream", {"General", "Stream", "Playback", "Attributes", "Cue Editor"}},
      {"InfiniteLiveFeed", {"General", "Live Feed", "Playback", "Attributes"}},
      {"Break", {"General", "Playback", "Attributes"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.classID);
    Ref<IPlaylistItem> item = Kind(QLatin1String(c.classID));
    ASSERT_NE(item, nullptr);
    auto form = Open(item);
    // The full list is the same for each kind of item and gives the order of the pages, whichever
    // of them are visible.
    EXPECT_EQ(
        Tabs(*form, false),
        QStringList({"General", "Stream", "Region Content", "News Container", "Container Content",
                     "Content", "Live Feed", "Audio File", "Playback", "Attributes", "Cue Editor"}));
    EXPECT_EQ(Tabs(*form, true), c.visible);
    EXPECT_GE(form->minimumWidth(), 780);
    EXPECT_GE(form->minimumHeight(), 570);
  }
  auto form = Open(FileItem());
  EXPECT_EQ(Tabs(*form, true),
            QStringList({"General", "Audio File", "Playback", "Attributes", "Cue Editor"}));
  // The caption is built from the artist and the title that FileItem sets.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Band - Song"));
}

TEST_F(EditPlaylistItemForm, CancelKeepsTheItemAndOkWritesTheEditedTitleButNotARoundedDuration) {
  Ref<IPlaylistItem> item = FileItem();
  item->GetAttributes()->SetValue(QStringLiteral("Mood"), QStringLiteral("calm"));
  // Keeps the item's XML as a whole, so that the comparison after Cancel catches a change to any
  // field stored there, not just to the title.
  const QString before = item->GetXML(false);
  {
    auto form = Open(item);
    Retype(form.get(), "edTitle", QStringLiteral("Other"));
    // The caption follows the title at once; the item itself does not.
    EXPECT_TRUE(test::RunEventsUntil(
        [&] { return form->windowTitle() == QStringLiteral("Band - Other"); }));
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Song"));
    // The responder is set up before the click, because the question keeps Click from returning
    // until it is answered. The Y key chooses Yes, which discards the edit.
    test::TModalResponder answers({[](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Y); }});
    Click(form.get(), "btnCancel");
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_FALSE(form->isVisible());
  }
  EXPECT_EQ(item->GetXML(false), before);

  auto form = Open(item);
  Retype(form.get(), "edTitle", QStringLiteral("Other"));
  // A duration change the item reports itself shows in whole seconds; OK must not write that back.
  form->ClonedItem()->SetDuration(200.75);
  // The field follows the clone through the event loop, hence the wait. The fraction is cut, not
  // rounded: 200.75 s shows as 3 * 60 + 20 = 200, where rounding would give 00:03:21.
  ASSERT_TRUE(test::RunEventsUntil([&] {
    return Find<QLineEdit>(form.get(), QStringLiteral("edDuration"))->text() ==
           QStringLiteral("00:03:20");
  }));
  Click(form.get(), "btnOk");
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Other"));
  // The fraction survives OK, which proves that the duration came from the clone and not from the
  // text 00:03:20.
  EXPECT_DOUBLE_EQ(item->GetDuration(), 200.75);
  EXPECT_EQ(item->GetAttributes()->GetValue(QStringLiteral("Mood")), QStringLiteral("calm"));
}

// Escape, Cancel, the window's close box and the pre-listen toggle ask to discard only when the
// pages hold an edit, and always then: a new cue-in set in the Cue Editor is one, a title typed and
// typed back is none.
TEST_F(EditPlaylistItemForm, DiscardIsAskedOnlyWhenSomethingChanged) {
  struct TCase {
    const char* name;
    const char* edit;  // "", "title", "title back", "cue-in"
    const char* how;   // "escape", "cancel", "close", "toggle"
    QMessageBox::StandardButton answer;
    // asked tells whether the discard question must appear, closed whether the dialog must be gone
    // afterwards. With NoButton there is no question to answer.
    bool asked, closed;
  };
  const TCase cases[] = {
      {"nothing, Escape", "", "escape", QMessageBox::NoButton, false, true},
      {"nothing, close box", "", "close", QMessageBox::NoButton, false, true},
      {"nothing, pre-listen off", "", "toggle", QMessageBox::NoButton, false, true},
      {"title typed back, Escape", "title back", "escape", QMessageBox::NoButton, false, true},
      {"new cue-in, Escape, No", "cue-in", "escape", QMessageBox::No, true, false},
      {"new cue-in, Escape, Yes", "cue-in", "escape", QMessageBox::Yes, true, true},
      {"title, Cancel, No", "title", "cancel", QMessageBox::No, true, false},
      {"title, close box, Yes", "title", "close", QMessageBox::Yes, true, true},
      {"title, pre-listen off, No", "title", "toggle", QMessageBox::No, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IPlaylistItem> item = FileItem();
    const QString before = item->GetXML(false);
    // In omDefault mode the dialog opens on the page remembered from the case before, for instance
    // the Cue Editor, so each edit below selects its own tab first.
    auto form = Open(item, omDefault);
    const QString edit = QString::fromLatin1(c.edit);
    if (edit.startsWith(QStringLiteral("title"))) {
      form->PageControl()->setCurrentIndex(TabIndex(*form, QStringLiteral("General")));
      Retype(form.get(), "edTitle", QStringLiteral("Other"));
      // Song is the title FileItem gave the item, so the field ends where it began and the dialog
      // must count this as no change.
      if (edit.endsWith(QStringLiteral("back"))) Retype(form.get(), "edTitle", QStringLiteral("Song"));
    } else if (edit == QStringLiteral("cue-in")) {
      form->PageControl()->setCurrentIndex(TabIndex(*form, QStringLiteral("Cue Editor")));
      QApplication::processEvents();
      TBaseCueEditorForm* editor = nullptr;
      // The editor is found by its type among all child widgets, and the first match is taken.
      for (QWidget* child : form->findChildren<QWidget*>())
        if (!editor) editor = dynamic_cast<TBaseCueEditorForm*>(child);
      ASSERT_NE(editor, nullptr);
      ASSERT_NE(editor->AllPanel(), nullptr);
      QTest::mouseClick(editor->AllPanel()->Button(ptCueIn, btPlus), Qt::LeftButton);
      // Makes sure the click really moved the cue-in away from 0; otherwise the case would check
      // an unchanged dialog.
      ASSERT_GT(form->ClonedItem()->GetCuePosition(ptCueIn), 0.0);
    }
    const QString how = QString::fromLatin1(c.how);
    // Becomes null by itself when the dialog is deleted, so the checks below can tell a deleted
    // dialog from a hidden or an open one.
    QPointer<TEditPlaylistItemForm> watched(form.get());
    QStringList asked;
    if (how == QStringLiteral("toggle")) {
      // Pre-listen switched off for the item: the dialog goes, unless the operator keeps the edit.
      test::TModalResponder answers({[&](QWidget* modal) {
        asked << qobject_cast<QMessageBox*>(modal)->text();
        qobject_cast<QMessageBox*>(modal)->button(c.answer)->click();
      }});
      // Gives up ownership before the close call, so that the dialog cannot be deleted twice. From
      // here on watched is the only handle, and the end of the loop deletes the dialog if it still
      // exists.
      form.release();
      CloseEditPlaylistItem(item);
      // Lets the event loop run until no modal box is left, so that the question has been answered
      // before the results are compared.
      test::RunEventsUntil([&] { return !QApplication::activeModalWidget(); }, 2000);
    } else {
      asked = test::CloseAsOperator(form.get(), form.get(), Find<QPushButton>(form.get(), QStringLiteral("btnCancel")),
                                    how, c.answer);
    }
    // Compares a list rather than a flag: a question asked twice, or one with another text, fails
    // as well.
    EXPECT_EQ(asked, c.asked ? QStringList{"Discard all changes and close?"} : QStringList());
    // A dialog counts as closed when it is deleted and also when it is only hidden.
    const bool open = watched && watched->isVisible();
    EXPECT_EQ(open, !c.closed);
    // Whatever the answer, the item itself is as it was until OK.
    EXPECT_EQ(item->GetXML(false), before);
    if (how == QStringLiteral("toggle") && watched) delete watched.data();
  }
}

TEST_F(EditPlaylistItemForm, DurationIsReformattedOnLeavingAndSavedOnlyWhenChanged) {
  Ref<IPlaylistItem> item = FileItem();
  {
    auto form = Open(item);
    // OK without an edit: the field shows 00:02:03, yet the item must keep 123.456 and not receive
    // 123.
    Click(form.get(), "btnOk");
  }
  EXPECT_DOUBLE_EQ(item->GetDuration(), 123.456);
  auto form = Open(item);
  auto* duration = Find<QLineEdit>(form.get(), QStringLiteral("edDuration"));
  EXPECT_EQ(duration->text(), QStringLiteral("00:02:03"));
  // A bare number is read as seconds, and leaving the field spells it out: 90 becomes 00:01:30.
  // This time the text did change, so OK stores 90.
  Retype(form.get(), "edDuration", QStringLiteral("90"));
  QTest::keyClick(duration, Qt::Key_Tab);
  EXPECT_EQ(duration->text(), QStringLiteral("00:01:30"));
  Click(form.get(), "btnOk");
  EXPECT_DOUBLE_EQ(item->GetDuration(), 90.0);
}

TEST_F(EditPlaylistItemForm, ColorNotSetSavesNoColorAlsoAfterChoosingAndClearing) {
  Ref<IPlaylistItem> item = FileItem();
  item->SetColor(kColorNone);
  auto form = Open(item);
  auto* panel = Find<QLabel>(form.get(), QStringLiteral("pnlColor"));
  EXPECT_EQ(panel->text(), QStringLiteral("(not set)"));
  // With no colour set there is nothing to clear. The panel then says so in words; with a colour
  // it carries no text.
  EXPECT_FALSE(Find<QPushButton>(form.get(), QStringLiteral("btnColorClear"))->isEnabled());
  Click(form.get(), "btnOk");
  EXPECT_EQ(item->GetColor(), kColorNone);

  item->SetColor(RGBToColor(10, 20, 30));
  auto again = Open(item);
  EXPECT_TRUE(Find<QLabel>(again.get(), QStringLiteral("pnlColor"))->text().isEmpty());
  // Clearing has to bring back the same value as an item that never had a colour, not black or
  // some other default.
  Click(again.get(), "btnColorClear");
  Click(again.get(), "btnOk");
  EXPECT_EQ(item->GetColor(), kColorNone);
}

// The colour dialog of the General page starts with the custom colours kept in the preferences,
// and what the user put into its slots is kept there when the dialog closes.
TEST_F(EditPlaylistItemForm, TheColourDialogKeepsItsCustomColoursInThePreferences) {
  IConfiguration& config = *Services().GetConfig();
  // The colours are stored as hexadecimal digits in the order blue, green, red: 0000FF is read
  // below as QColor(255, 0, 0), which is red, and FF0000 as blue.
  config.WriteSectionValues(ccPreferences, QStringLiteral("CustomColors"),
                            TStringsAdapter::FromList({QStringLiteral("ColorA=0000FF"),
                                                       QStringLiteral("ColorB=FF0000")}));
  Ref<IPlaylistItem> item = FileItem();
  item->SetColor(kColorNone);
  auto form = Open(item);
  QColor slotA, slotB;
  // This runs inside Click further down, while the colour dialog is open. The slots are noted
  // there and compared after the dialog has closed.
  test::TModalResponder responder({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QColorDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    slotA = QColorDialog::customColor(0);
    slotB = QColorDialog::customColor(1);
    // A colour the user adds to the third slot, then picks.
    QColorDialog::setCustomColor(2, QColor(0, 128, 0));
    dialog->setCurrentColor(QColor(0, 128, 0));
    dialog->accept();
  }});
  Click(form.get(), "btnColorSelect");
  EXPECT_EQ(responder.Answered(), 1);
  EXPECT_EQ(slotA, QColor(255, 0, 0));
  EXPECT_EQ(slotB, QColor(0, 0, 255));
  Click(form.get(), "btnOk");
  EXPECT_EQ(item->GetColor(), RGBToColor(0, 128, 0));
  form.reset();
  const QString section = QStringLiteral("CustomColors");
  EXPECT_EQ(config.ReadString(ccPreferences, section, QStringLiteral("ColorA"), {}),
            QStringLiteral("0000FF"));
  EXPECT_EQ(config.ReadString(ccPreferences, section, QStringLiteral("ColorB"), {}),
            QStringLiteral("FF0000"));
  // The letter follows the slot: index 2 is the third slot and so ColorC. Green 128 is hexadecimal
  // 80, in the middle pair of digits.
  EXPECT_EQ(config.ReadString(ccPreferences, section, QStringLiteral("ColorC"), {}),
            QStringLiteral("008000"));
  // QColorDialog has sixteen custom slots, so the last letter is P. All of them are written, not
  // just the slot that was changed.
  EXPECT_FALSE(config.ReadString(ccPreferences, section, QStringLiteral("ColorP"), {}).isEmpty());

  // A dialog whose colour dialog was not opened leaves the kept colours alone.
  config.WriteSectionValues(ccPreferences, section,
                            TStringsAdapter::FromList({QStringLiteral("ColorA=123456")}));
  Open(item).reset();
  // A rewrite would have brought back the other slots; a single entry shows that the section was
  // left alone.
  EXPECT_EQ(config.ReadSectionValues(ccPreferences, section)->GetCount(), 1);
}

TEST_F(EditPlaylistItemForm, IconIsNamedOrEmbeddedWithShiftAndClearedAgain) {
  // Without an icon folder a chosen picture keeps its whole name.
  const QString folder = dir.filePath(QStringLiteral("icons"));
  QDir().mkpath(folder + QStringLiteral("/sub"));
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString inside = folder + QStringLiteral("/sub/star.png");
  ASSERT_TRUE(picture.save(inside));
  const QString outside = dir.filePath(QStringLiteral("other.png"));
  ASSERT_TRUE(picture.save(outside));

  Ref<IPlaylistItem> item = FileItem();
  auto form = Open(item);
  // General is the first page in the dialog's order, so it is taken from the front. The cast gives
  // null if another page has moved there.
  auto* page = dynamic_cast<TGeneralEditPlaylistItemPageForm*>(form->Pages().front());
  ASSERT_NE(page, nullptr);
  page->SelectIconFile(inside, false);
  // With false as second argument the icon is only named: the whole path is kept and no picture
  // data is stored.
  EXPECT_EQ(form->ClonedItem()->GetIconFilename(), inside);
  EXPECT_FALSE(form->ClonedItem()->GetIconData()->HasData());
  page->SelectIconFile(outside, true);
  // With true the picture itself goes into the clone, and just the bare file name is kept beside
  // it.
  EXPECT_EQ(form->ClonedItem()->GetIconFilename(), QStringLiteral("other.png"));
  EXPECT_TRUE(form->ClonedItem()->GetIconData()->HasData());
  // One click has to remove the name and the embedded data together, or a picture would stay
  // behind without a name.
  Click(form.get(), "btnIconClear");
  EXPECT_TRUE(form->ClonedItem()->GetIconFilename().isEmpty());
  EXPECT_FALSE(form->ClonedItem()->GetIconData()->HasData());
}

TEST_F(EditPlaylistItemForm,
       AttributeEditorKeepsUnknownNamesDropsForeignOptionsAndTranslatesChecks) {
  Ref<IStandardAttributeList> definitions = Services().GetStandardAttributes();
  // The order of the definitions numbers the editor's controls from 0: Year is Attribute0, Genre
  // Attribute1, Live Attribute2, and so on.
  definitions->AddAttribute(QStringLiteral("Year"), akSingleLine, {});
  definitions->AddAttribute(QStringLiteral("Genre"), akDropDownList,
                            {QStringLiteral("Rock"), QStringLiteral("Pop")});
  definitions->AddAttribute(QStringLiteral("Live"), akCheck, {});
  definitions->AddAttribute(QStringLiteral("Released"), akDate, {});
  definitions->AddAttribute(QStringLiteral("Notes"), akMultiLine, {});

  Ref<IPlaylistItem> item = FileItem();
  // This is the item's own list, taken before the dialog opens. The checks after OK read it again,
  // so they rely on OK changing this list and not putting another in its place.
  Ref<IStrings> attributes = item->GetAttributes();
  attributes->SetValue(QStringLiteral("Year"), QStringLiteral("1999"));
  // Jazz is not among the options defined for Genre, so the drop-down list cannot show it.
  attributes->SetValue(QStringLiteral("Genre"), QStringLiteral("Jazz"));
  attributes->SetValue(QStringLiteral("Live"), QStringLiteral("1"));
  attributes->SetValue(QStringLiteral("Released"), QStringLiteral("2001-02-03"));
  attributes->SetValue(QStringLiteral("Mood"), QStringLiteral("calm"));

  auto form = Open(item);
  TAttributesEditPlaylistItemPageForm* page = nullptr;
  for (TBaseEditPlaylistItemPageForm* each : form->Pages())
    if (auto* attributesPage = dynamic_cast<TAttributesEditPlaylistItemPageForm*>(each)) page = attributesPage;
  ASSERT_NE(page, nullptr);
  TEditAttributesForm* editor = page->Editor();
  // One entry for each of the five definitions. Mood has none and goes to the grid of other
  // attributes instead, with its name in the first column.
  EXPECT_EQ(editor->Attributes().size(), 5u);
  EXPECT_EQ(Find<QComboBox>(editor, QStringLiteral("Attribute1"))->currentText(), QString());
  EXPECT_TRUE(Find<QCheckBox>(editor, QStringLiteral("Attribute2"))->isChecked());
  EXPECT_EQ(editor->OtherAttributesGrid()->item(0, 0)->text(), QStringLiteral("Mood"));
  Click(form.get(), "btnOk");
  EXPECT_EQ(attributes->GetValue(QStringLiteral("Year")), QStringLiteral("1999"));
  // The drop-down list showed an empty choice for Jazz, and an empty value removes the line; -1
  // means that the name is no longer in the list.
  EXPECT_EQ(attributes->IndexOfName(QStringLiteral("Genre")), -1);
  // The check box read 1 as ticked, and OK writes a tick as yes, so the stored text changes though
  // nobody touched the box.
  EXPECT_EQ(attributes->GetValue(QStringLiteral("Live")), QStringLiteral("yes"));
  EXPECT_EQ(attributes->GetValue(QStringLiteral("Released")), QStringLiteral("2001-02-03"));
  EXPECT_EQ(attributes->GetValue(QStringLiteral("Mood")), QStringLiteral("calm"));
  // A definition that the item has no value for must not leave an empty line behind.
  EXPECT_EQ(attributes->IndexOfName(QStringLiteral("Notes")), -1);
}

TEST_F(EditPlaylistItemForm, WithoutDefinitionsTheEditorSaysSo) {
  // The editor is built directly, without the dialog around it. No definitions were added to this
  // fresh instance, so the list it gets is empty.
  TEditAttributesForm editor(nullptr, Services().GetStandardAttributes(), gui.instance);
  auto* label = Find<QLabel>(&editor, QStringLiteral("lblNoAttributes"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(),
            QStringLiteral("No standard attributes have been defined in the configuration."));
}

TEST_F(EditPlaylistItemForm, FileStreamAndLiveFeedPagesReadAndWriteTheirFields) {
  // A file that is not there draws the "Warnings" box on OK: Ignore goes on.
  auto ignore = [](QWidget* modal) {
    // The button is looked up by its caption; a box without an Ignore button would stay open.
    for (auto* button : modal->findChildren<QPushButton*>())
      if (button->text() == QStringLiteral("Ignore")) QTest::mouseClick(button, Qt::LeftButton);
  };
  // Four answers, one for each OK pressed in this test: two for the file, one for the stream and
  // one for the live feed.
  test::TModalResponder responder({ignore, ignore, ignore, ignore});
  Ref<IPlaylistItem> file = FileItem();
  {
    auto form = Open(file);
    form->PageControl()->setCurrentIndex(3);
    EXPECT_TRUE(Find<QLineEdit>(form.get(), QStringLiteral("edMaxAge"))->text().isEmpty());
    EXPECT_TRUE(Find<QLineEdit>(form.get(), QStringLiteral("edLevelPeak"))->text().isEmpty());
    EXPECT_TRUE(Find<QLineEdit>(form.get(), QStringLiteral("edBackupFilename"))->isReadOnly());
    // Text that is no number must not block OK; it is stored as 0.
    Retype(form.get(), "edMaxAge", QStringLiteral("abc"));
    Click(form.get(), "btnOk");
  }
  EXPECT_EQ(file->GetField(QStringLiteral("MaxAge")).toInt(), 0);
  // The field shows one decimal, so -3.24 must appear as -3.2.
  file->AsFile()->SetLevel(ltPeak, -3.24f);
  {
    auto form = Open(file);
    form->PageControl()->setCurrentIndex(3);
    EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edLevelPeak"))->text(),
              QStringLiteral("-3.2"));
    Retype(form.get(), "edMaxAge", QStringLiteral("15"));
    Click(form.get(), "btnOk");
  }
  EXPECT_EQ(file->GetField(QStringLiteral("MaxAge")).toInt(), 15);

  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(Kind(QStringLiteral("Stream")));
  stream->SetURL(QStringLiteral("http://127.0.0.1:1/live"));
  {
    auto form = Open(stream);
    form->PageControl()->setCurrentIndex(1);
    Retype(form.get(), "edTimeout", QStringLiteral("42"));
    EXPECT_EQ(Find<QSpinBox>(form.get(), QStringLiteral("udTimeout"))->value(), 42);
    // Text that is no number leaves the up-down at its last valid value, 42. The 7 typed
    // afterwards is what OK stores.
    Retype(form.get(), "edTimeout", QStringLiteral("x"));
    EXPECT_EQ(Find<QSpinBox>(form.get(), QStringLiteral("udTimeout"))->value(), 42);
    Retype(form.get(), "edTimeout", QStringLiteral("7"));
    Click(form.get(), "btnOk");
  }
  EXPECT_EQ(stream->GetTimeout(), 7);
  EXPECT_EQ(stream->GetURL(), QStringLiteral("http://127.0.0.1:1/live"));

  auto feed =
      std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(Kind(QStringLiteral("InfiniteLiveFeed")));
  feed->SetRecordDeviceIndex(0);
  feed->SetDelay(1.5);
  {
    auto form = Open(feed);
    form->PageControl()->setCurrentIndex(2);
    auto* device = Find<QComboBox>(form.get(), QStringLiteral("cbRecordDevice"));
    // No input is selected although the item holds index 0. OK must then keep the stored index and
    // not write -1 over it, which is checked after the block.
    EXPECT_EQ(device->currentIndex(), -1);
    EXPECT_EQ(device->count(), 8);
    // The captions count from 1 and the indexes from 0, so the last of the eight entries is Input
    // 8.
    EXPECT_EQ(device->itemText(7), QStringLiteral("Live Feed Input 8"));
    EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edDelay"))->text(),
              QStringLiteral("1.5"));
    Click(form.get(), "btnOk");
  }
  EXPECT_EQ(feed->GetRecordDeviceIndex(), 0);
  EXPECT_DOUBLE_EQ(feed->GetDelay(), 1.5);
}

TEST_F(EditPlaylistItemForm, ActivePageIsRememberedOnlyInDefaultModeAndCommandsRespectReadOnly) {
  Ref<IConfiguration> config = Services().GetConfig();
  const QString category = QStringLiteral("preferences"),
                section = QStringLiteral("EditPlaylistItemDialog");
  {
    // In this mode the change of page must leave no trace in the configuration, once the form has
    // gone at the end of the block.
    auto form = Open(FileItem(), omFirst);
    form->PageControl()->setCurrentIndex(TabIndex(*form, QStringLiteral("Playback")));
  }
  EXPECT_TRUE(
      config->ReadString(category, section, QStringLiteral("ActivePage"), QString()).isEmpty());
  {
    auto form = Open(FileItem(), omDefault);
    form->PageControl()->setCurrentIndex(TabIndex(*form, QStringLiteral("Playback")));
  }
  // The page is remembered by its caption, not by its index.
  EXPECT_EQ(config->ReadString(category, section, QStringLiteral("ActivePage"), QString()),
            QStringLiteral("Playback"));
  {
    auto form = Open(FileItem(), omDefault);
    EXPECT_EQ(form->PageControl()->currentIndex(), TabIndex(*form, QStringLiteral("Playback")));
  }

  Ref<IPlaylistItem> item = FileItem();
  auto readOnly = Open(item, omFirst, true);
  Retype(readOnly.get(), "edTitle", QStringLiteral("Changed"));
  // The forms of the blocks above were destroyed and have left the list of open dialogs; the
  // read-only one is the single entry.
  EXPECT_EQ(OpenEditPlaylistItemForms().size(), 1u);
  // Read-only turns the save command into nothing: the title is not written and the dialog stays
  // open. The close command still works.
  readOnly->ExecuteCommand(QStringLiteral("EXTRAPFL SAVE"));
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Song"));
  EXPECT_TRUE(readOnly->isVisible());
  readOnly->ExecuteCommand(QStringLiteral("EXTRAPFL CLOSE"));
  EXPECT_FALSE(readOnly->isVisible());
}

TEST_F(EditPlaylistItemForm, ExportToVMDWritesTheSidecarAndShowsDone) {
  Ref<IPlaylistItem> item = FileItem();
  auto form = Open(item);
  // Export action 1 writes the sidecar. It is enabled even though no song.mp3 exists in the
  // folder.
  QAction* vmd = form->ExportAction(1);
  ASSERT_TRUE(vmd->isEnabled());
  Retype(form.get(), "edTitle", QStringLiteral("Exported"));
  vmd->trigger();
  EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("btnExport"))->text(),
            QStringLiteral("Done"));
  QDir folder(dir.path());
  // Only the extension and the folder are checked, so the naming of the sidecar is left open here.
  EXPECT_FALSE(folder.entryList({QStringLiteral("*.vmd")}).isEmpty());
  // The export leaves the item itself alone until OK.
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Song"));
}

// "Analyze" measures the file with the engine's loudness analyzer and shows the levels; a file
// that cannot be read is reported and leaves the button usable.
TEST(EditPlaylistItemFormAnalyze, AnalyzeFillsTheLevelsAndIsEnabledAgainAfterAFailure) {
  QTemporaryDir dir;
  // The audio classes are passed in because Analyze needs the engine; the fixture above creates
  // its instance without them.
  test::TGUIInstance gui(dir.path(), test::AudioGUIClasses());
  IFactory& factory = *GuiServices(gui.instance)->GetFactory();
  const QString path = dir.filePath(QStringLiteral("tone.wav"));
  // A 1 kHz tone at half of full scale: a peak of -6 dB.
  std::vector<float> samples;
  // Three seconds of stereo with the same value in both channels: 132300 frames, or 264600
  // samples.
  for (int i = 0; i < 44100 * 3; ++i) {
    const float value = 0.5f * float(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    samples.push_back(value);
    samples.push_back(value);
  }
  audio::fixtures::WriteWav(path.toStdString(), samples, 44100, 2);

  Ref<IPlaylistItem> tone = factory.CreateFilePlaylistItem(path, {});
  auto form =
      std::make_unique<TEditPlaylistItemForm>(nullptr, gui.instance, tone, nullptr, omFirst);
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  form->show();
  QApplication::processEvents();
  auto* analyze = Find<QPushButton>(form.get(), QStringLiteral("btnRescan"));
  ASSERT_NE(analyze, nullptr);
  EXPECT_EQ(analyze->text(), QStringLiteral("Analyze"));
  // The levels are read right after the click, so the test relies on the analysis being finished
  // when the click returns. The expected peak is 20 * log10(0.5) = -6.02, shown as -6.0.
  QTest::mouseClick(analyze, Qt::LeftButton);
  EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edLevelPeak"))->text(),
            QStringLiteral("-6.0"));
  const QString truePeak = Find<QLineEdit>(form.get(), QStringLiteral("edLevelTruePeak"))->text();
  // The true peak is estimated between the samples and can differ a little from the sample peak,
  // hence a tolerance instead of a fixed text.
  EXPECT_NEAR(truePeak.toDouble(), -6.0, 0.15) << truePeak.toStdString();
  const QString loudness = Find<QLineEdit>(form.get(), QStringLiteral("edLevelLoudness"))->text();
  // Both channels of a 1 kHz tone at -6 dB: about -6 LUFS.
  ASSERT_FALSE(loudness.isEmpty());
  EXPECT_NEAR(loudness.toDouble(), -6.0, 0.3) << loudness.toStdString();
  EXPECT_TRUE(analyze->isEnabled());
  // The clone holds the levels, the item only after OK.
  EXPECT_EQ(tone->AsFile()->GetLevel(ltPeak), kLevelNotMeasured);
  // Destroys the first dialog and with it the button that analyze points to, so the pointer is
  // looked up again in the second dialog before its next use.
  form.reset();

  Ref<IPlaylistItem> missing =
      factory.CreateFilePlaylistItem(dir.filePath(QStringLiteral("gone.wav")), {});
  form = std::make_unique<TEditPlaylistItemForm>(nullptr, gui.instance, missing, nullptr, omFirst);
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  form->show();
  QApplication::processEvents();
  analyze = Find<QPushButton>(form.get(), QStringLiteral("btnRescan"));
  // Closes the error box without choosing a button. It has to be in place first, since the click
  // does not return while the box is open.
  test::TModalResponder responder({[](QWidget* box) { box->close(); }});
  QTest::mouseClick(analyze, Qt::LeftButton);
  // Exactly one box, named Analyze. Afterwards the button must work again and the peak field must
  // stay empty rather than show a made-up level.
  EXPECT_EQ(responder.Seen(), QStringList{QStringLiteral("Analyze")});
  EXPECT_TRUE(analyze->isEnabled());
  EXPECT_TRUE(Find<QLineEdit>(form.get(), QStringLiteral("edLevelPeak"))->text().isEmpty());
}

}  // namespace
}  // namespace velora
