/*
 * Turns the text of configuration sections into the look of the playlist view and answers which
 * value a given row gets. TPlaylistSkin::Load first reads the plain keys straight into members,
 * then gathers the raw lines of the sections and passes the same list to each property's entry
 * list. An entry list splits a key into mask words, property name and level, and stores the parsed
 * value with its mask. Afterwards a row is described by a TSkinRow, and GetValue searches the
 * stored masks for it. Load has to run before the lookups, since until then the lists hold only
 * their constructor defaults. Problems in the text end up in one shared list of warnings instead
 * of stopping the load.
 */
#include "playout_ui/playlist/playlist_skin.h"

#include <algorithm>

#include "application/ini_configuration.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// Strips one enum word from the front of the text and stores its value. The index is cast straight
// to E, so the enum must be numbered from 0 without gaps. The first key in enum order that is a
// prefix wins, not the longest one, so the order of the enumerators decides between words that
// start alike. Without a match both arguments stay as they were.
template <typename E>
bool TakeWord(QString& text, E& value) {
  const TEnumInfo& info = TEnum<E>::Info();
  for (int i = 0; i < info.Count(); ++i) {
    const QString word = info.Key(i);
    // An empty key has to be skipped because every text starts with the empty string; it would
    // match at once and hide the words after it.
    if (!word.isEmpty() && text.startsWith(word)) {
      text.remove(0, word.size());
      value = E(i);
      return true;
    }
  }
  return false;
}

// The three texts go into a single arg() call, which replaces all markers in one pass, so a "%2"
// inside a skin value is shown as written and not filled in.
QString SkinWarning(const QString& key, const QString& section, const QString& value) {
  return QStringLiteral("Invalid skin value \"%1\" of \"%2\" in section \"%3\"")
      .arg(value, key, section);
}

// The lines' names and values split at the first "=".
std::pair<QString, QString> SplitLine(const QString& line) {
  // Only the first "=" separates, so "FontName=A=B" gives the value "A=B". A line without "="
  // becomes a name with an empty value.
  const int at = line.indexOf(QLatin1Char('='));
  return at < 0 ? std::pair{line, QString()} : std::pair{line.left(at), line.mid(at + 1)};
}

}  // namespace

// The order of the tests is the rule: an item that supports several of these interfaces gets the
// category of the earliest test, so moving a line can change which skin entries hold for it. A
// null item counts as picOther.
TPlaylistItemCategory GetItemCategory(const Ref<IPlaylistItem>& item) {
  if (!item) return picOther;
  if (std::dynamic_pointer_cast<IFilePlaylistItem>(item)) return picFile;
  if (std::dynamic_pointer_cast<IStreamPlaylistItem>(item)) return picStream;
  if (std::dynamic_pointer_cast<IBreakPlaylistItem>(item)) return picBreak;
  if (std::dynamic_pointer_cast<ICommandPlaylistItem>(item)) return picCommand;
  if (std::dynamic_pointer_cast<IContainerLikePlaylistItem>(item) ||
      std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(item))
    return picContainer;
  if (std::dynamic_pointer_cast<IDummyPlaylistItem>(item)) return picDummy;
  return picOther;
}

// --- entries ------------------------------------------------------------------------------------

bool TSkinMask::SetupMask(QString maskText, const QString& levelText) {
  // Each word found is cut off before the next group is tried. "PlayingTitle" loses "Playing" to
  // the player state, which leaves "Title" for the font category and then nothing, so the mask
  // holds two criteria. An empty text is valid too and leaves the mask without words.
  Mask = {};
  static const QString kAlternate = QStringLiteral("Alternate");
  if (maskText.startsWith(kAlternate)) {
    maskText.remove(0, kAlternate.size());
    Mask.Include(scAlternate);
    Alternate = true;
  }
  // A word that names both a type and a category ("Stream") is the type, since types are tried
  // first; "Error" is the player state for the same reason.
  if (TakeWord(maskText, PlayerState)) Mask.Include(scPlayerState);
  if (TakeWord(maskText, ItemType)) Mask.Include(scItemType);
  if (TakeWord(maskText, ItemCategory)) Mask.Include(scItemCategory);
  if (TakeWord(maskText, FontCategory)) Mask.Include(scFontCategory);
  bool ok = false;
  // Without digits after the property name the conversion fails, the level stays out of the mask
  // and the entry holds for rows of all levels.
  const int level = levelText.toInt(&ok);
  if (ok) {
    Level = level;
    Mask.Include(scLevel);
  }
  return maskText.isEmpty();
}

