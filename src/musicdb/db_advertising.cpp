/*
 * Holds a station's advertising block configuration and the campaigns booked into those blocks,
 * and converts both to and from stored form. The configuration constructor drives its own loading:
 * the import source objects are created first, then the JSON is read, and empty text or a failed
 * read leads to the defaults. Blocks are numbered from 1, so slot 0 of the block list is a
 * placeholder. A campaign keeps its bookings as one flat grid of weekday, hour and block, whose
 * cells are read and written through a single index calculation. Loading replaces earlier blocks
 * or bookings instead of merging with them.
 */
#include "musicdb/db_advertising.h"

#include <QRegularExpression>
#include <limits>

#include "application/instance_services.h"
#include "application/logger.h"
#include "exchange/playlist_import.h"
#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/xml_document.h"

namespace velora {

namespace {

// A 32-bit member; ERangeError for a number outside the range.
int32_t AdInt32(const Ref<IPersistentObject>& o, const QString& name, int32_t def) {
  // The number is read as a double so that the range can be tested before the cast, which would be
  // undefined for a value that does not fit. A fraction is cut off: 2.7 gives 2.
  const double value = o->FindNumber(name, def);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw ERangeError();
  return int32_t(value);
}

QString AdTwoDigits(int v) { return QString::number(v).rightJustified(2, u'0'); }

// Writes whole seconds without a time zone, in the fixed-width form that AdDateTimeOf accepts. The
// padding matters because that pattern wants exactly four digits for the year and two for each
// other part.
QString AdDateTimeText(TDateTime value) {
  const TDateTimeFields f = DecodeDateTime(value);
  return QStringLiteral("%1-%2-%3T%4:%5:%6")
      .arg(QString::number(f.Year).rightJustified(4, u'0'), AdTwoDigits(f.Month), AdTwoDigits(f.Day),
           AdTwoDigits(f.Hour), AdTwoDigits(f.Minute), AdTwoDigits(f.Second));
}

// Gives 0 both for text of another shape and for an impossible date such as 2023-02-30. Campaigns
// treat 0 as "no limit set", so an unreadable limit loads like a missing one.
TDateTime AdDateTimeOf(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^(\\d\\d\\d\\d)-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)$"));
  const auto m = form.match(text);
  TDateTime value = 0;
  if (!m.hasMatch() || !TryEncodeDateTime(m.captured(1).toInt(), m.captured(2).toInt(),
                                          m.captured(3).toInt(), m.captured(4).toInt(),
                                          m.captured(5).toInt(), m.captured(6).toInt(), 0, value))
    return 0;
  return value;
}

// An unknown key falls back to the default instead of throwing, unlike a number outside the range
// in AdInt32, so it costs one field and not the whole load.
template <class E>
E AdEnumOf(const Ref<IPersistentObject>& o, const QString& name, E def) {
  E value = def;
  return TEnum<E>::TryFromKey(o->FindString(name, {}), value) ? value : def;
}

}  // namespace

// --- configuration ---------------------------------------------------------------------------

TDBAdvertisingConfig::TDBAdvertisingConfig(const Ref<IInstanceData>& iInstance,
                                           const QString& iJSON, const QString& iStation) {
  // The objects must exist before Load, which fills them in place and does not create them; Save
  // dereferences them as well. Numbering starts at 1, as it does for blocks.
  for (int s = 1; s <= kDBAdImportSourceCount; ++s)
    ImportSources[s] = CreateObject<TPlaylistImportSettings>(iInstance);
  if (iJSON.isEmpty()) {
    LoadDefaults();
    return;
  }
  try {
    Load(JSONToPersistentStorage(iJSON)->AsObject());
  } catch (const std::exception& e) {
    // The defaults keep the station on air, but the operator must learn that its own settings
    // were not used.
    const QString text =
        QStringLiteral(
            "The advertising configuration of station %1 cannot be read, the defaults are used: %2")
            .arg(iStation, ErrorText(e));
    auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
    if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr)
      logger->SystemLog(lcWarning, text);
    else
      LogFrameworkError(text);
    // Load may have stopped halfway with some blocks already filled; LoadDefaults clears the list,
    // so no mixture of stored and default blocks remains.
    LoadDefaults();
  }
}

