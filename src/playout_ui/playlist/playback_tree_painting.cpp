// The playlist view's skin values per row, the measuring of rows and the painting of cells. The
// view paints every cell itself (through its delegate); the tree provides the cell rectangles and
// the order of the rows. Everything a row's look needs from the skin is computed once per row and
// kept in the row until it is re-initialised.
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextOption>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "model/audio_source.h"
#include "model/container_items.h"
#include "model/item_helpers.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"
#include "playout/source_control.h"
#include "playout_ui/playlist/playback_tree_view.h"
#include "playout_ui/playlist/progress_panel.h"

namespace velora {

namespace {

// A rectangle with exclusive right and bottom edges, as the row layout is computed.
struct TEdges {
  int l, t, r, b;
  // QRect::right() is left + width - 1, so the exclusive edges are built from the width and height
  // instead. A rect at x 10 that is 5 wide gives l = 10 and r = 15, and r - l is the width again.
  explicit TEdges(const QRect& rect)
      : l(rect.left()),
        t(rect.top()),
        r(rect.left() + rect.width()),
        b(rect.top() + rect.height()) {}
  TEdges(int left, int top, int right, int bottom) : l(left), t(top), r(right), b(bottom) {}
  // A layout that has run out of room can have r below l. The size is then clamped to zero, and
  // DrawText skips such a rectangle.
  QRect Rect() const { return QRect(l, t, std::max(0, r - l), std::max(0, b - t)); }
};

// psEOF counts as playing, so the progress bar stays while a source has reached its end.
// MeasureRowHeight reserves the bar's space by this test and PaintItemCell draws the bar by it, so
// both must keep using the same one.
bool IsPlayingState(TPlayerState state) {
  return state == psPlaying || state == psFading || state == psEOF;
}

// An image of the store, or none when the store has no such image.
QImage StoreImage(const QString& name, int height, bool grayed = false, bool blended = false,
                  bool cache = true) {
  // A height of zero or less yields a null image without asking the store. Callers can pass a
  // computed size, such as an icon height that rounded down to 0.
  if (height <= 0) return {};
  try {
    return PNGStore().GetPNG(name, height, grayed, blended, cache);
  } catch (const Exception&) {
    // An Exception from the store must not leave a paint event, so it becomes a null image.
    // Drawing a null image does nothing, and callers that need its size get a width of 0.
    return {};
  }
}

class TPlaybackTreeDelegate final : public QStyledItemDelegate {
 public:
  // The view is also the QObject parent, so it owns the delegate and deletes it. The reference in
  // view_ therefore stays valid for the delegate's life.
  explicit TPlaybackTreeDelegate(TPlaybackTreeView& view)
      : QStyledItemDelegate(&view), view_(view) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (TPlaylistNode* node = view_.Model().NodeOf(index); node && index.isValid())
      view_.PaintCell(*painter, node, index.column(), option.rect);
  }
  // The tree learns row heights through this call, which ends in RowHeight and its cache. An index
  // without a node asks for no height.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    TPlaylistNode* node = view_.Model().NodeOf(index);
    return QSize(view_.header()->sectionSize(index.column()),
                 node && index.isValid() ? view_.RowHeight(node) : 0);
  }

 private:
  TPlaybackTreeView& view_;
};

}  // namespace

QAbstractItemDelegate* NewPlaybackTreeDelegate(TPlaybackTreeView& view) {
  return new TPlaybackTreeDelegate(view);
}

// --- the skin ------------------------------------------------------------------------------------

void TPlaybackTreeView::LoadSkin(const QStringList& sections) {
  IInstanceServices* services = GuiServices(fInstance);
  // Without services there is no configuration to read. The method leaves before it touches the
  // skin, the header or the rows, so the view keeps its present look.
  if (!services) return;
  fSkinWarnings = fSkin->Load(*services->GetConfig(), SkinCategory(), sections);
  if (Ref<ILogger> logger = services->GetLogger())
    for (const QString& warning : fSkinWarnings) logger->SystemLog(lcWarning, warning);
  const TPlaylistSkin& skin = *fSkin;
  if (skin.BackgroundColor) {
    // The palette is copied, changed in its Base role alone and set on the viewport, so the other
    // colour roles stay as they were.
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Base, *skin.BackgroundColor);
    viewport()->setPalette(palette);
  }
  // Column layout: widths ("*" the column that takes the rest), hidden columns, order.
  if (!skin.ColWidths.empty()) {
    // The mode for the whole header has to be set before the loop. The call without a column
    // applies to all sections and would wipe out a Stretch set for one of them.
    fManualColWidths = true;
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // The loop stops at the shorter of the two counts: surplus widths in the skin are ignored, and
    // columns without an entry keep their present width.
    for (int i = 0; i < int(skin.ColWidths.size()) && i < model_->columnCount(); ++i) {
      const TSkinColumnWidth& width = skin.ColWidths[size_t(i)];
      if (width.Kind == TSkinColumnWidth::cwAuto)
        header()->setSectionResizeMode(i, QHeaderView::Stretch);
      else if (width.Kind == TSkinColumnWidth::cwWidth)
        header()->resizeSection(i, width.Width);
      else if (width.Kind == TSkinColumnWidth::cwHidden)
        header()->setSectionHidden(i, true);
    }
  }
  for (int column : skin.HideColumns)
    if (column >= 0 && column < model_->columnCount()) header()->setSectionHidden(column, true);
  // p is the visual position to fill, while the list holds logical columns, hence visualIndex().
  // Filling from the left leaves finished positions alone: with three columns and the order 2, 1,
  // 0, step 0 gives 2, 0, 1, step 1 gives 2, 1, 0 and step 2 moves nothing.
  for (int p = 0; p < int(skin.ColumnOrder.size()); ++p) {
    const int column = skin.ColumnOrder[size_t(p)];
    if (column >= 0 && column < model_->columnCount() && p < model_->columnCount())
      header()->moveSection(header()->visualIndex(column), p);
  }
  // -1 is let through on purpose: Qt then keeps the tree structure in whichever column is visually
  // first. Smaller values leave the tree position unchanged.
  if (skin.MainColumn >= -1) setTreePosition(skin.MainColumn);
  // The overlay.
  fOverlayFont = QFont(skin.Overlay.Name);
  // Qt rejects pixel sizes of zero or less, so the size is held at 1 or more.
  fOverlayFont.setPixelSize(std::max(1, skin.Overlay.Size));
  // The style is a bit mask: 1 bold, 2 italic, 4 underline, 8 strike-out. A style of 5 is bold and
  // underlined. GetNodeFont reads the row fonts' style by the same bits.
  fOverlayFont.setBold(skin.Overlay.Style & 1);
  fOverlayFont.setItalic(skin.Overlay.Style & 2);
  fOverlayFont.setUnderline(skin.Overlay.Style & 4);
  fOverlayFont.setStrikeOut(skin.Overlay.Style & 8);
  fOverlayColor = ToQColor(skin.Overlay.Color);
  fOverlayBackgroundColor = skin.OverlayBackgroundColor;
  fOverlayOutlineColor = skin.OverlayOutlineColor;
  fOverlayOutlineWidth = skin.OverlayOutlineWidth;
  fOverlayPosition = skin.OverlayPosition;
  fOverlayPaddingX = skin.OverlayPaddingX;
  fOverlayPaddingY = skin.OverlayPaddingY;
  // Rows still hold colours, fonts and padding taken from the previous skin, so they are
  // re-initialised here. RowHeightsChanged then makes the tree measure them again with the new
  // fonts.
  for (auto& child : model_->Root()->Children) ReinitNode(child.get(), true);
  RowHeightsChanged();
}