// All criteria in the mask must agree with the row. Those outside it are passed over, because
// their fields still hold defaults that would wrongly exclude rows. An empty mask therefore
// matches every row, which is how a bare "RowColor" line becomes the general rule.
bool TSkinMask::Matches(const TSkinRow& row) const {
  return (!Mask.Contains(scAlternate) || row.Alternate) &&
         (!Mask.Contains(scPlayerState) || row.State == PlayerState) &&
         (!Mask.Contains(scItemType) || row.ItemType == ItemType) &&
         (!Mask.Contains(scItemCategory) || row.ItemCategory == ItemCategory) &&
         (!Mask.Contains(scFontCategory) || row.FontCategory == FontCategory) &&
         (!Mask.Contains(scLevel) || row.Level == Level);
}

// The pattern is built from fID because id has already been moved from. This relies on fID being
// declared before fPattern, as members are initialised in declaration order. For "RowColor", the
// key "MusicRowColor1" is captured as "Music" and "1".
template <typename T>
TSkinEntryList<T>::TSkinEntryList(QString id, T defaultValue, TParser parse)
    : fID(std::move(id)),
      fDefaultValue(std::move(defaultValue)),
      fParse(parse),
      fPattern(QStringLiteral("^(\\S*)") + QRegularExpression::escape(fID) +
               QStringLiteral("(\\d*)$")) {}

// Entries are appended and never cleared here, so a second call on the same list adds to the
// entries of the first.
template <typename T>
void TSkinEntryList<T>::LoadSkin(const QStringList& lines, const QStringList& sections,
                                 QStringList& warnings) {
  const QString defaultKey = QStringLiteral("Default") + fID;
  bool defaultTaken = false;
  for (int i = 0; i < lines.size(); ++i) {
    const auto [name, value] = SplitLine(lines[i]);
    const QString section = sections.value(i);
    if (name == defaultKey) {
      // An empty default is passed over without a warning and does not count as the first one, so
      // a later section can still supply it.
      if (value.isEmpty()) continue;
      T parsed{};
      if (!fParse(value, parsed)) {
        warnings << SkinWarning(name, section, value);
      } else if (!defaultTaken) {
        // The first one counts: the general section wins over the playlist's own here.
        fDefaultValue = parsed;
        // Later defaults are still parsed after this, so a bad one is reported even though a good
        // one would no longer be used.
        defaultTaken = true;
      }
      // Default lines must not go on to the pattern, which would match them with "Default" as the
      // mask text.
      continue;
    }
    const QRegularExpressionMatch match = fPattern.match(name);
    if (!match.hasMatch()) continue;
    TSkinEntry<T> entry;
    // Names of other keys that happen to end like this property ("SelectedFontColor").
    if (!entry.SetupMask(match.captured(1), match.captured(2))) continue;
    if (!fParse(value, entry.Value)) {
      warnings << SkinWarning(name, section, value);
      continue;
    }
    fEntries.push_back(std::move(entry));
  }
}

template <typename T>
bool TSkinEntryList<T>::GetValue(const TSkinRow& row, T& value) const {
  // Searching backwards makes the last matching line win. With "RowColor" followed by
  // "AlternateRowColor", an alternate row gets the second value and other rows the first; in the
  // opposite order the general line would hide the exception.
  for (auto entry = fEntries.rbegin(); entry != fEntries.rend(); ++entry) {
    if (entry->Matches(row)) {
      value = entry->Value;
      return true;
    }
  }
  // The default is not filled in here; a caller that gets false has DefaultValue() to turn to.
  return false;
}

template <typename T>
bool TSkinEntryList<T>::Uses(TSkinCriterion criterion) const {
  return std::any_of(fEntries.begin(), fEntries.end(),
                     [criterion](const TSkinEntry<T>& entry) { return entry.Mask.Contains(criterion); });
}

// The member templates are defined in this source file, so other files can link only against the
// types instantiated here. A property with a new value type needs its own line. Integers and font
// styles share the int version.
template class TSkinEntryList<QString>;
template class TSkinEntryList<int>;
template class TSkinEntryList<QColor>;