// By default a block maps to the import block with the same number, so block 3 takes import block
// 3.
TAdBlockInfo TDBAdvertisingConfig::DefaultBlock(int iNumber) const {
  TAdBlockInfo block;
  block.ContainerArtist = Tr("Advertising");
  block.ImportBlockNumber = iNumber;
  return block;
}

// Clearing first is essential: SetBlockCount fills just the slots it adds, so blocks still in the
// list would otherwise keep their old settings.
void TDBAdvertisingConfig::LoadDefaults() {
  Blocks.clear();
  SetBlockCount(DefaultAdBlockCount);
}

// Existing blocks keep their settings when the count grows, and those beyond the new count are
// dropped. The size is one more than the count because of slot 0: going from 2 to 4 blocks resizes
// from 3 to 5 and fills slots 3 and 4. A negative count is treated as 0 and leaves slot 0 alone.
void TDBAdvertisingConfig::SetBlockCount(int iCount) {
  const int old = int(Blocks.size());
  Blocks.resize(size_t(std::max(iCount, 0) + 1));
  for (int i = std::max(old, 0); i < int(Blocks.size()); ++i) Blocks[size_t(i)] = DefaultBlock(i);
}

// Accepts a number outside the configured blocks and answers with the generic name, as it does for
// a block without a name. Untranslated, an unnamed block 3 gives "Block 3", or "3: Block 3" with
// the prefix.
QString TDBAdvertisingConfig::GetBlockName(int iBlock, bool iWithPrefix) const {
  QString name;
  if (iBlock >= 1 && iBlock <= GetBlockCount()) name = Blocks[size_t(iBlock)].Name;
  if (name.isEmpty()) name = Tr("Block %d").replace(QStringLiteral("%d"), QString::number(iBlock));
  return iWithPrefix ? QStringLiteral("%1: %2").arg(iBlock).arg(name) : name;
}

Ref<IPersistentObject> TDBAdvertisingConfig::Save() const {
  auto tree = CreatePersistentObject();
  auto blocks = tree->CreateArray(QStringLiteral("Blocks"));
  for (int i = 1; i <= GetBlockCount(); ++i) {
    const TAdBlockInfo& b = Blocks[size_t(i)];
    auto o = blocks->AddObject();
    o->SetString(QStringLiteral("Name"), b.Name);
    o->SetInteger(QStringLiteral("Source"), b.Source);
    o->SetInteger(QStringLiteral("RegionCount"), b.RegionCount);
    o->SetString(QStringLiteral("Opener"), b.Opener);
    o->SetString(QStringLiteral("Closer"), b.Closer);
    o->SetBoolean(QStringLiteral("AlwaysContainer"), b.AlwaysContainer);
    o->SetString(QStringLiteral("ContainerArtist"), b.ContainerArtist);
    o->SetString(QStringLiteral("ContainerTitle"), b.ContainerTitle);
    o->SetString(QStringLiteral("ContainerItemType"),
                 TEnum<TPlaylistItemType>::ToKey(b.ContainerItemType));
    o->SetString(QStringLiteral("ContainerColor"), ColorToHTMLColor(b.ContainerColor));
    o->SetString(QStringLiteral("ContainerAutoFillMethod"),
                 TEnum<TAutoFillMethod>::ToKey(b.ContainerAutoFillMethod));
    o->SetString(QStringLiteral("ContainerFiller"), b.ContainerFiller);
    o->SetInteger(QStringLiteral("ImportBlockNumber"), b.ImportBlockNumber);
    // Load prefers AliasNumber when it is at least 1 and otherwise reads ImportBlockNumber. Both
    // keys therefore have to carry the same value; a differing alias would win on the next load. A
    // value of 0 survives too, through the second key.
    o->SetInteger(QStringLiteral("AliasNumber"), b.ImportBlockNumber);
    const TDateTimeFields f = DecodeDateTime(b.ProjectedTime);
    o->SetString(QStringLiteral("ProjectedTime"),
                 QStringLiteral("%1:%2:%3")
                     .arg(AdTwoDigits(f.Hour), AdTwoDigits(f.Minute), AdTwoDigits(f.Second)));
  }
  auto sources = tree->CreateArray(QStringLiteral("ImportSources"));
  for (int s = 1; s <= kDBAdImportSourceCount; ++s) sources->Add(ImportSources[s]->Save(0));
  return tree;
}

