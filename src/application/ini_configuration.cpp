/*
 * Keeps settings in ini files, one per category, and works on copies of them in memory.
 * TIniFileConfiguration loads a category's copy on first use, and its typed reads and writes
 * mostly pass through ReadString and WriteString, which decode and encode the stored text. Changes
 * reach the disk on Flush, ReleaseAllFiles, EraseCategory or destruction. Each copy also keeps a
 * list of its changes, which Save makes again on a file that has changed on disk. One mutex guards
 * all copies, and its holder must be able to take it again, because public methods call each other
 * while holding it.
 */
#include "application/ini_configuration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <functional>
#include <map>
#include <vector>

#include "framework/config_string_list.h"
#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/local_settings.h"
#include "framework/mutex.h"
#include "framework/string_list.h"
#include "framework/strings.h"
#include "framework/text_encoding.h"

namespace velora {

namespace {

// Marks a stored value that holds several lines as comma text; EncodeConfigText writes it and
// DecodeConfigText looks for it.
const QString kMultiline = QStringLiteral("**multiline**");
const QString kBase64Prefix = QStringLiteral("base64:");

// Trims every character up to and including the blank at both ends, as ini lines are trimmed.
QString TrimBlanks(const QString& text) {
  // Tabs and other control characters go too, but a no-break space stays, unlike with
  // QString::trimmed. A text of blanks only becomes empty.
  qsizetype start = 0, end = text.size();
  while (start < end && text[start].unicode() <= 32) ++start;
  while (end > start && text[end - 1].unicode() <= 32) --end;
  return text.mid(start, end - start);
}

bool HasLineBreak(const QString& text) {
  return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// A section name or key with a line break would start a new line of the file.
void CheckName(const QString& what, const QString& name) {
  // The message shows blanks in place of the breaks, so that it stays on one line itself.
  if (HasLineBreak(name))
    throw EConfigurationError(QStringLiteral("Invalid configuration %1 name: %2")
                                  .arg(what, QString(name).replace(QLatin1Char('\r'), QLatin1Char(' '))
                                                 .replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

// Picks the encoding by the byte order mark, which is cut off, and leaves unmarked bytes to
// DecodeUtf8OrLegacy. Save writes UTF-8 with a mark, so a file in another encoding is converted
// the first time it is written back.
QString DecodeFileBytes(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    return decoder(bytes.mid(2));
  }
  if (bytes.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(QStringDecoder::Utf16BE);
    return decoder(bytes.mid(2));
  }
  return DecodeUtf8OrLegacy(bytes);
}

// One line of a section. For a plain line the whole text is in Key and Value stays empty.
struct TIniLine {
  QString Key;
  QString Value;  // the stored (encoded) text
  bool Plain = false;  // a line without "=", kept as it was and never found by key
};

// A section with its lines in file order; the order is kept when the file is written.
struct TIniSection {
  QString Name;
  std::vector<TIniLine> Lines;
};

// Section names and keys are compared without regard to case, so "Volume" finds "volume".
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A read over several sections: each section's read takes the result so far as its default.
template <class T, class Read>
T ReadFromSections(const QStringList& sections, T value, Read read) {
  // The last section that has the key wins. With sections A and B and the key only in A, A's value
  // becomes the default for B and comes back unchanged; an empty list returns the value passed in.
  for (const QString& section : sections) value = read(section, value);
  return value;
}

// The in-memory copy of one category file; every call is made under the store's lock.
//
// Several processes (the roles of one installation) share the files of one root folder. So that
// one process's write-back never undoes what another wrote meanwhile, the copy remembers the
// file's bytes it was read from and every change made to it since; when the file on disk differs
// at write-back, it is read again and only this copy's changes are made to it before it is saved.
class TAutoSaveMemIniFile {
public:
  TAutoSaveMemIniFile(QString fileName, bool isConfigFolderFile, QString configFolder, bool passwordCategory)
      : fileName_(std::move(fileName)), isConfigFolderFile_(isConfigFolderFile),
        configFolder_(std::move(configFolder)), passwordCategory_(passwordCategory) {}

  // Keeps the raw bytes next to the parsed sections, because Save compares them with the file to
  // see whether another process wrote it.
  void Load() {
    diskExists_ = ReadDisk(diskBytes_);
    sections_ = Parse(diskBytes_);
  }

  // Parses the bytes of an ini file into sections.
  static std::vector<TIniSection> Parse(const QByteArray& bytes) {
    std::vector<TIniSection> sections;
    // Returns an index and not a pointer, since adding a section can move the others in memory.
    auto find = [&](const QString& name) {
      for (size_t i = 0; i < sections.size(); ++i)
        if (SameName(sections[i].Name, name)) return int(i);
      return -1;
    };
    const QString text = DecodeFileBytes(bytes);
    TIniSection* section = nullptr;
    qsizetype pos = 0;
    // The text may end without a line break, and the step past the end stops the loop. For "a",
    // CR, LF, "b" the positions are 0, 3 and 5, and 5 is beyond the size of 4.
    while (pos <= text.size()) {
      qsizetype end = pos;
      while (end < text.size() && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n')) ++end;
      const QString line = TrimBlanks(text.mid(pos, end - pos));
      // CR LF counts as one break, while a CR or LF alone also ends a line.
      if (end < text.size() && text[end] == QLatin1Char('\r') && end + 1 < text.size() &&
          text[end + 1] == QLatin1Char('\n'))
        ++end;
      pos = end + 1;
      // Blank lines and comment lines are not kept in the copy, so they are absent from the file
      // after the next Save.
      if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
      if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
        const QString name = TrimBlanks(line.mid(1, line.size() - 2));
        // A section that appears twice in the file is merged into its first appearance.
        int index = find(name);
        if (index < 0) {
          sections.push_back({name, {}});
          index = int(sections.size()) - 1;
        }
        // Taken again at each header, after any push_back that could have moved the sections.
        section = &sections[index];
        continue;
      }
      if (!section) continue;  // lines before the first section belong to none
      // Only the first "=" separates, so "a=b=c" gives the key "a" and the value "b=c".
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      if (eq < 0) {
        section->Lines.push_back({line, {}, true});
        continue;
      }
      const QString key = TrimBlanks(line.left(eq));
      const QString value = TrimBlanks(line.mid(eq + 1));
      // A repeated key keeps its line (nothing read is lost); lookups find the first.
      section->Lines.push_back({key, value, false});
    }
    return sections;
  }

  // Writes the whole copy atomically: a temporary file in the same folder, renamed over the old.
  // The other processes' changes since the copy was read are kept (see the class).
  void Save() {
    // A redirected file lies at a place of its own, so the configuration folder is not created for
    // it.
    if (isConfigFolderFile_ && !QFileInfo::exists(configFolder_)) ForceConfigFolder(configFolder_);
    // Two processes writing back at once take turns; one that cannot get its turn in time (a
    // process hanging in its write) writes all the same rather than lose its changes.
    QLockFile turn(fileName_ + QStringLiteral(".lock"));
    // A lock older than 30 seconds counts as left behind, and the wait for a turn lasts at most 10
    // seconds. The lock is released when this method ends, also by an exception.
    turn.setStaleLockTime(30000);
    turn.tryLock(10000);
    QByteArray current;
    const bool exists = ReadDisk(current);
    // Existence is compared as well, because a missing file and an empty one both give no bytes.
    if (exists != diskExists_ || current != diskBytes_) {
      sections_ = Parse(current);
      // While this is set, Changed adds nothing to changes_, which the loop below is walking
      // through.
      replaying_ = true;
      // The order matters: a section erased and then filled again must not end up erased.
      for (const auto& change : changes_) change(*this);
      replaying_ = false;
    }
    QString text;
    for (const TIniSection& section : sections_) {
      // Names and keys go out as they are, which is why CheckName refuses line breaks in them
      // before they get here.
      text += QLatin1Char('[') + section.Name + QStringLiteral("]\r\n");
      for (const TIniLine& line : section.Lines) {
        if (line.Plain)
          text += line.Key;
        else
          text += line.Key + QLatin1Char('=') + line.Value;
        text += QStringLiteral("\r\n");
      }
      // The blank line between sections is only for readers of the file; Parse skips it.
      text += QStringLiteral("\r\n");
    }
    // QSaveFile writes to a temporary file, and the old file stays as it was unless commit
    // succeeds.
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly))
      throw EConfigurationError(
          QStringLiteral("Cannot write configuration file %1: %2").arg(fileName_, file.errorString()));
    // The permissions are set before the first byte is written, so the contents are at no time in
    // a file open to others.
    if (HoldsSecret() &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
      file.cancelWriting();
      throw EConfigurationError(
          QStringLiteral("Cannot write configuration file %1: %2").arg(fileName_, file.errorString()));
    }
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += text.toUtf8();
    // After a failure changes_ and changed_ are still set, so a later Flush tries again.
    if (file.write(bytes) != bytes.size() || !file.commit())
      throw EConfigurationError(
          QStringLiteral("Cannot write configuration file %1: %2").arg(fileName_, file.errorString()));
    // The bytes just written become the new base for comparison; without this the next Save would
    // take its own output for another process's change.
    diskBytes_ = bytes;
    diskExists_ = true;
    changes_.clear();
    changed_ = false;
  }

  // A copy that was only read is not written, so reading a missing category creates no file.
  void Flush() {
    if (changed_) Save();
  }

  int FindSection(const QString& name) const {
    for (size_t i = 0; i < sections_.size(); ++i)
      if (SameName(sections_[i].Name, name)) return int(i);
    return -1;
  }
  // The pointer holds only until a section is added or erased, since both can move the vector's
  // elements.
  TIniSection* Section(const QString& name) {
    const int index = FindSection(name);
    return index < 0 ? nullptr : &sections_[index];
  }
  TIniSection& EnsureSection(const QString& name) {
    const int index = FindSection(name);
    if (index >= 0) return sections_[index];
    sections_.push_back({name, {}});
    // Recorded by name and not by index, because the section may stand elsewhere in the file that
    // is read again.
    Changed([name](TAutoSaveMemIniFile& f) { f.EnsureSection(name); });
    return sections_.back();
  }
  // Returns the first match, so of a repeated key only the first line is read or changed.
  static TIniLine* FindLine(TIniSection& section, const QString& key) {
    for (TIniLine& line : section.Lines)
      if (!line.Plain && SameName(line.Key, key)) return &line;
    return nullptr;
  }

  // The stored (encoded) value; false when the key is missing.
  bool ReadRaw(const QString& sectionName, const QString& key, QString& value) {
    TIniSection* section = Section(sectionName);
    if (!section) return false;
    TIniLine* line = FindLine(*section, key);
    if (!line) return false;
    value = line->Value;
    return true;
  }
  void WriteRaw(const QString& sectionName, const QString& key, const QString& value) {
    TIniSection& section = EnsureSection(sectionName);
    if (TIniLine* line = FindLine(section, key)) {
      // Writing the value that is already stored is no change, so it alone causes no write to
      // disk.
      if (line->Value == value) return;
      // Only the value is replaced; the key keeps its spelling and its place in the section.
      line->Value = value;
    } else {
      section.Lines.push_back({key, value, false});
    }
    Changed([sectionName, key, value](TAutoSaveMemIniFile& f) { f.WriteRaw(sectionName, key, value); });
  }
  void EraseSection(const QString& name) {
    const int index = FindSection(name);
    if (index < 0) return;
    sections_.erase(sections_.begin() + index);
    Changed([name](TAutoSaveMemIniFile& f) { f.EraseSection(name); });
  }
  // Sections whose whole name is `prefix` and one or more decimal digits, in exact case.
  void EraseNumberedSections(const QString& prefix) {
    // Goes from the back, so an erase does not shift the sections still to be looked at. With the
    // prefix "Track", "Track0" and "Track12" go, while "Track" and "Track1a" stay.
    for (size_t i = sections_.size(); i-- > 0;) {
      const QString& name = sections_[i].Name;
      if (name.size() <= prefix.size() || !name.startsWith(prefix, Qt::CaseSensitive)) continue;
      bool digits = true;
      for (qsizetype k = prefix.size(); k < name.size() && digits; ++k)
        digits = name[k] >= QLatin1Char('0') && name[k] <= QLatin1Char('9');
      if (!digits) continue;
      sections_.erase(sections_.begin() + qsizetype(i));
      // The recorded change covers the whole prefix, so on a newer file it also removes numbered
      // sections that another process added.
      Changed([prefix](TAutoSaveMemIniFile& f) { f.EraseNumberedSections(prefix); });
    }
  }
  void DeleteKey(const QString& sectionName, const QString& key) {
    TIniSection* section = Section(sectionName);
    if (!section) return;
    for (auto it = section->Lines.begin(); it != section->Lines.end(); ++it) {
      if (!it->Plain && SameName(it->Key, key)) {
        section->Lines.erase(it);
        Changed([sectionName, key](TAutoSaveMemIniFile& f) { f.DeleteKey(sectionName, key); });
        // Leaves at once, because the erase has made the iterator invalid.
        return;
      }
    }
  }

  const std::vector<TIniSection>& Sections() const { return sections_; }
  bool Changed() const { return changed_; }
  // Stays set for the life of the copy, so every later Save restricts the file even if the
  // password has been removed again.
  void MarkPasswordWritten() { passwordWritten_ = true; }

private:
  // Notes a change made to the copy, to be made again to a newer file at write-back. While the
  // changes are made again, nothing is noted (they are noted already).
  void Changed(std::function<void(TAutoSaveMemIniFile&)> change) {
    changed_ = true;
    if (!replaying_) changes_.push_back(std::move(change));
  }
  // The file's bytes; false (and no bytes) when there is no file.
  bool ReadDisk(QByteArray& bytes) const {
    bytes.clear();
    QFile file(fileName_);
    // A missing file is normal and reads as empty. One that exists but cannot be opened raises an
    // error, so it is not taken for empty and overwritten.
    if (!file.exists()) return false;
    if (!file.open(QIODevice::ReadOnly))
      throw EConfigurationError(
          QStringLiteral("Cannot read configuration file %1: %2").arg(fileName_, file.errorString()));
    bytes = file.readAll();
    return true;
  }

  // A file that holds a password, in any form, is written readable by its owner only.
  bool HoldsSecret() const {
    if (passwordCategory_ || passwordWritten_) return true;
    for (const TIniSection& section : sections_) {
      for (const TIniLine& line : section.Lines) {
        // An empty value holds no password, whatever its key is called.
        if (line.Plain || line.Value.isEmpty()) continue;
        if (line.Key.contains(QStringLiteral("password"), Qt::CaseInsensitive)) return true;
        // Decoded first, because the stored text may be wrapped in quotes that would hide the
        // prefix.
        if (DecodeConfigText(line.Value).startsWith(kBase64Prefix)) return true;
      }
    }
    return false;
  }

  QString fileName_;
  bool isConfigFolderFile_;
  QString configFolder_;
  bool passwordCategory_;
  bool passwordWritten_ = false;
  std::vector<TIniSection> sections_;
  bool changed_ = false;
  // The file as last read or written, and the changes made to the copy since.
  QByteArray diskBytes_;
  bool diskExists_ = false;
  // Replayed by Save in the order they were made, and emptied once the file has been written.
  std::vector<std::function<void(TAutoSaveMemIniFile&)>> changes_;
  bool replaying_ = false;
};

class TIniFileConfiguration final : public IConfiguration {
public:
  explicit TIniFileConfiguration(QString directory) : fMutex(NewMutex()), fDirectory(std::move(directory)) {
    // An empty directory stays empty, since adding a slash would turn it into the root folder.
    if (!fDirectory.isEmpty() && !fDirectory.endsWith(QLatin1Char('/'))) fDirectory += QLatin1Char('/');
  }

  ~TIniFileConfiguration() override {
    TMutexLocker lock(*fMutex);
    for (auto& [category, file] : fIniFiles) {
      // Caught for each file, so one that cannot be written does not keep the others from being
      // saved and no exception leaves the destructor.
      try {
        file->Flush();
      } catch (const std::exception& error) {
        LogFrameworkError(ErrorText(error));
      }
    }
  }

  // Asks the disk and not the copy, so a category that has been written to but not yet flushed
  // does not exist here.
  bool ConfigExists(const QString& iCategory) override {
    return QFileInfo(ConfigCategoryFile(fDirectory, iCategory)).isFile();
  }

  // A section counts only when it has at least one key. An empty one is still listed by
  // GetSections and still counts as an entry in ReadMultiSectionValues.
  bool SectionExists(const QString& iCategory, const QString& iSection) override {
    TMutexLocker lock(*fMutex);
    TIniSection* section = File(iCategory).Section(iSection);
    if (!section) return false;
    for (const TIniLine& line : section->Lines)
      if (!line.Plain) return true;
    return false;
  }

  QString ReadString(const QString& iCategory, const QString& iSection, const QString& iKey,
                     const QString& iDefault) override {
    TMutexLocker lock(*fMutex);
    QString raw;
    // The default goes through the same encoding and decoding as a stored value, so both come back
    // in the same form. A key stored with an empty value returns empty, not the default.
    if (!File(iCategory).ReadRaw(iSection, iKey, raw)) raw = EncodeConfigText(iDefault);
    return DecodeConfigText(raw);
  }

  QString ReadStringEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                       const QString& iDefault) override {
    return ReadFromSections(iSections, iDefault, [&](const QString& section, QString value) {
      return ReadString(iCategory, section, iKey, value);
    });
  }

  QString ReadStringSafe(const QString& iCategory, const QString& iSection, const QString& iKey,
                         const QString& iDefault) override {
    // Stands for a missing key: it has no blanks, quotes or breaks, so it passes through
    // ReadString unchanged. That way iDefault is returned exactly as given, without the round trip
    // of ReadString.
    static const QString kSentinel = QStringLiteral("kronenexport");
    const QString value = ReadString(iCategory, iSection, iKey, kSentinel);
    return value == kSentinel ? iDefault : value;
  }

  void WriteString(const QString& iCategory, const QString& iSection, const QString& iKey,
                   const QString& iValue) override {
    // Both names are checked before the copy is touched, so a refused write changes nothing.
    CheckName(QStringLiteral("section"), iSection);
    CheckName(QStringLiteral("key"), iKey);
    TMutexLocker lock(*fMutex);
    File(iCategory).WriteRaw(iSection, iKey, EncodeConfigText(iValue));
  }

  int32_t ReadInteger(const QString& iCategory, const QString& iSection, const QString& iKey,
                      int32_t iDefault) override {
    // A missing key reads as empty text, which leaves the choice of the default to the conversion.
    return StrToIntSafe(ReadString(iCategory, iSection, iKey, QString()), iDefault);
  }
  int32_t ReadIntegerEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                        int32_t iDefault) override {
    return ReadFromSections(iSections, iDefault, [&](const QString& section, int32_t value) {
      return ReadInteger(iCategory, section, iKey, value);
    });
  }
  void WriteInteger(const QString& iCategory, const QString& iSection, const QString& iKey,
                    int32_t iValue) override {
    WriteString(iCategory, iSection, iKey, QString::number(iValue));
  }

