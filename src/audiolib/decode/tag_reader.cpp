/*
 * Collects an audio source's tags as a list of TagBlocks, which carry UTF-8 name and text pairs,
 * the raw bytes of the tag, or both. ReadTagBlocks tries the ID3 readers first, then picks a
 * container reader by stream type; all append to one vector, so block order follows call order.
 * ID3v2 headers, ID3v1 and RIFF chunks are decoded by hand from the byte source, while ID3v2
 * frames, Xiph, MP4 and ASF tags go through TagLib, which reads the source by way of SourceStream.
 * ID3v1 and RIFF text passes through LegacyTextToUtf8.
 */
#include "audiolib/decode/tag_reader.h"

#include <algorithm>
#include <cstring>

#include <taglib/asffile.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "audiolib/decode/byte_source.h"

namespace velora::audio {
namespace {

// Text chunks larger than this are not tags but damage; they are skipped.
constexpr uint64_t kMaxTagChunk = 16u << 20;

// The check is all or nothing: one bad sequence rejects the whole range, and LegacyTextToUtf8 then
// treats every byte as legacy text. An empty range is valid.
bool IsValidUtf8(const unsigned char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    size_t extra;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra and must lie inside the range. With n = 4 and a
    // three-byte lead at i = 3, 3 + 2 >= 4 rejects the text before anything past the end is read.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the number of continuation bytes and holds the smallest code point that
    // needs that length, which rules out overlong forms: C0 80 decodes to 0, below 0x80.
    // Surrogates and values above U+10FFFF are not legal in UTF-8 either.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Writes at most three bytes, which covers code points through U+FFFF. That is enough for single
// bytes and kCp1252High entries; larger values would need a four-byte branch.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string ToUtf8(const TagLib::String& s) { return s.to8Bit(true); }

// The top byte is widened to unsigned before the shift, because 0x80 or more moved up by 24 bits
// does not fit a signed int.
uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const unsigned char* p) {
  return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// ReadAt may deliver less than asked, so the loop continues from where it stopped. Zero or a
// negative result before the buffer is full counts as failure, and the buffer may then be partly
// written.
bool ReadExact(ByteSource& src, uint64_t offset, void* buffer, size_t bytes) {
  size_t done = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (done < bytes) {
    int64_t n = src.ReadAt(offset + done, out + done, static_cast<int64_t>(bytes - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// TagLib reads through this; it never writes.
class SourceStream final : public TagLib::IOStream {
public:
  // Holds a reference, so the source must outlive the stream. Reads hand ReadAt an explicit
  // offset, and position_ belongs to this stream alone.
  explicit SourceStream(ByteSource& source) : source_(source) {}
  TagLib::FileName name() const override { return source_.Name().c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override {
    // A damaged size field must not make us allocate more than the file holds.
    if (const int64_t size = source_.Size(); size >= 0) {
      // With size 1000 and position 990, a request for 4096 bytes becomes 10. A position at or
      // past the end gives 0 and an empty vector. A negative Size() skips this limit.
      length = std::min<unsigned long>(length, static_cast<unsigned long>(std::max<int64_t>(0, size - position_)));
    }
    TagLib::ByteVector data(static_cast<unsigned int>(length), 0);
    unsigned long done = 0;
    while (done < length) {
      int64_t n = source_.ReadAt(static_cast<uint64_t>(position_) + done, data.data() + done,
                                 static_cast<int64_t>(length - done));
      if (n <= 0) break;
      done += static_cast<unsigned long>(n);
    }
    // A read that stops early returns just the bytes it got, and the position advances by the same
    // count, so tell() agrees with what TagLib received.
    data.resize(static_cast<unsigned int>(done));
    position_ += static_cast<long>(done);
    return data;
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p) override {
    // For End the offset is added to the length, so -128 lands 128 bytes before the end. Results
    // below zero are clamped to the start, while positions past the end are accepted.
    long base = p == Beginning ? 0 : p == Current ? position_ : length();
    position_ = std::max(0L, base + offset);
  }
  long tell() const override { return position_; }
  long length() override { return static_cast<long>(std::max<int64_t>(0, source_.Size())); }
  void truncate(long) override {}

private:
  ByteSource& source_;
  long position_ = 0;
};

void AddXiph(std::vector<TagBlock>& out, TagLib::Ogg::XiphComment* xiph) {
  if (!xiph) return;
  TagBlock block{TagKind::VorbisComment, {}, {}};
  // A key with several values becomes several fields of the same name, in stored order. Vorbis
  // comment keys are case-insensitive, so upper-casing gives one spelling for each.
  for (const auto& [key, values] : xiph->fieldListMap()) {
    for (const auto& v : values) block.fields.emplace_back(ToUtf8(key.upper()), ToUtf8(v));
  }
  if (!block.fields.empty()) out.push_back(std::move(block));
}

template <class OggFile>
void AddXiphOf(std::vector<TagBlock>& out, ByteSource& src) {
  // The stream is declared before the file so that it is destroyed after it; TagLib keeps using
  // the pointer while the file exists. Passing false skips the audio properties, which are not
  // needed for tags.
  SourceStream stream(src);
  OggFile file(&stream, false);
  if (file.isValid()) AddXiph(out, file.tag());
}

void AddMp4(std::vector<TagBlock>& out, ByteSource& src) {
  SourceStream stream(src);
  TagLib::MP4::File file(&stream, false);
  if (!file.isValid() || !file.tag()) return;
  TagBlock block{TagKind::Mp4, {}, {}};
  // Names as the engine's MP4 import reads them.
  for (const auto& [key, values] : file.tag()->properties()) {
    // Other property names pass through unchanged. Several values under one key become repeated
    // fields.
    std::string name = ToUtf8(key);
    if (name == "TRACKNUMBER") name = "TRACK";
    if (name == "BPM") name = "TEMPO";
    for (const auto& v : values) block.fields.emplace_back(name, ToUtf8(v));
  }
  if (!block.fields.empty()) out.push_back(std::move(block));
}

// ASF attributes under their own names, as Windows Media files carry them.
void AddAsf(std::vector<TagBlock>& out, ByteSource& src) {
  SourceStream stream(src);
  TagLib::ASF::File file(&stream, false);
  TagLib::ASF::Tag* tag = file.isValid() ? file.tag() : nullptr;
  if (!tag) return;
  TagBlock block{TagKind::Wma, {}, {}};
  // The content description object's five texts, then the extended attributes.
  const std::pair<const char*, TagLib::String> described[] = {
      {"Title", tag->title()},
      {"Author", tag->artist()},
      {"Copyright", tag->copyright()},
      {"Description", tag->comment()},
      {"Rating", tag->rating()}};
  // Empty texts are left out, so a file without a title yields no "Title" field.
  for (const auto& [name, value] : described) {
    if (!value.isEmpty()) block.fields.emplace_back(name, ToUtf8(value));
  }
  using Attribute = TagLib::ASF::Attribute;
  for (const auto& [name, values] : tag->attributeListMap()) {
    for (const Attribute& a : values) {
      // Numbers become decimal text and booleans "1" or "0". The continue in the default case
      // moves on to the next value, so binary attributes leave no empty field behind.
      std::string text;
      switch (a.type()) {
        case Attribute::UnicodeType: text = ToUtf8(a.toString()); break;
        case Attribute::BoolType: text = a.toBool() ? "1" : "0"; break;
        case Attribute::WordType: text = std::to_string(a.toUShort()); break;
        case Attribute::DWordType: text = std::to_string(a.toUInt()); break;
        case Attribute::QWordType: text = std::to_string(a.toULongLong()); break;
        default: continue;  // pictures, GUIDs and other binary data
      }
      block.fields.emplace_back(ToUtf8(name), std::move(text));
    }
  }
  if (!block.fields.empty()) out.push_back(std::move(block));
}

// Keeps the whole tag, header included, as raw bytes, and adds decoded fields when parseFrames is
// set. Without parseFrames, or when TagLib finds no tag, the block is still added with raw bytes
// alone.
void AddId3v2(std::vector<TagBlock>& out, ByteSource& src, bool parseFrames) {
  unsigned char h[10];
  if (!ReadExact(src, 0, h, 10) || std::memcmp(h, "ID3", 3) != 0) return;
  // ID3v2 sizes are stored as four bytes of seven bits each, so a set high bit means this is not a
  // proper header. Bytes 00 00 02 01 give (2 << 7) | 1 = 257.
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return;
  uint64_t size = (uint64_t(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
  // The stored size excludes the 10-byte header and the optional 10-byte footer flagged by 0x10. A
  // stored 257 thus becomes 267, or 277 with a footer.
  size += 10 + ((h[5] & 0x10) ? 10 : 0);
  // Seven-bit sizes reach almost 256 MiB, so the limit is applied before the buffer is allocated.
  if (size > kMaxTagChunk) return;
  TagBlock block{TagKind::Id3v2, {}, std::vector<uint8_t>(size)};
  if (!ReadExact(src, 0, block.raw.data(), size)) return;
  if (parseFrames) {
    SourceStream stream(src);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (file.isValid() && file.hasID3v2Tag()) {
      using namespace TagLib::ID3v2;
      for (const Frame* frame : file.ID3v2Tag()->frameList()) {
        std::string id(frame->frameID().data(), frame->frameID().size());
        std::string description;
        std::string text;
        // User text and user URL frames derive from the plain text and URL frame classes, so they
        // must be tested first; otherwise the plain branch would take them and lose the
        // description.
        if (auto* f = dynamic_cast<const UserTextIdentificationFrame*>(frame)) {
          description = ToUtf8(f->description());
          auto fields = f->fieldList();
          if (!fields.isEmpty()) fields.erase(fields.begin());  // the description
          text = ToUtf8(fields.toString("/"));
        } else if (auto* f = dynamic_cast<const TextIdentificationFrame*>(frame)) {
          text = ToUtf8(f->fieldList().toString("/"));
        } else if (auto* f = dynamic_cast<const CommentsFrame*>(frame)) {
          description = ToUtf8(f->description());
          text = ToUtf8(f->text());
        } else if (auto* f = dynamic_cast<const UnsynchronizedLyricsFrame*>(frame)) {
          description = ToUtf8(f->description());
          text = ToUtf8(f->text());
        } else if (auto* f = dynamic_cast<const UserUrlLinkFrame*>(frame)) {
          description = ToUtf8(f->description());
          text = ToUtf8(f->url());
        } else if (auto* f = dynamic_cast<const UrlLinkFrame*>(frame)) {
          text = ToUtf8(f->url());
        } else {
          continue;  // pictures, private and binary frames: in the raw block
        }
        // The description keeps frames with the same ID apart: a user text frame described as
        // "MOOD" is named "TXXX:MOOD", while a title is just "TIT2".
        block.fields.emplace_back(description.empty() ? id : id + ":" + description, text);
      }
    }
  }
  out.push_back(std::move(block));
}

void AddId3v1(std::vector<TagBlock>& out, ByteSource& src) {
  int64_t size = src.Size();
  // The tag fills the last 128 bytes, so anything shorter cannot hold one. A negative size also
  // stops here, before the subtraction below.
  if (size < 128) return;
  TagBlock block{TagKind::Id3v1, {}, std::vector<uint8_t>(128)};
  if (!ReadExact(src, static_cast<uint64_t>(size - 128), block.raw.data(), 128) ||
      std::memcmp(block.raw.data(), "TAG", 3) != 0) {
    return;
  }
  const char* p = reinterpret_cast<const char*>(block.raw.data());
  // Fields have a fixed width and may be padded with NULs or spaces. LegacyTextToUtf8 cuts at the
  // first NUL, and the loop then strips trailing spaces.
  auto text = [&](size_t from, size_t n) {
    std::string s = LegacyTextToUtf8(p + from, n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  // ID3v1.1 puts a track number in the last comment byte, marked by a zero before it. The comment
  // then spans 28 bytes from 97 to 124 instead of 30 up to 126.
  bool hasTrack = p[125] == 0 && p[126] != 0;
  block.fields = {{"TITLE", text(3, 30)},
                  {"ARTIST", text(33, 30)},
                  {"ALBUM", text(63, 30)},
                  {"YEAR", text(93, 4)},
                  {"COMMENT", text(97, hasTrack ? 28 : 30)}};
  if (hasTrack) {
    // The cast matters where char is signed: track 200 would otherwise come out as -56.
    block.fields.emplace_back("TRACK", std::to_string(static_cast<unsigned char>(p[126])));
  }
  block.fields.emplace_back("GENRE", ToUtf8(TagLib::ID3v1::genre(static_cast<unsigned char>(p[127]))));
  out.push_back(std::move(block));
}

// Walks the chunks of a RIFF, RF64 or BW64 WAVE file for INFO, bext and DISP.
void AddRiff(std::vector<TagBlock>& out, ByteSource& src) {
  unsigned char h[12];
  if (!ReadExact(src, 0, h, 12) || std::memcmp(h + 8, "WAVE", 4) != 0) return;
  bool is64 = std::memcmp(h, "RF64", 4) == 0 || std::memcmp(h, "BW64", 4) == 0;
  if (!is64 && std::memcmp(h, "RIFF", 4) != 0) return;
  int64_t fileSize = src.Size();
  if (fileSize < 0) return;
  uint64_t dataSize64 = 0;
  uint64_t pos = 12;
  // The loop runs while a full 8-byte chunk header fits in the file, so body below never exceeds
  // fileSize.
  while (pos + 8 <= static_cast<uint64_t>(fileSize)) {
    unsigned char c[8];
    if (!ReadExact(src, pos, c, 8)) break;
    uint64_t size = Le32(c + 4);
    std::string id(reinterpret_cast<char*>(c), 4);
    // RF64 and BW64 keep the 64-bit data size in the second 8 bytes of ds64. That chunk has to
    // come before "data", since the value is needed to step over the audio.
    if (is64 && id == "ds64" && size >= 24) {
      unsigned char d[24];
      if (ReadExact(src, pos + 8, d, 24)) dataSize64 = Le64(d + 8);
    }
    if (id == "data") {
      // 0xFFFFFFFF in the 32-bit field refers to ds64. If no ds64 was read, the size becomes 0 and
      // the walk ends below.
      if (size == 0xFFFFFFFF && is64) size = dataSize64;
      // A file still being written may give no size yet: nothing after the audio can be found.
      if (size == 0 || size == 0xFFFFFFFF) break;
    }
    const uint64_t body = pos + 8;
    // A chunk that claims to run past the end is cut to what the file holds, so a truncated last
    // chunk can still be read.
    if (body + size > static_cast<uint64_t>(fileSize)) size = static_cast<uint64_t>(fileSize) - body;
    if ((id == "LIST" || id == "bext" || id == "DISP") && size <= kMaxTagChunk) {
      std::vector<uint8_t> raw(size);
      if (!ReadExact(src, body, raw.data(), size)) break;
      const char* p = reinterpret_cast<const char*>(raw.data());
      if (id == "LIST" && size >= 4 && std::memcmp(p, "INFO", 4) == 0) {
        TagBlock block{TagKind::RiffInfo, {}, {}};
        size_t q = 4;
        while (q + 8 <= size) {
          size_t n = Le32(raw.data() + q + 4);
          // An entry longer than the list is clipped to its end. The loop condition guarantees q +
          // 8 <= size, so the subtraction cannot wrap.
          if (q + 8 + n > size) n = size - q - 8;
          block.fields.emplace_back(std::string(p + q, 4), LegacyTextToUtf8(p + q + 8, n));
          // Entries are padded to an even length that the size field leaves out: at q = 4 with n =
          // 5, the next entry starts at 4 + 8 + 5 + 1 = 18.
          q += 8 + n + (n & 1);
        }
        // Files edited by several tools may carry more than one INFO list: one block holds all.
        auto earlier = std::find_if(out.begin(), out.end(),
                                    [](const TagBlock& b) { return b.kind == TagKind::RiffInfo; });
        if (earlier != out.end()) {
          earlier->fields.insert(earlier->fields.end(), block.fields.begin(), block.fields.end());
        } else if (!block.fields.empty()) {
          out.push_back(std::move(block));
        }
      } else if (id == "bext" && size >= 348) {
        // The raw bytes are copied, not moved, because p and the reads below still point into raw.
        // The minimum of 348 bytes covers the fixed fields through the two version bytes at 346;
        // coding history starts at 602 and is empty in shorter chunks.
        TagBlock block{TagKind::Bext, {}, raw};
        uint64_t timeRef = Le64(raw.data() + 338);
        block.fields = {{"Description", LegacyTextToUtf8(p, 256)},
                        {"Originator", LegacyTextToUtf8(p + 256, 32)},
                        {"OriginatorReference", LegacyTextToUtf8(p + 288, 32)},
                        {"OriginationDate", LegacyTextToUtf8(p + 320, 10)},
                        {"OriginationTime", LegacyTextToUtf8(p + 330, 8)},
                        {"TimeReference", std::to_string(timeRef)},
                        {"Version", std::to_string(raw[346] | (raw[347] << 8))},
                        {"CodingHistory", size > 602 ? LegacyTextToUtf8(p + 602, size - 602) : ""}};
        out.push_back(std::move(block));
      } else if (id == "DISP" && size >= 4) {
        TagBlock block{TagKind::RiffDisp, {}, raw};
        // The first four bytes give the data type, and just type 1 is decoded as text. Other types
        // keep their raw bytes with no field.
        if (Le32(raw.data()) == 1) block.fields.emplace_back("TEXT", LegacyTextToUtf8(p + 4, size - 4));
        out.push_back(std::move(block));
      }
    }
    // Chunks start on even offsets: a 5-byte body at 20 is followed by the next header at 26.
    // Without the pad byte, the walk would lose step after the first odd chunk.
    pos = body + size + (size & 1);
  }
}

}  // namespace

// Converts text of undeclared encoding, reading up to the first NUL or the full size if there is
// none, so fixed-width fields need no terminator.
std::string LegacyTextToUtf8(const char* data, size_t size) {
  size = static_cast<size_t>(std::find(data, data + size, '\0') - data);
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  // UTF-8 is tried first because legacy text with accents rarely passes as valid. "Caf" followed
  // by E9 fails, since E9 opens a three-byte sequence that is cut off, and the fallback turns it
  // into U+00E9, written as C3 A9.
  if (IsValidUtf8(p, size)) return std::string(data, size);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    uint32_t c = p[i];
    // Bytes outside 0x80..0x9F equal their code points in Windows-1252. Byte 0x93 maps through the
    // table to U+201C and becomes E2 80 9C.
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  }
  return out;
}

std::vector<TagBlock> ReadTagBlocks(ByteSource& source, StreamType type) {
  std::vector<TagBlock> out;
  try {
    bool mpeg = type == StreamType::Mp1 || type == StreamType::Mp2 || type == StreamType::Mp3;
    // Any stream type may have an ID3v2 tag in front, so it is looked for in all of them. Its
    // frames are decoded just for MPEG audio and AAC; elsewhere the block carries raw bytes.
    AddId3v2(out, source, mpeg || type == StreamType::Aac);
    if (mpeg || type == StreamType::Aac) AddId3v1(out, source);
    switch (type) {
      case StreamType::OggVorbis:
        AddXiphOf<TagLib::Ogg::Vorbis::File>(out, source);
        break;
      case StreamType::Opus:
        AddXiphOf<TagLib::Ogg::Opus::File>(out, source);
        break;
      case StreamType::OggFlac:
        AddXiphOf<TagLib::Ogg::FLAC::File>(out, source);
        break;
      case StreamType::Flac: {
        SourceStream stream(source);
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        // Passing false keeps TagLib from creating a missing comment; it returns null instead,
        // which AddXiph accepts. FLAC has its own case because its tag() combines several tag
        // formats rather than returning the Xiph comment itself.
        if (file.isValid()) AddXiph(out, file.xiphComment(false));
        break;
      }
      case StreamType::Mp4:
      case StreamType::Alac:
        AddMp4(out, source);
        break;
      case StreamType::Wave:
        AddRiff(out, source);
        break;
      case StreamType::Wma:
        AddAsf(out, source);
        break;
      default:
        break;
    }
  } catch (...) {
    // A damaged tag never stops the audio from playing; what was read so far is kept.
  }
  return out;
}

}  // namespace velora::audio
