// The standard action kinds: their table and stored form, the serial send on a pseudo-terminal
// cable, commands split before their values are filled in, stream addresses, and the containers
// with their failures. The kinds that drive playlists run on the playout engine's own instance
// (tests/playout).
#include <gtest/gtest.h>

#include <QDir>
#include <thread>

#include "application/remote_controller.h"
#include "application/socat_cable.h"
#include "action_test_support.h"
#include "framework/message.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/xml_document.h"
#include "model/simple_items.h"
#include "model/standard_action_kinds.h"

namespace velora {
namespace {

using namespace velora::test;

// Creates actions by class ID through the instance's factory, gives them settings and checks what
// can be seen from outside: stored XML, captions, error messages, bytes on a cable, commands sent
// and recorded runs. Tests build their objects on a TActionFixture, and NewKind is the way from a
// class ID to a typed action, optionally placed in a list. Sending over the serial port and
// sending commands are asynchronous, so their fixtures send a known marker after the value under
// test and wait for it before comparing. Container tests read what ran from the shared
// TActionRecorder and what failed from the log.
struct TStandardKindRow {
  const char* id;
  const char* category;
  const char* description;
};

// The kinds in the order the core module registers them.
const TStandardKindRow kKinds[] = {
    {"ComPortSend", "Miscellaneous", "Send data to serial port"},
    {"ExecuteCommand", "Miscellaneous", "Execute command"},
    {"ActionContainer", "Miscellaneous", "Work an action list"},
    {"EmergencyActionContainer", "Miscellaneous", "Emergency actions"},
    {"DummyAction", "Miscellaneous", "No action"},
    {"PlayFile", "File", "Play file"},
    {"InsertFile", "File", "Insert file"},
    {"LoadPlaylist", "Playlist", "Load playlist"},
    {"LoadAndPlayPlaylist", "Playlist", "Load and play playlist"},
    {"InsertPlaylist", "Playlist", "Insert playlist"},
    {"InsertAndPlayPlaylist", "Playlist", "Insert and play playlist"},
    {"AppendPlaylist", "Playlist", "Append playlist"},
    {"ShufflePlaylist", "Playlist", "Shuffle playlist"},
    {"AutomationOn", "Automation", "Enable automation"},
    {"AutomationOff", "Automation", "Disable automation"},
    {"AutomationPlay", "Automation", "Start automation playback"},
    {"AutomationNext", "Automation", "Fade to next item"},
    {"AutomationStop", "Automation", "Stop automation playback"},
    {"PlayStream", "Stream", "Play stream"},
    {"InsertStream", "Stream", "Insert stream"},
};

// Used in two ways: as the prefix that picks the failure lines out of the log, and by its length
// to cut the failed action's caption out of such a line.
const QString kStandardErrorLine = QStringLiteral("Error executing action ");

// T has to be an interface or class that the kind named by the ID really implements. A cast that
// fails is recorded as a test failure, but null is still returned, because EXPECT_TRUE does not
// leave the function.
template <class T = IAction>
Ref<T> NewKind(TActionFixture& f, const QString& id, const Ref<IActionList>& list = nullptr) {
  Ref<IInterface> object = f.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), id);
  // The list receives the same object that is returned, so settings made by the caller afterwards
  // are settings of the list's own action. Tests rely on this when they add first and configure
  // later.
  if (list) list->Add(object);
  auto kind = std::dynamic_pointer_cast<T>(object);
  EXPECT_TRUE(kind) << id.toStdString();
  return kind;
}

// Returns the message of the Exception that the call throws, or an empty string when it returns
// normally. A comparison with a non-empty message therefore also fails when nothing was thrown;
// exceptions of other types pass through to the test.
QString StandardErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Exception& e) {
    return e.Message();
  }
  return QString();
}

