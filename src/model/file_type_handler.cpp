/*
 * Gives audio file handlers a common base: it binds a handler to its file item, refuses the
 * operations a handler class does not override, and offers shared import helpers. SetItem has to
 * come first, because ApplyReplayGain and ReadPFMDFile write to the item through Item(), which
 * throws while none is bound. The helpers report missing or unreadable data by returning false,
 * while calling an unsupported operation raises an exception.
 */
#include "model/file_type_handler.h"

#include <QFileInfo>
#include <algorithm>

#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/regexpr.h"
#include "framework/strings.h"
#include "framework/xml_document.h"
#include "model/file_item.h"
#include "model/item_helpers.h"

namespace velora {

const TClassInfo& TBaseFileTypeHandler::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseFileTypeHandler>({ClassTypeDescriptionAttribute(QStringLiteral("File type handler"))});
  return info;
}

// Passing null unbinds the handler, and Item() throws from then on.
void TBaseFileTypeHandler::SetItem(IFilePlaylistItem* iItem) {
  GetMutex()->Lock();
  fItem = iItem;
  GetMutex()->Unlock();
}

// The pointer is copied under the mutex and tested after Unlock, so the throw does not leave the
// mutex locked. Callers use the raw pointer unlocked, so the item must outlive their work with it.
IFilePlaylistItem* TBaseFileTypeHandler::Item() {
  GetMutex()->Lock();
  IFilePlaylistItem* item = fItem;
  GetMutex()->Unlock();
  if (!item) throw Exception(QStringLiteral("No file item"));
  return item;
}

TFileImportOptions TBaseFileTypeHandler::ImportOptions() { return FactoryOf(GetInstance()).GetFileImportOptions(); }

// These defaults match the empty capability set the base reports. A handler class that adds a
// capability has to override the matching method, or the call ends in the exception.
void TBaseFileTypeHandler::ReadDuration() { throw Exception(QStringLiteral("ReadDuration: Not supported")); }
bool TBaseFileTypeHandler::ReadTags() { throw Exception(QStringLiteral("ReadTags: Not supported")); }
void TBaseFileTypeHandler::WriteTags() { throw Exception(QStringLiteral("WriteTags: Not supported")); }
void TBaseFileTypeHandler::ReadNativeTagsEx(bool&, bool&) {
  throw Exception(QStringLiteral("ReadNativeTags: Not supported"));
}
QString TBaseFileTypeHandler::GetTagData(const QString&) { throw Exception(QStringLiteral("GetTagData: Not supported")); }

// Text that is all whitespace makes the two scans meet and yields an empty string. For "  ab "
// begin stops at 2 and end at 4, so the two characters from index 2 remain.
QString TBaseFileTypeHandler::StripWhitespace(const QString& iText) {
  if (!ImportOptions().Contains(fioStripWhitespace)) return iText;
  // The whole run of whitespace at either end goes: a tag padded to a field width keeps nothing
  // of its padding.
  int begin = 0, end = int(iText.size());
  while (begin < end && iText.at(begin).isSpace()) ++begin;
  while (end > begin && iText.at(end - 1).isSpace()) --end;
  return iText.mid(begin, end - begin);
}

