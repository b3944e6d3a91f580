/*
 * Tests how module classes are ordered, how a main window class is chosen from those they offer,
 * and how modules are created, initialised and finalised. The tests fill a TModuleClassList from
 * static TModuleClass objects and check what comes out against a fixed expectation. The test
 * modules write to one shared event list, so a test has to clear it just before the step it wants
 * to observe. A module run goes through CreateAndInitializeModules, then FinalizeModules, and the
 * module list must stay filled until finalising is done.
 */
#include "application/module.h"

#include <gtest/gtest.h>

#include "app_test_support.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"

namespace velora {
namespace {

const QString kPartKind = QStringLiteral("{9A8B7C6D-1111-2222-3333-444455556666}");

// What happened to the test modules, in order.
QStringList& Events() {
  // Built on first use and shared by the whole test program, so entries left by an earlier test
  // stay until someone clears the list.
  static QStringList events;
  return events;
}

// N turns each instantiation into a type of its own with its own static ClassInfo, so the
// factory's results can be told apart as Part1, Part2 and so on.
template <int N>
class TPart final : public TInstanceObject {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPart<N>>({ClassIDAttribute(QStringLiteral("Part%1").arg(N))});
    return info;
  }
};

// A module class for the tests, named by its class identifier.
template <int N>
class TTestModule final : public TModule {
public:
  using TModule::TModule;
  // N is an index into this table and must lie between 0 and 7; TTestModule<4> is DBLite. The
  // table is mere numbering: in the program order DBLite and DBPro come before LayoutSkin.
  static const char* ID() {
    static const char* const kIDs[] = {"Core", "LayoutSkin", "Playout", "Playlist", "DBLite", "DBPro", "Extra", "Other"};
    return kIDs[N];
  }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestModule<N>>({ClassIDAttribute(ID())});
    return info;
  }
  void Initialize() override {
    // The base step runs first, so if it throws, no "Initialize" event is recorded.
    TModule::Initialize();
    Events() << QStringLiteral("Initialize %1").arg(ID());
  }
  void Finalize() override { Events() << QStringLiteral("Finalize %1").arg(ID()); }
};

class TTestWindow : public TBaseMainWindow {
public:
  using TBaseMainWindow::TBaseMainWindow;
  // Does nothing, as the test reads back just the values given to the constructor.
  void Run(const Ref<IStrings>&) override {}
};

// The tests compare window classes by address, so these objects must not be copied. The second
// argument is the class to inherit from; where the third is left out, the configuration parts come
// from the nearest ancestor that states them.
const TMainWindowClass kBasePlayoutWindow{"TBasePlayoutMainWindow"};
const TMainWindowClass kPlayoutWindow{"TPlayoutMainWindow", &kBasePlayoutWindow};
const TMainWindowClass kPlaylistWindow{"TPlaylistMainWindow", &kBasePlayoutWindow};
const TMainWindowClass kDesignerWindow{"TDesignerMainWindow", &kBasePlayoutWindow};
const TMainWindowClass kDBWindow{"TDBMainWindow"};
// An empty set passed explicitly counts as a statement: this class has no parts. Leaving the
// argument out is different and lets the lookup go on to the parent or the default.
const TMainWindowClass kServerWindow{"TDBServerMainWindow", nullptr, TInstanceConfigParts{}};
const TMainWindowClass kServerChildWindow{"TServerChild", &kServerWindow};
const TMainWindowClass kNegativeWindow{"TNegative"};

