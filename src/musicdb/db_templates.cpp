/*
 * Implements the three kinds of scheduling template as objects that save to and load from XML or a
 * tree of values, and works out the times within an hour template. Each class declares its fields
 * in a PersistentClass table; region mappings and music blocks are outside these tables and have
 * overrides for clearing, assigning, saving and loading that must stay in step. An update of an
 * hour template runs CalculateTimes, which derives offsets, durations and flags from the items and
 * keeps them in metadata that is not saved. The module class at the end registers the item kinds
 * together with database, action, importer and exporter classes.
 */
#include "musicdb/db_templates.h"

#include <algorithm>

#include "exchange/db_filters.h"
#include "exchange/library_imports.h"
#include "exchange/playlist_import.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "musicdb/db_generator_action.h"
#include "musicdb/db_local_connection.h"

namespace velora {

namespace {

// Shared by the methods that write and those that read, and partly by the XML and the tree form.
// Stored templates contain these names, so a changed one would no longer be found in existing
// data.
const QString kTplBlockConfig = QStringLiteral("BlockConfig");
const QString kTplBlock = QStringLiteral("Block");
const QString kTplMapping = QStringLiteral("Mapping");
const QString kTplRegion = QStringLiteral("Region");
const QString kTplSubPlaylist = QStringLiteral("SubPlaylist");
const QString kTplImportSettings = QStringLiteral("ImportSettings");

// An integer attribute, `def` when absent or not a number.
int TplIntAttribute(ISXMLNode& node, const QString& name, int def) {
  // Absent and unreadable are treated alike, so callers choose a default that suits their range:
  // the region reader passes 1 for its region, while the block reader passes 0, which is no block
  // and makes it skip the element.
  if (!node.HasAttribute(name)) return def;
  bool ok = false;
  const int value = node.GetAttribute(name).toInt(&ok);
  return ok ? value : def;
}

// Gives CreateObject<T> the one function type that TTplKind can hold a pointer to.
template <class T>
Ref<ISerializable> TplCreate(const Ref<IInstanceData>& instance) {
  return CreateObject<T>(instance);
}

// The kinds an hour template is made of, also known without a factory.
struct TTplKind {
  // A function and not the class info itself: the info is a local static built on the first call,
  // so the table holds nothing but addresses and does not depend on the order in which static
  // objects are initialised.
  const TClassInfo& (*Info)();
  Ref<ISerializable> (*Create)(const Ref<IInstanceData>&);
};
// CreateItem falls back on this table when the classes handed to it have no match. A new kind
// needs an entry here as well as in TMusicDBModule::ModuleClass, which lists the same item
// classes.
const TTplKind kTplKinds[] = {
    {&TRandomDBTemplateItem::ClassInfo, &TplCreate<TRandomDBTemplateItem>},
    {&TRandomFillDBTemplateItem::ClassInfo, &TplCreate<TRandomFillDBTemplateItem>},
    {&TSpecificDBTemplateItem::ClassInfo, &TplCreate<TSpecificDBTemplateItem>},
    {&TMusicOneSongDBTemplateItem::ClassInfo, &TplCreate<TMusicOneSongDBTemplateItem>},
    {&TMusicBlockDBTemplateItem::ClassInfo, &TplCreate<TMusicBlockDBTemplateItem>},
    {&TMusicFillDBTemplateItem::ClassInfo, &TplCreate<TMusicFillDBTemplateItem>},
    {&TDummyDBTemplateItem::ClassInfo, &TplCreate<TDummyDBTemplateItem>},
    {&TStartOfHourDBTemplateItem::ClassInfo, &TplCreate<TStartOfHourDBTemplateItem>},
    {&TEndOfHourDBTemplateItem::ClassInfo, &TplCreate<TEndOfHourDBTemplateItem>},
    {&TSubPlaylistContainerDBTemplateItem::ClassInfo,
     &TplCreate<TSubPlaylistContainerDBTemplateItem>},
    {&TNextFromSubPlaylistDBTemplateItem::ClassInfo,
     &TplCreate<TNextFromSubPlaylistDBTemplateItem>},
    {&TAllFromSubPlaylistDBTemplateItem::ClassInfo, &TplCreate<TAllFromSubPlaylistDBTemplateItem>},
    {&TRegionContainerDBTemplateItem::ClassInfo, &TplCreate<TRegionContainerDBTemplateItem>},
    {&TAdvertisingDBTemplateItem::ClassInfo, &TplCreate<TAdvertisingDBTemplateItem>},
};

}  // namespace

// --- metadata --------------------------------------------------------------------------------

TDBTemplateItemMetadata::TDBTemplateItemMetadata(Ref<IInstanceData> instance,
                                                 TSerializableList* owner)
    : TSerializableListMetadata(std::move(instance), owner) {}

// Adds no fields, so the durations and flags do not take part in anything driven by the table;
// DoAssign copies them by hand.
const TPersistentClass& TDBTemplateItemMetadata::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBTemplateItemMetadata>(
      &TSerializableListMetadata::PersistentClass(), [](TFieldTable<TDBTemplateItemMetadata>&) {});
  return cls;
}

// The index is checked before the array is touched, because a variable of an enum type can hold a
// number outside its enumerators.
TTimeValue TDBTemplateItemMetadata::GetCalculatedDuration(TDBTemplateItemDurationType iType) {
  if (int(iType) < 0 || int(iType) >= int(fDurations.size())) throw ERangeError();
  TReadScope read(*this);
  return fDurations[size_t(iType)];
}

// The update scope is what lets observers learn of the change: FirstBeginUpdate keeps the old
// figures and BeforeChangeNotification compares them with the new ones. CalculateTimes writes the
// fields directly and opens such scopes itself.
void TDBTemplateItemMetadata::SetCalculatedDuration(TDBTemplateItemDurationType iType,
                                                    TTimeValue iValue) {
  if (int(iType) < 0 || int(iType) >= int(fDurations.size())) throw ERangeError();
  TUpdateScope update(*this);
  fDurations[size_t(iType)] = iValue;
}

void TDBTemplateItemMetadata::SetStatusFlags(TDBTemplateItemStatusFlags iValue) {
  TUpdateScope update(*this);
  fFlags = iValue;
}

// Keeps the figures as they were when the update began, for the comparison in
// BeforeChangeNotification. Without this copy a change could not be told from a rewrite of the
// same value.
void TDBTemplateItemMetadata::FirstBeginUpdate() {
  TSerializableListMetadata::FirstBeginUpdate();
  fLastDurations = fDurations;
  fLastFlags = fFlags;
}