// Values of a wrong kind mostly fall back to defaults, but a number outside the 32-bit range
// throws ERangeError. During construction that exception makes the station use the default blocks
// instead of the stored ones.
void TDBAdvertisingConfig::Load(const Ref<IPersistentObject>& iSource) {
  // Slot 0 is set up even when the source has no "Blocks" array; the configuration then has no
  // blocks at all, not the default number.
  Blocks.assign(1, TAdBlockInfo{});
  Ref<IPersistentArray> blocks;
  if (iSource->FindArray(QStringLiteral("Blocks"), blocks)) {
    Blocks.resize(size_t(blocks->GetCount() + 1));
    for (int i = 0; i < blocks->GetCount(); ++i) {
      const int number = i + 1;
      TAdBlockInfo b = DefaultBlock(number);
      // The translated default artist belongs to blocks that were never stored. Clearing it here
      // also covers an array entry that is not an object, which skips the assignments below.
      b.ContainerArtist.clear();
      auto node = blocks->GetItem(i);
      if (node->GetType() == ptObject) {
        auto o = node->AsObject();
        b.Name = o->FindString(QStringLiteral("Name"), {});
        b.Source = AdInt32(o, QStringLiteral("Source"), 0);
        b.RegionCount = AdInt32(o, QStringLiteral("RegionCount"), 0);
        b.Opener = o->FindString(QStringLiteral("Opener"), {});
        b.Closer = o->FindString(QStringLiteral("Closer"), {});
        b.AlwaysContainer = o->FindBoolean(QStringLiteral("AlwaysContainer"), true);
        b.ContainerArtist = o->FindString(QStringLiteral("ContainerArtist"), {});
        b.ContainerTitle = o->FindString(QStringLiteral("ContainerTitle"), {});
        b.ContainerItemType = AdEnumOf(o, QStringLiteral("ContainerItemType"), pitAdvertising);
        // Save writes the colour as HTML text, but a plain number is accepted as well. Text that
        // cannot be read as a colour gives kColorNone.
        auto color = o->FindValue(QStringLiteral("ContainerColor"));
        if (color && color->GetType() == ptNumber)
          b.ContainerColor = TColor(color->AsNumber()->GetIntValue());
        else
          b.ContainerColor =
              StrToColorDef(o->FindString(QStringLiteral("ContainerColor"), {}), kColorNone);
        b.ContainerAutoFillMethod = AdEnumOf(o, QStringLiteral("ContainerAutoFillMethod"), afmNone);
        b.ContainerFiller = o->FindString(QStringLiteral("ContainerFiller"), {});
        // An alias below 1 counts as absent. With AliasNumber 0 and ImportBlockNumber 7 the result
        // is 7; with neither key the block's own number is used.
        const int32_t alias = AdInt32(o, QStringLiteral("AliasNumber"), 0);
        b.ImportBlockNumber =
            alias >= 1 ? alias : AdInt32(o, QStringLiteral("ImportBlockNumber"), number);
        static const QRegularExpression time(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)$"));
        const auto m = time.match(o->FindString(QStringLiteral("ProjectedTime"), {}));
        // The time of day is kept as a part of a day: "06:30:00" is 6 * 3600 + 30 * 60 = 23400
        // seconds, divided by the seconds of a day. Text of another form, such as "6:30", gives 0.
        b.ProjectedTime = m.hasMatch() ? (m.captured(1).toInt() * 3600 +
                                          m.captured(2).toInt() * 60 + m.captured(3).toInt()) /
                                             kSecondsPerDay
                                       : 0;
      }
      // An entry that is not an object still takes its place with default values, so the blocks
      // after it keep their numbers.
      Blocks[size_t(number)] = b;
    }
  }
  // The array counts from 0 and the sources from 1, hence the shift. Surplus entries are ignored,
  // and a source without an entry keeps the settings it already has.
  Ref<IPersistentArray> sources;
  if (iSource->FindArray(QStringLiteral("ImportSources"), sources))
    for (int s = 0; s < std::min(sources->GetCount(), kDBAdImportSourceCount); ++s)
      if (sources->GetItem(s)->GetType() == ptObject)
        ImportSources[s + 1]->Load(sources->GetItem(s));
}

// --- campaigns -------------------------------------------------------------------------------

TDBCampaign::TDBCampaign(const Ref<IInstanceData>&)
    : fStations(TStringsAdapter::Create()), fEntries(size_t(7 * 24 * MAX_DB_AD_BLOCK), false) {}