TSkinRow TPlaybackTreeView::SkinRowOf(TPlaylistNode* node, TPlaylistFontCategory category) {
  // The result is the key under which the skin's entry lists are searched. Underrun and region
  // rows return early with just a category and a pseudo state, so their item type, level and
  // alternation keep the defaults of TSkinRow.
  TSkinRow row;
  row.FontCategory = category;
  switch (node->NodeType) {
    case TPlaylistNodeType::ntUnderrun:
      row.State = psUnderrun;
      return row;
    case TPlaylistNodeType::ntRegion:
      row.State = psRegion;
      return row;
    case TPlaylistNodeType::ntItem:
      break;
  }
  // The node is refreshed before its state is read below, as the key would otherwise describe an
  // earlier state of the item.
  UpdateNodeCache(node);
  const int level = node->Level();
  // Only top-level rows alternate: the item's index in the playlist, odd or even.
  if (level == 0) row.Alternate = fPlaybackControl->IndexOf(node->Item) % 2 == 1;
  row.State = node->State;
  row.ItemType = node->Item->GetItemType();
  row.ItemCategory = GetItemCategory(node->Item);
  row.Level = level;
  return row;
}

TNodeSkinCache& TPlaybackTreeView::SkinCacheOf(TPlaylistNode* node) {
  // The refresh runs on each access, before the cache is looked at. The cache is created on first
  // use and owned by the node, so the returned reference lasts no longer than the node's present
  // cache.
  UpdateNodeCache(node);
  if (!node->Skin) node->Skin = std::make_unique<TNodeSkinCache>();
  return *node->Skin;
}

QColor TPlaybackTreeView::SkinColorOf(TPlaylistNode* node, const TColorSkinEntryList& entries,
                                      TPlaylistGUIOption itemColors) {
  // The item's own colour when the option takes it; the skin may still override it unless the
  // item colours are fixed.
  QColor color = entries.DefaultValue();
  bool fixed = false;
  if (fOptions.Contains(itemColors) && node->NodeType == TPlaylistNodeType::ntItem &&
      node->Item->GetColor() != kColorNone) {
    color = ToQColor(node->Item->GetColor());
    // The colour counts as fixed just when the item really supplied one. A row without its own
    // colour still goes through the skin, even with plgoFixedItemColors set.
    fixed = fOptions.Contains(plgoFixedItemColors);
  }
  // The key needs some font category although a colour list is searched; row and ribbon colours
  // are looked up under the title's.
  if (!fixed) entries.GetValue(SkinRowOf(node, pfcTitle), color);
  return color;
}

QColor TPlaybackTreeView::GetRowColor(TPlaylistNode* node) {
  // The colour is worked out once and then served from the cache. No reference is held across
  // SkinColorOf, because that call refreshes the node through SkinRowOf; the cache is fetched
  // again before it is written.
  if (!SkinCacheOf(node).RowColorValid) {
    const QColor color = SkinColorOf(node, fSkin->RowColor, plgoItemColorsRow);
    TNodeSkinCache& cache = SkinCacheOf(node);
    cache.RowColor = color;
    cache.RowColorValid = true;
  }
  return SkinCacheOf(node).RowColor;
}

QColor TPlaybackTreeView::GetRibbonColor(TPlaylistNode* node) {
  // This follows the same steps as GetRowColor, with its own valid flag and its own option, so an
  // item's colour can be applied to the ribbon, the row, both or neither.
  if (!SkinCacheOf(node).RibbonColorValid) {
    const QColor color = SkinColorOf(node, fSkin->RibbonColor, plgoItemColorsRibbon);
    TNodeSkinCache& cache = SkinCacheOf(node);
    cache.RibbonColor = color;
    cache.RibbonColorValid = true;
  }
  return SkinCacheOf(node).RibbonColor;
}

int TPlaybackTreeView::GetRowPadding(TPlaylistNode* node) {
  if (!SkinCacheOf(node).RowPaddingValid) {
    // The value is returned as the skin gives it, without a lower limit. It applies above and
    // below the content, so MeasureRowHeight adds it twice, and painting code has to cope with
    // zero or less.
    int padding = fSkin->RowPadding.DefaultValue();
    fSkin->RowPadding.GetValue(SkinRowOf(node, pfcTitle), padding);
    TNodeSkinCache& cache = SkinCacheOf(node);
    cache.RowPadding = padding;
    cache.RowPaddingValid = true;
  }
  return SkinCacheOf(node).RowPadding;
}

QFont TPlaybackTreeView::GetNodeFont(TPlaylistNode* node, TPlaylistFontCategory category,
                                     bool useSelected, QColor& color) {
  // One bit of FontValid per category tells whether its font and colour are cached. The bits are
  // written through uint16_t, so the category numbers must stay below 16.
  const int c = int(category);
  if (!(SkinCacheOf(node).FontValid & (1u << c))) {
    const bool item = node->NodeType == TPlaylistNodeType::ntItem;
    // The built-in look: grey for what is over, black underrun rows, near-black else; small
    // texts for times, comments, children and regions; bold names, times and titles.
    QColor fontColor = item && (node->State == psPlayed || node->State == psSkipped)
                           ? QColor(0x80, 0x80, 0x80)
                       : node->NodeType == TPlaylistNodeType::ntUnderrun ? QColor(0, 0, 0)
                                                                         : QColor(0x20, 0x20, 0x20);
    // These choices are just the starting values. A skin that sets nothing for a child row's title
    // leaves it at 12 pixels and bold.
    const bool small = category == pfcBacktiming || category == pfcComment ||
                       (item && node->Level() > 0) || node->NodeType == TPlaylistNodeType::ntRegion;
    QString name = QStringLiteral("Arial");
    int size = small ? 12 : 16;
    int style =
        category == pfcPlayerName || category == pfcBacktiming || category == pfcTitle ? 1 : 0;
    // The four lookups are independent, and each is handed the built-in value to replace. A skin
    // can thus change the size of a text and leave its name, style and colour alone.
    const TSkinRow row = SkinRowOf(node, category);
    fSkin->FontName.GetValue(row, name);
    fSkin->FontSize.GetValue(row, size);
    fSkin->FontStyle.GetValue(row, style);
    fSkin->FontColor.GetValue(row, fontColor);
    QFont font(name);
    font.setPixelSize(std::max(1, size));
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    font.setStrikeOut(style & 8);
    // The cache is fetched after the lookups rather than before them, since SkinRowOf refreshes
    // the node on the way.
    TNodeSkinCache& cache = SkinCacheOf(node);
    cache.Fonts[c] = font;
    cache.FontColors[c] = fontColor;
    cache.FontValid |= uint16_t(1u << c);
  }
  const TNodeSkinCache& cache = SkinCacheOf(node);
  color = cache.FontColors[c];
  // The selection colour is put on top of the cached one and is not stored. Focus and selection
  // change without the row being re-initialised, and a stored value would then stick.
  if (useSelected && hasFocus() && selectionModel()->isSelected(model_->IndexOf(node)))
    color = fSkin->SelectedFontColor;
  return cache.Fonts[c];
}