// Compares the state and does not record single writes: an underrun that goes from 100 to 0 and
// back to 100 within one update raises no change flag. CalculateTimes depends on this, since it
// resets figures before it works out what may be the same ones again.
void TDBTemplateItemMetadata::BeforeChangeNotification() {
  TSerializableListMetadata::BeforeChangeNotification();
  if (fDurations != fLastDurations || !(fFlags == fLastFlags)) fChanged |= CHANGE_TEMPLATE_METADATA;
}

// A source of another class is accepted and simply leaves the durations and flags alone.
void TDBTemplateItemMetadata::DoAssign(TSerializableObject& source, bool copy) {
  TSerializableListMetadata::DoAssign(source, copy);
  if (auto* from = dynamic_cast<TDBTemplateItemMetadata*>(&source)) {
    fDurations = from->fDurations;
    fFlags = from->fFlags;
  }
}

// --- template items --------------------------------------------------------------------------

const TClassInfo& TBaseDBTemplateItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDBTemplateItem>(
      {ClassTypeDescriptionAttribute(QStringLiteral("Hour template item"))});
  return info;
}

// The fields common to all item kinds; the tables of the derived classes name this one as their
// parent, so a field added here appears in each of them. The units differ: FixTime is a fraction
// of a day, while Duration and FixTimeFrame count seconds, as the arithmetic in CalculateTimes
// shows.
const TPersistentClass& TBaseDBTemplateItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseDBTemplateItem>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TBaseDBTemplateItem>& f) {
        using T = TBaseDBTemplateItem;
        f.XMLNodeName(QStringLiteral("DBTemplateItem"));
        f.Enum(QStringLiteral("Timing"), &T::fTiming, QStringLiteral("Normal")).AsXMLAttribute();
        f.TimeValue(QStringLiteral("Duration"), &T::fDuration).AsXMLAttribute();
        f.Boolean(QStringLiteral("Infinite"), &T::fInfinite).AsXMLAttribute();
        f.TimeValue(QStringLiteral("ExtraDuration"), &T::fExtraDuration).AsXMLAttribute();
        f.String(QStringLiteral("Opener"), &T::fOpener).AsXMLAttribute();
        f.String(QStringLiteral("Closer"), &T::fCloser).AsXMLAttribute();
        f.EnumSet(QStringLiteral("Options"), &T::fOptions, QStringLiteral("Option"));
        f.Time(QStringLiteral("FixTime"), &T::fFixTime).AsXMLAttribute();
        f.Integer(QStringLiteral("FixTimeFrame"), &T::fFixTimeFrame).AsXMLAttribute();
        f.String(QStringLiteral("HourRestrictions"), &T::fHourRestrictions);
      });
  return cls;
}

TBaseRandomDBTemplateItem::TBaseRandomDBTemplateItem(Ref<IInstanceData> instance)
    : TBaseDBTemplateItem(std::move(instance)), fAttributes(TStringsAdapter::Create()) {}

const TClassInfo& TBaseRandomDBTemplateItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseRandomDBTemplateItem, TBaseDBTemplateItem>();
  return info;
}

const TPersistentClass& TBaseRandomDBTemplateItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseRandomDBTemplateItem>(
      &TBaseDBTemplateItem::PersistentClass(), [](TFieldTable<TBaseRandomDBTemplateItem>& f) {
        using T = TBaseRandomDBTemplateItem;
        f.String(QStringLiteral("Folder"), &T::fFolder).AsXMLAttribute();
        f.Boolean(QStringLiteral("Recursive"), &T::fRecursive).AsXMLAttribute();
        f.Enum(QStringLiteral("ItemType"), &T::fItemType, QStringLiteral("Unknown"))
            .AsXMLAttribute();
        f.StringsMap(QStringLiteral("Attributes"), &T::fAttributes, QStringLiteral("Item"),
                     QStringLiteral("Name"), QStringLiteral("Value"), true);
      });
  return cls;
}

// The field table states no default for Folder, so a new item gets one here. The base runs first,
// so that its own initialisation cannot undo this.
void TBaseRandomDBTemplateItem::AfterConstruction() {
  TBaseDBTemplateItem::AfterConstruction();
  fFolder = QStringLiteral("unsorted");
}

// Accepts Folder and Type as child elements besides the attributes of the field table. They are
// read after the base has done its part, so where both forms are present the child element wins.
void TBaseRandomDBTemplateItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TBaseDBTemplateItem::DoLoadFromXML(element);
  if (auto folder = element->FindChildElement(QStringLiteral("Folder")))
    fFolder = folder->GetNodeText();
  if (auto type = element->FindChildElement(QStringLiteral("Type"))) {
    int ordinal = 0;
    // Text that is not a known key gives pitUnknown and no error, so an unfamiliar type does not
    // keep the rest of the item from loading.
    fItemType = DescribeEnum(TPlaylistItemType{}).TryKeyToOrdinal(type->GetNodeText(), ordinal)
                    ? TPlaylistItemType(ordinal)
                    : pitUnknown;
  }
}

// Writes ClassInfo and PersistentClass for one concrete kind. The trailing arguments form the body
// of the field table function; they are variadic because field declarations contain commas, which
// would otherwise split them into separate arguments. Kinds without fields of their own pass
// "(void)f;", which keeps the unused parameter from causing a warning.
#define VELORA_DB_TEMPLATE_KIND(Class, Parent, ID, Description, Color, ...)                    \
  const TClassInfo& Class::ClassInfo() {                                                       \
    static const TClassInfo info = TClassInfo::Make<Class, Parent>(                            \
        {ClassIDAttribute(QStringLiteral(ID)),                                                 \
         ClassDescriptionAttribute(QStringLiteral(Description)), ClassColorAttribute(Color)}); \
    return info;                                                                               \
  }                                                                                            \
  const TPersistentClass& Class::PersistentClass() {                                           \
    static const TPersistentClass cls = TPersistentClass::Declare<Class>(                      \
        &Parent::PersistentClass(), [](TFieldTable<Class>& f) { __VA_ARGS__ });                \
    return cls;                                                                                \
  }

// The first quoted string of each entry is the class ID that CreateItem matches and that
// TranslateClassName translates older names to, so it has to stay the same for stored templates to
// find their class.
VELORA_DB_TEMPLATE_KIND(TRandomDBTemplateItem, TBaseRandomDBTemplateItem, "Random",
                        "Random item from folder", RGBToColor(176, 229, 124), (void)f;)