// Blocks vary fastest, then hours, then weekdays. Weekday 2, hour 5, block 3 gives (1 * 24 + 5) *
// MAX_DB_AD_BLOCK + 2, and the highest valid arguments give the last cell, 168 * MAX_DB_AD_BLOCK -
// 1. The range check is needed because the vector's index operator has none, and because a wrong
// hour could otherwise land silently in another day.
size_t TDBCampaign::Cell(int iWeekday, int iHour, int iBlock) {
  if (iWeekday < 1 || iWeekday > 7 || iHour < 0 || iHour > 23 || iBlock < 1 ||
      iBlock > MAX_DB_AD_BLOCK)
    throw ERangeError();
  return size_t(((iWeekday - 1) * 24 + iHour) * MAX_DB_AD_BLOCK + iBlock - 1);
}

bool TDBCampaign::GetEntry(int iWeekday, int iHour, int iBlock) const {
  return fEntries[Cell(iWeekday, iHour, iBlock)];
}

void TDBCampaign::SetEntry(int iWeekday, int iHour, int iBlock, bool iValue) {
  fEntries[Cell(iWeekday, iHour, iBlock)] = iValue;
}

// For callers whose numbers may lie outside the grid: the answer is false where GetEntry would
// throw ERangeError.
bool TDBCampaign::HasEntry(int iWeekday, int iHour, int iBlock) const {
  if (iWeekday < 1 || iWeekday > 7 || iHour < 0 || iHour > 23 || iBlock < 1 ||
      iBlock > MAX_DB_AD_BLOCK)
    return false;
  return GetEntry(iWeekday, iHour, iBlock);
}

// Without the item, a later Load leaves the campaign's item empty, so the caller has to keep it
// elsewhere. An empty reminder and unset date limits are left out, which Load reads back as the
// same unset values.
Ref<IPersistentObject> TDBCampaign::Save(bool iWithItem) const {
  auto o = CreatePersistentObject();
  if (iWithItem) o->SetString(QStringLiteral("Item"), fItem);
  o->SetString(QStringLiteral("Description"), fDescription);
  o->SetString(QStringLiteral("Position"), TEnum<TDBCampaignPosition>::ToKey(fPosition));
  o->SetInteger(QStringLiteral("Priority"), fPriority);
  if (!fReminder.isEmpty()) o->SetString(QStringLiteral("Reminder"), fReminder);
  if (fNotBefore > 0) o->SetString(QStringLiteral("NotBefore"), AdDateTimeText(fNotBefore));
  if (fNotAfter > 0) o->SetString(QStringLiteral("NotAfter"), AdDateTimeText(fNotAfter));
  o->SetBoolean(QStringLiteral("Enabled"), fEnabled);
  auto stations = o->CreateArray(QStringLiteral("Stations"));
  for (int i = 0; i < fStations->GetCount(); ++i) stations->AddString(fStations->GetItem(i));
  auto regions = o->CreateArray(QStringLiteral("Regions"));
  for (int r = 1; r <= 255; ++r)
    if (fRegions.test(size_t(r))) regions->AddNumber(r);
  // Just the booked cells are written, as weekday, hour and block, so the stored form does not
  // depend on the grid's layout or on MAX_DB_AD_BLOCK.
  auto entries = o->CreateArray(QStringLiteral("Entries"));
  for (int w = 1; w <= 7; ++w)
    for (int h = 0; h <= 23; ++h)
      for (int b = 1; b <= MAX_DB_AD_BLOCK; ++b)
        if (GetEntry(w, h, b)) {
          auto e = entries->AddObject();
          e->SetInteger(QStringLiteral("Weekday"), w);
          e->SetInteger(QStringLiteral("Hour"), h);
          e->SetInteger(QStringLiteral("Block"), b);
        }
  return o;
}

