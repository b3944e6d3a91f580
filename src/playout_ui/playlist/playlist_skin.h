// The look of the playlist view from the skin (configuration category "skin"). Two kinds of
// values: plain keys for the whole view (colours, sizes, column layout, overlay), and skin
// entries: one property of rows (row colour, ribbon colour, padding, font name, size, colour,
// style) with a mask saying which rows it holds for. An entry's key is the mask words followed by
// the property's name and an optional tree level: "AlternateRowColor", "PlayingTitleFontColor",
// "MusicRowColor1". Entries are matched in file order and the last matching one wins, so a skin
// can state a general rule first and its exceptions after it.
//
// A value that does not parse is ignored, as if the line were missing, and reported once in the
// warnings with its key and section: a skin made by hand must not fail silently.
#pragma once

#include <QColor>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "application/item_types.h"
#include "framework/config_string_list.h"
#include "framework/enum_helpers.h"
#include "gui/progress_bar_drawing.h"
#include "model/playlist_item.h"
#include "playout/player_types.h"

namespace velora {

class IConfiguration;

VELORA_ENUM(TSkinCriterion, "sc",
            (scAlternate, scPlayerState, scItemType, scItemCategory, scFontCategory, scLevel), ())
using TSkinCriteria = TSet<TSkinCriterion>;

VELORA_ENUM(TPlaylistItemCategory, "pic",
            (picFile, picStream, picBreak, picCommand, picContainer, picDummy, picOther), ())

VELORA_ENUM(TPlaylistFontCategory, "pfc",
            (pfcPlayerName, pfcBacktiming, pfcTitle, pfcArtist, pfcDuration, pfcRamp, pfcEnding,
             pfcAttribute, pfcComment, pfcWarning),
            ())
inline constexpr int kFontCategoryCount = 10;

// The kind of thing an item is, for the skin: the first interface it supports.
TPlaylistItemCategory GetItemCategory(const Ref<IPlaylistItem>& item);

// What a row is, as the masks of skin entries ask for it.
struct TSkinRow {
  bool Alternate = false;
  TPlayerState State = psEmpty;
  TPlaylistItemType ItemType = pitUnknown;
  TPlaylistItemCategory ItemCategory = picOther;
  TPlaylistFontCategory FontCategory = pfcTitle;
  int Level = 0;
};

// The mask of one skin entry.
struct TSkinMask {
  TSkinCriteria Mask;
  bool Alternate = false;
  TPlayerState PlayerState = psEmpty;
  TPlaylistItemType ItemType = pitUnknown;
  TPlaylistItemCategory ItemCategory = picOther;
  TPlaylistFontCategory FontCategory = pfcTitle;
  int Level = 0;

  // Reads the mask words from the start of `maskText` (alternate, player state, item type, item
  // category, font category, each group once and in this order, the first word of a group that
  // is a prefix wins) and the level; false when anything of the mask text is left.
  bool SetupMask(QString maskText, const QString& levelText);
  bool Matches(const TSkinRow& row) const;
};

template <typename T>
struct TSkinEntry : TSkinMask {
  T Value{};
};

// All entries of one property, in the order of the skin's lines.
template <typename T>
class TSkinEntryList {
 public:
  // Text to value; false when the text is not a value of the type.
  using TParser = bool (*)(const QString& text, T& value);

  TSkinEntryList(QString id, T defaultValue, TParser parse);

  const QString& ID() const { return fID; }
  const T& DefaultValue() const { return fDefaultValue; }
  int Count() const { return int(fEntries.size()); }

  // `lines`: the combined "name=value" lines of the skin's sections, `sections` the section of
  // each line (for the warnings). The first parsable "Default" + ID line becomes the default;
  // every line named mask + ID + level with a valid mask and value becomes an entry.
  void LoadSkin(const QStringList& lines, const QStringList& sections, QStringList& warnings);
  // The value of the last entry matching the row; false (and `value` unchanged) when none does.
  bool GetValue(const TSkinRow& row, T& value) const;
  // Some entry's mask asks for the criterion.
  bool Uses(TSkinCriterion criterion) const;

 private:
  QString fID;
  T fDefaultValue;
  TParser fParse;
  QRegularExpression fPattern;
  std::vector<TSkinEntry<T>> fEntries;
};

bool ParseSkinString(const QString& text, QString& value);
bool ParseSkinInteger(const QString& text, int& value);
// "#RRGGBB" only.
bool ParseSkinColor(const QString& text, QColor& value);
// A decimal number is the style bits (bold 1, italic 2, underline 4, strike-out 8); any other text
// adds bold for "B", italic for "I", underline for "U" and strike-out for "S" anywhere in it.
bool ParseSkinFontStyle(const QString& text, int& value);

using TStringSkinEntryList = TSkinEntryList<QString>;
using TIntegerSkinEntryList = TSkinEntryList<int>;
using TColorSkinEntryList = TSkinEntryList<QColor>;
using TFontStylesSkinEntryList = TSkinEntryList<int>;

// A column's width from "ColWidths".
struct TSkinColumnWidth {
  enum TKind { cwAuto, cwHidden, cwWidth, cwUnchanged } Kind = cwUnchanged;
  int Width = 0;
};

// Everything the playlist view takes from the skin.
class TPlaylistSkin {
 public:
  TPlaylistSkin();

  // Reads the plain keys from `sections` of `category` in order (a later section overrides an
  // earlier one key by key), then hands the combined lines of all sections to the entry lists.
  // Answers the warnings about values that did not parse.
  QStringList Load(IConfiguration& config, const QString& category, const QStringList& sections);

  // --- plain keys ---
  TProgressBarColors ProgressBarColors;
  std::optional<QColor> BackgroundColor;
  QColor SelectedFontColor{0xFF, 0xFF, 0xFF};
  // The tree's colours by key ("GridLineColor" ...); only those the skin sets.
  QHash<QString, QColor> TreeColors;
  int MainColumn = -2;
  bool SolidLines = false;
  int ProgressBarHeight = 28;
  bool GridLines = true;
  bool VertGridLines = false;
  bool HideSelection = false;
  std::vector<TSkinColumnWidth> ColWidths;
  std::vector<int> HideColumns;
  std::vector<int> ColumnOrder;
  int TitlePercentage = 50;
  int IconSize = 0;
  TFontSpec Overlay;
  std::optional<QColor> OverlayBackgroundColor;
  int OverlayOutlineWidth = 2;
  QColor OverlayOutlineColor{0xFF, 0xFF, 0xFF};
  QString OverlayPosition = QStringLiteral("C");
  int OverlayPaddingX = 0;
  int OverlayPaddingY = 0;

  // The tree colour, or `fallback` when the skin does not set it.
  QColor TreeColor(const QString& key, const QColor& fallback) const {
    return TreeColors.value(key, fallback);
  }
  // The keys of the tree colours.
  static QStringList TreeColorKeys();

  // --- entries ---
  TColorSkinEntryList RowColor;
  TColorSkinEntryList RibbonColor;
  TIntegerSkinEntryList RowPadding;
  TStringSkinEntryList FontName;
  TIntegerSkinEntryList FontSize;
  TColorSkinEntryList FontColor;
  TFontStylesSkinEntryList FontStyle;

  // A row's height can follow whether it is an alternate row: an entry of a property that sizes
  // rows (padding, font name, size or style) asks for it.
  bool RowHeightFollowsAlternate() const;
};

}  // namespace velora