VELORA_DB_TEMPLATE_KIND(TRandomFillDBTemplateItem, TBaseRandomDBTemplateItem, "RandomFill",
                        "Fill with random items", RGBToColor(176, 229, 124), (void)f;)
VELORA_DB_TEMPLATE_KIND(
    TSpecificDBTemplateItem, TBaseDBTemplateItem, "Specific", "Specific item",
    RGBToColor(174, 174, 255),
    f.String(QStringLiteral("Item"), &TSpecificDBTemplateItem::fItem).AsXMLAttribute();)
VELORA_DB_TEMPLATE_KIND(TMusicOneSongDBTemplateItem, TBaseMusicDBTemplateItem, "MusicOneSong",
                        "Music (one song)", RGBToColor(170, 240, 255), (void)f;)
VELORA_DB_TEMPLATE_KIND(TMusicBlockDBTemplateItem, TBaseMusicDBTemplateItem, "MusicBlock",
                        "Music block", RGBToColor(170, 240, 255), (void)f;)
VELORA_DB_TEMPLATE_KIND(TMusicFillDBTemplateItem, TBaseMusicDBTemplateItem, "MusicFill",
                        "Fill with music", RGBToColor(170, 240, 255), (void)f;)
VELORA_DB_TEMPLATE_KIND(TDummyDBTemplateItem, TBaseDummyDBTemplateItem, "Dummy", "Dummy",
                        kColorNone, (void)f;)
VELORA_DB_TEMPLATE_KIND(TStartOfHourDBTemplateItem, TBaseDummyDBTemplateItem, "StartOfHour",
                        "Start of hour marker", RGBToColor(86, 186, 236), (void)f;)
VELORA_DB_TEMPLATE_KIND(TEndOfHourDBTemplateItem, TBaseDummyDBTemplateItem, "EndOfHour",
                        "End of hour marker", RGBToColor(86, 186, 236), (void)f;)
VELORA_DB_TEMPLATE_KIND(
    TSubPlaylistContainerDBTemplateItem, TBaseSubPlaylistDBTemplateItem, "SubPlaylistContainer",
    "Sub-playlist as container", kColorNone, using T = TSubPlaylistContainerDBTemplateItem;
    f.String(QStringLiteral("Title"), &T::fTitle).AsXMLAttribute();
    f.String(QStringLiteral("Artist"), &T::fArtist).AsXMLAttribute();
    f.Enum(QStringLiteral("ItemType"), &T::fItemType, QStringLiteral("Unknown")).AsXMLAttribute();)
VELORA_DB_TEMPLATE_KIND(TNextFromSubPlaylistDBTemplateItem, TBaseSubPlaylistDBTemplateItem,
                        "NextFromSubPlaylist", "Next from sub-playlist", kColorNone, (void)f;)
VELORA_DB_TEMPLATE_KIND(TAllFromSubPlaylistDBTemplateItem, TBaseSubPlaylistDBTemplateItem,
                        "AllFromSubPlaylist", "All from sub-playlist", kColorNone, (void)f;)
VELORA_DB_TEMPLATE_KIND(
    TRegionContainerDBTemplateItem, TBaseDBTemplateItem, "RegionContainer", "Region Container",
    kColorNone, using T = TRegionContainerDBTemplateItem;
    f.String(QStringLiteral("Title"), &T::fTitle).AsXMLAttribute();
    f.String(QStringLiteral("Artist"), &T::fArtist).AsXMLAttribute();
    f.Enum(QStringLiteral("ItemType"), &T::fItemType, QStringLiteral("Unknown")).AsXMLAttribute();
    f.Enum(QStringLiteral("AutoFill"), &T::fAutoFill, QStringLiteral("Silence"));)
VELORA_DB_TEMPLATE_KIND(
    TAdvertisingDBTemplateItem, TBaseDBTemplateItem, "Advertising", "Advertising",
    RGBToColor(180, 216, 231),
    f.Integer(QStringLiteral("Block"), &TAdvertisingDBTemplateItem::fBlock, 1).AsXMLAttribute();)
#undef VELORA_DB_TEMPLATE_KIND

void TRandomFillDBTemplateItem::AfterConstruction() {
  TBaseRandomDBTemplateItem::AfterConstruction();
  // An infinite item takes the time left up to the next hard or soft item. CalculateTimes works
  // out that length, so no duration is set here.
  fInfinite = true;
}

const TClassInfo& TBaseMusicDBTemplateItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseMusicDBTemplateItem, TBaseDBTemplateItem>();
  return info;
}

// The block defaults to 1, the lowest number that TDBMusicTemplate::GetBlockConfig accepts.
const TPersistentClass& TBaseMusicDBTemplateItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseMusicDBTemplateItem>(
      &TBaseDBTemplateItem::PersistentClass(), [](TFieldTable<TBaseMusicDBTemplateItem>& f) {
        f.Integer(QStringLiteral("Block"), &TBaseMusicDBTemplateItem::fBlock, 1).AsXMLAttribute();
      });
  return cls;
}

// CalculateTimes reads this as seconds, so a new one-song item takes up 3 minutes 30 of the hour
// until another duration is set.
void TMusicOneSongDBTemplateItem::AfterConstruction() {
  TBaseMusicDBTemplateItem::AfterConstruction();
  fDuration = 210;
}

// As with the random fill item, the real length comes from CalculateTimes and depends on where the
// next fixed time lies.
void TMusicFillDBTemplateItem::AfterConstruction() {
  TBaseMusicDBTemplateItem::AfterConstruction();
  fInfinite = true;
}

const TClassInfo& TBaseDummyDBTemplateItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDummyDBTemplateItem, TBaseDBTemplateItem>();
  return info;
}

// The start and end markers add no fields to these: what MakeMarker sets in them is saved like the
// values of any other dummy.
const TPersistentClass& TBaseDummyDBTemplateItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseDummyDBTemplateItem>(
      &TBaseDBTemplateItem::PersistentClass(), [](TFieldTable<TBaseDummyDBTemplateItem>& f) {
        using T = TBaseDummyDBTemplateItem;
        f.String(QStringLiteral("ItemTitle"), &T::fItemTitle).AsXMLAttribute();
        f.String(QStringLiteral("ItemArtist"), &T::fItemArtist).AsXMLAttribute();
        f.Enum(QStringLiteral("ItemType"), &T::fItemType, QStringLiteral("Unknown"))
            .AsXMLAttribute();
        f.Color(QStringLiteral("ItemColor"), &T::fItemColor, kColorNone).AsXMLAttribute();
      });
  return cls;
}

