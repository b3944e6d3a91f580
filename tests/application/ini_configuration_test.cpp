/*
 * Tests the INI configuration store from two sides: through its read and write calls, and through
 * the bytes, names and permissions of the files on disk. The fixture gives each test a fresh
 * temporary root with a store over it. A store loads a category's file at first use and then works
 * on a copy in memory, so a file edited by hand is seen only before that first use, after the copy
 * is released, or through a second store from Reopened(). Changes reach the disk on a flush or
 * when the store is let go, not at the write call. Local settings live outside the store and are
 * closed after each test.
 */
#include "application/ini_configuration.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "framework/config_string_list.h"
#include "framework/local_settings.h"
#include "framework/strings.h"

namespace velora {
namespace {

// A root folder of its own with a "config" folder path (not created: the store creates it).
class IniConfigurationTest : public ::testing::Test {
protected:
  // Runs before each test body; the assertion keeps the body from running without a usable
  // temporary folder.
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    // The trailing slash is needed, because FilePath() appends the file name directly.
    folder_ = root_.path() + QStringLiteral("/config/");
    config_ = CreateIniFileConfiguration(folder_);
  }
  // Local settings are global to the process, so a redirection opened by one test would otherwise
  // move the files of the next. The fixture's members are still alive here: config_ is released
  // only afterwards.
  void TearDown() override { CloseLocalSettings(); }