int TPlaybackTreeView::GetFontHeight(TPlaylistNode* node, TPlaylistFontCategory category) {
  // The colour is needed by the signature and dropped. Selection changes the colour but not the
  // font, so useSelected is false when measuring.
  QColor color;
  return QFontMetrics(GetNodeFont(node, category, false, color)).height();
}

bool TPlaybackTreeView::IsRightToLeft(const QString& text) const {
  // A single character from U+0590 to U+06FF, the main Hebrew and Arabic ranges, turns the whole
  // text right to left, even when the rest is Latin. With the option off, texts are drawn left to
  // right whatever they contain.
  if (!fRTLTextOption) return false;
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= 0x0590 && c.unicode() <= 0x06FF; });
}

// --- measuring -----------------------------------------------------------------------------------

int TPlaybackTreeView::MeasureRowHeight(TPlaylistNode* node) {
  // Besides returning the full height, this stores IconSize and BaseNodeHeight in an item's node.
  // PaintItemCell lays its cells out by those two values, so a change here shows up there.
  UpdateNodeCache(node);
  int height = 0;
  switch (node->NodeType) {
    case TPlaylistNodeType::ntUnderrun:
      height = 3 * GetFontHeight(node, pfcTitle);
      break;
    case TPlaylistNodeType::ntRegion:
      height = GetFontHeight(node, pfcTitle) + 8;
      break;
    case TPlaylistNodeType::ntItem: {
      const int title = GetFontHeight(node, pfcTitle);
      const int artist = GetFontHeight(node, pfcArtist);
      // The base is the part of the row that holds the artist and title: one above the other in
      // extended rows, side by side otherwise. With both fonts 18 high that gives 18 + 18 + 10 =
      // 46, or 18 + 8 = 26.
      const int base =
          ExtendedRows() ? title + artist + 10 : std::max(title, artist) + 8;
      // Unless the skin fixes the size, the base is rounded down to a multiple of 8 and capped at
      // 64: 46 gives 40, 26 gives 24. A base below 8 gives 0, for which GetItemIcon returns no
      // icon.
      node->IconSize = fSkin->IconSize > 0 ? fSkin->IconSize : std::min(64, base / 8 * 8);
      node->BaseNodeHeight = base;
      height = base;
      if (fProgressBarOptions.Contains(pboEnabled) && node->InPlayer >= 0) {
        Ref<TPlaybackControl> control = Control();
        // The stored player number is checked against the current player count before it is used
        // as an index.
        if (control && node->InPlayer < control->GetPlayerCount() &&
            IsPlayingState(control->GetPlayer(node->InPlayer)->GetState()))
          height += fSkin->ProgressBarHeight + 4;
      }
      if (node->CommentButton && node->CommentExpanded) {
        int width = header()->sectionSize(colTitle) - 9;
        if (fOptions.Contains(plgoExpandContainers)) width -= (node->Level() + 1) * indentation();
        if (fOptions.Contains(plgoCommentButtons)) width -= indentation();
        if (fOptions.Contains(plgoIcons)) width -= node->IconSize + 8;
        QColor color;
        const QFontMetrics metrics(GetNodeFont(node, pfcComment, false, color));
        // The text is wrapped in a rectangle far taller than needed, so that the width alone
        // decides the height. The width is kept at 1 or more because a narrow title column can
        // leave nothing after the subtractions.
        height += metrics
                      .boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap,
                                    GetCommentText(node->Item))
                      .height() +
                  4;
      }
      // When underruns have no rows of their own, the item shows the warning as an extra first
      // line. PaintItemCell moves down by the same font height plus 8, so the two amounts must
      // change together.
      if (node->Metadata && node->Metadata->GetCalculatedDuration(cdtUnderrun) > 0 &&
          !fOptions.Contains(plgoUnderruns))
        height += GetFontHeight(node, pfcWarning) + 8;
      break;
    }
  }
  // The padding counts above and below: a height of 46 with a padding of 3 gives 52. The lower
  // limit keeps a row at least one pixel high even if a negative padding outweighs its content.
  return std::max(1, height + 2 * GetRowPadding(node));
}

bool TPlaybackTreeView::HasOnAirRow() {
  Ref<TPlaybackControl> control = Control();
  // Top-level items alone are examined, by the same test that gives a row its progress bar.
  // Without a playback control nothing can be on air.
  if (!control) return false;
  for (auto& child : model_->Root()->Children)
    if (child->NodeType == TPlaylistNodeType::ntItem && child->InPlayer >= 0 &&
        child->InPlayer < control->GetPlayerCount() && IsPlayingState(control->GetPlayer(child->InPlayer)->GetState()))
      return true;
  return false;
}

int TPlaybackTreeView::OnAirRowsHeight(int iNextRows) {
  int row = 0;
  int padding = 0;
  for (auto& child : model_->Root()->Children)
    if (child->NodeType == TPlaylistNodeType::ntItem) {
      // The first top-level item serves as the sample. The returned height is ignored because it
      // may include a bar, a warning or an open comment; the call is made for BaseNodeHeight,
      // which it sets and which has none of these.
      MeasureRowHeight(child.get());
      row = child->BaseNodeHeight;
      padding = GetRowPadding(child.get());
      break;
    }
  // An empty list, or one without items at the top level, has no row to measure, so the height is
  // derived from font metrics instead.
  if (row <= 0) {
    // The built-in item fonts: a bold 16-pixel title and a 16-pixel artist, on two lines in the
    // extended look.
    QFont title(QStringLiteral("Arial"));
    title.setPixelSize(16);
    QFont artist = title;
    title.setBold(true);
    const int a = QFontMetrics(title).height(), b = QFontMetrics(artist).height();
    row = ExtendedRows() ? a + b + 10 : std::max(a, b) + 8;
    padding = fSkin->RowPadding.DefaultValue();
  }
  row += 2 * padding;
  const int bar = fProgressBarOptions.Contains(pboEnabled) ? fSkin->ProgressBarHeight + 4 : 0;
  // The space is for one row on air plus the rows after it, with a single progress bar. A row of
  // 50 with padding, two next rows and a bar share of 14 make 3 * 50 + 14 = 164. A negative
  // iNextRows counts as 0.
  return (1 + std::max(0, iNextRows)) * row + bar;
}