// Turns a dummy into a marker tied to a place in the hour, with fixTime as a fraction of a day.
// The hard timing makes CalculateTimes cut or drop items in front that would run past it. The set
// of options is replaced and not extended, so other options have to be added afterwards. The title
// goes through Tr when the item is created, so the item carries the translated text and not the
// key.
void TBaseDummyDBTemplateItem::MakeMarker(const char* title, double fixTime) {
  fItemTitle = Tr(title);
  fTiming = timHard;
  fFixTime = fixTime;
  fOptions = {tioPreventFloat};
}

void TStartOfHourDBTemplateItem::AfterConstruction() {
  TBaseDummyDBTemplateItem::AfterConstruction();
  MakeMarker("Start of hour", 0);
}

void TEndOfHourDBTemplateItem::AfterConstruction() {
  TBaseDummyDBTemplateItem::AfterConstruction();
  // One hour as a fraction of a day: 1/24 of 86400 seconds puts the marker at offset 3600.
  MakeMarker("End of hour", 1.0 / 24);
}

const TClassInfo& TBaseSubPlaylistDBTemplateItem::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBaseSubPlaylistDBTemplateItem, TBaseDBTemplateItem>();
  return info;
}

const TPersistentClass& TBaseSubPlaylistDBTemplateItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseSubPlaylistDBTemplateItem>(
      &TBaseDBTemplateItem::PersistentClass(), [](TFieldTable<TBaseSubPlaylistDBTemplateItem>& f) {
        f.Integer(QStringLiteral("SubPlaylist"), &TBaseSubPlaylistDBTemplateItem::fSubPlaylist)
            .AsXMLAttribute();
      });
  return cls;
}

// --- region container ------------------------------------------------------------------------

int32_t TRegionContainerDBTemplateItem::GetSubPlaylist(int iRegion) {
  // Regions count from 1 and index the array directly, so slot 0 stays unused and region 0 is an
  // error. As a value, 0 means that no sub-playlist is mapped, and the save methods leave such a
  // region out.
  if (iRegion < 1 || iRegion > kDBTemplateRegionCount) throw ERangeError();
  return GetLocked(fSubPlaylists[size_t(iRegion)]);
}

// Only the region is checked. Setting 0 removes the mapping.
void TRegionContainerDBTemplateItem::SetSubPlaylist(int iRegion, int32_t iValue) {
  if (iRegion < 1 || iRegion > kDBTemplateRegionCount) throw ERangeError();
  SetLocked(fSubPlaylists[size_t(iRegion)], iValue);
}

// The array is not in the field table, so the base does not reset it. DoAssign and the save and
// load methods below exist for the same reason; a further member of this sort would need a line in
// each of them.
void TRegionContainerDBTemplateItem::DoClear() {
  TBaseDBTemplateItem::DoClear();
  fSubPlaylists.fill(0);
}

void TRegionContainerDBTemplateItem::DoAssign(TSerializableObject& source, bool copy) {
  TBaseDBTemplateItem::DoAssign(source, copy);
  if (auto* from = dynamic_cast<TRegionContainerDBTemplateItem*>(&source))
    fSubPlaylists = from->fSubPlaylists;
}

// Writes one Mapping element for each mapped region: region 2 on sub-playlist 7 becomes Region="2"
// SubPlaylist="7". An item without mappings gets no such element at all.
void TRegionContainerDBTemplateItem::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TBaseDBTemplateItem::DoSaveToXML(element, filter);
  for (int region = 1; region <= kDBTemplateRegionCount; ++region) {
    if (fSubPlaylists[size_t(region)] == 0) continue;
    auto mapping = element->AddChild(kTplMapping, {});
    mapping->SetAttribute(kTplRegion, QString::number(region));
    mapping->SetAttribute(kTplSubPlaylist, QString::number(fSubPlaylists[size_t(region)]));
  }
}

void TRegionContainerDBTemplateItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TBaseDBTemplateItem::DoLoadFromXML(element);
  // Regions at 0 were not written, so a region missing from the element has to end up at 0 and
  // must not keep the value it had before the load.
  fSubPlaylists.fill(0);
  // The older form named the sub-playlist "Category"; it counts only where the current one is
  // absent.
  auto read = [&](const QString& tag, const QString& subPlaylistAttribute) {
    bool any = false;
    auto children = element->GetChildNodes();
    for (int i = 0; i < children->GetCount(); ++i) {
      auto child = children->GetItem(i);
      if (!child->IsElement() || child->GetNodeName() != tag) continue;
      // An element counts as found by its name, whatever its attributes hold, so a single Mapping
      // is enough to keep the older form from being read.
      any = true;
      // A missing or unreadable region becomes 1, and one out of range moves to the nearest end,
      // so the index stays within the array. If two elements name the same region, the later one
      // wins.
      const int region =
          std::clamp(TplIntAttribute(*child, kTplRegion, 1), 1, kDBTemplateRegionCount);
      fSubPlaylists[size_t(region)] = TplIntAttribute(*child, subPlaylistAttribute, 0);
    }
    return any;
  };
  if (!read(kTplMapping, kTplSubPlaylist))
    read(QStringLiteral("CategoryMapping"), QStringLiteral("Category"));
}

// The tree form is one object with the region numbers as keys, such as "2": 7, where the XML has a
// list of elements. The object is created even when no region is mapped.
Ref<IPersistentObject> TRegionContainerDBTemplateItem::DoSave(uint32_t filter) {
  auto tree = TBaseDBTemplateItem::DoSave(filter);
  auto mapping = tree->CreateObject(kTplMapping);
  for (int region = 1; region <= kDBTemplateRegionCount; ++region)
    if (fSubPlaylists[size_t(region)] != 0)
      mapping->SetInteger(QString::number(region), fSubPlaylists[size_t(region)]);
  return tree;
}

void TRegionContainerDBTemplateItem::DoLoad(const Ref<IPersistentObject>& tree) {
  TBaseDBTemplateItem::DoLoad(tree);
  fSubPlaylists.fill(0);
  Ref<IPersistentObject> mapping;
  // Without a Mapping object the regions stay at 0, as the fill above has left them. The older
  // "Category" names are known to the XML reader alone.
  if (!tree->FindObject(kTplMapping, mapping)) return;
  for (int region = 1; region <= kDBTemplateRegionCount; ++region)
    fSubPlaylists[size_t(region)] = int32_t(mapping->FindInteger(QString::number(region), 0));
}