// Walks the factory's classes in registration order and collects those the table knows. Comparing
// the whole list at the end catches a missing kind, a doubled one and a changed order alike.
TEST(StandardActionKinds, AreRegisteredInTheirOrderWithCategoryAndDescription) {
  TActionFixture f;
  QStringList ids, expected;
  for (const TStandardKindRow& row : kKinds) expected << QLatin1String(row.id);
  for (const Ref<IFactoryClass>& cls : f.instance->GetFactory()->GetClasses(QString::fromLatin1(IAction::IID))) {
    const int at = expected.indexOf(cls->GetClassID());
    // The factory may hold action classes outside the table, such as kinds used only by tests.
    // They are passed over, so they may stand anywhere between the standard ones.
    if (at < 0) continue;
    ids << cls->GetClassID();
    EXPECT_EQ(cls->GetClassCategory(), QLatin1String(kKinds[at].category)) << kKinds[at].id;
    EXPECT_EQ(cls->GetClassDescription(), QLatin1String(kKinds[at].description)) << kKinds[at].id;
    EXPECT_EQ(cls->GetClassPriority(), 0);
    // An object made from the ID has to report the same ID, since that is what the stored form
    // writes as its class and what loading uses to create the action again.
    EXPECT_EQ(NewKind(f, cls->GetClassID())->GetObjectClassID(), cls->GetClassID());
  }
  EXPECT_EQ(ids, expected);
}

// Every kind, with every field set, saved to an action list file and loaded back.
TEST(StandardActionKinds, SaveToAnActionListFileAndLoadBackEqual) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  for (const TStandardKindRow& row : kKinds) {
    // Adding happens inside NewKind, in table order, so index i of the list belongs to row i of
    // kKinds in the checks further down.
    Ref<IAction> action = NewKind(f, QLatin1String(row.id), list);
    // The angle brackets and the ampersand have to be escaped in the file; written raw they would
    // break the XML or come back changed.
    action->SetTitle(QStringLiteral("Step <%1> & more").arg(QLatin1String(row.id)));
    action->SetTimeOffset(-90);
    action->SetPlaylist(1);
    action->SetOptions({aoUseVariables});
    // Supports gives null for a kind without the interface, so one loop body serves the whole
    // table and sets just the fields a kind has. The text mixes a non-ASCII letter, markup
    // characters and a placeholder, which must be stored unexpanded although substitution is
    // switched on.
    if (auto text = Supports<IBaseStringAction>(action)) text->SetData(QStringLiteral("/media/Über & <x>/a%T{hh}.mp3"));
    if (auto serial = Supports<IComPortAction>(action)) serial->SetPort(QStringLiteral("COM3"));
    if (auto command = std::dynamic_pointer_cast<TExecuteCommandAction>(action))
      command->SetCommand(QStringLiteral("PLAYER 1-1 START; SYSTEMLOG %R{note}"));
    if (auto url = Supports<IURLAction>(action)) {
      url->SetURL(QStringLiteral("http://radio.example/live?a=1&b=%T{hh}"));
      url->SetItemTitle(QStringLiteral("Live"));
    }
    // The half second shows that the duration is not cut to whole seconds on its way through the
    // file.
    if (auto stream = Supports<IStreamAction>(action)) stream->SetDuration(3600.5);
    // The nested list is filled through the container that already sits in the outer list, so
    // saving has to descend one level.
    if (auto container = Supports<IActionListAction>(action)) {
      NewKind(f, QStringLiteral("DummyAction"), container->GetActionList())->SetTitle(QStringLiteral("inner"));
      NewKind<TExecuteCommandAction>(f, QStringLiteral("ExecuteCommand"), container->GetActionList())
          ->SetCommand(QStringLiteral("ON AIR"));
    }
  }
  const QString path = f.root.filePath(QStringLiteral("kinds.vra"));
  list->SaveToFile(path);
  Ref<IActionList> loaded = f.NewList();
  loaded->LoadFromFile(path);
  // Fatal, because the loop below uses one index for both lists and for the table.
  ASSERT_EQ(loaded->GetCount(), list->GetCount());
  for (int i = 0; i < list->GetCount(); ++i) {
    SCOPED_TRACE(kKinds[i].id);
    EXPECT_EQ(loaded->GetItem(i)->GetObjectClassID(), QLatin1String(kKinds[i].id));
    // Equals compares the loaded action with the one that was saved; on a mismatch the XML of the
    // loaded action is printed to show which field differs.
    EXPECT_TRUE(loaded->GetItem(i)->Equals(list->GetItem(i))) << loaded->GetItem(i)->GetXML(true).toStdString();
    EXPECT_EQ(loaded->GetItem(i)->GetCaption(), list->GetItem(i)->GetCaption());
  }
  // Index 2 is the ActionContainer row of the table.
  auto container = Supports<IActionListAction>(loaded->GetItem(2));
  ASSERT_TRUE(container);
  // The inner DummyAction was titled "inner", yet its caption is the kind's description: a title
  // has no part in a caption. The command does, in brackets.
  EXPECT_EQ(container->GetActionList()->GetCaptions(), QStringLiteral("No action, Execute command (ON AIR)"));
}