// Part1 and Part2 share priority 5 to show what happens between equals; Part3 with 1 has to end up
// behind both.
const TModuleClass& CoreModule() {
  static const TModuleClass cls = TModuleClass::Declare<TTestModule<0>>(
      {ProvidesClassAttribute<TPart<1>>(kPartKind, 5), ProvidesClassAttribute<TPart<2>>(kPartKind, 5),
       ProvidesClassAttribute<TPart<3>>(kPartKind, 1)});
  return cls;
}
const TModuleClass& LayoutModule() {
  static const TModuleClass cls =
      TModuleClass::Declare<TTestModule<1>>({ProvidesMainWindowAttribute("designer", kDesignerWindow, 0)});
  return cls;
}
const TModuleClass& PlayoutModule() {
  static const TModuleClass cls =
      TModuleClass::Declare<TTestModule<2>>({ProvidesMainWindowAttribute("playout", kPlayoutWindow, 100)});
  return cls;
}
// Offers the mode "playout" with the same priority 100 as PlayoutModule, so with both in a list
// the order of the modules decides. Part4 has priority 9 to show that it passes the core module's
// parts although its module is initialised later.
const TModuleClass& PlaylistModule() {
  static const TModuleClass cls = TModuleClass::Declare<TTestModule<3>>(
      {ProvidesMainWindowAttribute("playout", kPlaylistWindow, 100), ProvidesClassAttribute<TPart<4>>(kPartKind, 9)});
  return cls;
}
const TModuleClass& DBLiteModule() {
  static const TModuleClass cls =
      TModuleClass::Declare<TTestModule<4>>({ProvidesMainWindowAttribute("db", kDBWindow, 99)});
  return cls;
}
const TModuleClass& DBProModule() {
  static const TModuleClass cls = TModuleClass::Declare<TTestModule<5>>(
      {HiddenModuleAttribute(), ProvidesMainWindowAttribute("dbserver", kServerWindow, 0)});
  return cls;
}
// The negative priority keeps this window out of the choice by priority, while asking for the mode
// "never" still finds it.
const TModuleClass& ExtraModule() {
  static const TModuleClass cls =
      TModuleClass::Declare<TTestModule<6>>({ProvidesMainWindowAttribute("never", kNegativeWindow, -1)});
  return cls;
}
const TModuleClass& OtherModule() {
  static const TModuleClass cls = TModuleClass::Declare<TTestModule<7>>({});
  return cls;
}

QStringList IDs(const TModuleClassList& list) {
  QStringList ids;
  for (const TModuleClass* cls : list.Classes()) ids << cls->ClassID();
  return ids;
}

TEST(Modules, ModuleClassesTakeTheProgramOrderWhateverTheRegistrationOrder) {
  // Pins the length and both ends of the program order, so a module added to or removed from that
  // order changes this test too.
  EXPECT_EQ(ProgramModuleOrder().size(), 28);
  EXPECT_EQ(ProgramModuleOrder().first(), "Core");
  EXPECT_EQ(ProgramModuleOrder().last(), "PlaylistImportPro");
  TModuleClassList list;
  // Registered out of order on purpose: Core goes in fourth and comes out first, Extra goes in
  // first and comes out seventh.
  for (const TModuleClass* cls : {&ExtraModule(), &PlaylistModule(), &DBProModule(), &CoreModule(), &OtherModule(),
                                  &PlayoutModule(), &LayoutModule(), &DBLiteModule()})
    list.Register(*cls);
  EXPECT_EQ(IDs(list), QStringList({"Core", "DBLite", "DBPro", "LayoutSkin", "Playout", "Playlist", "Extra", "Other"}));
}

