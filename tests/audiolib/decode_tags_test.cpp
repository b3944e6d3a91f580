// Tag blocks are handed on as the file holds them: ID3v1 and ID3v2 (with the raw tag), Vorbis
// comments, MP4 items, WMA attributes, RIFF INFO, BEXT and DISP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "audiolib/decode_test_util.h"

namespace velora::audio {
namespace {

using fixtures::Format;

// Gives the first block of that kind, or null when there is none. The pointer leads into the
// caller's vector, so the tests keep the result of Tags() in a local before they search it.
const TagBlock* Find(const std::vector<TagBlock>& tags, TagKind kind) {
  auto it = std::find_if(tags.begin(), tags.end(), [&](const TagBlock& b) { return b.kind == kind; });
  return it == tags.end() ? nullptr : &*it;
}

// A name may occur several times in one block, so this collects each match, in the order of the
// fields. The comparison is exact, upper and lower case included.
std::vector<std::string> Values(const TagBlock& block, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [k, v] : block.fields) {
    if (k == name) out.push_back(v);
  }
  return out;
}

std::string Value(const TagBlock& block, const std::string& name) {
  auto v = Values(block, name);
  return v.empty() ? "<none>" : v.front();
}

// One RIFF chunk: name, little-endian size, body, pad byte to an even size.
std::string Chunk(const std::string& id, const std::string& body) {
  std::string chunk = id;
  // The size counts the body without the pad byte. A body of 13 bytes gives 0D 00 00 00, then the
  // 13 bytes and one zero: 22 bytes in all with the name.
  for (int i = 0; i < 4; ++i) chunk += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  chunk += body;
  if (body.size() & 1) chunk += '\0';
  return chunk;
}

// The text's closing zero belongs to the body and is counted in the size: "5000" gives size 5, and
// the pad byte then brings the item to 14 bytes.
std::string InfoItem(const std::string& id, const std::string& text) { return Chunk(id, text + '\0'); }

// Appends a chunk to a RIFF file and mends the RIFF size, as other systems' tools do.
void AppendChunk(const std::string& path, const std::string& id, const std::string& body) {
  const std::string chunk = Chunk(id, body);
  {
    // The inner block closes the stream, which flushes the new chunk to disk. Without it the size
    // read back below could miss those bytes.
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  // The RIFF size leaves out the first 8 bytes of the file, which are the "RIFF" name and the size
  // field itself.
  const auto size = static_cast<uint32_t>(fixtures::ReadFileBytes(path).size() - 8);
  // Opening with both in and out keeps the contents, where out alone would empty the file. Only
  // the four size bytes at offset 4 are overwritten.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(4);
  for (int i = 0; i < 4; ++i) f.put(static_cast<char>((size >> (8 * i)) & 0xFF));
}

// Googletest builds a new fixture object for each test, so every test works in its own dir_.
// Within one test, though, two calls of Make with the same name write to the same path.
class DecodeTags : public ::testing::Test {
protected:
  std::string Make(Format format, const std::string& name) {
    const std::string path = dir_.File(name);
    fixtures::SineSpec spec;
    spec.seconds = 0.5;
    fixtures::MakeSine(path, format, spec);
    return path;
  }
  std::string Pcm() { return Make(Format::Wav, "src.wav"); }
  fixtures::TempDir dir_;
};

TEST_F(DecodeTags, Id3BlocksOfAnMp3) {
  if (!fixtures::HaveProgram("lame")) GTEST_SKIP() << "lame is not installed";
  const std::string src = Pcm();
  const std::string path = dir_.File("t.mp3");
  // --add-id3v2 makes lame write a version 2 tag next to the version 1 tag, so that one file
  // serves both halves of the test. The --tv argument sets a user text frame with the description
  // Velora.
  fixtures::RunChecked("lame", {"--quiet", "--add-id3v2", "--tt", "Title \xC3\x89t\xC3\xA9", "--ta",
                                "Artist", "--tl", "Album", "--ty", "2024", "--tn", "7", "--tg",
                                "Rock", "--tv", "TXXX=Velora=<Item Id=\"1\"/>", src, path});
  auto d = OpenFileDecoder(path, {});
  const auto tags = d->Tags();

  const TagBlock* v2 = Find(tags, TagKind::Id3v2);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(Value(*v2, "TIT2"), "Title \xC3\x89t\xC3\xA9");
  EXPECT_EQ(Value(*v2, "TPE1"), "Artist");
  EXPECT_EQ(Value(*v2, "TRCK"), "7");
  // All user text frames share the id TXXX, so the description is joined to the field name to tell
  // them apart.
  EXPECT_EQ(Value(*v2, "TXXX:Velora"), "<Item Id=\"1\"/>");
  // The raw block is the whole tag at the start of the file.
  const auto bytes = fixtures::ReadFileBytes(path);
  // An ID3v2 header alone takes 10 bytes. The check also keeps the comparison below from passing
  // on an empty raw block.
  ASSERT_GE(v2->raw.size(), 10u);
  EXPECT_TRUE(std::equal(v2->raw.begin(), v2->raw.end(), bytes.begin()));
  const std::string raw(v2->raw.begin(), v2->raw.end());
  EXPECT_NE(raw.find("TXXX"), std::string::npos);

  const TagBlock* v1 = Find(tags, TagKind::Id3v1);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->raw.size(), 128u);
  // An ID3v1 tag is the last 128 bytes of the file, so the raw block is compared from there.
  EXPECT_TRUE(std::equal(v1->raw.begin(), v1->raw.end(), bytes.end() - 128));
  EXPECT_EQ(Value(*v1, "ARTIST"), "Artist");
  EXPECT_EQ(Value(*v1, "TRACK"), "7");
  // The file holds the genre as a one-byte number, and the field gives its name.
  EXPECT_EQ(Value(*v1, "GENRE"), "Rock");
  EXPECT_EQ(Value(*v1, "YEAR"), "2024");
  // ID3v1 holds Latin-1: the accented title comes back as the same characters in UTF-8.
  EXPECT_EQ(Value(*v1, "TITLE"), "Title \xC3\x89t\xC3\xA9");

  // The same through user procedures over the bytes in memory.
  std::vector<uint8_t> memory = bytes;
  // The procedures capture memory and pos by reference. Both are declared before the decoder u, so
  // they outlive it.
  uint64_t pos = 0;
  FileProcs procs;
  procs.length = [&] { return static_cast<uint64_t>(memory.size()); };
  procs.read = [&](void* b, int64_t n) -> int64_t {
    // Cuts the request to what is left, so a read at the end gives 0. The subtraction can't wrap,
    // because reads stop at the size and seek refuses offsets beyond it.
    n = std::min<int64_t>(n, static_cast<int64_t>(memory.size() - pos));
    std::memcpy(b, memory.data() + pos, static_cast<size_t>(n));
    pos += static_cast<uint64_t>(n);
    return n;
  };
  // pos changes only when the offset is in range. The comma expression yields true whatever the
  // offset, since the assignment alone would count as false for a seek to 0.
  procs.seek = [&](uint64_t o) { return o <= memory.size() && ((pos = o), true); };
  auto u = OpenUserDecoder(procs, {});
  const auto userTags = u->Tags();
  ASSERT_NE(Find(userTags, TagKind::Id3v2), nullptr);
  EXPECT_EQ(Find(userTags, TagKind::Id3v2)->fields, v2->fields);
  EXPECT_EQ(Find(userTags, TagKind::Id3v1)->fields, v1->fields);
}

struct VorbisCase {
  Format format;
  const char* tool;
};

TEST_F(DecodeTags, VorbisCommentsKeepTheirNames) {
  const VorbisCase cases[] = {{Format::OggVorbis, "oggenc"}, {Format::Opus, "opusenc"},
                              {Format::Flac, "flac"}, {Format::OggFlac, "flac"}};
  const std::string src = Pcm();
  std::string missing;
  for (const auto& c : cases) {
    // A missing tool only drops its own cases. The names are gathered and the skip comes after the
    // loop, so the formats whose tools are installed are still checked.
    if (!fixtures::HaveProgram(c.tool)) {
      missing += std::string(" ") + c.tool;
      continue;
    }
    const std::string path = dir_.File(std::string("v") + fixtures::FormatExtension(c.format));
    // The last two names differ only in case, which Vorbis comments treat as the same name. Both
    // values must come back, under MYOWNKEY.
    const std::vector<std::string> comments = {"TITLE=T\xC3\xADtulo", "DESCRIPTION=Desc",
                                               "TRACKNUMBER=3", "DATE=2021-02-03",
                                               "MyOwnKey=One", "MYOWNKEY=Two"};
    std::vector<std::string> args;
    // Each tool has its own option for a comment: -c, --comment or -T. oggenc and flac are given
    // the output with -o, while opusenc takes it as the last argument, after the source.
    if (c.format == Format::OggVorbis) {
      args = {"-Q", "-o", path};
      for (const auto& k : comments) args.insert(args.end(), {"-c", k});
    } else if (c.format == Format::Opus) {
      args = {"--quiet"};
      for (const auto& k : comments) args.insert(args.end(), {"--comment", k});
    } else {
      args = {"-s", "-f", "-o", path};
      if (c.format == Format::OggFlac) args.push_back("--ogg");
      for (const auto& k : comments) args.insert(args.end(), {"-T", k});
    }
    args.push_back(src);
    if (c.format == Format::Opus) args.push_back(path);
    fixtures::RunChecked(c.tool, args);

    auto d = OpenFileDecoder(path, {});
    const auto tags = d->Tags();
    const TagBlock* b = Find(tags, TagKind::VorbisComment);
    ASSERT_NE(b, nullptr) << fixtures::FormatName(c.format);
    EXPECT_EQ(Value(*b, "TITLE"), "T\xC3\xADtulo") << fixtures::FormatName(c.format);
    EXPECT_EQ(Value(*b, "DESCRIPTION"), "Desc");
    EXPECT_EQ(Value(*b, "TRACKNUMBER"), "3");
    EXPECT_EQ(Value(*b, "DATE"), "2021-02-03");
    auto own = Values(*b, "MYOWNKEY");
    // Sorted because the test doesn't depend on the order in which the two values come back.
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<std::string>{"One", "Two"})) << fixtures::FormatName(c.format);
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
}