  QString ReadPassword(const QString& iCategory, const QString& iSection, const QString& iKey,
                       const QString& iDefault) override {
    // The default is decoded in the same way as a stored value.
    return DecodeBase64Value(ReadString(iCategory, iSection, iKey, iDefault));
  }
  void WritePassword(const QString& iCategory, const QString& iSection, const QString& iKey,
                     const QString& iValue) override {
    // Held over both steps, so that no Flush can write the password before the copy is marked as
    // holding one.
    TMutexLocker lock(*fMutex);
    WriteString(iCategory, iSection, iKey, EncodeBase64Value(iValue));
    File(iCategory).MarkPasswordWritten();
  }

  float ReadFloat(const QString& iCategory, const QString& iSection, const QString& iKey,
                  float iDefault) override {
    const QString text = ReadString(iCategory, iSection, iKey, QString());
    // A missing key and a blank value both give the default without trying the conversion.
    if (TrimBlanks(text).isEmpty()) return iDefault;
    return float(StrToFloatAnySepDef(text, iDefault));
  }
  float ReadFloatEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                    float iDefault) override {
    return ReadFromSections(iSections, iDefault, [&](const QString& section, float value) {
      return ReadFloat(iCategory, section, iKey, value);
    });
  }
  void WriteFloat(const QString& iCategory, const QString& iSection, const QString& iKey, float iValue) override {
    WriteString(iCategory, iSection, iKey, FloatToStrGeneral(double(iValue)));
  }

