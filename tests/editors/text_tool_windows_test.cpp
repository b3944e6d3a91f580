// The text screen objects: the shared text commands as one table, remote commands through the
// instance's remote controller, a static text whose click runs a command line, the comment viewer
// with a dropped playlist, the on-air status following the instance and the switch changing it,
// and the picture window's height and unreadable files.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "editors/tools/text_tool_windows.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"
#include "gui/progress_bar_drawing.h"
#include "model/playlist.h"
#include "model/playlist_item.h"
#include "tool_window_test_support.h"

namespace velora {
namespace {

using test::TToolWindowInstance;

// Runs the windows over an instance whose files live in a temporary directory. Members are built
// in the order declared and destroyed in reverse: root_ has to exist before gui_ takes its path,
// and it goes last, after the instance that uses it. windows_ holds the references that keep the
// raw pointers returned by Make valid until the test ends.
class TextWindows : public ::testing::Test {
 protected:
  TextWindows() : gui_(root_.path()) {}
  // Releases the windows while the instance they were made from is still whole.
  ~TextWindows() override { windows_.clear(); }

  // Goes through the instance's factory and returns the form behind the tool window. T has to be
  // the form class that the factory makes for classID. The form gets a size and is shown because
  // the tests send mouse clicks to its panels.
  template <class T>
  T* Make(const char* classID) {
    auto window = std::dynamic_pointer_cast<IToolWindow>(
        FactoryOf(gui_.instance)
            .CreateObjectByClassID(QString::fromLatin1(IToolWindow::IID), classID));
    EXPECT_TRUE(window) << classID;
    windows_.push_back(window);
    auto* form = dynamic_cast<T*>(window->GetForm());
    form->resize(300, 60);
    form->show();
    return form;
  }
  // The effect of a command arrives through the event loop, so events run until `arrived` holds. A
  // condition that is already true before the command waits for nothing and proves nothing about
  // it.
  void Remote(const QString& command, const std::function<bool()>& arrived) {
    gui_.instance->GetRemoteController()->ExecuteCommand(command);
    EXPECT_TRUE(test::RunEventsUntil(arrived)) << command.toStdString();
  }
  // Log lines are looked for inside RunEventsUntil below, since they need not be there as soon as
  // the call that caused them returns.
  bool Logged(const QString& part) { return test::SystemLogContains(gui_.instance, part); }