// --- the hour template -----------------------------------------------------------------------

TDBTemplate::TDBTemplate(Ref<IInstanceData> instance)
    : TSerializableList(std::move(instance), true) {
  // The durations and flags can be derived again from the items by CalculateTimes, so they are not
  // stored along with them.
  fSerializeMetadata = false;
}

const TClassInfo& TDBTemplate::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBTemplate>();
  return info;
}

const TPersistentClass& TDBTemplate::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBTemplate>(
      &TSerializableList::PersistentClass(), [](TFieldTable<TDBTemplate>& f) {
        f.XMLNodeName(QStringLiteral("DBTemplate"));
        f.String(QStringLiteral("Name"), &TDBTemplate::fName).AsXMLAttribute();
        f.String(QStringLiteral("Description"), &TDBTemplate::fDescription).AsXMLAttribute();
        f.EnumSetList(QStringLiteral("Options"), &TDBTemplate::fOptions, {}).AsXMLAttribute();
      });
  return cls;
}

Ref<IBaseList> TDBTemplate::CreateEmpty() { return CreateObject<TDBTemplate>(GetInstance()); }

// Gives null when the entry does not have the item interface, which callers have to expect.
Ref<IDBTemplateItem> TDBTemplate::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IDBTemplateItem>(GetListItem(iIndex));
}

Ref<IDBTemplateItemMetadata> TDBTemplate::GetMetadata(int iIndex) {
  return std::dynamic_pointer_cast<IDBTemplateItemMetadata>(GetListItemMetadata(iIndex));
}

// CalculateTimes casts the entries of fMetadata to this class in order to write its fields, so the
// list must create this kind and no other. The item itself plays no part in the choice.
void TDBTemplate::CreateMetadata(const Ref<IInterface>&, Ref<IInterface>& metadata) {
  metadata = CreateObject<TDBTemplateItemMetadata>(GetInstance(), this);
}

// Looks in three places: first the classes handed in, so that one of them takes precedence over a
// built-in kind with the same ID, then kTplKinds, and last the base. Entries that lack a class
// info or a creator are passed over.
Ref<ISerializable> TDBTemplate::CreateItem(const TSerializableItemClasses& classes,
                                           const QString& classID) {
  for (const auto& c : classes)
    if (c.info && c.create && c.info->SupportsClassID(classID)) return c.create(GetInstance());
  for (const TTplKind& kind : kTplKinds)
    if (kind.Info().SupportsClassID(classID)) return kind.Create(GetInstance());
  return TSerializableList::CreateItem(classes, classID);
}

// Brings the names used by older templates to the current class IDs, in which "Category" has
// become "SubPlaylist". An empty name stands for a random item, and a name not listed here stays
// as it is.
void TDBTemplate::TranslateClassName(QString& className) {
  if (className.isEmpty())
    className = QStringLiteral("Random");
  else if (className == QLatin1String("AllFromCategory"))
    className = QStringLiteral("AllFromSubPlaylist");
  else if (className == QLatin1String("NextFromCategory"))
    className = QStringLiteral("NextFromSubPlaylist");
  else if (className == QLatin1String("CategoryContainer"))
    className = QStringLiteral("SubPlaylistContainer");
}

// The base goes first, as the times are worked out from the items and metadata that it manages.
void TDBTemplate::DoUpdate() {
  TSerializableList::DoUpdate();
  CalculateTimes();
}