// Takes any text, even an empty one, so string entries never lead to a warning.
bool ParseSkinString(const QString& text, QString& value) {
  value = text;
  return true;
}

// Base 10 is fixed, so "010" is 10 and "0x10" is refused. On failure the value is left alone, and
// Load relies on this to keep an earlier setting when a later one is bad.
bool ParseSkinInteger(const QString& text, int& value) {
  bool ok = false;
  const int parsed = text.trimmed().toInt(&ok, 10);
  if (ok) value = parsed;
  return ok;
}

bool ParseSkinColor(const QString& text, QColor& value) {
  static const QRegularExpression pattern(QStringLiteral("^#([0-9A-Fa-f]{6})$"));
  const QRegularExpressionMatch match = pattern.match(text.trimmed());
  if (!match.hasMatch()) return false;
  // The pattern has already ensured six hex digits, so the conversion needs no check. "#FF6600"
  // becomes 0xFF6600, which the shifts split into 255, 102 and 0.
  const uint rgb = match.captured(1).toUInt(nullptr, 16);
  value = QColor(int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF));
  return true;
}

bool ParseSkinFontStyle(const QString& text, int& value) {
  // The number is tried first, so "3" means bold and italic. Otherwise capital letters are looked
  // for: "BU" gives 1 | 4 = 5, and a text with none of the four gives 0. No text is refused.
  if (ParseSkinInteger(text, value)) return true;
  value = (text.contains(QLatin1Char('B')) ? 1 : 0) | (text.contains(QLatin1Char('I')) ? 2 : 0) |
          (text.contains(QLatin1Char('U')) ? 4 : 0) | (text.contains(QLatin1Char('S')) ? 8 : 0);
  return true;
}

// --- the whole skin -----------------------------------------------------------------------------

bool TPlaylistSkin::RowHeightFollowsAlternate() const {
  // The row and ribbon colours are left out because they do not change a row's size. A new
  // property that does must be added here.
  return RowPadding.Uses(scAlternate) || FontName.Uses(scAlternate) ||
         FontSize.Uses(scAlternate) || FontStyle.Uses(scAlternate);
}

// The strings given to the lists are the endings by which their keys are recognised in the skin,
// so renaming one changes which lines it accepts.
TPlaylistSkin::TPlaylistSkin()
    : RowColor(QStringLiteral("RowColor"), QColor(0xFF, 0xFF, 0xFF), ParseSkinColor),
      RibbonColor(QStringLiteral("RibbonColor"), QColor(0xF0, 0xF0, 0xF0), ParseSkinColor),
      RowPadding(QStringLiteral("RowPadding"), 1, ParseSkinInteger),
      FontName(QStringLiteral("FontName"), QStringLiteral("Arial"), ParseSkinString),
      FontSize(QStringLiteral("FontSize"), 16, ParseSkinInteger),
      FontColor(QStringLiteral("FontColor"), QColor(0, 0, 0), ParseSkinColor),
      FontStyle(QStringLiteral("FontStyle"), 0, ParseSkinFontStyle) {
  Overlay.Name = QStringLiteral("Arial");
  Overlay.Size = 144;
  Overlay.Style = 1;
  Overlay.Color = 0x0000FF;  // red, in the stored colour order
  // The defaults of the bar in a row.
  ProgressBarColors.Border = QColor(0, 0, 0);
  ProgressBarColors.IdleBorder = QColor(0x80, 0x80, 0x80);
  ProgressBarColors.Elapsed = QColor(0x80, 0x80, 0x80);
  ProgressBarColors.Remain = QColor(0, 0xFF, 0);
  ProgressBarColors.Outro = QColor(0, 0x80, 0);
  ProgressBarColors.Ramp1 = QColor(0xFF, 0, 0);
  ProgressBarColors.Ramp2 = QColor(0xFF, 0x66, 0);
  ProgressBarColors.Ramp3 = QColor(0xFF, 0xFF, 0);
  ProgressBarColors.ElapsedRamp = QColor(0x80, 0x80, 0x80);
}