  bool ReadOnOff(const QString& iCategory, const QString& iSection, const QString& iKey, bool iDefault) override {
    const QString text =
        ReadString(iCategory, iSection, iKey, iDefault ? QStringLiteral("on") : QStringLiteral("off"));
    // The comparison is exact: "On", "1" or an empty stored value read as false, not as the
    // default.
    return text == QLatin1String("on") || text == QLatin1String("true");
  }
  bool ReadOnOffEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                   bool iDefault) override {
    return ReadFromSections(iSections, iDefault, [&](const QString& section, bool value) {
      return ReadOnOff(iCategory, section, iKey, value);
    });
  }
  void WriteOnOff(const QString& iCategory, const QString& iSection, const QString& iKey, bool iValue) override {
    WriteString(iCategory, iSection, iKey, BoolToOnOff(iValue));
  }

  TColor ReadColor(const QString& iCategory, const QString& iSection, const QString& iKey,
                   TColor iDefault) override {
    return StrToColorDef(ReadString(iCategory, iSection, iKey, QString()), iDefault);
  }
  TColor ReadColorEx(const QString& iCategory, const QStringList& iSections, const QString& iKey,
                     TColor iDefault) override {
    return ReadFromSections(iSections, iDefault, [&](const QString& section, TColor value) {
      return ReadColor(iCategory, section, iKey, value);
    });
  }
  void WriteColor(const QString& iCategory, const QString& iSection, const QString& iKey, TColor iValue) override {
    WriteString(iCategory, iSection, iKey, ColorToHTMLColor(iValue));
  }

  // iFont supplies the defaults and receives the result, so a part without a key keeps its value.
  // The ID "Title" reads TitleFontName, TitleFontSize, TitleFontStyle and TitleFontColor. The lock
  // spans all four, so a font being written is not seen half done.
  void ReadFont(const QString& iCategory, const QString& iSection, const QString& iFontID,
                TFontSpec& iFont) override {
    TMutexLocker lock(*fMutex);
    iFont.Name = ReadString(iCategory, iSection, iFontID + QStringLiteral("FontName"), iFont.Name);
    iFont.Size = ReadInteger(iCategory, iSection, iFontID + QStringLiteral("FontSize"), iFont.Size);
    iFont.Style = ReadInteger(iCategory, iSection, iFontID + QStringLiteral("FontStyle"), iFont.Style);
    iFont.Color = ReadColor(iCategory, iSection, iFontID + QStringLiteral("FontColor"), iFont.Color);
  }
  void ReadFontEx(const QString& iCategory, const QStringList& iSections, const QString& iFontID,
                  TFontSpec& iFont) override {
    // Each part is settled on its own: the name can come from one section and the size from a
    // later one.
    for (const QString& section : iSections) ReadFont(iCategory, section, iFontID, iFont);
  }
  void WriteFont(const QString& iCategory, const QString& iSection, const QString& iFontID,
                 const TFontSpec& iFont) override {
    TMutexLocker lock(*fMutex);
    WriteString(iCategory, iSection, iFontID + QStringLiteral("FontName"), iFont.Name);
    WriteInteger(iCategory, iSection, iFontID + QStringLiteral("FontSize"), iFont.Size);
    WriteInteger(iCategory, iSection, iFontID + QStringLiteral("FontStyle"), iFont.Style);
    WriteColor(iCategory, iSection, iFontID + QStringLiteral("FontColor"), iFont.Color);
  }

  // Returns decoded "key=value" entries that are built anew, so later writes to the section do not
  // show in them.
  Ref<IConfigValues> ReadSectionValues(const QString& iCategory, const QString& iSection) override {
    auto result = TConfigStringList::Create();
    TMutexLocker lock(*fMutex);
    if (TIniSection* section = File(iCategory).Section(iSection)) {
      for (const TIniLine& line : section->Lines)
        if (!line.Plain) result->Add(line.Key + QLatin1Char('=') + DecodeConfigText(line.Value));
    }
    return result;
  }

  void WriteSectionValues(const QString& iCategory, const QString& iSection, const Ref<IStrings>& iValues) override {
    TMutexLocker lock(*fMutex);
    // Erased first, so that keys missing from iValues do not survive. With a null iValues the
    // section is simply gone; otherwise it is made again at the end of the file.
    File(iCategory).EraseSection(iSection);
    AppendSectionValues(iCategory, iSection, iValues);
  }

  // Keys already in the section get the new value and the others are added. "a=b=c" is split at
  // its first "=" and stores "b=c" under "a".
  void AppendSectionValues(const QString& iCategory, const QString& iSection,
                           const Ref<IStrings>& iValues) override {
    if (!iValues) return;
    TMutexLocker lock(*fMutex);
    for (const TStringList::TEntry& entry : StringsEntries(iValues)) {
      const qsizetype eq = entry.Text.indexOf(QLatin1Char('='));
      if (eq <= 0) continue;  // an entry without a name has no key to be stored under
      WriteString(iCategory, iSection, entry.Text.left(eq), entry.Text.mid(eq + 1));
    }
  }

  Ref<IStrings> ReadSectionValuesEx(const QString& iCategory, const QStringList& iSections) override {
    Ref<IStrings> result = TStringsAdapter::Create();
    TMutexLocker lock(*fMutex);
    // The sections are added in the order given, under one lock, so they all belong to the same
    // state of the file.
    for (const QString& section : iSections) result->AddStrings(ReadSectionValues(iCategory, section));
    return result;
  }

  Ref<IStrings> ReadSectionItems(const QString& iCategory, const QString& iSection) override {
    Ref<IStrings> result = TStringsAdapter::Create();
    TMutexLocker lock(*fMutex);
    TAutoSaveMemIniFile& file = File(iCategory);
    // Reading stops at the first missing number: with Item0, Item1 and Item3 stored, two entries
    // come back.
    for (int i = 0;; ++i) {
      QString raw;
      if (!file.ReadRaw(iSection, QStringLiteral("Item%1").arg(i), raw)) break;
      result->Add(DecodeConfigText(raw));
    }
    return result;
  }

  void WriteSectionItems(const QString& iCategory, const QString& iSection, const Ref<IStrings>& iValues) override {
    TMutexLocker lock(*fMutex);
    // Without this, a list of 2 written over one of 5 would leave Item2 to Item4, and
    // ReadSectionItems would return all five.
    File(iCategory).EraseSection(iSection);
    if (!iValues) return;
    const auto entries = StringsEntries(iValues);
    for (size_t i = 0; i < entries.size(); ++i)
      WriteString(iCategory, iSection, QStringLiteral("Item%1").arg(i), entries[i].Text);
  }

  Ref<IStrings> GetSections(const QString& iCategory) override {
    Ref<IStrings> result = TStringsAdapter::Create();
    TMutexLocker lock(*fMutex);
    for (const TIniSection& section : File(iCategory).Sections()) result->Add(section.Name);
    return result;
  }

  void EraseSection(const QString& iCategory, const QString& iSection) override {
    TMutexLocker lock(*fMutex);
    File(iCategory).EraseSection(iSection);
  }

  void EraseCategory(const QString& iCategory) override {
    TMutexLocker lock(*fMutex);
    auto it = fIniFiles.find(iCategory);
    if (it != fIniFiles.end()) {
      // If this write fails, the exception leaves the copy and its changes in place. Dropping the
      // copy afterwards makes the next access read from disk again instead of returning the
      // deleted values.
      it->second->Flush();
      fIniFiles.erase(it);
    }
    const QString fileName = ConfigCategoryFile(fDirectory, iCategory);
    QFile file(fileName);
    if (file.exists() && !file.remove())
      throw EConfigurationError(
          QStringLiteral("Cannot delete configuration file %1: %2").arg(fileName, file.errorString()));
  }

  Ref<IConfigValuesList> ReadMultiSectionValues(const QString& iCategory, const QString& iPrefix) override {
    auto result = TConfigStringListList::Create();
    TMutexLocker lock(*fMutex);
    TAutoSaveMemIniFile& file = File(iCategory);
    // The list ends where a number has no section at all; an empty section is an entry without
    // values, so the entries after it are not lost.
    for (int i = 0; file.FindSection(iPrefix + QString::number(i)) >= 0; ++i)
      result->Add(ReadSectionValues(iCategory, iPrefix + QString::number(i)));
    return result;
  }

  void WriteMultiSectionValues(const QString& iCategory, const QString& iPrefix,
                               const Ref<IConfigValuesList>& iValues) override {
    // Checked before anything is erased, so a bad prefix leaves the existing list as it was.
    CheckName(QStringLiteral("section"), iPrefix);
    TMutexLocker lock(*fMutex);
    TAutoSaveMemIniFile& file = File(iCategory);
    // Takes the old numbers away first; otherwise a shorter list would be followed by the
    // remaining entries of a longer one.
    file.EraseNumberedSections(iPrefix);
    const int count = iValues ? iValues->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
      const QString section = iPrefix + QString::number(i);
      WriteSectionValues(iCategory, section, iValues->GetItem(i));
      file.EnsureSection(section);  // an entry without values still holds its number
    }
  }

  void DeleteKey(const QString& iCategory, const QString& iSection, const QString& iKey) override {
    TMutexLocker lock(*fMutex);
    File(iCategory).DeleteKey(iSection, iKey);
  }

  void Flush() override {
    TMutexLocker lock(*fMutex);
    // The first file that cannot be written ends the loop with its exception; it and the changed
    // files after it keep their changes for the next call.
    for (auto& [category, file] : fIniFiles) file->Flush();
  }

  void ReleaseAllFiles() override {
    TMutexLocker lock(*fMutex);
    // Every changed copy is written before any is dropped, so a failed write loses nothing.
    for (auto& [category, file] : fIniFiles) file->Flush();
    // The next use of a category loads its file again and so picks up what other processes have
    // written.
    fIniFiles.clear();
  }