  // Holds as long as no local settings redirect or rename the category; ccMain, for example, lands
  // in Velora.ini.
  QString FilePath(const QString& category) const { return folder_ + category + QStringLiteral(".ini"); }
  // A file that cannot be opened gives an empty array, so a comparison with expected bytes fails
  // instead of crashing.
  QByteArray FileBytes(const QString& category) const {
    QFile file(FilePath(category));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Replaces the whole file behind the store's back. The folder is made here because a store that
  // has not saved yet may not have created it, and the file is closed on return, so a store opened
  // next sees all the bytes.
  void WriteFile(const QString& category, const QByteArray& bytes) {
    QDir().mkpath(folder_);
    QFile file(FilePath(category));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // A new store over the same folder: what a restarted program reads.
  Ref<IConfiguration> Reopened() { return CreateIniFileConfiguration(folder_); }

  // Declared first and so destroyed last: config_ may still write changed copies when it is
  // released, and the folder has to exist until then.
  QTemporaryDir root_;
  QString folder_;
  Ref<IConfiguration> config_;
};

// Turns a list from the store into a QStringList, which gtest can compare in one step, order
// included.
QStringList IniTexts(const Ref<IStrings>& list) {
  QStringList out;
  for (int i = 0; i < list->GetCount(); ++i) out << list->GetItem(i);
  return out;
}

// Quotes are added where the plain form would lose something: spaces at either end, or text that
// already stands in quotes. A lone opening quote stays as it is. Line breaks turn the value into a
// comma-separated list on one line, where a part with a comma or a space is quoted. Each part is
// read back with its own CR LF, so "a\r\nb" returns as "a\r\nb\r\n".
TEST_F(IniConfigurationTest, TextValuesRoundTripInTheirStoredForms) {
  struct Case {
    QString value;
    QByteArray stored;  // the line in the file
    QString readBack;
  } cases[] = {
      {"plain", "K=plain", "plain"},
      {" lead", "K=\" lead\"", " lead"},
      {"trail ", "K=\"trail \"", "trail "},
      {"\"quoted\"", "K=\"\"quoted\"\"", "\"quoted\""},
      {"a\r\nb", "K=**multiline**a,b", "a\r\nb\r\n"},
      {"x,y\r\nz w", "K=**multiline**\"x,y\",\"z w\"", "x,y\r\nz w\r\n"},
      {"\"open", "K=\"open", "\"open"},
      {"", "K=", ""},
  };
  // Each value is read twice, from the copy in memory and from the file through a new store. Both
  // must agree, so the added final line break shows up even before a reload. The empty value must
  // come back as empty, not as the default "def".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    config_->WriteString(ccMain, "S", "K", c.value);
    config_->Flush();
    // The line breaks on both sides pin the whole line; without them "K=plain" would also match a
    // longer value.
    EXPECT_TRUE(FileBytes(ccMain).contains("\r\n" + c.stored + "\r\n"));
    EXPECT_EQ(config_->ReadString(ccMain, "S", "K", "def"), c.readBack);
    EXPECT_EQ(Reopened()->ReadString(ccMain, "S", "K", "def"), c.readBack);
  }
}

TEST_F(IniConfigurationTest, FilesAreUtf8WithBomAndCrLfAndReadWithAnyLineEnd) {
  config_->WriteString(ccGUI, "General", "Name", QStringLiteral("Zoë"));
  config_->WriteInteger(ccGUI, "Other", "N", 5);
  config_->Flush();
  // The mark EF BB BF comes first, the letter ë becomes the two bytes C3 AB, and a blank line
  // follows each section, the last one too.
  EXPECT_EQ(FileBytes(ccGUI), QByteArray("\xEF\xBB\xBF[General]\r\nName=Zo\xC3\xAB\r\n\r\n[Other]\r\nN=5\r\n\r\n"));

  // Hand-edited files: LF or CR line ends, comments, blanks around names, no byte-order mark
  // (a legacy byte is read in the legacy code page), keys and sections in any case.
  for (const QByteArray& eol : {QByteArray("\n"), QByteArray("\r"), QByteArray("\r\n")}) {
    SCOPED_TRACE(eol.toHex().toStdString());
    // The blank line in the middle must not end the section: Legacy is still looked up in Main. A
    // lone E9 byte at the end of a word is not valid UTF-8, which is what sets this file apart
    // from one the store wrote.
    QByteArray text = "; comment" + eol + "  [ Main ]  " + eol + " Key  =  value one " + eol + eol +
                      "Legacy=caf\xE9" + eol;
    WriteFile(ccPreferences, text);
    // A new store for each line end, since an older one would go on answering from the copy it
    // loaded in an earlier round.
    auto config = Reopened();
    EXPECT_EQ(config->ReadString(ccPreferences, "main", "KEY", "x"), "value one");
    EXPECT_EQ(config->ReadString(ccPreferences, "Main", "legacy", "x"), QStringLiteral("café"));
    // Lookups ignore case, but the list of sections gives the name as spelled in the file, without
    // the blanks inside the brackets.
    EXPECT_EQ(IniTexts(config->GetSections(ccPreferences)), QStringList({"Main"}));
  }
}

// The store has not touched ccMain yet, so its first write loads the hand-made file. Writing "X"
// in "a" finds x in [A] and changes the value in place, keeping the file's spelling; w goes to the
// end of [A], not of the file, and the unknown section C goes last.
TEST_F(IniConfigurationTest, WrittenKeysKeepTheirPlaceAndNewOnesAreAppended) {
  WriteFile(ccMain, "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
  config_->WriteString(ccMain, "a", "X", "10");
  config_->WriteString(ccMain, "A", "w", "4");
  config_->WriteString(ccMain, "C", "v", "5");
  config_->Flush();
  EXPECT_EQ(FileBytes(ccMain),
            QByteArray("\xEF\xBB\xBF[A]\r\nx=10\r\ny=2\r\nw=4\r\n\r\n[B]\r\nz=3\r\n\r\n[C]\r\nv=5\r\n\r\n"));

  // A key written twice by hand keeps both lines; the first one is the value.
  WriteFile(ccGUI, "[A]\r\nx=1\r\nx=2\r\n");
  auto config = Reopened();
  EXPECT_EQ(config->ReadString(ccGUI, "A", "x", ""), "1");
  config->WriteString(ccGUI, "A", "y", "3");
  config->Flush();
  EXPECT_EQ(FileBytes(ccGUI), QByteArray("\xEF\xBB\xBF[A]\r\nx=1\r\nx=2\r\ny=3\r\n\r\n"));
}

// A value with LF, CR or CR LF must stay one value on one line. If a break reached the file as it
// is, "[Evil]" would start a section of its own on the next load. The three forms all read back
// with CR LF.
TEST_F(IniConfigurationTest, ValueWithLineBreaksCannotAddKeysOrSections) {
  const QString hostile[] = {"x\n[Evil]\nKey=1", "x\r[Evil]\rKey=1", "x\r\n[Evil]\r\nKey=1"};
  for (const QString& value : hostile) {
    config_->WriteString(ccRemote, "Remote0", "Name", value);
    config_->Flush();
    auto reread = Reopened();
    EXPECT_EQ(IniTexts(reread->GetSections(ccRemote)), QStringList({"Remote0"}));
    // One entry means that "Key=1" stayed inside the value of Name and did not become a key.
    EXPECT_EQ(IniTexts(reread->ReadSectionValues(ccRemote, "Remote0")).size(), 1);
    EXPECT_EQ(reread->ReadString(ccRemote, "Remote0", "Name", ""), "x\r\n[Evil]\r\nKey=1\r\n");
  }
  // Names with line breaks are refused outright.
  EXPECT_THROW(config_->WriteString(ccRemote, "A\n[B]", "K", "v"), EConfigurationError);
  // Names have no multi-line form to fall back on, so the write call itself throws, before
  // anything is flushed.
  EXPECT_THROW(config_->WriteString(ccRemote, "A", "K\nEvil=1", "v"), EConfigurationError);
}

TEST_F(IniConfigurationTest, TypedValues) {
  config_->WriteInteger(ccMain, "S", "Int", -42);
  // 0.1f is not exactly 0.1: widened to double it is 0.10000000149011612, and the file gets its
  // first 15 significant digits.
  config_->WriteFloat(ccMain, "S", "Float", 0.1f);
  config_->WriteOnOff(ccMain, "S", "On", true);
  config_->WriteColor(ccMain, "S", "Color", RGBToColor(0x12, 0x34, 0x56));
  // "No colour" is stored as an empty value, so reading it gives the caller's default, 7 below,
  // and not kColorNone.
  config_->WriteColor(ccMain, "S", "NoColor", kColorNone);
  config_->Flush();
  const QByteArray file = FileBytes(ccMain);
  EXPECT_TRUE(file.contains("Int=-42\r\n"));
  EXPECT_TRUE(file.contains("Float=0.100000001490116\r\n"));
  EXPECT_TRUE(file.contains("On=on\r\n"));
  EXPECT_TRUE(file.contains("Color=#123456\r\n"));
  EXPECT_TRUE(file.contains("NoColor=\r\n"));
  EXPECT_EQ(config_->ReadColor(ccMain, "S", "NoColor", 7), 7);

  // Expected results of reading one stored text as three types, with -1, false and -1.0 as
  // defaults. Hex works for integers only ("$1F" is 1 * 16 + 15 = 31), and "0x" without digits
  // gives the default. Of these texts just "on", "true" and "1" mean on, in exactly that case, so
  // "On" and "12" do not. Floats take a comma or a point.
  struct Case {
    QString stored;
    int32_t integer;
    bool onOff;
    float number;
  } cases[] = {
      {"12", 12, false, 12.0f},     {"$1F", 31, false, -1.0f},   {"0x1f", 31, false, -1.0f},
      {"0x", -1, false, -1.0f},     {"abc", -1, false, -1.0f},   {"on", -1, true, -1.0f},
      {"true", -1, true, -1.0f},    {"On", -1, false, -1.0f},    {"1", 1, false, 1.0f},
      {"yes", -1, false, -1.0f},    {"0,5", -1, false, 0.5f},    {"0.5", -1, false, 0.5f},
      {"", -1, false, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    config_->WriteString(ccMain, "T", "V", c.stored);
    EXPECT_EQ(config_->ReadInteger(ccMain, "T", "V", -1), c.integer);
    EXPECT_EQ(config_->ReadOnOff(ccMain, "T", "V", false), c.onOff);
    EXPECT_FLOAT_EQ(config_->ReadFloat(ccMain, "T", "V", -1.0f), c.number);
  }
  // Missing keys give the defaults.
  EXPECT_TRUE(config_->ReadOnOff(ccMain, "T", "Missing", true));
  EXPECT_EQ(config_->ReadInteger(ccMain, "T", "Missing", 9), 9);

  // Six hex digits after "#" are needed, so the short form "#0F0" falls back to 99. A plain or "$"
  // number is taken as the colour value itself.
  struct ColorCase {
    QString stored;
    TColor color;
  } colors[] = {{"#00FF00", RGBToColor(0, 255, 0)}, {"#0F0", 99}, {"255", 255}, {"$FF", 255}, {"", 99}};
  for (const ColorCase& c : colors) {
    config_->WriteString(ccMain, "T", "C", c.stored);
    EXPECT_EQ(config_->ReadColor(ccMain, "T", "C", 99), c.color) << c.stored.toStdString();
  }
}

TEST_F(IniConfigurationTest, FontsUseFourKeysWithTheCurrentFontAsDefault) {
  TFontSpec font{"Sans", 10, 1, RGBToColor(1, 2, 3)};
  config_->WriteFont(ccGUI, "Font", "Title", font);
  // The keys are the given prefix plus a suffix, here "Title" plus "FontStyle". Removing one
  // leaves a font that is only partly stored.
  config_->DeleteKey(ccGUI, "Font", "TitleFontStyle");
  // ReadFont both reads and fills its argument: each value already in it serves as the default for
  // its own key. All four differ from the stored font, so it is clear which ones were replaced.
  TFontSpec read{"Other", 8, 4, clBlack};
  config_->ReadFont(ccGUI, "Font", "Title", read);
  EXPECT_EQ(read.Name, "Sans");
  EXPECT_EQ(read.Size, 10);
  EXPECT_EQ(read.Style, 4);  // missing key: the font keeps its own
  EXPECT_EQ(read.Color, RGBToColor(1, 2, 3));
}

// A later section overrides an earlier one only where it has the key: "None" does not hide "d",
// and N keeps the 1 from Default although Special is named last. With no sections at all the
// default is returned.
TEST_F(IniConfigurationTest, ReadsFromSeveralSectionsLetTheLastOneWin) {
  config_->WriteString(ccGUI, "Default", "K", "d");
  config_->WriteString(ccGUI, "Special", "K", "s");
  config_->WriteInteger(ccGUI, "Default", "N", 1);
  EXPECT_EQ(config_->ReadStringEx(ccGUI, {"Default", "Special"}, "K", "x"), "s");
  EXPECT_EQ(config_->ReadStringEx(ccGUI, {"Special", "Default"}, "K", "x"), "d");
  EXPECT_EQ(config_->ReadStringEx(ccGUI, {"Default", "None"}, "K", "x"), "d");
  EXPECT_EQ(config_->ReadStringEx(ccGUI, {}, "K", "x"), "x");
  EXPECT_EQ(config_->ReadIntegerEx(ccGUI, {"Default", "Special"}, "N", 0), 1);
  auto lines = config_->ReadSectionValuesEx(ccGUI, {"Default", "Special"});
  EXPECT_EQ(IniTexts(lines), QStringList({"K=d", "N=1", "K=s"}));
  // The combined list is joined, not merged, so K is in it twice and GetValue() finds the first.
  // This is the opposite of ReadStringEx(), which gives "s" for the same sections.
  EXPECT_EQ(lines->GetValue("K"), "d");
}

TEST_F(IniConfigurationTest, PasswordsUseTheBase64FormAndStayPrivate) {
  // The lengths sit on either side of a line break in the encoded text: 57 bytes give 57 / 3 * 4 =
  // 76 base64 characters, which stay on one line, while 60 bytes give 80 and are split, so that
  // value takes the multi-line form.
  const QString p57(57, QLatin1Char('p')), p60(60, QLatin1Char('q'));
  config_->WritePassword(ccDatabase, "Database0", "Password", p57);
  config_->WritePassword(ccDatabase, "Database1", "Password", p60);
  config_->WriteString(ccDatabase, "Database2", "Password", "typed in plain");
  // The prefix with nothing after it is a stored empty password, so reading it gives an empty
  // string and not the default "x". Text without the prefix, as in Database2, is returned
  // unchanged.
  config_->WriteString(ccDatabase, "Database3", "Password", "base64:");
  config_->Flush();
  const QByteArray file = FileBytes(ccDatabase);
  EXPECT_TRUE(file.contains("[Database0]\r\nPassword=base64:"));
  EXPECT_FALSE(file.contains("[Database0]\r\nPassword=**multiline**"));
  EXPECT_TRUE(file.contains("[Database1]\r\nPassword=**multiline**base64:"));
  EXPECT_FALSE(file.contains(p57.toUtf8()));
  auto reread = Reopened();
  EXPECT_EQ(reread->ReadPassword(ccDatabase, "Database0", "Password", ""), p57);
  EXPECT_EQ(reread->ReadPassword(ccDatabase, "Database1", "Password", ""), p60);
  EXPECT_EQ(reread->ReadPassword(ccDatabase, "Database2", "Password", ""), "typed in plain");
  EXPECT_EQ(reread->ReadPassword(ccDatabase, "Database3", "Password", "x"), "");

  // The folder and every file holding a password are for their owner only.
  const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                      QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  EXPECT_EQ(QFileInfo(folder_).permissions() & others, 0);
  // The owner needs the execute bit on a folder to reach the files in it, so closing it to others
  // must not take that away.
  EXPECT_TRUE(QFileInfo(folder_).permissions() & QFileDevice::ExeOwner);
  EXPECT_EQ(QFileInfo(FilePath(ccDatabase)).permissions() & others, 0);

  // A password written in another category makes that file private too, even one that existed.
  WriteFile(ccEncoder, "[Connection0]\r\nHost=h\r\n");
  // Group and others can read the file at first, so the last check passes only if saving the
  // password takes that access away.
  QFile::setPermissions(FilePath(ccEncoder), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ReadGroup);
  auto config = Reopened();
  config->WritePassword(ccEncoder, "Connection0", "Secret", "s3cret");
  config->Flush();
  EXPECT_EQ(QFileInfo(FilePath(ccEncoder)).permissions() & others, 0);
}

TEST_F(IniConfigurationTest, SectionsAndItems) {
  WriteFile(ccMain, "[Items]\r\nItem0=a\r\nItem1=\" b\"\r\nItem3=d\r\n[Empty]\r\n[Safe]\r\nK=kronenexport\r\n");
  // Items are read from Item0 upwards until a number is missing: without Item2, Item3 is not
  // reached. ReadSectionValues() below has no such rule and lists it.
  EXPECT_EQ(IniTexts(config_->ReadSectionItems(ccMain, "Items")), QStringList({"a", " b"}));
  EXPECT_TRUE(config_->SectionExists(ccMain, "items"));
  // A section without keys counts as not existing here, although GetSections() still lists it at
  // the end of this test.
  EXPECT_FALSE(config_->SectionExists(ccMain, "Empty"));
  EXPECT_FALSE(config_->SectionExists(ccMain, "None"));
  EXPECT_EQ(IniTexts(config_->ReadSectionValues(ccMain, "Items")), QStringList({"Item0=a", "Item1= b", "Item3=d"}));
  EXPECT_EQ(config_->ReadSectionValues(ccMain, "None")->GetCount(), 0);
  // The key is present, yet ReadStringSafe() answers with the caller's default, as it does for a
  // missing key. The next line shows that the default comes back with its spaces.
  EXPECT_EQ(config_->ReadStringSafe(ccMain, "Safe", "K", "mine"), "mine");
  EXPECT_EQ(config_->ReadStringSafe(ccMain, "Safe", "Missing", " mine "), " mine ");

  // Replaces the whole section: the old Item3 is gone and the numbers start at 0 again.
  config_->WriteSectionItems(ccMain, "Items", TStringsAdapter::FromList({"x", "y"}));
  EXPECT_EQ(IniTexts(config_->ReadSectionValues(ccMain, "Items")), QStringList({"Item0=x", "Item1=y"}));

  auto values = TConfigStringList::Create();
  values->Add("A=1");
  values->Add("no name");
  values->Add("B= spaced ");
  // Also replaces the section. "no name" has no "=" and is dropped, while the spaces around the
  // value of B are kept.
  config_->WriteSectionValues(ccMain, "Items", values);
  EXPECT_EQ(IniTexts(config_->ReadSectionValues(ccMain, "Items")), QStringList({"A=1", "B= spaced "}));
  // Appending keeps what is there: A gets its new value in its old place, and C is added at the
  // end.
  config_->AppendSectionValues(ccMain, "Items", TStringsAdapter::FromList({"C=3", "A=9"}));
  EXPECT_EQ(IniTexts(config_->ReadSectionValues(ccMain, "Items")), QStringList({"A=9", "B= spaced ", "C=3"}));

  // Key names ignore case here as well: "b" removes B.
  config_->DeleteKey(ccMain, "Items", "b");
  config_->EraseSection(ccMain, "Safe");
  config_->Flush();
  auto reread = Reopened();
  EXPECT_EQ(IniTexts(reread->ReadSectionValues(ccMain, "Items")), QStringList({"A=9", "C=3"}));
  EXPECT_EQ(IniTexts(reread->GetSections(ccMain)), QStringList({"Empty", "Items"}));  // rewritten sections move to the end
}

TEST_F(IniConfigurationTest, NumberedSectionListsLeaveNoStaleSections) {
  QByteArray text;
  for (int i = 0; i < 5; ++i) text += QStringLiteral("[Remote%1]\r\nType=T%1\r\n").arg(i).toUtf8();
  // Two sections that look like list members but must survive the rewrite: one has no number after
  // the prefix, the other spells the prefix in lower case.
  text += "[RemoteX]\r\nType=keep\r\n[remote9]\r\nType=other case\r\n";
  WriteFile(ccRemote, text);
  auto list = config_->ReadMultiSectionValues(ccRemote, "Remote");
  ASSERT_EQ(list->GetCount(), 5);
  EXPECT_EQ(list->GetItem(4)->ReadString("Type", ""), "T4");

  auto two = TConfigStringListList::Create();
  for (const char* type : {"A", "B"}) {
    auto values = TConfigStringList::Create();
    values->WriteString("Type", type);
    two->Add(values);
  }
  // Writing two entries has to remove all five old numbered sections first. If Remote2 to Remote4
  // stayed, the next read would count on through them and return five entries. The new sections go
  // to the end of the file.
  config_->WriteMultiSectionValues(ccRemote, "Remote", two);
  config_->Flush();
  auto reread = Reopened();
  EXPECT_EQ(IniTexts(reread->GetSections(ccRemote)), QStringList({"RemoteX", "remote9", "Remote0", "Remote1"}));
  EXPECT_EQ(reread->ReadMultiSectionValues(ccRemote, "Remote")->GetCount(), 2);
}

TEST_F(IniConfigurationTest, EmptySectionDoesNotEndAMultiSectionRead) {
  auto three = TConfigStringListList::Create();
  for (const char* type : {"A", "", "C"}) {
    auto values = TConfigStringList::Create();
    // The empty string stands for an entry without any values; its section must still be written,
    // or the list would end after the first entry.
    if (*type) values->WriteString("Type", type);
    three->Add(values);
  }
  config_->WriteMultiSectionValues(ccLogging, "LogInterface", three);
  config_->Flush();
  auto list = Reopened()->ReadMultiSectionValues(ccLogging, "LogInterface");
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_EQ(list->GetItem(1)->GetCount(), 0);
  EXPECT_EQ(list->GetItem(2)->ReadString("Type", ""), "C");

  // A hand-written file with an empty section in the middle reads on as well; a gap in the
  // numbers ends the list.
  WriteFile(ccLogging, "[LogInterface0]\r\nType=A\r\n[LogInterface1]\r\n[LogInterface2]\r\nType=C\r\n"
                       "[LogInterface4]\r\nType=E\r\n");
  // Sections 0, 1 and 2 are read, the empty one included; 3 is missing, so 4 is never reached.
  EXPECT_EQ(Reopened()->ReadMultiSectionValues(ccLogging, "LogInterface")->GetCount(), 3);
}

TEST_F(IniConfigurationTest, CopiesLiveUntilReleasedAndAreWrittenOnRelease) {
  config_->WriteString(ccMain, "S", "K", "1");
  EXPECT_FALSE(config_->ConfigExists(ccMain));  // nothing written before a flush
  config_->Flush();
  EXPECT_TRUE(config_->ConfigExists(ccMain));
  WriteFile(ccMain, "[S]\r\nK=edited\r\n");
  EXPECT_EQ(config_->ReadString(ccMain, "S", "K", ""), "1");  // the copy in memory holds
  // Drops the copies, so the next read loads the file again. The earlier flush left no change
  // pending that could overwrite the edited file.
  config_->ReleaseAllFiles();
  EXPECT_EQ(config_->ReadString(ccMain, "S", "K", ""), "edited");

  config_->WriteString(ccGUI, "S", "K", "on release");
  // Must come before Reopened() below: the file is written while the store is being released.
  config_.reset();  // the last reference writes the changed copies
  EXPECT_EQ(Reopened()->ReadString(ccGUI, "S", "K", ""), "on release");

  auto config = Reopened();
  config->WriteString(ccGUI, "S", "K2", "x");
  // Removes the file and the copy together, with the unsaved K2, so the value stored earlier in K
  // is gone too and the default is returned.
  config->EraseCategory(ccGUI);
  EXPECT_FALSE(QFileInfo::exists(FilePath(ccGUI)));
  EXPECT_EQ(config->ReadString(ccGUI, "S", "K", "gone"), "gone");
}

// The roles of one installation run as processes of their own over one root folder: each writes
// back only what it changed, so neither undoes the other's changes, whichever flushes first.
TEST_F(IniConfigurationTest, TwoStoresOnOneFolderKeepEachOthersChanges) {
  // Both orders are tried, because the store that flushes last is the one holding outdated values
  // of the other's keys.
  for (const bool firstFlushesFirst : {true, false}) {
    SCOPED_TRACE(firstFlushesFirst);
    WriteFile(ccMain, "[Options]\r\nA=0\r\nB=0\r\nShared=0\r\n[Old]\r\nX=1\r\n[Kept]\r\nY=1\r\n");
    auto first = Reopened(), second = Reopened();
    // Both read the file before either changes it.
    EXPECT_EQ(first->ReadString(ccMain, "Options", "A", ""), "0");
    // This read makes the second store load its copy now. Loaded only after the other's flush, it
    // would already hold the new values and the test would show nothing.
    EXPECT_EQ(second->ReadString(ccMain, "Options", "B", ""), "0");
    first->WriteString(ccMain, "Options", "A", "first");
    first->EraseSection(ccMain, "Old");
    first->WriteString(ccMain, "New", "Z", "first");
    second->WriteString(ccMain, "Options", "B", "second");
    second->DeleteKey(ccMain, "Options", "Shared");
    second->WriteString(ccMain, "Kept", "Y2", "second");
    if (firstFlushesFirst) {
      first->Flush();
      second->Flush();
    } else {
      second->Flush();
      first->Flush();
    }
    auto reader = Reopened();
    // The second store still has A=0 in its copy; had it saved the whole copy when flushing last,
    // "first" would be lost.
    EXPECT_EQ(reader->ReadString(ccMain, "Options", "A", ""), "first");
    EXPECT_EQ(reader->ReadString(ccMain, "Options", "B", ""), "second");
    EXPECT_EQ(reader->ReadString(ccMain, "Options", "Shared", "deleted"), "deleted");
    EXPECT_FALSE(reader->SectionExists(ccMain, "Old"));
    EXPECT_EQ(reader->ReadString(ccMain, "New", "Z", ""), "first");
    EXPECT_EQ(reader->ReadString(ccMain, "Kept", "Y", ""), "1");
    EXPECT_EQ(reader->ReadString(ccMain, "Kept", "Y2", ""), "second");
    // A later change of either store again writes back only itself.
    auto& earlier = firstFlushesFirst ? first : second;
    // The store that flushed first has not flushed since the other's changes reached the file, so
    // this save must keep them as well.
    earlier->WriteString(ccMain, "Options", "Later", "1");
    earlier->Flush();
    reader = Reopened();
    EXPECT_EQ(reader->ReadString(ccMain, "Options", "A", ""), "first");
    EXPECT_EQ(reader->ReadString(ccMain, "Options", "B", ""), "second");
    EXPECT_EQ(reader->ReadString(ccMain, "Options", "Later", ""), "1");
  }
  // No lock file stays behind.
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files), QStringList({"Velora.ini"}));
}

TEST_F(IniConfigurationTest, SavesAreAtomicAndAFailedSaveLosesNothing) {
  config_->WriteString(ccMain, "S", "K", "first");
  config_->Flush();
  // The file's place is taken by a folder: the save fails, the copy keeps its change.
  config_->WriteString(ccMain, "S", "K", "second");
  // A folder in the file's place makes the save fail whatever the user's rights are, since a file
  // cannot replace it.
  ASSERT_TRUE(QFile::remove(FilePath(ccMain)));
  ASSERT_TRUE(QDir().mkpath(FilePath(ccMain)));
  EXPECT_THROW(config_->Flush(), EConfigurationError);
  EXPECT_EQ(config_->ReadString(ccMain, "S", "K", ""), "second");
  ASSERT_TRUE(QDir(FilePath(ccMain)).removeRecursively());
  // No new write comes before this flush, so it saves "second" only if the failed attempt left the
  // change marked as pending.
  config_->Flush();
  EXPECT_EQ(Reopened()->ReadString(ccMain, "S", "K", ""), "second");
  // No temporary file stays behind in the folder.
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files), QStringList({"Velora.ini"}));
}