// Lays the items out along the hour, in seconds, in one pass from front to back. An ordinary item
// starts where the one before it ends. A hard or soft item brings its own time, and reaching one
// means looking back to settle the items in front: which is cut, which fills a gap and which no
// longer fits. An offset of -1 marks an item that has no start time because an infinite item comes
// before it.
void TDBTemplate::CalculateTimes() {
  TUpdateScope update(*this);
  const int count = int(fItems.size());
  std::vector<Ref<IDBTemplateItem>> items{size_t(count)};
  std::vector<Ref<TDBTemplateItemMetadata>> meta{size_t(count)};
  for (int i = 0; i < count; ++i) {
    items[size_t(i)] = std::dynamic_pointer_cast<IDBTemplateItem>(fItems[size_t(i)]);
    meta[size_t(i)] = std::dynamic_pointer_cast<TDBTemplateItemMetadata>(fMetadata[size_t(i)]);
  }
  // The figures of one calculation reach the observers as one change per position.
  std::vector<std::unique_ptr<TUpdateScope>> brackets;
  // The writes below go straight to fDurations and fFlags, past the setters and their update
  // scopes, so a scope for each position has to stay open during the whole calculation. Declared
  // after the list's own scope, these are closed before it.
  for (auto& m : meta)
    if (m) brackets.push_back(std::make_unique<TUpdateScope>(*m));
  auto offset = [&](int j) { return meta[size_t(j)]->fDurations[tidtOffset]; };
  auto setD = [&](int j, TDBTemplateItemDurationType t, double v) {
    meta[size_t(j)]->fDurations[size_t(t)] = v;
  };
  auto dur = [&](int j) { return meta[size_t(j)]->fDurations[tidtDuration]; };

  // p is the offset at which the next ordinary item starts. While afterInfinite is set, an
  // infinite item is still open and p means nothing.
  double p = 0;
  bool afterInfinite = false;
  for (int i = 0; i < count; ++i) {
    auto& I = items[size_t(i)];
    auto& M = *meta[size_t(i)];
    if (!I) continue;
    const double duration = I->GetDuration();
    // Begins with the item's own duration and no gap; a hard or soft item further on may still
    // shorten the duration or take it away.
    setD(i, tidtDuration, duration);
    setD(i, tidtUnderrun, 0);
    const TTiming timing = I->GetTiming();
    if (timing == timHard || timing == timSoft) {
      // From a fraction of a day to seconds: a fixed time of 300/86400 gives 300.
      const double f = I->GetFixTime() * kSecondsPerDay;
      setD(i, tidtOffset, f);
      M.fFlags.Exclude(tisfOverflow);
      // The fixed time ends the open infinite item, so the positions behind it are known again.
      afterInfinite = false;
      // r is the time by which the items in front must be done, and s is the first item of the run
      // that will start at r. At first the run is the fixed item alone.
      double r = f;
      int s = i;
      int j = i - 1;
      // Backtimed items directly in front join the run. Take A with 200 s, B with 200 s, C
      // backtimed with 30 s and a hard item at 300: r goes down to 270 and s becomes C, while j
      // stops at B.
      for (; j >= 0 && items[size_t(j)] && items[size_t(j)]->GetTiming() == timBacktimed &&
             !items[size_t(j)]->GetInfinite();
           --j) {
        r -= dur(j);
        s = j;
      }
      // Settles the items in front of the run against r, from the nearest one backwards, until one
      // is found that starts in time or none is left.
      for (;; --j) {
        // With nothing in front, the whole stretch up to r is empty and becomes the gap before the
        // run. If the backtimed items are longer than the time available, r is negative and the
        // gap counts as 0.
        if (j < 0) {
          setD(s, tidtUnderrun, std::max(r, 0.0));
          break;
        }
        auto& J = items[size_t(j)];
        auto& MJ = *meta[size_t(j)];
        // An item that would start after r, or has no start at all, gets no time. With 400 s and
        // then 50 s in front of a hard item at 300, the second starts at 400 and is dropped; the
        // search goes on with the first, which starts at 0 and is cut to 300.
        if (offset(j) == -1 || offset(j) > r) {
          MJ.fFlags.Include(tisfOverflow);
          MJ.fFlags.Exclude(tisfFixedStart);
          setD(j, tidtUnderrun, 0);
          setD(j, tidtDuration, 0);
          continue;
        }
        // An infinite item absorbs what is left and leaves no gap: starting at 100 with r at 3600,
        // it gets 3500 seconds.
        if (J->GetInfinite()) {
          setD(s, tidtUnderrun, 0);
          setD(j, tidtDuration, r - offset(j));
          break;
        }
        // The end at the item's own length, before any cut. In the example with A, B and C, B
        // starts at 200 and would end at 400, well past r at 270.
        const double e = offset(j) + J->GetDuration();
        // Too little in front: a single item of 200 s before a hard one at 300 leaves 100 seconds,
        // noted as the underrun of the first item of the run and not of the item that ends early.
        if (e < r) {
          setD(s, tidtUnderrun, r - e);
        } else if (timing == timSoft) {
          // A soft item waits for the one in front to end, but no longer than its frame if that is
          // above 0. Due at 300 with the item in front ending at 400, a frame of 60 moves r to
          // 360; without a frame r becomes 400 and nothing is cut.
          const int frame = I->GetFixTimeFrame();
          r = frame > 0 ? std::min(r + frame, e) : e;
        }
        // The cut at r: B in the example keeps 270 - 200 = 70 of its 200 seconds. Taking the
        // smaller value keeps an item that ends before r from being stretched over the gap.
        setD(j, tidtDuration, std::min(dur(j), r - offset(j)));
        break;
      }
      // Places the run forwards from r, which a soft start may have moved by now. In the example C
      // lands at 270 and the hard item at 300. The items of the run keep their own durations,
      // since a cut falls on the item in front of them.
      for (int k = s; k <= i; ++k) {
        setD(k, tidtOffset, r);
        const double dk = items[size_t(k)]->GetDuration();
        setD(k, tidtDuration, dk);
        meta[size_t(k)]->fFlags.Include(tisfFixedStart);
        meta[size_t(k)]->fFlags.Exclude(tisfOverflow);
        r += dk;
      }
      // Uses the offset just assigned and not f, because a soft item can start later than its
      // fixed time.
      p = offset(i) + duration;
    } else if (afterInfinite) {
      // Behind an infinite item no start can be given, as its end is not known until the next hard
      // or soft item.
      setD(i, tidtOffset, -1);
      M.fFlags.Include(tisfOverflow);
      setD(i, tidtDuration, 0);
    } else {
      M.fFlags.Exclude(tisfOverflow);
      setD(i, tidtOffset, p);
      p += duration;
    }
    // Tested after the item has been placed, so the infinite item itself still gets an offset and
    // only those behind it are affected.
    if (I->GetInfinite()) afterInfinite = true;
  }
}

// --- music template --------------------------------------------------------------------------

TDBMusicBlockConfigItem::TDBMusicBlockConfigItem(Ref<IInstanceData> instance)
    : TSerializableObject(std::move(instance)), fAttributes(TStringsAdapter::Create()) {}

const TClassInfo& TDBMusicBlockConfigItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBMusicBlockConfigItem>();
  return info;
}

// The AsXMLAttribute marks decide where a value sits in the XML that is stored. Moving a field
// between attribute and element changes where it is looked for in templates saved before.
const TPersistentClass& TDBMusicBlockConfigItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBMusicBlockConfigItem>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TDBMusicBlockConfigItem>& f) {
        using T = TDBMusicBlockConfigItem;
        f.XMLNodeName(QStringLiteral("BlockConfigItem"));
        f.Enum(QStringLiteral("Mode"), &T::fMode, QStringLiteral("Folder"));
        f.String(QStringLiteral("Folder"), &T::fFolder).AsXMLAttribute();
        f.Boolean(QStringLiteral("Recursive"), &T::fRecursive).AsXMLAttribute();
        f.Enum(QStringLiteral("ItemType"), &T::fItemType, QStringLiteral("Unknown"))
            .AsXMLAttribute();
        f.StringsMap(QStringLiteral("Attributes"), &T::fAttributes, QStringLiteral("Item"),
                     QStringLiteral("Name"), QStringLiteral("Value"), true);
        f.String(QStringLiteral("Item"), &T::fItem);
        f.String(QStringLiteral("Opener"), &T::fOpener);
        f.String(QStringLiteral("Closer"), &T::fCloser);
      });
  return cls;
}

TDBMusicBlockConfig::TDBMusicBlockConfig(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TSerializableList(std::move(instance), true, std::move(sharedLock)) {}

const TClassInfo& TDBMusicBlockConfig::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBMusicBlockConfig>();
  return info;
}

const TPersistentClass& TDBMusicBlockConfig::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBMusicBlockConfig>(
      &TSerializableList::PersistentClass(), [](TFieldTable<TDBMusicBlockConfig>& f) {
        // TDBMusicTemplate::DoLoadFromXML picks out its blocks by this element name, so both use
        // the same constant.
        f.XMLNodeName(kTplBlockConfig);
        f.Enum(QStringLiteral("Source"), &TDBMusicBlockConfig::fSource, QStringLiteral("Internal"))
            .AsXMLAttribute();
        f.Enum(QStringLiteral("Mode"), &TDBMusicBlockConfig::fMode, QStringLiteral("ExactRepeat"))
            .AsXMLAttribute();
      });
  return cls;
}