  QTemporaryDir root_;
  TToolWindowInstance gui_;
  std::vector<Ref<IToolWindow>> windows_;
};

// Each row starts from the text "old", back0 and font0 and names the complete state expected
// afterwards, so a command that changes a second value by accident fails as well.
TEST(TextCommands, ChangeTextColourAndFontAsWritten) {
  const TFontSpec font0{QStringLiteral("Arial"), 24, 0, 0};
  const TColor back0 = RGBToColor(1, 2, 3);
  // TEXT "" empties the text, while quotes around a word stay part of it. Keywords are compared
  // with their case and need the space after them, so "text x" and "TEXTx" are no commands. A
  // value that cannot be read, such as #12345G or a size of "big", makes the call return false.
  const struct {
    const char* command;
    bool applies;
    QString text;
    TColor background;
    TFontSpec font;
  } cases[] = {
      {"TEXT \"\"", true, "", back0, font0},
      {"TEXT hello world", true, "hello world", back0, font0},
      {"TEXT \"quoted\"", true, "\"quoted\"", back0, font0},
      {"text x", false, "old", back0, font0},
      {"TEXTx", false, "old", back0, font0},
      {"BACKGROUNDCOLOR #12345G", false, "old", back0, font0},
      {"BACKGROUNDCOLOR #102030", true, "old", RGBToColor(0x10, 0x20, 0x30), font0},
      {"FONTNAME Courier New", true, "old", back0, {"Courier New", 24, 0, 0}},
      {"FONTSIZE big", false, "old", back0, font0},
      {"FONTSIZE 20", true, "old", back0, {"Arial", 20, 0, 0}},
      {"FONTSTYLE 3", true, "old", back0, {"Arial", 24, 3, 0}},
      {"FONTCOLOR #FF8000", true, "old", back0, {"Arial", 24, 0, RGBToColor(255, 128, 0)}},
      {"FONTCOLOR red", false, "old", back0, font0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Fresh values for each row keep the rows independent of their order.
    QString text = QStringLiteral("old");
    TColor background = back0;
    TFontSpec font = font0;
    EXPECT_EQ(ExecuteTextCommand(QString::fromLatin1(c.command), text, &background, font),
              c.applies);
    // Compared for refused rows too: a command that returns false must leave all three values as
    // they were.
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(background, c.background);
    EXPECT_EQ(font.Name, c.font.Name);
    EXPECT_EQ(font.Size, c.font.Size);
    EXPECT_EQ(font.Style, c.font.Style);
    EXPECT_EQ(font.Color, c.font.Color);
  }
  // Without a background to change, the colour command is no command.
  QString text;
  TFontSpec font = font0;
  // The background is passed as a pointer so that a window without one can pass null. The same
  // command succeeds in the table above, so the false here comes from the null alone.
  EXPECT_FALSE(ExecuteTextCommand(QStringLiteral("BACKGROUNDCOLOR #102030"), text, nullptr, font));
}

TEST_F(TextWindows, StaticTextTakesRemoteCommandsAndRunsItsClickCommand) {
  auto* text = Make<TStaticTextToolWindowForm>("StaticText");
  // The remote ID is the first word of a command line; what follows it, here "TEXT hello world",
  // is the command for the window.
  text->SetRemoteID(QStringLiteral("NOTE"));
  Remote(QStringLiteral("NOTE TEXT hello world"),
         [text] { return text->Text() == QLatin1String("hello world"); });
  EXPECT_EQ(text->GetCaption(), QStringLiteral("Static Text (hello world)"));
  Remote(QStringLiteral("NOTE FONTSTYLE 3"), [text] { return text->Look().Font.Style == 3; });
  // Style 3 has to reach the panel's own font as bold and italic together, not just the stored
  // look.
  EXPECT_TRUE(text->TextPanel()->font().bold());
  EXPECT_TRUE(text->TextPanel()->font().italic());
  Remote(QStringLiteral("NOTE BACKGROUNDCOLOR #102030"),
         [text] { return text->Look().Background == RGBToColor(0x10, 0x20, 0x30); });
  // The panel is painted from its palette, so the colour is checked there as well as in Look().
  EXPECT_EQ(text->TextPanel()->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
  Remote(QStringLiteral("NOTE TEXT \"\""), [text] { return text->Text().isEmpty(); });

  // Its click hands the command line to the remote controller: here the command of a second text.
  auto* other = Make<TStaticTextToolWindowForm>("StaticText");
  other->SetRemoteID(QStringLiteral("OTHER"));
  QTest::mouseClick(text->TextPanel(), Qt::LeftButton);  // no command: nothing
  text->SetClickCommand(QStringLiteral("OTHER TEXT clicked"));
  QTest::mouseClick(text->TextPanel(), Qt::LeftButton);
  // The click only hands the line over; the second text changes later, when the event loop
  // delivers it.
  EXPECT_TRUE(test::RunEventsUntil([other] { return other->Text() == QLatin1String("clicked"); }));

  // Stored: the text, and the click command only when there is one.
  Ref<IConfigValues> stored = text->GetConfig();
  // The fallback "none" would show up here if the key were missing, which tells an absent key from
  // a stored one.
  EXPECT_EQ(stored->ReadString("ClickCommand", "none"), QStringLiteral("OTHER TEXT clicked"));
  // An index of -1 means the key is not there at all, rather than there with an empty value.
  EXPECT_EQ(other->GetConfig()->IndexOfName(QStringLiteral("ClickCommand")), -1);
  EXPECT_EQ(other->GetConfig()->ReadString("Text", {}), QStringLiteral("clicked"));
}

TEST_F(TextWindows, TheCommentViewerTakesTextOnlyAndTheFirstDroppedComment) {
  auto* viewer = Make<TCommentViewerToolWindowForm>("CommentViewer");
  viewer->SetRemoteID(QStringLiteral("CV"));
  Remote(QStringLiteral("CV TEXT note for the host"),
         [viewer] { return viewer->Memo()->toPlainText() == QLatin1String("note for the host"); });
  // The condition is true at once, because an ignored command leaves nothing to wait for. The TEXT
  // command sent after it serves as the marker: once the memo is empty, the font command has been
  // dealt with too.
  Remote(QStringLiteral("CV FONTSIZE 40"), [] { return true; });
  Remote(QStringLiteral("CV TEXT \"\""),
         [viewer] { return viewer->Memo()->toPlainText().isEmpty(); });
  // Has to stay after the marker; checked earlier, it would pass even if the size were still about
  // to change.
  EXPECT_NE(viewer->Look().Font.Size, 40);

  IFactory& factory = FactoryOf(gui_.instance);
  Ref<IPlaylist> playlist = factory.CreatePlaylist();
  for (const char* comment : {"first comment", "second comment"}) {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(
        factory.CreateObjectByClassID(IID_IPlaylistItem, QStringLiteral("Break")));
    item->SetComment(QString::fromLatin1(comment));
    playlist->Add(item);
  }
  // With two comments in the list, the first item's is taken and the second is not appended.
  viewer->DropPlaylist(playlist);
  EXPECT_EQ(viewer->Memo()->toPlainText(), QStringLiteral("first comment"));
  // With the first comment emptied, a drop clears the memo; it does not go on to "second comment".
  playlist->GetItem(0)->SetComment(QString());
  viewer->DropPlaylist(playlist);
  EXPECT_EQ(viewer->Memo()->toPlainText(), QString());
}

TEST_F(TextWindows, OnAirStatusFollowsTheInstanceAndTheSwitchChangesIt) {
  // The on-air state is read from the instance itself, so the test can tell a changed state from a
  // display that has merely been redrawn.
  auto* services = dynamic_cast<IInstanceServices*>(gui_.instance.get());
  auto* status = Make<TOnAirStatusToolWindowForm>("OnAirStatus");
  auto* onAirSwitch = Make<TOnAirSwitchToolWindowForm>("OnAirSwitch");
  EXPECT_FALSE(services->GetOnAir());
  // The window has two panels and shows one at a time. isHidden asks for the panel's own flag,
  // independent of whether its parents are on screen.
  EXPECT_TRUE(status->TextPanel()->isHidden());
  EXPECT_FALSE(status->OffAirPanel()->isHidden());
  EXPECT_EQ(status->OffAirPanel()->text(), QStringLiteral("OFF AIR"));
  EXPECT_EQ(status->Text(), QStringLiteral("ON AIR"));
  // The default on-air colour 231, 76, 60 is #E74C3C in hexadecimal, the form in which it is
  // stored further down.
  EXPECT_EQ(status->TextPanel()->palette().color(QPalette::Window), QColor(231, 76, 60));
  EXPECT_EQ(status->TextPanel()->palette().color(QPalette::WindowText), QColor(255, 255, 255));

  // A click on the off-air panel of the switch puts the station on air; both displays follow.
  QTest::mouseClick(onAirSwitch->OffAirPanel(), Qt::LeftButton);
  // The state changes within the click, but the windows learn of it through the event loop; hence
  // a direct check here and a wait for the panels.
  EXPECT_TRUE(services->GetOnAir());
  EXPECT_TRUE(test::RunEventsUntil(
      [&] { return !status->TextPanel()->isHidden() && !onAirSwitch->TextPanel()->isHidden(); }));
  EXPECT_TRUE(status->OffAirPanel()->isHidden());
  // The status display alone changes nothing when clicked.
  QTest::mouseClick(status->TextPanel(), Qt::LeftButton);
  // Can be checked without waiting, as a click on the switch has just been seen to change the
  // state at once.
  EXPECT_TRUE(services->GetOnAir());
  QTest::mouseClick(onAirSwitch->TextPanel(), Qt::LeftButton);
  EXPECT_FALSE(services->GetOnAir());
  EXPECT_TRUE(test::RunEventsUntil([&] { return status->TextPanel()->isHidden(); }));

  // Both panels' keys come back.
  status->SetText(QStringLiteral("LIVE"));
  // Set on the panel itself: GetConfig has to read the caption back from there.
  status->OffAirPanel()->setText(QStringLiteral("RECORDED"));
  Ref<IConfigValues> stored = status->GetConfig();
  EXPECT_EQ(stored->ReadString("OnAirCaption", {}), QStringLiteral("LIVE"));
  EXPECT_EQ(stored->ReadString("OffAirCaption", {}), QStringLiteral("RECORDED"));
  EXPECT_EQ(stored->ReadString("OnAirBackgroundColor", {}), QStringLiteral("#E74C3C"));
  auto* copy = Make<TOnAirStatusToolWindowForm>("OnAirStatus");
  // A second window starts with the default captions, so LIVE and RECORDED can only come from the
  // stored values.
  copy->SetConfig(stored);
  EXPECT_EQ(copy->Text(), QStringLiteral("LIVE"));
  EXPECT_EQ(copy->OffAirPanel()->text(), QStringLiteral("RECORDED"));
}

TEST_F(TextWindows, TheImageIsAsHighAsItsPictureAndAnUnreadableFileKeepsIt) {
  auto* image = Make<TImageToolWindowForm>("Image");
  // A missing file at start: no picture, no height.
  auto missing = TConfigStringList::Create();
  missing->WriteString(QStringLiteral("Filename"), root_.filePath(QStringLiteral("missing.png")));
  image->SetConfig(missing);
  // The preferred height follows the picture and not the 60 pixels that Make gave the form.
  EXPECT_EQ(image->GetPreferredHeight(), 0);
  EXPECT_TRUE(test::RunEventsUntil([this] { return Logged(QStringLiteral("missing.png")); }));

  const QString logo = root_.filePath(QStringLiteral("logo.png"));
  // Width and height differ, so a height of 40 cannot be the width taken by mistake.
  QImage picture(64, 40, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(logo));
  image->SetFilename(logo);
  EXPECT_EQ(image->GetPreferredHeight(), 40);
  // The caption carries the bare file name without its directory.
  EXPECT_EQ(image->GetCaption(), QStringLiteral("Image (logo.png)"));

  // A file that is no picture: the window keeps the one it has, and the log names the window.
  const QString broken = root_.filePath(QStringLiteral("broken.png"));
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a picture");
  // Closing writes the buffered bytes out, so that the window finds the text and not an empty
  // file.
  file.close();
  image->SetFilename(broken);
  EXPECT_EQ(image->GetPreferredHeight(), 40);
  // The window's name in the log line already contains broken.png: the file name changes even
  // though the picture shown stays the old one.
  EXPECT_TRUE(test::RunEventsUntil(
      [this] { return Logged(QStringLiteral("Image (broken.png): The picture")); }));
}

}  // namespace
}  // namespace velora