// The element order of the stored form: own fields, the base fields, the data element last.
TEST(StandardActionKinds, StoredFormPutsTheDataElementLastAndLeavesOutEmptyNestedLists) {
  struct Case {
    const char* id;
    QStringList elements;  // child element names, in order
  };
  // ComPortSend and PlayFile never get a data value here, yet their Data and Filename elements are
  // expected: the data element is written even when empty. The container's untouched list, in
  // contrast, leaves no element, so only Title remains. Kinds without a data value end with the
  // base field Title.
  const Case cases[] = {
      {"ComPortSend", {"Port", "Title", "Data"}},
      {"PlayFile", {"Title", "Filename"}},
      {"ShufflePlaylist", {"Title", "Filename"}},
      {"PlayStream", {"Duration", "URL", "ItemTitle", "Title"}},
      {"ActionContainer", {"Title"}},
      {"ExecuteCommand", {"Command", "Title"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh fixture for each case keeps one kind's objects and log apart from the next.
    TActionFixture f;
    Ref<IAction> action = NewKind(f, QLatin1String(c.id));
    action->SetTitle(QStringLiteral("t"));
    if (auto serial = Supports<IComPortAction>(action)) serial->SetPort(QStringLiteral("COM1"));
    if (auto stream = Supports<IStreamAction>(action)) {
      stream->SetDuration(60);
      stream->SetURL(QStringLiteral("http://x"));
      stream->SetItemTitle(QStringLiteral("X"));
    }
    if (auto command = std::dynamic_pointer_cast<TExecuteCommandAction>(action)) command->SetCommand(QStringLiteral("A"));
    Ref<ISXMLDocument> doc = action->GetXMLDoc();
    Ref<ISXMLNode> root = doc->GetDocumentElement();
    // The root element has the same name for these kinds; the Class attribute alone tells them
    // apart.
    EXPECT_EQ(root->GetNodeName(), QStringLiteral("Action"));
    EXPECT_EQ(root->GetAttribute(QStringLiteral("Class")), QLatin1String(c.id));
    QStringList names;
    Ref<ISXMLNodeList> children = root->GetChildNodes();
    // Only elements are collected, so text nodes such as indentation between them cannot disturb
    // the order check.
    for (int i = 0; i < children->GetCount(); ++i)
      if (children->GetItem(i)->IsElement()) names << children->GetItem(i)->GetNodeName();
    EXPECT_EQ(names, c.elements);
  }
}

TEST(StandardActionKinds, TheDataValueReadsTheLastElementAndTravelsInEveryForm) {
  TActionFixture f;
  auto action = NewKind<IBaseStringAction>(f, QStringLiteral("ComPortSend"));
  // Two Data elements stand around a Port element. The later one wins, giving "last", and the Port
  // between them is still read.
  action->LoadFromXML(CreateXMLDocFromXML(QStringLiteral(
                          "<Action Class=\"ComPortSend\"><Data>first</Data><Port>COM2</Port><Data>last</Data></Action>"))
                          ->GetDocumentElement());
  EXPECT_EQ(action->GetData(), QStringLiteral("last"));
  EXPECT_EQ(Supports<IComPortAction>(action)->GetPort(), QStringLiteral("COM2"));
  // Loaded into the same object, which still holds "last". An absent element has to reset the
  // value to empty, or settings of an earlier load would leak into the next one.
  action->LoadFromXML(
      CreateXMLDocFromXML(QStringLiteral("<Action Class=\"ComPortSend\"><Port>COM2</Port></Action>"))->GetDocumentElement());
  EXPECT_EQ(action->GetData(), QString());

  action->SetData(QStringLiteral("$0D0A"));
  auto tree = NewKind<IBaseStringAction>(f, QStringLiteral("ComPortSend"));
  // The tree form is a second way of storing besides XML, with its own code path, so the value is
  // checked there separately, as it is for Assign and Clone below.
  tree->Load(action->Save(0));
  EXPECT_EQ(tree->GetData(), QStringLiteral("$0D0A"));
  auto assigned = NewKind<IBaseStringAction>(f, QStringLiteral("ComPortSend"));
  assigned->Assign(action);
  EXPECT_EQ(assigned->GetData(), QStringLiteral("$0D0A"));
  EXPECT_EQ(std::dynamic_pointer_cast<IBaseStringAction>(action->Clone())->GetData(), QStringLiteral("$0D0A"));
  action->Clear();
  EXPECT_EQ(action->GetData(), QString());

  // These captions equal the element names of the stored form, Data for the serial kind and
  // Filename for the file kinds.
  EXPECT_EQ(action->GetDataCaption(), QStringLiteral("Data"));
  auto file = NewKind<IBaseFileAction>(f, QStringLiteral("PlayFile"));
  EXPECT_EQ(file->GetDataCaption(), QStringLiteral("Filename"));
}

TEST(StandardActionKinds, CaptionsShowTheSettings) {
  struct Case {
    const char* id;
    QString data, port, command, url, itemTitle;
    QString caption;
  };
  // A kind's settings follow its description in brackets, and without settings the brackets are
  // left out. For streams the item title wins, giving "Play stream (Live)", and the URL takes its
  // place when the title is empty.
  const Case cases[] = {
      {"ComPortSend", "$0D0A", "COM3", {}, {}, {}, "Send data to serial port (COM3, $0D0A)"},
      {"ExecuteCommand", {}, {}, "ON AIR", {}, {}, "Execute command (ON AIR)"},
      {"PlayFile", "/m/a.mp3", {}, {}, {}, {}, "Play file (/m/a.mp3)"},
      {"AppendPlaylist", "/m/b.vpl", {}, {}, {}, {}, "Append playlist (/m/b.vpl)"},
      {"PlayStream", {}, {}, {}, "http://x/live", "Live", "Play stream (Live)"},
      {"InsertStream", {}, {}, {}, "http://x/live", {}, "Insert stream (http://x/live)"},
      {"ActionContainer", {}, {}, {}, {}, {}, "Work an action list"},
      {"DummyAction", {}, {}, {}, {}, {}, "No action"},
      {"AutomationNext", {}, {}, {}, {}, {}, "Fade to next item"},
  };
  TActionFixture f;
  for (const Case& c : cases) {
    Ref<IAction> action = NewKind(f, QLatin1String(c.id));
    // Set on every case to show that a title of the action's own never reaches its caption.
    action->SetTitle(QStringLiteral("not shown"));
    if (auto text = Supports<IBaseStringAction>(action)) text->SetData(c.data);
    if (auto serial = Supports<IComPortAction>(action)) serial->SetPort(c.port);
    if (auto command = std::dynamic_pointer_cast<TExecuteCommandAction>(action)) command->SetCommand(c.command);
    if (auto url = Supports<IURLAction>(action)) {
      url->SetURL(c.url);
      url->SetItemTitle(c.itemTitle);
    }
    EXPECT_EQ(action->GetCaption(), c.caption) << c.id;
  }
}

// --- serial port --------------------------------------------------------------------------------

// COM1 is the near end of a socat cable; every other port name stands for a missing device.
struct TSerialFixture {
  // Builds settings for COM1 to COM50. It is static because the constructor needs the result for f
  // before the fixture is complete. Only COM1 points to the cable's device file; the other ports
  // point to a path that does not exist, so no test can open a real device of the machine.
  static std::vector<TMainSetting> PortSettings(const QString& folder) {
    std::vector<TMainSetting> settings;
    for (int n = 1; n <= 50; ++n)
      settings.push_back({QStringLiteral("COM%1").arg(n), QStringLiteral("Device"),
                          n == 1 ? folder + QStringLiteral("/ttyV0") : folder + QStringLiteral("/absent"), ccSerial});
    return settings;
  }
  TSerialFixture() : cable(folder.path()), f(PortSettings(folder.path())) {}
  // Runs the action with `data`, then a marker byte, and gives what arrived before the marker.
  QByteArray Send(const QString& data) {
    // Bytes arrive some time after Execute, and a value such as "$" sends none at all, so waiting
    // for the data itself could never tell "nothing yet" from "nothing". The marker byte behind it
    // gives a definite end.
    Run(data);
    Run(QStringLiteral("$FF"));
    ++markers;
    QByteArray received;
    PumpUntil([&] {
      received = cable.Received();
      // Received holds everything since the cable was opened, earlier markers included, so the
      // wait is for as many 0xFF bytes as there have been calls. The data under test must not
      // contain 0xFF itself.
      return received.count(char(0xFF)) >= markers;
    });
    // Drops this call's marker and then keeps what follows the marker before it. With "\r\n", FF,
    // "$AB", FF received, cutting the last byte leaves the earlier FF at index 2, and the result
    // is "$AB". On the first call lastIndexOf gives -1, so the copy starts at 0.
    const QByteArray all = received.left(received.size() - 1);
    return all.mid(all.lastIndexOf(char(0xFF)) + 1);
  }
  // Each call uses a new action, so no setting is carried over from the value before. An exception
  // from Execute is passed on to the caller.
  void Run(const QString& data) {
    auto action = NewKind<IComPortAction>(f, QStringLiteral("ComPortSend"));
    action->SetPort(QStringLiteral("COM1"));
    action->SetData(data);
    action->Execute(0, 0);
  }

  // The order of these members matters: the cable is made inside the folder, and the instance gets
  // settings that name the cable's device. Destruction runs the other way round, so the instance
  // goes first and the folder last.
  QTemporaryDir folder;
  TSocatCable cable;
  TActionFixture f;
  int markers = 0;
};

TEST(ComPortSend, SendsTextOrHexadecimalBytesThroughThePort) {
  TSerialFixture s;
  ASSERT_TRUE(s.cable.Ready()) << "socat made no pseudo terminals (is it installed?)";
  struct Case {
    QString data;
    QByteArray bytes;
  };
  // A single leading "$" announces hexadecimal pairs in either letter case; a doubled one stands
  // for text that begins with one "$". "$ABC" sends the pair AB and drops the C, while "$" and an
  // empty value send nothing. Other text is sent in the legacy code page, one byte a character, so
  // the euro sign becomes 0x80 and Omega becomes "?".
  const Case cases[] = {
      {"$0D0A", QByteArray("\r\n")},
      {"$$AB", QByteArray("$AB")},
      {"$ABC", QByteArray("\xAB")},
      {"", QByteArray()},
      {"$", QByteArray()},
      {"Hello", QByteArray("Hello")},
      {"$0d0a41", QByteArray("\r\nA")},
      {QStringLiteral("Grüße €5"), QByteArray("Gr\xFC\xDF" "e \x80" "5")},  // the legacy code page
      {QStringLiteral("Ωmega"), QByteArray("?mega")},                              // a character it lacks
  };
  for (const Case& c : cases) EXPECT_EQ(s.Send(c.data), c.bytes) << c.data.toStdString();
  // The single digit left over is reported with the action that sent it.
  const QStringList warnings = s.f.LogLinesStartingWith(QStringLiteral("Send data to serial port (COM1, $ABC)"));
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("odd number of digits"))) << warnings[0].toStdString();
  EXPECT_EQ(s.f.LogLinesStartingWith(QStringLiteral("Send data to serial port (COM1, Ωmega)")),
            QStringList{QStringLiteral("Send data to serial port (COM1, Ωmega): 1 characters have no place in the "
                                       "legacy code page and are sent as \"?\".")});
}