TEST_F(DecodeTags, Mp4ItemsUnderTheEngineNames) {
  if (!fixtures::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string src = Pcm();
  // Both codecs go into the same container, so the items must read alike whether the audio is
  // lossy or lossless.
  for (const char* codec : {"aac", "alac"}) {
    const std::string path = dir_.File(std::string(codec) + ".m4a");
    fixtures::RunChecked("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", src, "-c:a", codec,
                                    "-metadata", "title=Mp4 Title", "-metadata", "artist=Someone",
                                    "-metadata", "track=5", "-metadata", "comment=Note",
                                    "-metadata", "date=1999", path});
    auto d = OpenFileDecoder(path, {});
    const auto tags = d->Tags();
    const TagBlock* b = Find(tags, TagKind::Mp4);
    ASSERT_NE(b, nullptr) << codec;
    EXPECT_EQ(Value(*b, "TITLE"), "Mp4 Title") << codec;
    EXPECT_EQ(Value(*b, "ARTIST"), "Someone");
    // MP4 stores the track as a binary number with a total. No total is given here, and the text
    // must be just the number.
    EXPECT_EQ(Value(*b, "TRACK"), "5");
    EXPECT_EQ(Value(*b, "COMMENT"), "Note");
    EXPECT_EQ(Value(*b, "DATE"), "1999");
  }
}