// Load reads exactly these keys and stores the colours under the same spelling, so TreeColor finds
// a skin's colour only for a key listed here.
QStringList TPlaylistSkin::TreeColorKeys() {
  return {QStringLiteral("BorderColor"),
          QStringLiteral("DisabledColor"),
          QStringLiteral("DropMarkColor"),
          QStringLiteral("DropTargetBorderColor"),
          QStringLiteral("DropTargetColor"),
          QStringLiteral("FocusedSelectionBorderColor"),
          QStringLiteral("FocusedSelectionColor"),
          QStringLiteral("GridLineColor"),
          QStringLiteral("HeaderHotColor"),
          QStringLiteral("HotColor"),
          QStringLiteral("SelectionRectangleBlendColor"),
          QStringLiteral("SelectionRectangleBorderColor"),
          QStringLiteral("TreeLineColor"),
          QStringLiteral("UnfocusedSelectionBorderColor"),
          QStringLiteral("UnfocusedSelectionColor")};
}

QStringList TPlaylistSkin::Load(IConfiguration& config, const QString& category,
                                const QStringList& sections) {
  QStringList warnings;
  // The value of the last section that has the key, with its section; none when no section has
  // it.
  auto read = [&](const QString& key) -> std::optional<std::pair<QString, QString>> {
    std::optional<std::pair<QString, QString>> result;
    for (const QString& section : sections) {
      const QString value = config.ReadString(category, section, key, QString());
      // An empty value counts as a missing key, so a later section cannot blank out what an
      // earlier one set.
      if (!value.isEmpty()) result = std::pair{value, section};
    }
    return result;
  };
  // The target changes only on success. If the first section has "#FF0000" and the second an
  // unusable text, red stays and the warning names the second section.
  auto readColor = [&](const QString& key, std::optional<QColor>& target) {
    for (const QString& section : sections) {
      const QString text = config.ReadString(category, section, key, QString());
      if (text.isEmpty()) continue;
      // Plain keys take what the configuration's colours take: "#RRGGBB" or a number.
      TColor color = 0;
      bool ok = false;
      // An exception from the conversion is treated like any other unusable value, so one bad
      // colour does not end the whole load.
      try {
        ok = text.startsWith(QLatin1Char('#')) ? TryHTMLColorToColor(text, color)
                                               : TryStrToInt(text, color);
      } catch (const Exception&) {
        ok = false;
      }
      if (ok)
        target = ToQColor(color);
      else
        warnings << SkinWarning(key, section, text);
    }
  };
  auto readInteger = [&](const QString& key, int& target) {
    for (const QString& section : sections) {
      const QString text = config.ReadString(category, section, key, QString());
      if (text.isEmpty()) continue;
      if (!ParseSkinInteger(text, target)) warnings << SkinWarning(key, section, text);
    }
  };
  auto readOnOff = [&](const QString& key, bool& target) {
    // The current value goes in as the default, and nothing is added to the warnings for these
    // switches.
    target = config.ReadOnOffEx(category, sections, key, target);
  };
  // A list of column indices; one value that is no number spoils the whole key.
  auto readIndices = [&](const QString& key, std::vector<int>& target) {
    const auto value = read(key);
    if (!value) return;
    // The indices are collected aside and assigned only once all parts have parsed, so a bad list
    // leaves the target as it was. " 3 , 1,2" gives 3, 1, 2, while "1,2," is refused because of
    // its empty last part. Only the last section's text is looked at; there is no return to an
    // earlier section's list.
    std::vector<int> indices;
    for (const QString& part :
         value->first.trimmed().split(QRegularExpression(QStringLiteral("\\s*,\\s*")))) {
      int index = 0;
      if (!ParseSkinInteger(part, index)) {
        warnings << SkinWarning(key, value->second, value->first);
        return;
      }
      indices.push_back(index);
    }
    target = indices;
  };

  const QStringList barKeys = ProgressBarColorKeys();
  // Keys and colours are paired by position, so this order must follow that of
  // ProgressBarColorKeys(). The loop's bounds cover a difference in length but cannot notice a
  // difference in order.
  QColor* barColors[] = {&ProgressBarColors.Idle,       &ProgressBarColors.Border,
                         &ProgressBarColors.IdleBorder, &ProgressBarColors.Elapsed,
                         &ProgressBarColors.Remain,     &ProgressBarColors.Outro,
                         &ProgressBarColors.Ramp1,      &ProgressBarColors.Ramp2,
                         &ProgressBarColors.Ramp3,      &ProgressBarColors.ElapsedRamp};
  for (int i = 0; i < barKeys.size() && i < int(std::size(barColors)); ++i) {
    // The optional tells "not set" from a colour, so the constructor's default survives when the
    // skin has no usable value.
    std::optional<QColor> color;
    readColor(barKeys[i], color);
    if (color) *barColors[i] = *color;
  }
  readColor(QStringLiteral("BackgroundColor"), BackgroundColor);
  {
    std::optional<QColor> color;
    readColor(QStringLiteral("SelectedFontColor"), color);
    if (color) SelectedFontColor = *color;
  }
  for (const QString& key : TreeColorKeys()) {
    std::optional<QColor> color;
    readColor(key, color);
    if (color) TreeColors.insert(key, *color);
  }
  readInteger(QStringLiteral("MainColumn"), MainColumn);
  // Only the exact lower-case text "solid" gives solid lines; another non-empty text switches them
  // off, and a missing key changes nothing.
  if (const auto style = read(QStringLiteral("GridLineStyle")))
    SolidLines = style->first == QLatin1String("solid");
  readInteger(QStringLiteral("ProgressBarHeight"), ProgressBarHeight);
  readOnOff(QStringLiteral("GridLines"), GridLines);
  readOnOff(QStringLiteral("VertGridLines"), VertGridLines);
  readOnOff(QStringLiteral("HideSelection"), HideSelection);
  if (const auto widths = read(QStringLiteral("ColWidths"))) {
    std::vector<TSkinColumnWidth> parsed;
    for (const QString& part :
         widths->first.trimmed().split(QRegularExpression(QStringLiteral("\\s*,\\s*")))) {
      TSkinColumnWidth width;
      int value = 0;
      if (part == QLatin1String("*")) {
        width.Kind = TSkinColumnWidth::cwAuto;
      } else if (ParseSkinInteger(part, value)) {
        // The sign of the number selects the kind: "200,*,0,-1" becomes a fixed width of 200, an
        // automatic column, a hidden one and one left unchanged.
        width.Kind = value > 0    ? TSkinColumnWidth::cwWidth
                     : value == 0 ? TSkinColumnWidth::cwHidden
                                  : TSkinColumnWidth::cwUnchanged;
        width.Width = value;
      } else {
        warnings << SkinWarning(QStringLiteral("ColWidths"), widths->second, widths->first);
        // One bad part drops the whole list, including the widths before it, because a shortened
        // list would look like a valid one.
        parsed.clear();
        break;
      }
      parsed.push_back(width);
    }
    ColWidths = parsed;
  }
  readIndices(QStringLiteral("HideColumns"), HideColumns);
  readIndices(QStringLiteral("ColumnOrder"), ColumnOrder);
  readInteger(QStringLiteral("TitlePercentage"), TitlePercentage);
  readInteger(QStringLiteral("IconSize"), IconSize);
  config.ReadFontEx(category, sections, QStringLiteral("Overlay"), Overlay);
  readColor(QStringLiteral("OverlayBackgroundColor"), OverlayBackgroundColor);
  readInteger(QStringLiteral("OverlayOutlineWidth"), OverlayOutlineWidth);
  {
    std::optional<QColor> color;
    readColor(QStringLiteral("OverlayOutlineColor"), color);
    if (color) OverlayOutlineColor = *color;
  }
  if (const auto position = read(QStringLiteral("OverlayPosition")))
    OverlayPosition = position->first;
  readInteger(QStringLiteral("OverlayPaddingX"), OverlayPaddingX);
  readInteger(QStringLiteral("OverlayPaddingY"), OverlayPaddingY);

  // The entries: every section's lines, the first section's first.
  QStringList lines, lineSections;
  for (const QString& section : sections) {
    const Ref<IConfigValues> values = config.ReadSectionValues(category, section);
    for (int i = 0; values && i < values->GetCount(); ++i) {
      lines << values->GetItem(i);
      lineSections << section;
    }
  }
  // Each list gets all the lines, plain keys included, and picks out its own by name. All seven
  // calls must come after the lines are complete.
  RowColor.LoadSkin(lines, lineSections, warnings);
  RibbonColor.LoadSkin(lines, lineSections, warnings);
  RowPadding.LoadSkin(lines, lineSections, warnings);
  FontName.LoadSkin(lines, lineSections, warnings);
  FontSize.LoadSkin(lines, lineSections, warnings);
  FontColor.LoadSkin(lines, lineSections, warnings);
  FontStyle.LoadSkin(lines, lineSections, warnings);
  return warnings;
}

}  // namespace velora