private:
  // The category's copy, read from its file on first use; the caller holds the lock.
  TAutoSaveMemIniFile& File(const QString& category) {
    auto it = fIniFiles.find(category);
    if (it != fIniFiles.end()) return *it->second;
    // A category with a redirect is kept at that path, and the copy is told so that Save leaves
    // the configuration folder alone.
    const QString redirect = GetConfigRedirect(category);
    const QString fileName = ConfigCategoryFile(fDirectory, category);
    auto file = std::make_unique<TAutoSaveMemIniFile>(fileName, redirect.isEmpty(), fDirectory,
                                                      SameName(category, ccPasswords));
    // Loaded before it is added to the map, so a file that cannot be read leaves no empty copy
    // behind and the next call tries again.
    file->Load();
    return *fIniFiles.emplace(category, std::move(file)).first->second;
  }

  Ref<IMutex> fMutex;
  QString fDirectory;
  // The copies by category. A reference returned by File holds until its entry is erased, which
  // EraseCategory and ReleaseAllFiles do under the lock.
  std::map<QString, std::unique_ptr<TAutoSaveMemIniFile>> fIniFiles;
};

}  // namespace

QString EncodeConfigText(const QString& text) {
  QString result = text;
  // Any line break (CR, LF or both) turns the text into one comma text, so that a value can
  // never start a line of its own in the file.
  if (HasLineBreak(text)) {
    TStringList lines;
    lines.SetText(text);
    result = kMultiline + lines.CommaText();
  }
  // Parse trims values, so blanks at the ends need quotes around them to survive. A text already
  // in quotes gets a second pair, because DecodeConfigText takes one pair off: "x" is stored as
  // ""x"" and comes back as "x".
  if (TrimBlanks(result) != result ||
      (result.size() >= 2 && result.startsWith(QLatin1Char('"')) && result.endsWith(QLatin1Char('"'))))
    result = QLatin1Char('"') + result + QLatin1Char('"');
  return result;
}