// A Windows Media file's attributes under their ASF names: the five described texts and the
// extended WM/ attributes, numbers as text.
TEST_F(DecodeTags, WmaAttributesUnderTheirOwnNames) {
  if (!fixtures::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = dir_.File("w.wma");
  fixtures::RunChecked(
      "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", Pcm(), "-c:a", "wmav2", "-b:a", "128k",
                 "-metadata", "title=Wma Title \xC3\xA9", "-metadata", "artist=Someone",
                 "-metadata", "album=An Album", "-metadata", "genre=Jazz", "-metadata",
                 "track=7", "-metadata", "WM/Year=2001", "-metadata", "composer=Writer", path});
  auto d = OpenFileDecoder(path, {});
  EXPECT_EQ(d->Type(), StreamType::Wma);
  const auto tags = d->Tags();
  const TagBlock* b = Find(tags, TagKind::Wma);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Value(*b, "Title"), "Wma Title \xC3\xA9");
  EXPECT_EQ(Value(*b, "Author"), "Someone");
  // ffmpeg's general key album is stored under the ASF name, and that stored name is the one
  // expected back. WM/Year was already passed in under its ASF name.
  EXPECT_EQ(Value(*b, "WM/AlbumTitle"), "An Album");
  EXPECT_EQ(Value(*b, "WM/Genre"), "Jazz");
  EXPECT_EQ(Value(*b, "WM/TrackNumber"), "7");
  EXPECT_EQ(Value(*b, "WM/Year"), "2001");
  EXPECT_EQ(Value(*b, "WM/Composer"), "Writer");
  // The attributes must not turn up a second time as an ID3v2 block, since the file has no such
  // tag.
  EXPECT_EQ(Find(tags, TagKind::Id3v2), nullptr);
}