TEST(Modules, TheRoleIsChosenByModeOrByPriority) {
  TModuleClassList list;
  for (const TModuleClass* cls : {&CoreModule(), &DBLiteModule(), &DBProModule(), &LayoutModule(), &PlayoutModule(),
                                  &PlaylistModule(), &ExtraModule()})
    list.Register(*cls);
  // An empty mode chooses by priority, so playout with 100 beats db with 99. Two modules offer
  // playout at 100, and the one earlier in the program order wins. Modes are compared with case,
  // so "Playout" finds nothing.
  const struct {
    QString mode;
    const TMainWindowClass* expected;
  } cases[] = {{"", &kPlayoutWindow},       {"playout", &kPlayoutWindow}, {"db", &kDBWindow},
               {"designer", &kDesignerWindow}, {"never", &kNegativeWindow}, {"Playout", nullptr},
               {"tagger", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(FindMainWindowClass(list, c.mode), c.expected) << c.mode.toStdString();

  // Where FindMainWindowClass returns null, RequireMainWindowClass throws, and its message has to
  // quote the mode asked for.
  try {
    RequireMainWindowClass(list, "tagger");
    ADD_FAILURE() << "no error";
  } catch (const EMessage& error) {
    EXPECT_TRUE(error.Message().contains("\"tagger\"")) << error.Message().toStdString();
  }
  // Only a negative priority on offer: nothing is chosen without a mode.
  TModuleClassList negative;
  negative.Register(ExtraModule());
  EXPECT_EQ(FindMainWindowClass(negative, ""), nullptr);
  EXPECT_THROW(RequireMainWindowClass(TModuleClassList(), ""), EMessage);
}

TEST(Modules, ConfigurationPartsAreInheritedFromTheNearestDeclaringClass) {
  // Neither kPlayoutWindow nor its parent states any parts, so the default of all parts applies.
  // kServerChildWindow states none either, but its parent's empty set is found first and ends the
  // search.
  EXPECT_EQ(kPlayoutWindow.GetConfigParts(), kAllInstanceConfigParts);
  EXPECT_EQ(kServerWindow.GetConfigParts(), TInstanceConfigParts{});
  EXPECT_EQ(kServerChildWindow.GetConfigParts(), TInstanceConfigParts{});
  TTestWindow window("/radio/", "db", "Studio", "Main");
  EXPECT_EQ(window.RootFolder(), "/radio/");
  EXPECT_EQ(window.Mode(), "db");
  EXPECT_EQ(window.IconText(), "Studio");
  EXPECT_EQ(window.InstanceName(), "Main");
}

TEST(Modules, ModulesInitialiseInOrderRegisterTheirClassesAndFinaliseInReverse) {
  test::TAppTestEnvironment env;
  TModuleClassList list;
  for (const TModuleClass* cls : {&PlaylistModule(), &LayoutModule(), &CoreModule(), &DBProModule()})
    list.Register(*cls);
  Events().clear();
  // Declared after env, so the modules are destroyed before the instance they were created with.
  TModuleList modules;
  QStringList log;
  CreateAndInitializeModules(list, env.instance, modules, [&](const QString& line) { log << line; });
  EXPECT_EQ(log, QStringList({"Loading module Core...", "Loading module DBPro...", "Loading module LayoutSkin...",
                              "Loading module Playlist..."}));
  EXPECT_EQ(Events(), QStringList({"Initialize Core", "Initialize DBPro", "Initialize LayoutSkin",
                                   "Initialize Playlist"}));
  // Equal priorities keep declaration order, and modules registered later come behind.
  QStringList classes;
  // By priority this gives 9 for Part4, 5 for Part1 and Part2, and 1 for Part3.
  for (const auto& cls : env.instance->Factory().GetClasses(kPartKind)) classes << cls->GetClassID();
  EXPECT_EQ(classes, QStringList({"Part4", "Part1", "Part2", "Part3"}));
  // The index counts in the same sorted list, where 0 is Part4 and 1 is Part1. The cast to a
  // reference throws if the object is of another type, which also fails the test.
  EXPECT_EQ(dynamic_cast<TInstanceObject&>(*env.instance->Factory().CreateObject(kPartKind, 1)).GetObjectInfo(),
            "TPart<1>");

  // Stops the test on a wrong count, since the next lines fetch items by index. With four modules,
  // index 4 is the first one out of range.
  ASSERT_EQ(modules.GetCount(), 4);
  EXPECT_FALSE(modules.GetItem(0)->IsHidden());
  EXPECT_TRUE(modules.GetItem(1)->IsHidden());
  EXPECT_EQ(modules.GetItem(2)->GetCommandList()->GetCount(), 0);
  EXPECT_THROW(modules.GetItem(4), EListError);

  // Drops the "Initialize" events so that the comparison below sees finalising alone.
  Events().clear();
  FinalizeModules(modules);
  EXPECT_EQ(Events(), QStringList({"Finalize Playlist", "Finalize LayoutSkin", "Finalize DBPro", "Finalize Core"}));
  modules.Clear();
  EXPECT_EQ(modules.GetCount(), 0);
}

// Built-in kinds told apart by the error their playlists raise.
template <int N>
class TKinds final : public TBuiltInKinds {
public:
  // Throws without looking at its argument, which is why PlaylistError can pass null.
  Ref<IPlaylist> CreatePlaylist(const Ref<IInstanceData>&) override {
    throw EMessage(QStringLiteral("playlist of kinds %1").arg(N));
  }
};

// The core module with the built-in kinds, and a later module that stands in for them.
const TModuleClass& CoreWithKinds() {
  static const TModuleClass cls = TModuleClass::Declare<TTestModule<0>>(
      {ProvidesBuiltInKindsAttribute<TKinds<1>>(), ProvidesClassAttribute<TPart<1>>(kPartKind, 0)});
  return cls;
}
const TModuleClass& OtherWithKinds() {
  static const TModuleClass cls = TModuleClass::Declare<TTestModule<7>>({ProvidesBuiltInKindsAttribute<TKinds<2>>()});
  return cls;
}

QString PlaylistError(TBuiltInKinds& kinds) {
  try {
    kinds.CreatePlaylist(nullptr);
    return QStringLiteral("made one");
  } catch (const Exception& error) {
    return error.Message();
  }
}

TEST(Modules, TheBuiltInKindsComeFromTheLastClassThatProvidesThem) {
  // Without a provider the result is still a usable object, whose playlists fail with the general
  // message. With two providers the later one in the program order replaces the earlier.
  const struct {
    std::vector<const TModuleClass*> classes;
    QString error;
  } cases[] = {
      {{}, "Don't have any classes of this kind"},
      {{&LayoutModule(), &PlayoutModule()}, "Don't have any classes of this kind"},
      {{&PlayoutModule(), &CoreWithKinds()}, "playlist of kinds 1"},
      // Registered first, but placed after the core module by the program order.
      {{&OtherWithKinds(), &CoreWithKinds()}, "playlist of kinds 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.toStdString());
    TModuleClassList list;
    for (const TModuleClass* cls : c.classes) list.Register(*cls);
    std::shared_ptr<TBuiltInKinds> first = CreateBuiltInKinds(list), second = CreateBuiltInKinds(list);
    ASSERT_TRUE(first);
    EXPECT_EQ(PlaylistError(*first), c.error);
    EXPECT_NE(first, second);  // one object per factory
  }

  // The module that provides them registers its classes as any other.
  test::TAppTestEnvironment env;
  TModuleClassList list;
  list.Register(CoreWithKinds());
  TModuleList modules;
  CreateAndInitializeModules(list, env.instance, modules, {});
  EXPECT_EQ(env.instance->Factory().GetClasses(kPartKind).size(), 1u);
  FinalizeModules(modules);
}

// A module class whose class declares no description of its own is known by its own class name.
class TNamedModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TNamedModule>({ClassIDAttribute("Named")});
    return info;
  }
};
// Inherits the static ClassInfo of TNamedModule, which says "Named". Declaring the module class
// has to notice that this description belongs to the base and fall back to the class name.
class TUnnamedModule final : public TNamedModule {
public:
  using TNamedModule::TNamedModule;
};

TEST(Modules, AModuleClassWithoutADescriptionOfItsOwnIsKnownByItsClassName) {
  EXPECT_EQ(TModuleClass::Declare<TNamedModule>({}).ClassID(), "Named");
  const TModuleClass unnamed = TModuleClass::Declare<TUnnamedModule>({});
  EXPECT_EQ(unnamed.ClassID(), "TUnnamedModule");
  test::TAppTestEnvironment env;
  // The created module must report the same identifier as its module class, not the inherited
  // "Named".
  EXPECT_EQ(unnamed.CreateModule(env.instance)->GetObjectClassID(), "TUnnamedModule");
}

}  // namespace
}  // namespace velora
