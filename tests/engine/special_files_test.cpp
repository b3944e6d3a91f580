// Audio files that are no regular files (a named pipe named ".mp3", a link to /dev/zero, a
// folder): the tag reader, the decoder a player opens and the import refuse them at once, naming
// the file.
#include <gtest/gtest.h>

#include "application/factory.h"
#include "common/special_files.h"
#include "engine/analysis/file_decoding.h"
#include "file_analysis_support.h"

namespace velora {
namespace {

using namespace velora::test;

TEST(SpecialAudioFiles, TagsDecodersAndTheImportRefuseThemNamingTheFile) {
  TFileAnalysisFixture f;
  for (const TSpecialFile& file : MakeSpecialFiles(f.Path("special"), QStringLiteral(".mp3"))) {
    // A large audio file is no error.
    if (QFileInfo(file.path).isFile()) continue;
    const std::pair<const char*, std::function<void()>> reads[] = {
        {"tags", [&] { f.NewItem(file.path)->GetFileTypeHandler()->ReadTags(); }},
        {"native tags",
         [&] {
           bool markers = false, amplification = false;
           f.NewItem(file.path)->GetFileTypeHandler()->ReadNativeTagsEx(markers, amplification);
         }},
        {"decoder", [&] { OpenFileDataDecoder(f.NewItem(file.path)->CreateFileData(), false); }},
        {"import", [&] { f.Factory().CreatePlaylistItemFromFile(file.path, kAllFileImportTasks, nullptr); }},
    };
    for (const auto& [name, read] : reads) {
      SCOPED_TRACE(std::string(file.kind) + ", " + name);
      const QString error = ErrorOf(read);
      EXPECT_TRUE(error.contains(file.path)) << error.toStdString();
    }
  }
}

}  // namespace
}  // namespace velora