void TDBCampaign::Load(const Ref<IPersistentObject>& iSource) {
  // The lists below only add to what is there, so entries, stations and regions must be emptied
  // first; a missing array then means none.
  std::fill(fEntries.begin(), fEntries.end(), false);
  fStations->Clear();
  fRegions.reset();
  fItem = iSource->FindString(QStringLiteral("Item"), {});
  fDescription = iSource->FindString(QStringLiteral("Description"), {});
  fReminder = iSource->FindString(QStringLiteral("Reminder"), {});
  fPosition = AdEnumOf(iSource, QStringLiteral("Position"), cpAnywhere);
  fPriority = AdInt32(iSource, QStringLiteral("Priority"), 0);
  fNotBefore = AdDateTimeOf(iSource->FindString(QStringLiteral("NotBefore"), {}));
  fNotAfter = AdDateTimeOf(iSource->FindString(QStringLiteral("NotAfter"), {}));
  fEnabled = iSource->FindBoolean(QStringLiteral("Enabled"), true);
  Ref<IPersistentArray> array;
  if (iSource->FindArray(QStringLiteral("Stations"), array))
    for (int i = 0; i < array->GetCount(); ++i) {
      auto node = array->GetItem(i);
      // A station that is not stored as a string is kept as its JSON text instead of being
      // dropped, so the list keeps its length and order.
      fStations->Add(node->GetType() == ptString ? node->AsString()->GetValue()
                                                 : node->AsJSon(false, false));
    }
  if (iSource->FindArray(QStringLiteral("Regions"), array))
    for (int i = 0; i < array->GetCount(); ++i) {
      auto node = array->GetItem(i);
      if (node->GetType() != ptNumber) continue;
      const double r = node->AsNumber()->GetValue();
      // Only whole numbers from 1 to 255 count; 3.5, 0 and 300 are skipped. The range test comes
      // first so that the conversion to int is defined.
      if (r >= 1 && r <= 255 && r == int(r)) fRegions.set(size_t(r));
    }
  if (iSource->FindArray(QStringLiteral("Entries"), array))
    for (int i = 0; i < array->GetCount(); ++i) {
      auto node = array->GetItem(i);
      if (node->GetType() != ptObject) continue;
      auto e = node->AsObject();
      // The default of -1 fails the range test below, so an entry lacking any of the three keys is
      // skipped. Reading 64 bits and testing before the cast keeps a huge number from wrapping
      // into a valid cell.
      const int64_t w = e->FindInteger(QStringLiteral("Weekday"), -1),
                    h = e->FindInteger(QStringLiteral("Hour"), -1),
                    b = e->FindInteger(QStringLiteral("Block"), -1);
      if (w >= 1 && w <= 7 && h >= 0 && h <= 23 && b >= 1 && b <= MAX_DB_AD_BLOCK)
        SetEntry(int(w), int(h), int(b), true);
    }
}

// The element is created by the given document but not inserted into it here; placing it is left
// to the caller.
Ref<ISXMLNode> TDBCampaign::GetEntriesXML(const Ref<ISXMLDocument>& iDocument) const {
  auto element = iDocument->CreateElement(QStringLiteral("Entries"));
  for (int w = 1; w <= 7; ++w)
    for (int h = 0; h <= 23; ++h)
      for (int b = 1; b <= MAX_DB_AD_BLOCK; ++b)
        if (GetEntry(w, h, b)) {
          auto entry = element->AddChild(QStringLiteral("Entry"), {});
          entry->SetAttribute(QStringLiteral("Weekday"), QString::number(w));
          entry->SetAttribute(QStringLiteral("Hour"), QString::number(h));
          entry->SetAttribute(QStringLiteral("Block"), QString::number(b));
        }
  return element;
}

// Replaces all bookings with those of the "Entry" children; other nodes, such as white space
// between elements, are passed over. Several entries for the same cell have the effect of one.
void TDBCampaign::SetEntriesXML(const Ref<ISXMLNode>& iElement) {
  std::fill(fEntries.begin(), fEntries.end(), false);
  auto children = iElement->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) {
    auto child = children->GetItem(i);
    if (!child->IsElement() || child->GetNodeName() != QLatin1String("Entry")) continue;
    // Values outside the range are moved to the nearest limit, whereas Load skips such entries:
    // hour 30 becomes 23 here. Text that is not a number converts to 0, which gives weekday 1,
    // hour 0 or block 1. SetEntry therefore never throws for these arguments.
    auto attribute = [&](const char* name, int low, int high) {
      return std::clamp(child->GetAttribute(QString::fromLatin1(name)).toInt(), low, high);
    };
    SetEntry(attribute("Weekday", 1, 7), attribute("Hour", 0, 23),
             attribute("Block", 1, MAX_DB_AD_BLOCK), true);
  }
}

}  // namespace velora