TEST_F(IniConfigurationTest, LocalSettingsRedirectOrRenameACategoryFile) {
  const QString elsewhere = root_.path() + QStringLiteral("/elsewhere.ini");
  const QString settings = root_.path() + QStringLiteral("/LocalSettings.ini");
  QFile file(settings);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // A redirect names a full path outside the configuration folder. An alias gives only a new base
  // name: the file stays in the folder and still gets the .ini ending.
  file.write(QStringLiteral("[ConfigRedirect]\r\nremote=%1\r\n[ConfigAlias]\r\ngui=gui-studio2\r\n")
                 .arg(elsewhere)
                 .toUtf8());
  // Closing writes out what QFile has buffered; otherwise the settings could be read while
  // incomplete.
  file.close();
  // The store was already created in SetUp(), so it must work out a category's file when it is
  // used and not when it is constructed.
  OpenLocalSettings(settings);

  config_->WriteString(ccRemote, "Remote0", "Type", "MIDI");
  config_->WriteString(ccGUI, "General", "K", "v");
  config_->Flush();
  EXPECT_TRUE(QFileInfo::exists(elsewhere));
  EXPECT_FALSE(QFileInfo::exists(FilePath(ccRemote)));
  EXPECT_TRUE(QFileInfo::exists(folder_ + QStringLiteral("gui-studio2.ini")));
  EXPECT_TRUE(config_->ConfigExists(ccGUI));
  EXPECT_EQ(Reopened()->ReadString(ccGUI, "General", "K", ""), "v");
}

// Four threads write 200 keys each, every thread to its own section, and flush at i = 0, 50, 100
// and 150. Flushes thus overlap with writes of other threads, and no key may get lost in between.
TEST_F(IniConfigurationTest, ThreadsShareOneStore) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) {
        config_->WriteInteger(ccMain, QStringLiteral("T%1").arg(t), QStringLiteral("K%1").arg(i), i);
        if (i % 50 == 0) config_->Flush();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // After the joins no thread can add more; this saves what came after the flushes at i = 150, so
  // all 200 keys per section are in the file.
  config_->Flush();
  auto reread = Reopened();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(reread->ReadSectionValues(ccMain, QStringLiteral("T%1").arg(t))->GetCount(), 200);
}

}  // namespace
}  // namespace velora
