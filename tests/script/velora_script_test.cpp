// The script object with its plug-ins: creation, compile events and declarations, finalisation,
// errors raised with the joined messages.
#include <gtest/gtest.h>

#include "application/app_test_support.h"
#include "application/factory.h"
#include "application/factory_class.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "script/velora_script.h"

namespace velora {
namespace {

// What the plug-ins did, in order.
std::vector<std::string>& Events() {
  // One list for the whole process, shared by the plug-ins, the script routines and the tests. It
  // outlives each test, so the fixture has to empty it.
  static std::vector<std::string> events;
  return events;
}

// Logs each call it gets from the script object and declares the routines Triple and Note, which
// the scripts below call.
class TTestScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestScriptPlugin>(
        {ClassIDAttribute("TestScriptPlugin"), ClassDescriptionAttribute("Test script plug-in")});
    return info;
  }
  void OnCreate(const Ref<IScript>&) override {
    Events().push_back(std::string("create, playlist ") + (fCurrentPlaylist ? "set" : "none"));
  }
  // Runs at every compilation, so the routines are declared anew each time; the second compilation
  // must accept the same headers again.
  void OnCompile(const Ref<IScript>& iScript) override {
    Events().push_back("compile");
    // The header gives the script the name and parameter types, while the callback reads its
    // arguments by position from 0: Triple(14) returns 42.
    bool declared = iScript->AddFunction([](script::NativeCall& c) { c.ReturnInt(c.Int(0) * 3); },
                                         "function Triple(n: integer): integer;");
    Events().push_back(declared ? "declared" : "refused");
    // A header that does not parse declares nothing.
    if (iScript->AddFunction([](script::NativeCall&) {}, "function Broken(: integer;")) Events().push_back("broken?");
    // Note writes to the same list as the plug-in events, so a test can check in one comparison
    // when the script ran relative to them.
    iScript->AddFunction(
        [](script::NativeCall& c) { Events().push_back("print " + c.Text(0)); }, "procedure Note(const s: string);");
  }
  void Finalize() override { Events().push_back("finalize test"); }
};

// A second factory plug-in, registered after the first: its events come after the first one's.
class TSecondScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TSecondScriptPlugin>(
        {ClassIDAttribute("SecondScriptPlugin"), ClassDescriptionAttribute("Second script plug-in")});
    return info;
  }
  void OnCreate(const Ref<IScript>&) override { Events().push_back("create second"); }
  void OnCompile(const Ref<IScript>&) override { Events().push_back("compile second"); }
  void Finalize() override { Events().push_back("finalize second"); }
};

// Gives each test an application environment whose factory takes the plug-in classes a test
// registers before it creates its script.
class ScriptObject : public ::testing::Test {
protected:
  // Finalize events of an earlier test's script may still be in the list, since such a script can
  // be destroyed after that test's last check.
  void SetUp() override { Events().clear(); }
  test::TAppTestEnvironment env_;
};

// With no plug-in class registered, the core plug-in is the only one, and it is enough for the
// script to know TPlayerStates. Compile and Execute report failure by raising, so returning
// normally is the check.
TEST_F(ScriptObject, CoreAloneCompilesAScriptUsingNoModuleRoutine) {
  auto script = TVeloraScript::Create(env_.instance, nullptr);
  ASSERT_EQ(script->Plugins().size(), 1u);
  script->Source = "var s: TPlayerStates;\nbegin\n  s := [psOffAir];\nend.\n";
  script->Compile();
  script->Execute();
}

