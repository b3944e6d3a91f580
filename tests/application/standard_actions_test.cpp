// Routines that reach the instance's services by convention: default folders, module lookup,
// running scripts, the preferred class of a kind, class attributes, progress indicators, the bug
// report of debug mode and the names of the standard action list files.
#include "application/standard_actions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "application/crash_report.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services_double.h"
#include "framework/core_test_support.h"
#include "framework/persistent_storage.h"

namespace velora {
namespace {

// A scripting module that records what it is asked to run.
class TTestScriptingModule final : public TModule, public virtual IScriptingModule {
public:
  using TModule::TModule;
  void RunScript(const QString& iFilename, const QString& iParameters,
                 const Ref<IInterface>& iCurrentPlaylist) override {
    runs << iFilename + QStringLiteral("|") + iParameters;
    hadPlaylist = iCurrentPlaylist != nullptr;
  }
  bool IsScriptAllowed(const QString&) override { return true; }
  void AllowScriptFolder(const QString&) override {}
  QStringList runs;
  bool hadPlaylist = false;
};

class TPlainModule final : public TModule {
public:
  using TModule::TModule;
};

struct TInstanceFixture {
  TInstanceFixture() : instance(TInstanceData::Create(root.path())) {}
  // The system log's texts once a marker logged now has arrived.
  QStringList LogLines() {
    const QString marker = QStringLiteral("-- marker --");
    instance->GetLogger()->SystemLog(lcDebug, marker, true);
    QStringList lines;
    test::PumpUntil([&] {
      lines = test::LogEntryTexts(*instance->GetLogger());
      return lines.contains(marker);
    });
    lines.removeAll(marker);
    return lines;
  }
  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

TEST(StandardActionLists, KeysCaptionsAndFileNames) {
  TInstanceFixture f;
  struct Case {
    TStandardActionList list;
    const char* file;
    const char* caption;
  };
  const Case cases[] = {
      {salMenu, "MenuActions.vra", "Action Menu"},
      {salStartup, "StartupActions.vra", "After Startup"},
      {salPlaylistEmpty, "PlaylistEmptyActions.vra", "When playlist runs empty during automation"},
      {salOnAir, "OnAirActions.vra", "When entering ON AIR mode"},
      {salExtPFLOff, "ExtPFLOffActions.vra", "When non-player PFL output is stopped"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QDir::cleanPath(StandardActionListFileName(f.instance, c.list)),
              QDir(f.root.path()).filePath(QStringLiteral("config/") + QLatin1String(c.file)));
    EXPECT_EQ(TEnum<TStandardActionList>::ToCaption(c.list), QLatin1String(c.caption));
  }
  EXPECT_EQ(TEnum<TStandardActionList>::Keys().size(), 10);
}

TEST(DefaultDirectories, AreReadFromTheirOwnCategoryByKey) {
  TInstanceFixture f;
  QTemporaryDir scripts;
  Ref<IConfiguration> config = f.instance->GetConfig();
  const QString section = QStringLiteral("DefaultDirectories");
  config->WriteString(ccDefaultDirectories, section, QStringLiteral("RunScript"), scripts.path());
  config->WriteString(ccDefaultDirectories, section, QStringLiteral("InsertFiles"), QStringLiteral("/no/such/folder"));

  EXPECT_EQ(GetDefaultDirectory(*config, ddRunScript, QStringLiteral("x")), scripts.path());
  EXPECT_EQ(GetDefaultDirectory(*config, ddInsertFiles, {}), QStringLiteral("/no/such/folder"));
  EXPECT_EQ(GetDefaultDirectory(*config, ddFileRecorder, QStringLiteral("fallback")), QStringLiteral("fallback"));

  // The folder to work in is handed to the caller; the process's current folder stays.
  const QString before = QDir::currentPath();
  EXPECT_EQ(ChangeToDefaultDirectory(f.instance, ddRunScript), scripts.path());
  // A missing or unset folder gives the kind's own folder in the root folder, else the root folder:
  // never the process's working folder.
  const QString root = QDir::cleanPath(f.root.path());
  EXPECT_EQ(ChangeToDefaultDirectory(f.instance, ddInsertFiles), root);  // missing folder
  EXPECT_EQ(ChangeToDefaultDirectory(f.instance, ddFileRecorder), root);  // none configured
  ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("audio")));
  EXPECT_EQ(ChangeToDefaultDirectory(f.instance, ddFileRecorder), QDir(root).filePath(QStringLiteral("audio")));
  EXPECT_EQ(QDir::currentPath(), before);
}

TEST(ModuleLookup, FindsTheFirstModuleOfferingTheInterface) {
  TInstanceFixture f;
  EXPECT_EQ(GetModule<IScriptingModule>(f.instance, false), nullptr);
  try {
    GetModule<IScriptingModule>(f.instance, true);
    FAIL() << "found a module that is not there";
  } catch (const EModuleNotFound& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Module not found"));
  }
  EXPECT_THROW(RunScriptFile(f.instance, QStringLiteral("x.vsc"), {}), EModuleNotFound);

  IModuleList* modules = f.instance->GetModules();
  ASSERT_NE(modules, nullptr);
  modules->Add(CreateObject<TPlainModule>(f.instance));
  auto first = CreateObject<TTestScriptingModule>(f.instance);
  auto second = CreateObject<TTestScriptingModule>(f.instance);
  modules->Add(first);
  modules->Add(second);
  EXPECT_EQ(GetModule<IScriptingModule>(f.instance, true), first);

  RunScriptFile(f.instance, QStringLiteral("/scripts/hour.vsc"), QStringLiteral("a b"));
  EXPECT_EQ(first->runs, QStringList{QStringLiteral("/scripts/hour.vsc|a b")});
  EXPECT_FALSE(first->hadPlaylist);
  EXPECT_TRUE(second->runs.isEmpty());
}

// Classes told apart by identifier and class priority.
template <int N>
class TEditorClass final : public TInstanceObject {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    static const char* const kIDs[] = {"Low", "HighFirst", "HighSecond"};
    static const int kPriorities[] = {1, 5, 5};
    static const TClassInfo info =
        TClassInfo::Make<TEditorClass<N>>({ClassIDAttribute(kIDs[N]), ClassPriorityAttribute(kPriorities[N])});
    return info;
  }
};