// Undoes EncodeConfigText in reverse order: the quotes were put on last, so they come off before
// the multiline mark is looked for.
QString DecodeConfigText(const QString& stored) {
  QString result = stored;
  if (result.size() >= 2 && result.startsWith(QLatin1Char('"')) && result.endsWith(QLatin1Char('"')))
    result = result.mid(1, result.size() - 2);
  if (result.startsWith(kMultiline)) {
    TStringList lines;
    lines.SetCommaText(result.mid(kMultiline.size()));
    result.clear();
    // Every line gets a CR LF, the last one too, so "a", LF, "b" comes back as "a", CR, LF, "b",
    // CR, LF.
    for (const TStringList::TEntry& line : lines.Entries()) result += line.Text + QStringLiteral("\r\n");
  }
  return result;
}

void ForceConfigFolder(const QString& folder) {
  QDir dir(folder);
  if (!dir.exists() && !QDir().mkpath(folder))
    throw EConfigurationError(QStringLiteral("Cannot create configuration folder %1").arg(folder));
  // Applied to a folder that already exists as well. Parent folders that mkpath created keep their
  // usual permissions.
  if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    throw EConfigurationError(QStringLiteral("Cannot protect configuration folder %1").arg(folder));
}

// A redirect replaces the whole path. Otherwise the folder "/conf" and the alias "main" give
// "/conf/main.ini", and an empty folder gives a path relative to the current directory.
QString ConfigCategoryFile(const QString& configFolder, const QString& category) {
  const QString redirect = GetConfigRedirect(category);
  if (!redirect.isEmpty()) return redirect;
  QString folder = configFolder;
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + GetConfigAlias(category) + QStringLiteral(".ini");
}

// Reads nothing yet, so an unreadable file shows up at the first use of its category and not here.
Ref<IConfiguration> CreateIniFileConfiguration(const QString& configFolder) {
  return std::make_shared<TIniFileConfiguration>(configFolder);
}

}  // namespace velora