TEST_F(ScriptObject, FactoryPluginsCreatedOnceCompiledEachTimeFinalizedInOrder) {
  // Classes must be registered before the script is created, because creation is when the plug-ins
  // are made. The order of these two lines is the order expected in the events.
  env_.instance->Factory().RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TTestScriptPlugin>(), 0);
  env_.instance->Factory().RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TSecondScriptPlugin>(), 0);
  // The playlist model lies above this library: a token that only stands for a playlist's identity.
  auto playlist = std::shared_ptr<IPlaylist>(reinterpret_cast<IPlaylist*>(new int(0)), [](IPlaylist* p) {
    // The memory was allocated as an int and has to be deleted as one. The token may be compared
    // and passed on, but not used as a playlist.
    delete reinterpret_cast<int*>(p);
  });
  {
    // The enclosing block ends the script's life before the events are compared; without it the
    // two finalize entries would be missing from the list.
    auto script = TVeloraScript::Create(env_.instance, playlist);
    // The core plug-in plus the two from the factory.
    ASSERT_EQ(script->Plugins().size(), 3u);
    // Outside a compilation nothing is declared.
    EXPECT_FALSE(script->AddFunction([](script::NativeCall&) {}, "procedure Late;"));
    script->Source = "begin\n  Note(IntToStr(Triple(14)));\nend.\n";
    script->Compile();
    script->Execute();
    // The same object compiles again without new plug-ins being created: the expected list has one
    // create entry per plug-in but two compile entries.
    script->Compile();
    script->Execute();
    // A finished compilation closes declaration again, so the refusal does not hold only before
    // the first one.
    EXPECT_FALSE(script->AddFunction([](script::NativeCall&) {}, "procedure Late;"));
    // The core plug-in comes first and has the current playlist; the factory's has none.
    EXPECT_EQ(std::dynamic_pointer_cast<TBaseScriptPlugin>(script->Plugins()[0])->CurrentPlaylist(), playlist);
  }
  // Finalisation follows the order of creation, not the reverse. The entry "broken?" must not
  // appear, as it would mean that the malformed header was accepted.
  EXPECT_EQ(Events(), (std::vector<std::string>{"create, playlist none", "create second", "compile", "declared",
                                                "compile second", "print 42", "compile", "declared", "compile second",
                                                "print 42", "finalize test", "finalize second"}));
}

TEST_F(ScriptObject, CompileAndRunErrorsAreRaisedWithTheirTexts) {
  auto script = TVeloraScript::Create(env_.instance, nullptr);
  // Only the file name, without its directory, appears in the messages.
  script->ScriptFilename = "/scripts/x.vrs";
  // An error does not stop the compiler at the first statement: both unknown names are reported.
  // For row 2 the message is about 'a', not about the missing expression.
  script->Source = "begin\n  a := ;\n  b := 1;\nend.\n";
  try {
    script->Compile();
    // Reached only when Compile returns without raising; the same pattern guards Execute below.
    FAIL() << "compiled";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().toStdString(),
              "[Error] x.vrs(2:3): Unknown identifier 'a'\r\n[Error] x.vrs(3:3): Unknown identifier 'b'\r\n");
  }
  script->Source = "var z: integer;\nbegin\n  z := 4 div z;\nend.\n";
  // The object can be used again after a failed compilation once it has a new source.
  script->Compile();
  try {
    script->Execute();
    FAIL() << "ran";
  } catch (const Exception& e) {
    // z is never assigned and starts at zero. Column 10 is where the div operator stands, not the
    // start of the statement, and unlike compile messages the text has no line ending.
    EXPECT_EQ(e.Message().toStdString(), "Runtime error: (3,10) Division by zero");
  }
}

// A plug-in that registers a type on a unit whose registration has ended.
class TLateRegistrationPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TLateRegistrationPlugin>(
        {ClassIDAttribute("LateRegistrationPlugin"), ClassDescriptionAttribute("Late registration")});
    return info;
  }
  // Finish ends the builder's registration phase and hands the unit to the script, so the AddType
  // call made later in OnCompile comes too late.
  void OnCreate(const Ref<IScript>& iScript) override { iScript->AddPSPlugin(fBuilder.Finish()); }
  // The builder raises here; the script object turns that into a compile message instead of
  // letting the error pass through as it is.
  void OnCompile(const Ref<IScript>&) override { fBuilder.AddType("TLate", "( lateOne )"); }
  void Finalize() override {}

private:
  // A member because the builder is needed again in OnCompile, after OnCreate has returned.
  script::UnitBuilder fBuilder{"Late"};
};

TEST_F(ScriptObject, RegistrationOutsideItsPhaseFailsTheCompilation) {
  env_.instance->Factory().RegisterClass(QString::fromLatin1(IScriptPlugin::IID),
                                         CreateAdapter<TLateRegistrationPlugin>(), 0);
  auto script = TVeloraScript::Create(env_.instance, nullptr);
  script->ScriptFilename = "/scripts/late.vrs";
  // The source itself is valid, so the failure can come only from the plug-in. That is also why
  // the message points at 1:1, which marks no fault in the text.
  script->Source = "begin\nend.\n";
  try {
    script->Compile();
    FAIL() << "compiled";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().toStdString(),
              "[Error] late.vrs(1:1): This function can only be called from within the OnUses event\r\n");
  }
  // After a failed compilation there is nothing to run, and Execute raises too.
  EXPECT_THROW(script->Execute(), Exception);
}