// Collects the tags in one pass and picks the gain afterwards, so their order does not matter. If
// a name occurs twice, the last one decides, even when its value cannot be parsed. When the gain
// the options ask for is missing, the item stays untouched and the other gain is not substituted.
bool TBaseFileTypeHandler::ApplyReplayGain(const Ref<IStrings>& iTags) {
  bool trackFound = false, albumFound = false, peakFound = false;
  double trackGain = 0, albumGain = 0, trackPeak = 0;
  // Group 1 runs to the last digit, so "-7.30 dB" gives "-7.30" without the unit.
  const QRegularExpression number = SystemExpression(QStringLiteral("(.*\\d)(\\s*dB)?"));
  auto parse = [&](const QString& text, double& value) {
    const QRegularExpressionMatch match = number.match(text);
    const QString digits = match.hasMatch() ? match.captured(1) : text;
    try {
      value = StrToFloatAnySep(digits.trimmed());
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  for (int i = 0; i < iTags->GetCount(); ++i) {
    const QString name = iTags->GetName(i).toUpper();
    const QString value = iTags->GetValueFromIndex(i);
    if (name == QLatin1String("REPLAYGAIN_TRACK_GAIN")) trackFound = parse(value, trackGain);
    else if (name == QLatin1String("REPLAYGAIN_ALBUM_GAIN")) albumFound = parse(value, albumGain);
    else if (name == QLatin1String("REPLAYGAIN_TRACK_PEAK")) peakFound = parse(value, trackPeak);
  }
  const TFileImportOptions options = ImportOptions();
  double gain = 0;
  if (options.Contains(fioReplayGainAlbum)) {
    if (!albumFound) return false;
    gain = albumGain;
  } else {
    if (!trackFound) return false;
    gain = trackGain;
  }
  // 1 / peak is the largest factor that keeps the loudest sample at full scale. With a peak of 1.0
  // that is 0 dB, so a gain of +3 dB drops to 0 while -7 dB stays. Testing for a positive peak
  // also rules out division by zero.
  if (options.Contains(fioReplayGainPreventClipping) && peakFound && trackPeak > 0)
    gain = std::min(gain, double(LinearToDB(float(1.0 / trackPeak))));
  Item()->SetAmplification(float(gain));
  return true;
}

// Writes each recognised point straight to the item; points absent from the sidecar keep the
// item's current value. True means the file was read, even if it held no cue point.
bool TBaseFileTypeHandler::ReadPFMDFile() {
  try {
    IFilePlaylistItem* item = Item();
    const QString path = item->GetFilename() + QStringLiteral(".pfmd");
    if (!QFileInfo::exists(path)) return false;
    auto doc = CreateXMLDocFromFile(path);
    auto root = doc->GetDocumentElement();
    if (!root || root->GetNodeName() != QLatin1String("MediaEntry")) return false;
    auto seconds = [](const Ref<ISXMLNode>& node) { return StrToFloatAnySepDef(node->GetNodeText().trimmed(), 0); };
    auto children = root->GetChildNodes();
    for (int i = 0; i < children->GetCount(); ++i) {
      auto child = children->GetItem(i);
      if (!child->IsElement()) continue;
      auto points = child->GetChildNodes();
      if (child->GetNodeName() == QLatin1String("cuePoints")) {
        static const QList<QPair<QString, TCuePositionType>> kinds{
            {QStringLiteral("cueIn"), ptCueIn},     {QStringLiteral("fullLevel"), ptFadeIn},
            {QStringLiteral("ramp"), ptRamp1},      {QStringLiteral("outro"), ptOutro},
            {QStringLiteral("fadeOut"), ptFadeOut}, {QStringLiteral("next"), ptStartNext},
            {QStringLiteral("cueOut"), ptCueOut}};
        for (int j = 0; j < points->GetCount(); ++j) {
          auto point = points->GetItem(j);
          if (!point->IsElement()) continue;
          for (const auto& [name, type] : kinds)
            if (point->GetNodeName() == name) item->SetCuePosition(type, seconds(point));
        }
      } else if (child->GetNodeName() == QLatin1String("otherCuePoints")) {
        // Holds the latest name element, which labels the points after it until the next name. The
        // sequence name HOOK, cueIn 12.5, cueOut 20 sets ptHookIn to 12.5 and ptHookOut to 20;
        // points before a name or under another one are ignored.
        QString current;
        for (int j = 0; j < points->GetCount(); ++j) {
          auto point = points->GetItem(j);
          if (!point->IsElement()) continue;
          const QString name = point->GetNodeName();
          if (name == QLatin1String("name")) current = point->GetNodeText();
          else if (current == QLatin1String("HOOK")) {
            if (name == QLatin1String("cueIn")) item->SetCuePosition(ptHookIn, seconds(point));
            else if (name == QLatin1String("fadeOut")) item->SetCuePosition(ptHookFade, seconds(point));
            else if (name == QLatin1String("cueOut")) item->SetCuePosition(ptHookOut, seconds(point));
          }
        }
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace velora