TEST(ComPortSend, RefusesUnknownPortsAndDigitsThatAreNoHexadecimalPair) {
  TSerialFixture s;
  ASSERT_TRUE(s.cable.Ready()) << "socat made no pseudo terminals (is it installed?)";
  auto action = NewKind<IComPortAction>(s.f, QStringLiteral("ComPortSend"));
  action->SetPort(QStringLiteral("COM2"));
  action->SetData(QStringLiteral("Hello"));
  // The port is refused when the action runs, not when it is set, and the message names it.
  EXPECT_EQ(StandardErrorOf([&] { action->Execute(0, 0); }), QStringLiteral("Invalid serial port: COM2"));
  action->SetPort(QStringLiteral("COM1"));
  // The first pair is valid and the second is not. The message quotes only the offending pair,
  // with the "$" in front.
  action->SetData(QStringLiteral("$0DZZ"));
  EXPECT_EQ(StandardErrorOf([&] { action->Execute(0, 0); }), QStringLiteral("'$ZZ' is not a valid integer value"));
  // Nothing of the refused value went out.
  EXPECT_EQ(s.Send(QStringLiteral("ok")), QByteArray("ok"));
}

// --- commands -----------------------------------------------------------------------------------

struct TCommandFixture {
  // The recorder's queue observes the remote controller, so commands executed there arrive as
  // recorded messages that the tests can read.
  TCommandFixture() {
    handle = f.instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
    f.instance->GetRemoteController()->AddObserver(handle);
  }
  // The queue calls into the recorder, so it is deleted here, while both the recorder and the
  // instance still exist; the members are destroyed only after this body.
  ~TCommandFixture() {
    f.instance->GetMessageDispatcher()->DeleteQueue(handle);
  }
  // The commands sent by running `command`, up to the marker command sent after it.
  QStringList Run(const QString& command, TActionOptions options) {
    auto action = NewKind<TExecuteCommandAction>(f, QStringLiteral("ExecuteCommand"));
    action->SetCommand(command);
    action->SetOptions(options);
    action->Execute(0, 0);
    // Sent directly to the controller after the action has returned, so it is queued behind the
    // action's own commands. Once it is recorded, nothing of the action is still on its way, even
    // if the action sent no command.
    f.instance->GetRemoteController()->ExecuteCommand(QStringLiteral("END"));
    PumpUntil([&] { return recorder.Names().contains(QStringLiteral("EXECUTE:END")); });
    // Other recorded messages are filtered out. The last entry left is the END marker, which is
    // not part of the result.
    QStringList sent = recorder.Names().filter(QStringLiteral("EXECUTE:"));
    sent.removeLast();
    return sent;
  }
  TActionFixture f;
  TMessageRecorder recorder;
  TMessageHandle handle = 0;
};