TEST_F(ScriptObject, ProceduresReachedByName) {
  auto script = TVeloraScript::Create(env_.instance, nullptr);
  script->Source = "var n: integer;\nprocedure OnTimer;\nbegin\n  n := n + 1;\n  if n = 2 then raise Exception.Create('second');\nend;\nbegin\nend.\n";
  // Before a compilation a lookup gives an empty procedure rather than raising; a name the script
  // lacks gives the same result below.
  EXPECT_TRUE(script->GetProcMethod("ONTIMER").IsEmpty());
  script->Compile();
  // The source spells the name OnTimer, so the lookup ignores case.
  TScriptProc proc = script->GetProcMethod("ONTIMER");
  ASSERT_FALSE(proc.IsEmpty());
  EXPECT_TRUE(script->GetProcMethod("ONMISSING").IsEmpty());
  // Call returns a run-time error instead of raising it, and an empty result means success. The
  // global n keeps its value between calls: it is 1 after this one and 2 in the next, which
  // raises.
  EXPECT_FALSE(proc.Call({}));
  auto error = proc.Call({});
  ASSERT_TRUE(error);
  // Row 5, column 17 is the raise statement inside the procedure.
  EXPECT_EQ(error->Text(), "Runtime error: (5,17) second");
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// Declares the function Where and keeps a handle to the script's event procedure, which the test
// then calls itself.
class TTestNotificationPlugin : public TBaseNotificationScriptPlugin {
public:
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestNotificationPlugin>(
        {ClassIDAttribute("TestNotificationPlugin"), ClassDescriptionAttribute("Test notification plug-in")});
    return info;
  }
  void OnCompile(const Ref<IScript>& iScript) override {
    Events().push_back("notification compile");
    iScript->AddFunction([](script::NativeCall& c) { c.ReturnString("background"); }, "function Where: string;");
  }
  // The lookup belongs here and not in OnCompile, because the script's procedures can be found
  // only once its source has been compiled.
  void AfterCompile(const Ref<IScript>& iScript) override {
    fOnMidi = iScript->GetProcMethod("ONMIDIMESSAGE");
    Events().push_back(fOnMidi.IsEmpty() ? "no handler" : "handler found");
  }
  void SubscribeToMessages(const Ref<IStrings>& iMessages) override { iMessages->Add("MIDI_MESSAGE"); }
  TScriptProc fOnMidi;

protected:
  // Left empty because the test delivers no message: it calls the stored procedure directly.
  void HandleMessage(const Ref<IBaseMessage>&) override {}
};

TEST_F(ScriptObject, BackgroundScriptDeclaresAfterScriptPluginsAndFindsItsEventProcedures) {
  env_.instance->Factory().RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TTestScriptPlugin>(), 0);
  env_.instance->Factory().RegisterClass(QString::fromLatin1(INotificationScriptPlugin::IID),
                                         CreateAdapter<TTestNotificationPlugin>(), 0);
  auto script = TVeloraNotificationScript::Create(env_.instance, 7);
  ASSERT_EQ(script->NotificationPlugins().size(), 1u);
  // The subscriptions are collected during creation, so they can be read before anything is
  // compiled.
  ASSERT_TRUE(script->SubscribedMessages());
  EXPECT_EQ(script->SubscribedMessages()->GetCount(), 1);
  EXPECT_EQ(script->SubscribedMessages()->GetItem(0), "MIDI_MESSAGE");
  // The procedure uses Note from the script plug-in and Where from the notification plug-in, so it
  // compiles only if both have declared their routines.
  script->Source = "procedure OnMidiMessage(n: integer);\nbegin\n  Note(Where + ' ' + IntToStr(n));\nend;\nbegin\nend.\n";
  script->Compile();
  auto plugin = std::dynamic_pointer_cast<TTestNotificationPlugin>(script->NotificationPlugins()[0]);
  ASSERT_FALSE(plugin->fOnMidi.IsEmpty());
  // The argument list must match the procedure's parameters; 60 arrives as n. The program's main
  // block need not have run first.
  EXPECT_FALSE(plugin->fOnMidi.Call({script::Value::Int(60)}));
  // The script is still alive here, so no finalize entry is expected.
  EXPECT_EQ(Events(), (std::vector<std::string>{"create, playlist none", "compile", "declared", "notification compile",
                                                "handler found", "print background 60"}));
}

}  // namespace
}  // namespace velora