TEST(PreferredFactoryClass, IsTheHighestPriorityAndTheFirstOfEqualOnes) {
  TInstanceFixture f;
  const QString kind = QStringLiteral("{6A1B2C3D-0000-4000-8000-000000000001}");
  EXPECT_EQ(GetPreferredFactoryClass(f.instance, kind), nullptr);
  IFactory& factory = *f.instance->GetFactory();
  factory.RegisterClass(kind, CreateAdapter<TEditorClass<0>>(), 0);
  factory.RegisterClass(kind, CreateAdapter<TEditorClass<1>>(), 0);
  factory.RegisterClass(kind, CreateAdapter<TEditorClass<2>>(), 0);
  Ref<IFactoryClass> preferred = GetPreferredFactoryClass(f.instance, kind);
  ASSERT_NE(preferred, nullptr);
  EXPECT_EQ(preferred->GetClassID(), QStringLiteral("HighFirst"));
}

class TAttributedBase {
public:
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TAttributedBase>(
        {ClassCategoryAttribute(QStringLiteral("Base category")), PNGImageAttribute(QStringLiteral("base"))});
    return info;
  }
};
class TAttributedChild {
public:
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TAttributedChild, TAttributedBase>({PNGImageAttribute(QStringLiteral("child"))});
    return info;
  }
};

TEST(ClassAttributeLookup, OwnAttributeFirstThenTheNearestAncestorWhenInherited) {
  const TClassInfo& child = TAttributedChild::ClassInfo();
  const TClassAttribute* image = FindClassAttribute(TClassAttributeKind::PNGImage, child, false);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Text, QStringLiteral("child"));
  EXPECT_EQ(FindClassAttribute(TClassAttributeKind::ClassCategory, child, false), nullptr);
  const TClassAttribute* category = FindClassAttribute(TClassAttributeKind::ClassCategory, child, true);
  ASSERT_NE(category, nullptr);
  EXPECT_EQ(category->Text, QStringLiteral("Base category"));
  EXPECT_EQ(FindClassAttribute(TClassAttributeKind::ClassColor, child, true), nullptr);
}

TEST(ProgressIndicators, AMissingOneBecomesADummyAndAGivenOneStays) {
  Ref<IProgressIndicator> none;
  EnsureProgressIndicator(none);
  ASSERT_NE(none, nullptr);
  none->SetPosition(5);  // usable without checks
  Ref<IProgressIndicator> given = std::make_shared<TDummyProgressIndicator>();
  Ref<IProgressIndicator> kept = given;
  EnsureProgressIndicator(kept);
  EXPECT_EQ(kept, given);
}

// The crash reporter's settings are process-wide: each test restores them.
struct TBugReportFile {
  TBugReportFile() : saved(GetCrashReportSettings()) {
    TCrashReportSettings settings = saved;
    settings.ReportFile = folder.filePath(QStringLiteral("bugreport.txt"));
    settings.AutoSave = true;
    SetCrashReportSettings(settings);
  }
  ~TBugReportFile() { SetCrashReportSettings(saved); }
  QString Path() const { return folder.filePath(QStringLiteral("bugreport.txt")); }
  QTemporaryDir folder;
  TCrashReportSettings saved;
};

TEST(BugReport, OnlyInDebugModeIsAReportSavedAndLogged) {
  TBugReportFile file;
  TInstanceFixture f;
  f.instance->SetOptions(f.instance->GetOptions().Exclude(goDebugMode));
  CreateBugReport(f.instance);
  EXPECT_FALSE(QFile::exists(file.Path()));
  EXPECT_FALSE(f.LogLines().join(u'\n').contains(QStringLiteral("Bug report saved as")));

  f.instance->SetOptions(f.instance->GetOptions().Include(goDebugMode));
  CreateBugReport(f.instance);
  EXPECT_TRUE(f.LogLines().contains(QStringLiteral("Bug report saved as ") + file.Path()));
  if (!IsCrashReporterPaused()) { EXPECT_TRUE(QFile::exists(file.Path())); }
}

TEST(BugReport, StoredItemsThatCannotBeBuiltLeaveOneInDebugMode) {
  TBugReportFile file;
  TInstanceFixture f;
  f.instance->SetOptions(f.instance->GetOptions().Include(goDebugMode));
  IFactory& factory = *f.instance->GetFactory();
  EXPECT_THROW(factory.CreatePlaylistItemFromXMLString(QStringLiteral("<PlaylistItem Class=\"NoSuchItem\"/>")),
               EFactoryError);
  auto tree = CreatePersistentObject();
  tree->SetString(QStringLiteral("Class"), QStringLiteral("NoSuchItem"));
  EXPECT_THROW(factory.CreatePlaylistItemFromPersistentObject(tree), EFactoryError);
  EXPECT_EQ(f.LogLines().count(QStringLiteral("Bug report saved as ") + file.Path()), 2);
}

}  // namespace
}  // namespace velora