int TPlaybackTreeView::RowHeight(TPlaylistNode* node) {
  UpdateNodeCache(node);
  // A cached height needs both its flag and the current generation. Underrun and region rows don't
  // get the flag below, so they are measured on each call as well.
  if (node->HeightValid && node->HeightGeneration == fHeightGeneration) return node->Height;
  const int height = MeasureRowHeight(node);
  // An open comment wraps at the column's width and a row in a player may show its bar: those
  // rows are measured whenever the tree asks.
  node->HeightValid = node->NodeType == TPlaylistNodeType::ntItem && node->InPlayer < 0 &&
                      !(node->CommentButton && node->CommentExpanded);
  node->Height = height;
  node->HeightGeneration = fHeightGeneration;
  return height;
}

void TPlaybackTreeView::RowHeightsChanged() {
  // Raising the generation outdates all cached heights at once, without a walk through the nodes:
  // RowHeight compares the number stored in the row with this one.
  ++fHeightGeneration;
  // The tree measures rows once; a new look makes it measure them all again.
  scheduleDelayedItemsLayout();
  viewport()->update();
}

// --- painting ------------------------------------------------------------------------------------

void TPlaybackTreeView::DrawText(QPainter& painter, const QRect& rect, const QString& text,
                                 int flags, bool comment) {
  // The text is drawn and shortened with the painter's current font and pen, so callers have to
  // set both first.
  if (text.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return;
  QTextOption option;
  // flags mixes alignment with Qt::TextWordWrap. Just the alignment bits go into the text option;
  // the wrap bit is tested separately below.
  Qt::Alignment alignment =
      Qt::Alignment(flags) & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask);
  if (IsRightToLeft(text)) {
    // Hebrew and Arabic read from the right; the leading edge is then the right one, so a text
    // aligned to its start stands at the right of its cell. Comments are right-aligned outright.
    option.setTextDirection(Qt::RightToLeft);
    // AlignAbsolute is needed here: in a right-to-left text Qt mirrors AlignRight to the left edge
    // unless the alignment is marked as absolute.
    if (comment)
      alignment = (alignment & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight | Qt::AlignAbsolute;
  } else {
    option.setTextDirection(Qt::LeftToRight);
  }
  option.setAlignment(alignment);
  painter.save();
  // The clip is intersected with the one already set, so drawing stays inside the caller's area
  // too. The surrounding save and restore bring the old clip back.
  painter.setClipRect(rect, Qt::IntersectClip);
  // Wrapped text that is too tall is cut off by the clip. Text on one line is instead shortened
  // with an ellipsis to the width of the rectangle.
  if (flags & Qt::TextWordWrap) {
    option.setWrapMode(QTextOption::WordWrap);
    painter.drawText(QRectF(rect), text, option);
  } else {
    option.setWrapMode(QTextOption::NoWrap);
    painter.drawText(QRectF(rect),
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, rect.width()), option);
  }
  painter.restore();
}

QRect TPlaybackTreeView::CommentButtonRect(const QRect& cell) {
  // The painter passes the cell without its padding and the mouse handler the whole cell. Centring
  // gives the same height for both: a cell at 100 that is 50 high gives 100 + 18 = 118, and with a
  // padding of 2 it is 102 + 16 = 118.
  return QRect(cell.left() + 3, cell.top() + (cell.height() - 13) / 2, 13, 13);
}

void TPlaybackTreeView::drawBranches(QPainter* painter, const QRect& rect,
                                     const QModelIndex& index) const {
  // The indentation is part of the row: its colour, not the view's.
  auto* self = const_cast<TPlaybackTreeView*>(this);
  // GetRowColor below may fill the row's skin cache, which is why it is called through the
  // non-const pointer in this const method.
  if (TPlaylistNode* node = model_->NodeOf(index); node && index.isValid()) {
    const bool selected = selectionModel()->isSelected(index);
    // The background follows the same rule as PaintCell, so indentation and cells show one
    // continuous bar. A selection without focus is shown in the unfocused colour, or not at all
    // when the skin hides it.
    const QColor background =
        selected && (hasFocus() || !fSkin->HideSelection)
            ? fSkin->TreeColor(hasFocus() ? QStringLiteral("FocusedSelectionColor")
                                          : QStringLiteral("UnfocusedSelectionColor"),
                               palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive,
                                               QPalette::Highlight))
            : self->GetRowColor(node);
    // The fill has to come before the lines, which it would cover. The same colour is passed on to
    // fill the inside of the expand box.
    painter->fillRect(rect, background);
    DrawTreeLines(*painter, rect, node, background);
  }
}

