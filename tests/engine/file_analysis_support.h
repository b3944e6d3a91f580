// What the tag and analysis tests share: file items on files made at test time, tags written by
// TagLib as another program would write them, WAV files with RIFF INFO chunks, the MPEG audio
// bytes of a tagged file, and a progress indicator that records what it was told.
#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <QFile>
#include <QString>
#include <mutex>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "model/file_item.h"

namespace velora::test {

namespace fx = velora::audio::fixtures;

// An engine instance (real clock: the analyzers' workers wait on it) with a file folder.
struct TFileAnalysisFixture : TEngineFixture {
  TFileAnalysisFixture() : TEngineFixture(false) { Start(); }
  QString Path(const char* name) { return QString::fromStdString(TempFile(name)); }
  Ref<TFilePlaylistItem> NewItem(const QString& filename) {
    auto item = CreateObject<TFilePlaylistItem>(instance);
    item->SetFilename(filename);
    return item;
  }
  IFactory& Factory() { return *instance->GetFactory(); }
};

inline TagLib::String TagText(const QString& text) { return TagLib::String(text.toStdString(), TagLib::String::UTF8); }
inline QString FromTagText(const TagLib::String& text) { return QString::fromStdString(text.to8Bit(true)); }

// Adds a user-defined text frame to an ID3v2 tag.
inline void AddUserText(TagLib::ID3v2::Tag* tag, const QString& description, const QString& value) {
  auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
  frame->setDescription(TagText(description));
  frame->setText(TagText(value));
  tag->addFrame(frame);
}

// The user-defined text frames of the file as (description, value), in tag order.
inline std::vector<std::pair<QString, QString>> UserTextFramesOf(const QString& path) {
  std::vector<std::pair<QString, QString>> frames;
  TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
  if (!file.ID3v2Tag(false)) return frames;
  for (auto* frame : file.ID3v2Tag(false)->frameList("TXXX"))
    if (auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
      const TagLib::StringList fields = user->fieldList();
      frames.emplace_back(FromTagText(user->description()), fields.size() > 1 ? FromTagText(fields[1]) : QString());
    }
  return frames;
}

// The bytes between the ID3v2 tag at the start and an ID3v1 tag at the end: the MPEG frames.
inline QByteArray MpegFrames(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = file.readAll();
  qsizetype begin = 0;
  if (bytes.startsWith("ID3") && bytes.size() >= 10) {
    const auto b = [&](int i) { return qsizetype(uint8_t(bytes[i])) & 0x7F; };
    begin = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) + ((uint8_t(bytes[5]) & 0x10) ? 10 : 0);
  }
  qsizetype end = bytes.size();
  if (end - begin >= 128 && bytes.mid(end - 128, 3) == "TAG") end -= 128;
  // The tag may be followed by padding before the first frame: start at the first frame sync.
  while (begin + 1 < end && !(uint8_t(bytes[begin]) == 0xFF && (uint8_t(bytes[begin + 1]) & 0xE0) == 0xE0)) ++begin;
  return bytes.mid(begin, end - begin);
}

// Appends a LIST/INFO chunk with the given (four-letter id, text) entries to a RIFF WAVE file.
inline void AppendRiffInfo(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& entries) {
  QByteArray list = "INFO";
  for (const auto& [id, text] : entries) {
    QByteArray value = text + '\0';
    QByteArray size(4, '\0');
    const uint32_t n = uint32_t(value.size());
    for (int i = 0; i < 4; ++i) size[i] = char((n >> (8 * i)) & 0xFF);
    list += QByteArray(id) + size + value;
    if (value.size() % 2) list += '\0';
  }
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  QByteArray chunk = "LIST";
  QByteArray size(4, '\0');
  for (int i = 0; i < 4; ++i) size[i] = char((uint32_t(list.size()) >> (8 * i)) & 0xFF);
  chunk += size + list;
  bytes += chunk;
  const uint32_t riff = uint32_t(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = char((riff >> (8 * i)) & 0xFF);
  file.seek(0);
  file.write(bytes);
}

// Records the title, the messages and the last position; cancels once asked to.
class TRecordingIndicator : public TDummyProgressIndicator {
public:
  void SetTitle(const QString& value) override {
    std::lock_guard lock(mutex_);
    titles_ << value;
  }
  void AddMessage(const QString& value) override {
    std::lock_guard lock(mutex_);
    messages_ << value;
  }
  void SetPosition(int64_t value) override {
    std::lock_guard lock(mutex_);
    position_ = value;
  }
  QStringList Titles() {
    std::lock_guard lock(mutex_);
    return titles_;
  }
  QStringList Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  int64_t Position() {
    std::lock_guard lock(mutex_);
    return position_;
  }

private:
  std::mutex mutex_;
  QStringList titles_, messages_;
  int64_t position_ = -1;
};

}  // namespace velora::test