// RIFF INFO items as the file holds them (the other systems' own items too), texts in the legacy
// code page read as such, BEXT from a broadcast WAV and a DISP text.
TEST_F(DecodeTags, RiffInfoBextAndDisp) {
  if (!fixtures::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = Make(Format::Bwf, "b.wav");
  // A LIST body starts with its type, INFO, and the items follow as chunks of their own. The code
  // page is chosen text by text: E9 followed by a space is not valid UTF-8, so INAM is converted,
  // while IART in the same list is kept as it is.
  AppendChunk(path, "LIST",
              "INFO" + InfoItem("INAM", "Caf\xE9 \x80") + InfoItem("IART", "K\xC3\xBCnstler") +
                  InfoItem("IMED", "5000") + InfoItem("BFAD", "-1") + InfoItem("ICMT", ""));
  // The explicit length 4 is needed because the literal contains zero bytes and would otherwise
  // end after the first byte. The TEXT field must come back without this prefix and without the
  // closing zero.
  AppendChunk(path, "DISP", std::string("\x01\0\0\0", 4) + "Shown title" + '\0');
  auto d = OpenFileDecoder(path, {});
  EXPECT_EQ(d->Type(), StreamType::Wave);
  const auto tags = d->Tags();

  const TagBlock* info = Find(tags, TagKind::RiffInfo);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Value(*info, "INAM"), "Caf\xC3\xA9 \xE2\x82\xAC");  // Windows-1252
  EXPECT_EQ(Value(*info, "IART"), "K\xC3\xBCnstler");            // valid UTF-8 stays
  EXPECT_EQ(Value(*info, "IMED"), "5000");
  EXPECT_EQ(Value(*info, "BFAD"), "-1");
  EXPECT_EQ(Value(*info, "ICMT"), "");

  const TagBlock* bext = Find(tags, TagKind::Bext);
  ASSERT_NE(bext, nullptr);
  EXPECT_EQ(Value(*bext, "Description"), "Velora fixture");
  EXPECT_EQ(Value(*bext, "Originator"), "Velora");
  EXPECT_EQ(Value(*bext, "OriginationDate"), "2024-05-06");
  EXPECT_EQ(Value(*bext, "OriginationTime"), "12:34:56");
  // The time reference counts samples: 441000 at 44100 Hz is 10 seconds.
  EXPECT_EQ(Value(*bext, "TimeReference"), "441000");
  // 602 bytes is the fixed part of a BEXT body, before the coding history of variable length. The
  // raw block starts with the body, not the chunk header, so the description's 14 characters come
  // first.
  ASSERT_GE(bext->raw.size(), 602u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bext->raw.data()), 14), "Velora fixture");

  const TagBlock* disp = Find(tags, TagKind::RiffDisp);
  ASSERT_NE(disp, nullptr);
  EXPECT_EQ(Value(*disp, "TEXT"), "Shown title");

  // The audio is untouched by chunks after it.
  EXPECT_EQ(d->LengthFrames(), 22050);
}

// RF64 files keep their chunk sizes in ds64: the walk reaches the INFO chunk after the audio.
TEST_F(DecodeTags, RiffInfoAfterTheAudioOfAnRf64File) {
  if (!fixtures::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string src = Pcm();
  const std::string path = dir_.File("r.wav");
  // "always" forces the RF64 form, which a file of half a second would not need for its size.
  fixtures::RunChecked("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", src, "-rf64", "always",
                                  "-metadata", "title=Long file", path});
  auto d = OpenFileDecoder(path, {});
  const auto tags = d->Tags();
  const TagBlock* info = Find(tags, TagKind::RiffInfo);
  ASSERT_NE(info, nullptr);
  // ffmpeg stores the title as the INFO item INAM, so it is looked up under that name.
  EXPECT_EQ(Value(*info, "INAM"), "Long file");
}

}  // namespace
}  // namespace velora::audio
