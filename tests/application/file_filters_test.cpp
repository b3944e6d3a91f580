// File dialog filters from the factory's audio extensions and playlist importer classes.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "file_storage_fixtures.h"
#include "application/factory.h"
#include "application/file_filters.h"
#include "framework/class_attributes.h"
#include "framework/instance_object.h"
#include "framework/paths.h"
#include "framework/strings.h"

namespace velora {
namespace {

// Provides distinct class descriptions for the two importers; the test uses nothing else of it.
template <int N>
class TImporter final : public TInstanceObject {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo() {
    // N picks the identifier and must be 0 or 1.
    static const char* const kIDs[] = {"M3UImporter", "XMLImporter"};
    static const TClassInfo info = TClassInfo::Make<TImporter<N>>({ClassIDAttribute(kIDs[N])});
    return info;
  }
};

TEST(FileFilters, AudioAndPlaylistFilters) {
  test::TAppTestEnvironment env;
  for (const char* e : {"mp3", "flac"}) env.instance->Factory().RegisterAudioFileExtension(e);
  // The extensions come out sorted, flac first although mp3 was registered before it.
  EXPECT_EQ(GetAudioFileFilter(env.instance), "Audio files (*.flac;*.mp3)|*.flac;*.mp3|All files|*.*");

  // Each string is one dialog line, a description and its patterns parted by an equals sign, so
  // this class contributes two lines.
  auto m3u = std::make_shared<test::TFileStorageClass>(TImporter<0>::ClassInfo(),
                                              QStringList{"M3U playlist=*.m3u;*.m3u8", "Winamp playlist=*.pls"});
  auto xml = std::make_shared<test::TFileStorageClass>(TImporter<1>::ClassInfo(), QStringList{"XML playlist=*.xml"});
  // Priority 10 against 5 puts both M3U lines before the XML one.
  env.instance->Factory().RegisterClass(IID_IPlaylistImporter, m3u, 10);
  env.instance->Factory().RegisterClass(IID_IPlaylistImporter, xml, 5);
  std::vector<Ref<IFactoryClass>> classes;
  QString filter;
  GetPlaylistFileFilter(env.instance, classes, filter);
  // The first entry joins the patterns of all classes, then each line has its own entry, and the
  // catch-all comes last.
  EXPECT_EQ(filter,
            "All supported files|*.m3u;*.m3u8;*.pls;*.xml|M3U playlist|*.m3u;*.m3u8|Winamp playlist|*.pls|"
            "XML playlist|*.xml|All files|*.*");
  // Dialog filter k (from 1) belongs to classes[k - 2]: the class with two lines is there twice.
  ASSERT_EQ(classes.size(), 3u);
  // Filters 2 and 3 lead to m3u and filter 4 to xml; filters 1 and 5 belong to no class.
  EXPECT_EQ(classes[0], m3u);
  EXPECT_EQ(classes[1], m3u);
  EXPECT_EQ(classes[2], xml);
  // The simple form must give the same text without the class list.
  EXPECT_EQ(GetPlaylistFileFilterSimple(env.instance), filter);
}

TEST(FileFilters, ScriptAndActionListFiltersCarryTheEditionName) {
  EXPECT_EQ(GetScriptFileFilter(), "ZENTARO Script files (*.vrs)|*.vrs|All files|*.*");
  EXPECT_EQ(GetActionListFileFilter(), "ZENTARO Action List (*.vra)|*.vra|All files|*.*");
}

}  // namespace
}  // namespace velora