// No lock is passed, unlike in the constructor of TDBMusicTemplate, so the new list is not tied to
// the mutex of a template.
Ref<IBaseList> TDBMusicBlockConfig::CreateEmpty() {
  return CreateObject<TDBMusicBlockConfig>(GetInstance());
}

Ref<IDBMusicBlockConfigItem> TDBMusicBlockConfig::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IDBMusicBlockConfigItem>(GetListItem(iIndex));
}

// Both arguments are ignored: a block holds a single kind of item, so there is no class to look
// up.
Ref<ISerializable> TDBMusicBlockConfig::CreateItem(const TSerializableItemClasses&,
                                                   const QString&) {
  return CreateObject<TDBMusicBlockConfigItem>(GetInstance());
}

const TClassInfo& TDBTransitionRule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBTransitionRule>();
  return info;
}

const TPersistentClass& TDBTransitionRule::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBTransitionRule>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TDBTransitionRule>& f) {
        using T = TDBTransitionRule;
        f.XMLNodeName(QStringLiteral("TransitionRule"));
        f.Integer(QStringLiteral("MusicItemCount"), &T::fMusicItemCount, 1).AsXMLAttribute();
        f.String(QStringLiteral("Item1AttributeName"), &T::fItem1Name).AsXMLAttribute();
        f.String(QStringLiteral("Item1AttributeValue"), &T::fItem1Value).AsXMLAttribute();
        f.String(QStringLiteral("Item2AttributeName"), &T::fItem2Name).AsXMLAttribute();
        f.String(QStringLiteral("Item2AttributeValue"), &T::fItem2Value).AsXMLAttribute();
        f.String(QStringLiteral("Folder"), &T::fFolder).AsXMLAttribute();
        f.Boolean(QStringLiteral("Recursive"), &T::fRecursive).AsXMLAttribute();
      });
  return cls;
}

// The field table names no default folder, so a new rule gets its folder here, after the base has
// been initialised.
void TDBTransitionRule::AfterConstruction() {
  TSerializableObject::AfterConstruction();
  fFolder = QStringLiteral("Unsorted");
}

TDBTransitionRuleList::TDBTransitionRuleList(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TSerializableList(std::move(instance), true, std::move(sharedLock)) {}

const TClassInfo& TDBTransitionRuleList::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBTransitionRuleList>();
  return info;
}

const TPersistentClass& TDBTransitionRuleList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBTransitionRuleList>(
      &TSerializableList::PersistentClass(), [](TFieldTable<TDBTransitionRuleList>& f) {
        f.XMLNodeName(QStringLiteral("TransitionRules"));
      });
  return cls;
}

// As with the block lists, an empty list made this way does not get the mutex of a template.
Ref<IBaseList> TDBTransitionRuleList::CreateEmpty() {
  return CreateObject<TDBTransitionRuleList>(GetInstance());
}

Ref<IDBTransitionRule> TDBTransitionRuleList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IDBTransitionRule>(GetListItem(iIndex));
}

// A single kind here too, whatever class ID the data names.
Ref<ISerializable> TDBTransitionRuleList::CreateItem(const TSerializableItemClasses&,
                                                     const QString&) {
  return CreateObject<TDBTransitionRule>(GetInstance());
}

// The blocks are created once, here. The methods below change them in place through Clear, Copy
// and Load, so a block handed out by GetBlockConfig remains part of the template after a load or
// an assignment.
TDBMusicTemplate::TDBMusicTemplate(Ref<IInstanceData> instance)
    : TSerializableObject(std::move(instance)),
      fImportSettings(CreateObject<TPlaylistImportSettings>(GetInstance())),
      fTransitionRules(CreateObject<TDBTransitionRuleList>(GetInstance(), GetMutex())) {
  // The blocks and the transition rules are given the template's own mutex, so one lock covers the
  // template and these lists.
  for (auto& block : fBlocks) block = CreateObject<TDBMusicBlockConfig>(GetInstance(), GetMutex());
}

const TClassInfo& TDBMusicTemplate::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBMusicTemplate>();
  return info;
}

// The blocks are missing from this table because they are an array and not single fields. DoClear,
// DoAssign and the save and load methods below take care of them, and each has to call the base
// for the fields listed here.
const TPersistentClass& TDBMusicTemplate::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBMusicTemplate>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TDBMusicTemplate>& f) {
        using T = TDBMusicTemplate;
        f.XMLNodeName(QStringLiteral("DBMusicTemplate"));
        f.String(QStringLiteral("Name"), &T::fName).AsXMLAttribute();
        f.String(QStringLiteral("Description"), &T::fDescription).AsXMLAttribute();
        f.Object(kTplImportSettings, &T::fImportSettings);
        f.Object(QStringLiteral("TransitionRules"), &T::fTransitionRules);
      });
  return cls;
}

// Blocks are numbered from 1 but stored from 0, so block 1 is fBlocks[0]. Block 0 and numbers
// above kDBMusicBlockCount throw.
Ref<IDBMusicBlockConfig> TDBMusicTemplate::GetBlockConfig(int iBlock) {
  if (iBlock < 1 || iBlock > kDBMusicBlockCount) throw ERangeError();
  return fBlocks[size_t(iBlock - 1)];
}

void TDBMusicTemplate::DoClear() {
  TSerializableObject::DoClear();
  for (auto& block : fBlocks) block->Clear();
}

// Copies the contents into the lists this template already has. Taking over the references instead
// would make a later change to one template show up in the other.
void TDBMusicTemplate::DoAssign(TSerializableObject& source, bool copy) {
  TSerializableObject::DoAssign(source, copy);
  if (auto* from = dynamic_cast<TDBMusicTemplate*>(&source))
    for (size_t b = 0; b < fBlocks.size(); ++b) fBlocks[b]->Copy(from->fBlocks[b]);
}

void TDBMusicTemplate::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TSerializableObject::DoSaveToXML(element, filter);
  // The child elements are created in the document of the element they are appended to, since an
  // XML node belongs to one document.
  auto doc = element->GetOwnerDocument();
  for (int b = 1; b <= kDBMusicBlockCount; ++b) {
    auto child = fBlocks[size_t(b - 1)]->SaveAsXML(doc, filter);
    // A block list does not know its own number, so it is added from outside. Empty blocks are
    // written as well.
    child->SetAttribute(kTplBlock, QString::number(b));
    element->AppendChild(child);
  }
}