TEST(ExecuteCommand, SplitsTheLineBeforeFillingInValues) {
  struct Case {
    const char* name;
    QString command;
    bool useVariables;
    QStringList sent;
  };
  // The note expands to "news; AUTOMATION 1 OFF". Split first, the line gives two commands, and
  // the semicolon in the value stays inside the second; expanding first would give three and
  // switch the automation off. Blanks in front of a command are removed and those behind it kept,
  // as in "OFF AIR ". A command that expands to nothing is not sent.
  const Case cases[] = {
      {"a value holding \";\" stays one command", "PLAYER 1-1 START; SYSTEMLOG %R{note}", true,
       {"EXECUTE:PLAYER 1-1 START", "EXECUTE:SYSTEMLOG news; AUTOMATION 1 OFF"}},
      {"without substitution the text is literal", "SYSTEMLOG %R{note}", false, {"EXECUTE:SYSTEMLOG %R{note}"}},
      {"empty commands are left out", ";ON AIR;; OFF AIR ;", false, {"EXECUTE:ON AIR", "EXECUTE:OFF AIR "}},
      {"a value that fills nothing sends nothing", "%R{missing}", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder keeps what it has received, so a new fixture per case is needed for the
    // comparison to see only that case's commands.
    TCommandFixture t;
    t.f.instance->SetRuntimeData(QStringLiteral("note"), QStringLiteral("news; AUTOMATION 1 OFF"));
    EXPECT_EQ(t.Run(c.command, c.useVariables ? TActionOptions{aoUseVariables} : TActionOptions{}), c.sent);
  }
}

// --- streams ------------------------------------------------------------------------------------

TEST(StreamActions, TheURLIsExpandedForTheActionsOffsetOnlyWithSubstitution) {
  TActionFixture f;
  const QString url = QStringLiteral("http://radio.example/%T{yyyy-mm-dd hh:nn}.mp3");
  // The concrete base class is needed because the test calls CreateStreamItem directly and so
  // needs no playlist.
  auto action = std::dynamic_pointer_cast<TBaseStreamAction>(NewKind(f, QStringLiteral("InsertStream")));
  ASSERT_TRUE(action);
  action->SetURL(url);
  action->SetTimeOffset(60);
  // The offset is already set, but without the option the placeholder has to stay in the URL
  // unchanged.
  EXPECT_EQ(action->CreateStreamItem(0)->GetURL(), url);
  action->SetOptions({aoUseVariables});
  auto expected = [&] {
    // Times count in days, so the action's offset of 60 seconds is added as 60 / 86400 of a day,
    // one minute after the instance's clock.
    return QStringLiteral("http://radio.example/") +
           FormatDateTimeEx(QStringLiteral("yyyy-mm-dd hh:nn"), f.instance->FakeNow() + 60 / 86400.0) +
           QStringLiteral(".mp3");
  };
  const QString before = expected();
  const QString result = action->CreateStreamItem(0)->GetURL();
  const QString after = expected();  // the minute may turn meanwhile
  EXPECT_TRUE(result == before || result == after) << result.toStdString();
}

// --- automation ---------------------------------------------------------------------------------

TEST(AutomationActions, OutsideThePlayoutThereIsNoPlaylistToDrive) {
  TActionFixture f;
  // The fixture's instance is not a playout instance, so the action fails with a message of its
  // own instead of silently doing nothing.
  EXPECT_EQ(StandardErrorOf([&] { NewKind(f, QStringLiteral("AutomationOn"))->Execute(0, 0); }),
            QStringLiteral("No playout instance."));
}

// --- containers ---------------------------------------------------------------------------------

TEST(ActionContainer, RunsItsListWithTheDefaultPlaylistAndBothOffsets) {
  TActionFixture f;
  Ref<IActionList> outer = f.NewList();
  auto container = NewKind<IActionListAction>(f, QStringLiteral("ActionContainer"), outer);
  container->SetTimeOffset(30);
  container->SetPlaylist(1);  // not applied to its actions
  f.NewRecord(QStringLiteral("a"), container->GetActionList());
  // Runs with default playlist 2 and offset 10. The inner action is given playlist 2, not the
  // container's 1, and the two offsets add up to 30 + 10 = 40.
  outer->Execute(2, 10);
  const auto runs = TActionRecorder::Get().Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].playlist, 2);
  EXPECT_EQ(runs[0].timeOffset, 40);
  // Execute works the nested list on the calling thread and has finished when it returns, which is
  // why the runs can be read without waiting.
  EXPECT_EQ(runs[0].thread, std::this_thread::get_id());
}