void TPlaybackTreeView::DrawTreeLines(QPainter& painter, const QRect& rect,
                                      const TPlaylistNode* node, const QColor& background) const {
  // The lines are the skin's ("TreeLineColor", dotted unless "GridLineStyle" is "solid"); the
  // platform style would draw them in its own colour or not at all.
  const int indent = indentation();
  // Without an indentation there is no square to draw in.
  if (indent <= 0) return;
  // This is the widget's layout direction, which decides the side the indentation is on. It is
  // unrelated to IsRightToLeft, which examines a text.
  const bool reverse = isRightToLeft();
  const auto hasNextSibling = [](const TPlaylistNode* n) {
    return n->Parent && n->Row() + 1 < int(n->Parent->Children.size());
  };
  const auto hasPreviousLine = [this](const TPlaylistNode* n) {
    // Top-level rows join the row above them only when the root has lines.
    return n->Row() > 0 || n->Parent != model_->Root();
  };
  painter.save();
  QPen pen(fSkin->TreeColor(QStringLiteral("TreeLineColor"), QColor(0x80, 0x80, 0x80)), 1,
           fSkin->SolidLines ? Qt::SolidLine : Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // The row's own square: the rightmost of the indentation (leftmost right to left).
  QRect square(reverse ? rect.left() : rect.right() + 1 - indent, rect.top(), indent,
               rect.height());
  const int midY = rect.top() + rect.height() / 2;
  bool own = true;
  // The walk goes from the row up through its ancestors, one square per level. With an indentation
  // of 20 and a rect from x 0 to 59, the row's own square starts at 40 and its ancestors' at 20
  // and 0.
  for (const TPlaylistNode* n = node; n && n != model_->Root(); n = n->Parent) {
    // Without root decoration top-level rows have no square, so the walk ends before it would draw
    // lines for them.
    if (!rootIsDecorated() && n->Parent == model_->Root()) break;
    if (square.right() < rect.left() || square.left() > rect.right()) break;
    const int midX = square.left() + square.width() / 2;
    if (own) {
      // The upright runs from the row above to the row below. It starts at the middle if nothing
      // is above to join, and ends there for a last child, which leaves a corner instead of a tee.
      painter.drawLine(midX, hasPreviousLine(n) ? rect.top() : midY, midX,
                       hasNextSibling(n) ? rect.bottom() : midY);
      painter.drawLine(midX, midY, reverse ? square.left() : square.right(), midY);
      if (n->HoldsItems && !n->Children.empty()) {
        // The expand button: a box with a minus, and the plus's upright while closed.
        const QRect box(midX - 4, midY - 4, 8, 8);
        painter.save();
        painter.setPen(QPen(pen.color(), 1));
        // The box is filled first, so that the tree lines drawn just before don't show through the
        // button.
        painter.fillRect(box, background);
        painter.drawRect(box);
        painter.setPen(QPen(palette().color(QPalette::Text), 1));
        painter.drawLine(midX - 2, midY, midX + 2, midY);
        if (!isExpanded(model_->IndexOf(n))) painter.drawLine(midX, midY - 2, midX, midY + 2);
        painter.restore();
      }
      // The ancestors' squares get no branch or button, just a through line, and that only if the
      // ancestor has a later sibling further down to connect to.
      own = false;
    } else if (hasNextSibling(n)) {
      painter.drawLine(midX, rect.top(), midX, rect.bottom());
    }
    square.translate(reverse ? indent : -indent, 0);
  }
  painter.restore();
}

void TPlaybackTreeView::PaintCell(QPainter& painter, TPlaylistNode* node, int column,
                                  const QRect& cell) {
  const QModelIndex index = model_->IndexOf(node, column);
  // This is false for a hidden selection, so the row then keeps its own background.
  const bool selected =
      selectionModel()->isSelected(index) && (hasFocus() || !fSkin->HideSelection);
  QColor background = GetRowColor(node);
  if (selected)
    background = fSkin->TreeColor(
        hasFocus() ? QStringLiteral("FocusedSelectionColor")
                   : QStringLiteral("UnfocusedSelectionColor"),
        palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
  // The background covers the whole cell, padding included; the content is laid out in the reduced
  // rectangle below.
  painter.fillRect(cell, background);
  painter.save();
  painter.setBrush(Qt::NoBrush);
  const int padding = GetRowPadding(node);
  const QRect content = padding > 0 ? cell.adjusted(0, padding, 0, -padding) : cell;
  // The current time in the clock format serves as a width sample. Centring the icon and the text
  // by it, not by the text's own width, keeps them in the same place from row to row.
  const QString now = FormatDateTimeEx(fClockFormat, LocalNow());
  QColor color;
  switch (node->NodeType) {
    case TPlaylistNodeType::ntUnderrun: {
      const TTimeValue underrun =
          node->Metadata ? node->Metadata->GetCalculatedDuration(cdtUnderrun) : 0;
      if (column == colTime && node->Metadata) {
        painter.setFont(GetNodeFont(node, pfcBacktiming, false, color));
        painter.setPen(color);
        TDateTime start = node->Metadata->GetStartTime(sttCalculated);
        // For a start that waits for a fixed time, the gap begins earlier by its own length: a
        // calculated start of 10:00:00 with an underrun of 30 seconds shows 09:59:30.
        if (node->Metadata->GetStatusFlags().Contains(pisfFixedStartWait))
          start -= TimeValueToDateTime(underrun);
        const QString text = FormatDateTimeEx(QStringLiteral("tt"), start);
        const QFontMetrics metrics = painter.fontMetrics();
        const int i = metrics.height();
        const int sample = metrics.horizontalAdvance(now);
        // The group is a square icon as high as the font, a gap of 4 and the sample's width. In a
        // cell from 0 to 100 with i = 16 and sample = 60, j is 80, the icon starts at 10 and the
        // text area at 30.
        const int j = i + sample + 4;
        const TEdges e(content);
        const int x = (e.l + e.r - j) / 2;
        const int top = (e.t + e.b - i) / 2;
        painter.drawImage(QPoint(x, top), StoreImage(QStringLiteral("timing_warning"), i));
        // drawText with a point takes the baseline, not the top, so the ascent is added.
        painter.drawText(QPoint(x + i + 4 + (sample - metrics.horizontalAdvance(text)) / 2,
                                top + metrics.ascent()),
                         text);
      } else if (column == colTitle) {
        painter.setFont(GetNodeFont(node, pfcTitle, true, color));
        painter.setPen(color);
        const QString text = Tr("Underrun");
        const QFontMetrics metrics = painter.fontMetrics();
        const QImage icon = StoreImage(QStringLiteral("timing_warning"), metrics.height());
        const int width = metrics.horizontalAdvance(text) + icon.width() + 8;
        const int x = content.left() + (content.width() - width) / 2;
        const int top = content.top() + (content.height() - metrics.height()) / 2;
        painter.drawImage(QPoint(x, top), icon);
        painter.drawText(QPoint(x + icon.width() + 8, top + metrics.ascent()), text);
      } else if (column == colDuration) {
        painter.setFont(GetNodeFont(node, pfcDuration, true, color));
        painter.setPen(color);
        DrawText(painter, content.adjusted(0, 0, -4, 0), FormatDuration(underrun),
                 Qt::AlignRight | Qt::AlignVCenter);
      }
      break;
    }
    case TPlaylistNodeType::ntRegion:
      // ExtData numbers the regions from 1 while fRegions counts from 0. A number outside the list
      // leaves the cell empty.
      if (column == colTitle && node->ExtData >= 1 && node->ExtData <= fRegions->GetCount()) {
        painter.setFont(GetNodeFont(node, pfcTitle, true, color));
        painter.setPen(color);
        DrawText(painter, content.adjusted(2, 2, 0, 0), fRegions->GetItem(node->ExtData - 1),
                 Qt::AlignLeft | Qt::AlignTop);
      }
      break;
    case TPlaylistNodeType::ntItem:
      // A row whose item left the list shows nothing until the rebuild removes it.
      if (node->Item && node->Metadata) PaintItemCell(painter, node, column, content);
      break;
  }
  painter.restore();
  // The grid comes after the content, which could otherwise paint over it, and uses the full cell,
  // so the lines meet those of the neighbouring cells despite any padding. The QRect corners are
  // the last pixels inside the cell.
  if (fSkin->GridLines || fSkin->VertGridLines) {
    painter.save();
    painter.setPen(QPen(fSkin->TreeColor(QStringLiteral("GridLineColor"), QColor(0xC0, 0xC0, 0xC0)),
                        1, fSkin->SolidLines ? Qt::SolidLine : Qt::DotLine));
    if (fSkin->GridLines) painter.drawLine(cell.bottomLeft(), cell.bottomRight());
    if (fSkin->VertGridLines) painter.drawLine(cell.topRight(), cell.bottomRight());
    painter.restore();
  }
}

void TPlaybackTreeView::PaintItemCell(QPainter& painter, TPlaylistNode* node, int column,
                                      const QRect& contentRect) {
  UpdateNodeCache(node);
  // The layout below needs BaseNodeHeight, so the row is measured now if it hasn't been yet.
  if (node->BaseNodeHeight <= 0) MeasureRowHeight(node);
  const TEdges content(contentRect);
  // base is the upper part of the row without the extra height for a warning, comment or bar.
  // Times, durations and icons are centred in it, so they stay put when a comment is opened.
  const TEdges base(content.l, content.t, content.r, content.t + node->BaseNodeHeight);
  const TEdges inner(base.l + 2, base.t + 2, base.r - 2, base.b - 2);
  Ref<TPlaybackControl> control = Control();
  // The player is null when there is no control, the item is in no player, or its number is beyond
  // the player count. All uses below test for that.
  Ref<TOrdinaryPlayerControl> player =
      control && node->InPlayer >= 0 && node->InPlayer < control->GetPlayerCount()
          ? control->GetPlayer(node->InPlayer)
          : nullptr;
  const Ref<IPlaylistItem>& item = node->Item;
  const bool topLevel = node->Parent == model_->Root();
  QColor color;
  // The lambda also leaves the font's colour in color and sets it as the pen, so a pen chosen by
  // hand lasts until the next call.
  auto setFont = [&](TPlaylistFontCategory category, bool useSelected) {
    painter.setFont(GetNodeFont(node, category, useSelected, color));
    painter.setPen(color);
  };
  auto drawIcon = [&](const QImage& image, int x, int y) {
    if (!image.isNull()) painter.drawImage(QPoint(x, y), image);
  };
  switch (column) {
    case colTime: {
      const bool playerColors = fOptions.Contains(plgoPlayerColors);
      // With player colours on, the selection's font colour is left out, because the text may
      // stand on the player's colour instead of the selection.
      setFont(pfcPlayerName, !playerColors);
      if (player && playerColors && !std::dynamic_pointer_cast<IBreakPlaylistItem>(item) &&
          !std::dynamic_pointer_cast<ICommandPlaylistItem>(item)) {
        const QColor playerColor = ToQColor(player->GetColor());
        const TPlayerState state = player->GetState();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // In these four states the box is filled with the player's colour and outlined in black.
        // In the others it is reversed: the player's colour outlines a box filled with the row's.
        if (state == psLoaded || state == psPlaying || state == psFading || state == psPaused) {
          painter.setPen(QColor(0, 0, 0));
          painter.setBrush(playerColor);
        } else {
          painter.setPen(playerColor);
          painter.setBrush(GetRowColor(node));
        }
        // The half-pixel inset puts the one-pixel outline on pixel centres; with antialiasing it
        // would otherwise blur over two pixels.
        painter.drawRoundedRect(QRectF(base.Rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter.restore();
        // restore() has brought back the pen from setFont. The state text of an outlined box is to
        // have the player's colour, so the pen is set again here.
        if (!(state == psLoaded || state == psPlaying || state == psFading || state == psPaused))
          painter.setPen(playerColor);
      }
      const QString state = GetStateText(node);
      const QString start = GetStartTimeText(node);
      // With no start time to show, the state takes the middle of the cell and the timing icon is
      // left out as well.
      if (start.isEmpty()) {
        DrawText(painter, inner.Rect(), state, Qt::AlignCenter);
        break;
      }
      TEdges area = inner;
      // In extended rows the state gets the top line and the time is centred in what remains.
      // Other rows show no state when there is a start time.
      if (ExtendedRows() && !state.isEmpty()) {
        const int h = painter.fontMetrics().height();
        DrawText(painter, TEdges(area.l, area.t + 2, area.r, area.t + 2 + h).Rect(), state,
                 Qt::AlignHCenter | Qt::AlignTop);
        area.t += h;
      }
      // This also replaces a pen set to the player's colour, so the start time is drawn in the
      // colour of its own category.
      setFont(pfcBacktiming, !(player && playerColors));
      const QFontMetrics metrics = painter.fontMetrics();
      const int i = metrics.height();
      const int sample = metrics.horizontalAdvance(FormatDateTimeEx(fClockFormat, LocalNow()));
      const int j = i + sample + 4;
      const int x = (area.l + area.r - j) / 2;
      const int top = (area.t + area.b - i) / 2;
      painter.drawText(QPoint(x + i + 4 + (sample - metrics.horizontalAdvance(start)) / 2,
                              top + metrics.ascent()),
                       start);
      // Timing icons are for top-level rows. A positive padding takes precedence over the item's
      // timing type; otherwise the image name is built from the timing's key in lower case and
      // drawn grey when the item overflows.
      if (topLevel) {
        if (item->GetPadding() > 0)
          drawIcon(StoreImage(QStringLiteral("timing_padding"), i, false, false, false), x, top);
        else
          drawIcon(StoreImage(QStringLiteral("timing_") +
                                  TEnum<TTiming>::ToKey(item->GetTiming()).toLower(),
                              i, node->Metadata->GetStatusFlags().Contains(pisfOverflow)),
                   x, top);
      }
      break;
    }
    case colTitle: {
      // left moves right past the comment button, the ribbon and the icon in turn; the texts and
      // the progress bar start from where it ends up.
      int left = content.l;
      if (fOptions.Contains(plgoCommentButtons)) {
        if (node->CommentButton) {
          // The expand button: a small box with a plus while collapsed, a minus while expanded.
          const QRect box = CommentButtonRect(contentRect);
          painter.save();
          painter.setPen(QColor(0x60, 0x60, 0x60));
          painter.setBrush(QColor(0xFF, 0xFF, 0xFF));
          // An outline drawn with a one-pixel pen extends one pixel past the rectangle's size, so
          // the box is reduced to stay within the 13 pixels that react to a click.
          painter.drawRect(box.adjusted(0, 0, -1, -1));
          const QPoint c = box.center();
          painter.drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
          if (!node->CommentExpanded) painter.drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
          painter.restore();
        }
        // Texts line up whether the row has a button or not.
        left += 20;
      }
      if (fOptions.Contains(plgoColorRibbon)) {
        const QColor ribbon = GetRibbonColor(node);
        // The ribbon runs over the whole cell, padding included.
        const int padding = std::max(0, GetRowPadding(node));
        // An invalid colour leaves the strip empty, but left still advances by 10 below, so that
        // the texts of all rows line up.
        if (ribbon.isValid())
          painter.fillRect(
              TEdges(left, content.t - padding + 1, left + 8, content.b + padding - 1).Rect(),
              ribbon);
        left += 10;
      }
      // The rectangle is cleared first, so that a row which no longer has an icon doesn't keep the
      // position of its last one.
      node->IconRect = QRect();
      if (fOptions.Contains(plgoIcons)) {
        QImage badge;
        const QImage icon = GetItemIcon(node, node->IconSize, &badge);
        if (!icon.isNull()) {
          node->IconRect =
              QRect(left + 2, (base.t + base.b - icon.height()) / 2, icon.width(), icon.height());
          painter.drawImage(node->IconRect.topLeft(), icon);
          // The step follows the width of the image actually drawn. Without an icon left stays
          // where it is and the texts begin further left.
          left += icon.width() + 8;
          if (!badge.isNull()) {
            // The badge covers the lower right corner at a third of the icon's shorter side: 13
            // pixels for an icon of 40 by 40. An icon under 3 pixels gives 0 and no badge.
            const int s = std::min(icon.width(), icon.height()) / 3;
            if (s > 0)
              painter.drawImage(
                  QRect(node->IconRect.right() + 1 - s, node->IconRect.bottom() + 1 - s, s, s),
                  badge);
          }
        }
      }
      // Texts and font categories are swapped together, so the artist keeps the artist's font when
      // it comes first.
      const bool swap = fOptions.Contains(plgoSwapArtistTitle);
      const QString first = swap ? item->GetArtist() : item->GetTitle();
      const QString second = swap ? item->GetTitle() : item->GetArtist();
      const TPlaylistFontCategory firstFont = swap ? pfcArtist : pfcTitle;
      const TPlaylistFontCategory secondFont = swap ? pfcTitle : pfcArtist;
      TEdges text(left + 2, content.t + 2, content.r - 2, content.b);
      const TTimeValue underrun = node->Metadata->GetCalculatedDuration(cdtUnderrun);
      if (underrun > 0 && !fOptions.Contains(plgoUnderruns)) {
        setFont(pfcWarning, true);
        const int i = painter.fontMetrics().height();
        DrawText(painter, TEdges(text.l + i + 4, text.t, text.r, text.t + i).Rect(),
                 QStringLiteral("Underrun: %1")
                     .arg(FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, underrun)),
                 Qt::AlignLeft | Qt::AlignTop);
        drawIcon(StoreImage(QStringLiteral("timing_warning"), i), text.l, text.t);
        // This step equals the height MeasureRowHeight adds for the warning, so the names below
        // still fit in the row.
        text.t += i + 8;
      }
      if (ExtendedRows()) {
        setFont(firstFont, true);
        int h = painter.fontMetrics().height();
        DrawText(painter, TEdges(text.l, text.t, text.r, text.t + h).Rect(), first,
                 Qt::AlignLeft | Qt::AlignTop);
        text.t += h;
        setFont(secondFont, true);
        h = painter.fontMetrics().height();
        DrawText(painter, TEdges(text.l, text.t, text.r, text.t + h).Rect(), second,
                 Qt::AlignLeft | Qt::AlignTop);
        text.t += h;
      } else {
        setFont(firstFont, true);
        const int i = painter.fontMetrics().height();
        QColor secondColor;
        // The second font is fetched without setting it on the painter, since the height of the
        // line must be known for both fonts before either text is drawn.
        const QFont second2 = GetNodeFont(node, secondFont, true, secondColor);
        const int i2 = QFontMetrics(second2).height();
        if (!second.isEmpty()) {
          // TitlePercentage divides the width left for texts. With 60 percent and a text area from
          // 50 to 350 the split is at 50 + 180 = 230; the first text ends at 228 and the second
          // starts at 232.
          const int split =
              text.l + int(std::lround(fSkin->TitlePercentage / 100.0 * (text.r - text.l)));
          DrawText(painter, TEdges(text.l, text.t, split - 2, text.t + std::max(i, i2)).Rect(),
                   first, Qt::AlignLeft | Qt::AlignTop);
          painter.setFont(second2);
          painter.setPen(secondColor);
          DrawText(painter, TEdges(split + 2, text.t, text.r, text.t + std::max(i, i2)).Rect(),
                   second, Qt::AlignLeft | Qt::AlignTop);
        } else {
          DrawText(painter, TEdges(text.l, text.t, text.r, text.t + i).Rect(), first,
                   Qt::AlignLeft | Qt::AlignTop);
        }
        // The line is as high as the taller of the two fonts, even if there is no second text, so
        // an open comment starts at the same height either way.
        text.t += std::max(i, i2);
      }
      if (node->CommentButton && node->CommentExpanded) {
        setFont(pfcComment, true);
        DrawText(painter, TEdges(text.l, text.t, content.r - 3, content.b).Rect(),
                 GetCommentText(item), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, true);
      }
      if (player && fProgressBarOptions.Contains(pboEnabled) &&
          IsPlayingState(player->GetState())) {
        // The bar hangs from the bottom of the content, below an open comment, and starts where
        // the icon column ends.
        const QRect bar =
            TEdges(left + 3, content.b - fSkin->ProgressBarHeight, content.r - 3, content.b - 3)
                .Rect();
        // The scope stays open to the end of the block, so the second look at the state, the
        // choice of source and the drawing all happen inside it.
        TReadScope read(*player);
        // The state may have moved on since the row was measured: the bar follows it.
        const bool onAir = IsPlayingState(player->GetState());
        // If the player is no longer playing by now, the bar is drawn from its PFL source.
        DrawItemProgressBar(item, onAir ? player->GetSource() : player->GetPFLSource(),
                            fProgressBarOptions, fSkin->ProgressBarColors, bar, painter);
      }
      break;
    }
    case colDuration: {
      setFont(pfcDuration, true);
      // Breaks are shown in bold whatever style the skin gives. The change is made on a copy, so
      // the font cached in the row is not affected.
      if (std::dynamic_pointer_cast<IBreakPlaylistItem>(item)) {
        QFont bold = painter.font();
        bold.setBold(true);
        painter.setFont(bold);
      }
      DrawText(painter, TEdges(base.l, base.t, base.r - 4, base.b).Rect(), GetDurationText(node),
               Qt::AlignRight | Qt::AlignVCenter);
      break;
    }
    case colRamp:
      setFont(pfcRamp, true);
      DrawText(painter, TEdges(base.l, base.t, base.r - 4, base.b).Rect(), GetRampText(node),
               Qt::AlignRight | Qt::AlignVCenter);
      break;
    case colEnd:
      setFont(pfcEnding, true);
      DrawText(painter, base.Rect(), item->GetEndType(), Qt::AlignCenter);
      break;
    case colLink: {
      // Links apply to top-level rows; the children of a container leave this cell empty.
      if (!topLevel) break;
      // The icon's height is limited by the column's width as well as the row's, which keeps it
      // from outgrowing a narrow column.
      const int height = std::min(content.b - content.t, header()->sectionSize(colLink));
      // The item's own link option is tested first. An item that is in a chain without being
      // linked itself gets the end-of-chain image.
      const QString name = item->GetOptions().Contains(pioLinked) ? QStringLiteral("icon_linked")
                           : node->Metadata->GetStatusFlags().Contains(pisfInLinkChain)
                               ? QStringLiteral("icon_endofchain")
                               : QStringLiteral("icon_notlinked");
      const QImage icon = StoreImage(name, height);
      drawIcon(icon, (base.l + base.r - icon.width()) / 2, (base.t + base.b - icon.height()) / 2);
      break;
    }
    default: {
      const QString text = GetCellText(node, column);
      if (text.isEmpty()) break;
      setFont(pfcAttribute, true);
      DrawText(painter, TEdges(base.l + 2, base.t, base.r, base.b).Rect(), text,
               Qt::AlignLeft | Qt::AlignVCenter);
      break;
    }
  }
}

// --- icons ---------------------------------------------------------------------------------------

QImage TPlaybackTreeView::GetItemIcon(TPlaylistNode* node, int height, QImage* badge) {
  // The badge is cleared before any return, so callers can pass an image and test it without
  // looking at the result first.
  if (badge) *badge = QImage();
  if (!fOptions.Contains(plgoIcons) || node->NodeType != TPlaylistNodeType::ntItem ||
      !node->Metadata || height <= 0)
    return {};
  const QImage own = GetNodeIcon(node, height);
  const TPlaylistItemState state = node->Metadata->GetState();
  const TPlaylistItemStatusFlags flags = node->Metadata->GetStatusFlags();
  QImage icon;
  // The first match wins: played and skipped come before an error, and an error before the item's
  // own icon. The image for the item type is the last resort.
  if (state == pisPlayed)
    icon = StoreImage(QStringLiteral("icon_played"), height, true, true);
  else if (state == pisSkipped)
    icon = StoreImage(QStringLiteral("icon_skipped"), height, true, true);
  else if (flags.Contains(pisfError))
    icon = StoreImage(QStringLiteral("icon_error"), height);
  else if (!own.isNull())
    icon = own;
  else if (node->Item->GetItemType() == pitUnknown && !node->Item->IsPlayable())
    icon = StoreImage(QStringLiteral("itemtype_Dummy"), height);
  else
    icon = StoreImage(
        QStringLiteral("itemtype_") + TEnum<TPlaylistItemType>::ToKey(node->Item->GetItemType()),
        height);
  // A badge needs an icon to sit on, so none is looked up if the icon is missing or the caller
  // didn't ask for one.
  if (icon.isNull() || !badge) return icon;
  // The played icon has already displaced the error icon in this case, so the error is shown as
  // the badge. The prebuffer states follow, an error before one still running.
  if (state == pisPlayed && flags.Contains(pisfError)) {
    *badge = StoreImage(QStringLiteral("icon_error"), height);
  } else if (flags.Contains(pisfPrebufferError)) {
    *badge = StoreImage(QStringLiteral("prebuffer_error"), height);
  } else if (flags.Contains(pisfPrebuffering)) {
    *badge = StoreImage(QStringLiteral("prebuffer_running"), height);
  } else if (auto metadata =
                 std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(node->Metadata)) {
    // An item without a source control gets no prebuffer badge. If the control exists but has no
    // audio source, the ok badge is used.
    if (Ref<ISourceControl> source = metadata->GetSourceControl()) {
      Ref<IAudioSource> audio = source->GetSource();
      *badge = StoreImage(audio && audio->GetOptions().Contains(asoWarning)
                              ? QStringLiteral("prebuffer_warning")
                              : QStringLiteral("prebuffer_ok"),
                          height);
    }
  }
  return icon;
}

// --- comment buttons -----------------------------------------------------------------------------

void TPlaybackTreeView::InitNode(TPlaylistNode* node, bool fresh) {
  if (node->NodeType != TPlaylistNodeType::ntItem || !node->Item) return;
  const bool hasComment = !GetCommentText(node->Item).isEmpty();
  if (!hasComment) {
    node->CommentButton = false;
    node->CommentExpanded = false;
  } else if (!node->CommentButton) {
    // This branch runs when a comment first appears. Later calls for a row that already has its
    // button skip it, so a comment the user opened or closed stays that way.
    node->CommentButton = true;
    node->CommentExpanded = fOptions.Contains(plgoExpandComments);
  }
  // The container is just marked for expansion here, and only for a fresh node, so one the user
  // has closed isn't opened again by a later initialisation. Both container options must be set.
  if (fresh && fOptions.Contains(plgoAlwaysExpandContainers) &&
      fOptions.Contains(plgoExpandContainers) &&
      std::dynamic_pointer_cast<IContainerPlaylistItem>(node->Item))
    node->ExpandPending = true;
}

void TPlaybackTreeView::SetCommentExpanded(TPlaylistNode* node, bool expanded) {
  // Nothing happens for a missing node, a row without a comment button or an unchanged state,
  // which saves a needless model change.
  if (!node || !node->CommentButton || node->CommentExpanded == expanded) return;
  node->CommentExpanded = expanded;
  // The cached height belongs to the other state and has to go before the model announces the
  // change, or the tree could be given the old height again.
  node->HeightValid = false;
  model_->Changed(node);
}

void TPlaybackTreeView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index.isValid() && index.column() == colTitle &&
      fOptions.Contains(plgoCommentButtons)) {
    TPlaylistNode* node = model_->NodeOf(index);
    if (node->CommentButton &&
        CommentButtonRect(visualRect(index)).contains(event->position().toPoint())) {
      // A click on the box toggles the comment and ends here. It reaches neither QTreeView nor
      // HandleClick, so the selection stays as it was.
      SetCommentExpanded(node, !node->CommentExpanded);
      event->accept();
      return;
    }
  }
  // The base class runs first, so its handling of the selection and the current row is done by the
  // time HandleClick is called.
  QTreeView::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) HandleClick(event->position().toPoint());
}

}  // namespace velora

namespace velora {

void TPlaybackTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  auto* services = dynamic_cast<IInstanceServices*>(fInstance.get());
  // The check applies when the instance offers these services; an instance without the interface
  // passes on to the edit callback.
  if (services && !services->GetFeatures().Contains(vfProperties)) return;
  const QModelIndex index = currentIndex();
  // Editing requires the current row to be selected as well. Testing its first column or the whole
  // row makes this independent of the column that was clicked.
  if (!index.isValid() || (!selectionModel()->isSelected(index.siblingAtColumn(0)) &&
                               !selectionModel()->isRowSelected(index.row(), index.parent())))
    return;
  if (OnEditItem) OnEditItem(this);
}

void TPlaybackTreeView::focusInEvent(QFocusEvent* event) {
  // QTreeView handles the focus change first, so OnFocused, if set, is called with the view
  // already updated.
  QTreeView::focusInEvent(event);
  if (OnFocused) OnFocused(this);
}

}  // namespace velora