void TDBMusicTemplate::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TSerializableObject::DoLoadFromXML(element);
  // A block without an element in the XML has to end up empty and must not keep what it held
  // before.
  for (auto& block : fBlocks) block->Clear();
  auto children = element->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) {
    auto child = children->GetItem(i);
    if (!child->IsElement() || child->GetNodeName() != kTplBlockConfig) continue;
    // The default 0 lies outside the range, so an element without a readable number is skipped.
    // The region mapping differs here: it falls back on region 1.
    const int b = TplIntAttribute(*child, kTplBlock, 0);
    if (b >= 1 && b <= kDBMusicBlockCount) fBlocks[size_t(b - 1)]->LoadFromXML(child);
  }
}

Ref<IPersistentObject> TDBMusicTemplate::DoSave(uint32_t filter) {
  auto tree = TSerializableObject::DoSave(filter);
  auto blocks = tree->CreateArray(kTplBlockConfig);
  // Entry 0 stands for no block, so that entry b is block b.
  blocks->Add(CreatePersistentNull());
  // This form has no block numbers; the position in the array carries them. An empty block
  // therefore has to be written too, or the ones behind it would move up.
  for (auto& block : fBlocks) blocks->Add(block->Save(filter));
  return tree;
}

void TDBMusicTemplate::DoLoad(const Ref<IPersistentObject>& tree) {
  TSerializableObject::DoLoad(tree);
  // Older uploads carry the import settings on the template itself.
  fImportSettings->Load(tree);
  Ref<IPersistentObject> settings;
  // Loaded second, so the nested settings win over values found on the template itself.
  if (tree->FindObject(kTplImportSettings, settings)) fImportSettings->Load(settings);
  for (auto& block : fBlocks) block->Clear();
  Ref<IPersistentArray> blocks;
  if (!tree->FindArray(kTplBlockConfig, blocks)) return;
  // Starts at 1 to pass over the placeholder for block 0 and ends at the shorter of the two
  // ranges: an array of 3 entries fills blocks 1 and 2 and leaves the others cleared.
  for (int b = 1; b <= kDBMusicBlockCount && b < blocks->GetCount(); ++b) {
    auto node = blocks->GetItem(b);
    // An entry that is null or of another type leaves its block empty and does not stop the load.
    if (node->GetType() == ptObject) fBlocks[size_t(b - 1)]->Load(node);
  }
}

TDBTransitionTemplate::TDBTransitionTemplate(Ref<IInstanceData> instance)
    : TSerializableObject(std::move(instance)),
      fRules(CreateObject<TDBTransitionRuleList>(GetInstance(), GetMutex())) {}

const TClassInfo& TDBTransitionTemplate::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBTransitionTemplate>();
  return info;
}

const TPersistentClass& TDBTransitionTemplate::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBTransitionTemplate>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TDBTransitionTemplate>& f) {
        using T = TDBTransitionTemplate;
        f.XMLNodeName(QStringLiteral("DBTransitionTemplate"));
        f.String(QStringLiteral("Name"), &T::fName).AsXMLAttribute();
        f.String(QStringLiteral("Description"), &T::fDescription).AsXMLAttribute();
        // Stored as "Rules" here but as "TransitionRules" in the music template, although the list
        // class is the same. Data saved under one name is not found under the other.
        f.Object(QStringLiteral("Rules"), &T::fRules);
      });
  return cls;
}

// --- module ----------------------------------------------------------------------------------

const TClassInfo& TMusicDBModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMusicDBModule>(
      {ClassIDAttribute(QStringLiteral("DBLite")),
       ClassDescriptionAttribute(QStringLiteral("Music database"))});
  return info;
}

// Announces the classes of this module under the ID of the interface each one serves, with the
// importers and exporters entered as file storages. The item kinds are the same as in kTplKinds,
// which covers the case that no factory supplies them, so a new kind belongs in both lists.
const TModuleClass& TMusicDBModule::ModuleClass() {
  static const QString item = QString::fromLatin1(IDBTemplateItem::IID);
  static const TModuleClass cls = TModuleClass::Declare<TMusicDBModule>({
      ProvidesClassAttribute<TRandomDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TRandomFillDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TSpecificDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TMusicOneSongDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TMusicBlockDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TMusicFillDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TDummyDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TStartOfHourDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TEndOfHourDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TSubPlaylistContainerDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TNextFromSubPlaylistDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TAllFromSubPlaylistDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TRegionContainerDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TAdvertisingDBTemplateItem>(item, 0),
      ProvidesClassAttribute<TDBMusicBlockConfigItem>(QString::fromLatin1(IDBMusicBlockConfigItem::IID), 0),
      ProvidesClassAttribute<TDBTransitionRule>(QString::fromLatin1(IDBTransitionRule::IID), 0),
      ProvidesClassAttribute<TDBConnectionLite>(QString::fromLatin1(IDatabase::IID), 99),
      ProvidesClassAttribute<TDBGeneratePlaylistsAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesFileStorageAttribute<TCSVDBImporter>(QString::fromLatin1(IDBImporter::IID)),
      ProvidesFileStorageAttribute<TSAM4DBImporter>(QString::fromLatin1(IDBImporter::IID)),
      ProvidesFileStorageAttribute<TSAM4NewDBImporter>(QString::fromLatin1(IDBImporter::IID)),
      ProvidesFileStorageAttribute<TCarmenDigitalDBImporter>(QString::fromLatin1(IDBImporter::IID)),
      ProvidesFileStorageAttribute<TCarmenJinglesDBImporter>(QString::fromLatin1(IDBImporter::IID)),
      ProvidesFileStorageAttribute<TGSelectorDBImporter>(QString::fromLatin1(IDBImporter::IID)),
      ProvidesFileStorageAttribute<TDRS2006v3DBImporter>(QString::fromLatin1(IDBImporter::IID)),
      ProvidesFileStorageAttribute<TCSVDBExporter>(QString::fromLatin1(IDBExporter::IID)),
      ProvidesFileStorageAttribute<TCSVNoIDsDBExporter>(QString::fromLatin1(IDBExporter::IID)),
      ProvidesFileStorageAttribute<TCSVZeroPadDBExporter>(QString::fromLatin1(IDBExporter::IID)),
  });
  return cls;
}

}  // namespace velora