// A failure inside a container is handled by its own list first, then fails the container, so the
// emergency actions around it run too.
TEST(ActionContainer, AFailureInsideReachesTheEmergencyActionsOfBothLists) {
  struct Case {
    const char* name;
    const char* inner;  // r<name>: records, e<name>: emergency, f: fails
    const char* outer;  // the same, and c: the container, C: an emergency container holding `inner`
    QStringList runs;
    QStringList errors;
  };
  // In the first case f fails and eIn runs inside; the container then counts as failed in the
  // outer list, so eOut runs and rAfter is skipped. Two errors are logged, the inner one first. An
  // emergency container behaves like any emergency action: it runs rE after a failure and is
  // passed over otherwise.
  const Case cases[] = {
      {"inner failure", "f eIn", "c eOut rAfter", {"In", "Out"}, {"Failing step", "Work an action list"}},
      {"nothing fails", "rA eIn", "c eOut rAfter", {"A", "After"}, {}},
      {"emergency container after a failure", "rE", "f C rAfter", {"E"}, {"Failing step"}},
      {"emergency container without a failure", "rE", "rA C", {"A"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionFixture f;
    // The first character of a token chooses the action and the rest is its name, so "rAfter"
    // records "After". Tokens are separated by exactly one blank.
    auto fill = [&](const Ref<IActionList>& list, const char* tokens, const Ref<IActionList>& inner) {
      for (const QString& token : QString::fromLatin1(tokens).split(u' ')) {
        const QString name = token.mid(1);
        if (token[0] == u'r') f.NewRecord(name, list);
        if (token[0] == u'e') f.NewAction<TEmergencyTestAction>(list)->SetName(name);
        if (token[0] == u'f') f.NewAction<TFailingAction>(list);
        if (token[0] == u'c' || token[0] == u'C') {
          auto container = NewKind<IActionListAction>(
              f, token[0] == u'c' ? QStringLiteral("ActionContainer") : QStringLiteral("EmergencyActionContainer"), list);
          // The container takes over the contents of `inner`, so that list has to be filled before
          // the outer one is built.
          container->GetActionList()->Copy(inner);
        }
      }
    };
    Ref<IActionList> inner = f.NewList();
    fill(inner, c.inner, nullptr);
    Ref<IActionList> outer = f.NewList();
    fill(outer, c.outer, inner);
    outer->Execute(0, 0);
    EXPECT_EQ(TActionRecorder::Get().Names(), c.runs);
    QStringList errors;
    for (const QString& line : f.LogLinesStartingWith(kStandardErrorLine)) {
      EXPECT_TRUE(line.endsWith(QStringLiteral(": Device is gone"))) << line.toStdString();
      // Cuts off the fixed prefix and keeps the text up to the first colon. "Error executing
      // action Failing step: Device is gone" becomes "Failing step".
      errors << line.mid(kStandardErrorLine.size()).section(u':', 0, 0);
    }
    EXPECT_EQ(errors, c.errors);
  }
}

// Lists run copies: a container's run uses the nested list copied with it when the run was
// requested, and the container in the list stays free for editing while the copy runs.
TEST(ActionContainer, RunsTheNestedListAsItWasWhenTheRunWasRequested) {
  TActionFixture f;
  Ref<IActionList> outer = f.NewList();
  auto container = NewKind<IActionListAction>(f, QStringLiteral("ActionContainer"), outer);
  // Held, this action stops in the middle of its run until Release, which gives the test a
  // definite moment at which the copy is running.
  f.NewRecord(QStringLiteral("a"), container->GetActionList())->SetHold(true);
  outer->ExecuteAsync(0, 0);
  // Without this wait the edits below could come before the run has really begun and would prove
  // nothing about a running copy.
  ASSERT_TRUE(TActionRecorder::Get().WaitUntilHeld());
  // While the copy waits, the listed container and its list can be changed.
  f.NewRecord(QStringLiteral("b"), container->GetActionList());
  container->SetTitle(QStringLiteral("edited"));
  TActionRecorder::Get().Release();
  // The first run has to be recorded before the second is requested, or the order of the names
  // would not be certain.
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(1));
  f.NewRecord(QStringLiteral("marker"), outer);
  outer->ExecuteAsync(0, 0);
  // The count is the total since the start: one run from the first request and three from the
  // second.
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(4));
  // The first request knew only "a"; "b" was added while it was held and shows up in the second
  // run alone, together with the marker that was added to the outer list.
  EXPECT_EQ(TActionRecorder::Get().Names(), (QStringList{"a", "a", "b", "marker"}));
}

TEST(DummyAction, DoesNothing) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  NewKind(f, QStringLiteral("DummyAction"), list);
  // The record behind the dummy shows that the list goes on after it, so doing nothing counts as
  // success and not as a failure.
  f.NewRecord(QStringLiteral("after"), list);
  list->Execute(0, 0);
  EXPECT_EQ(TActionRecorder::Get().Names(), QStringList{QStringLiteral("after")});
  EXPECT_TRUE(f.LogLinesStartingWith(kStandardErrorLine).isEmpty());
}

}  // namespace
}  // namespace velora
