#include "model/envelope.h"

#include <QVarLengthArray>
#include <cstring>

#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/conversions.h"
#include "framework/message_queue.h"
#include "framework/persistence_attributes.h"
#include "framework/persistent_storage.h"
#include "framework/time_values.h"
#include "framework/xml_document.h"
#include "model/item_helpers.h"

namespace velora {

const TClassInfo& TEnvelopePoint::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEnvelopePoint>({ClassIDAttribute(QStringLiteral("EnvelopePoint"))});
  return info;
}

const TPersistentClass& TEnvelopePoint::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TEnvelopePoint>(
      &TSerializableObject::PersistentClass(), [](TFieldTable<TEnvelopePoint>& f) {
        f.XMLNodeName(QStringLiteral("EnvelopePoint"));
        f.TimeValue(QStringLiteral("Position"), &TEnvelopePoint::fPosition).AsXMLAttribute();
        f.Float(QStringLiteral("Value"), &TEnvelopePoint::fValue).AsXMLAttribute();
        f.String(QStringLiteral("Tag"), &TEnvelopePoint::fTag).AsXMLAttribute();
      });
  return cls;
}

TEnvelope::TEnvelope(Ref<IInstanceData> instance, float iBegin, float iEnd)
    : TSerializableList(std::move(instance), true), fBegin(iBegin), fEnd(iEnd) {
  fChangeMessage = QStringLiteral("ENVELOPE_CHANGE");
}

const TClassInfo& TEnvelope::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEnvelope>({ClassIDAttribute(QStringLiteral("Envelope"))});
  return info;
}

const TPersistentClass& TEnvelope::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TEnvelope>(
      &TSerializableList::PersistentClass(),
      [](TFieldTable<TEnvelope>& f) { f.XMLNodeName(QStringLiteral("VolumeEnvelope")); });
  return cls;
}

void TEnvelope::SetChangeHook(std::function<void()> iHook) {
  TReadScope lock(*this);
  fChangeHook = std::move(iHook);
}

void TEnvelope::SendChangeNotification() {
  if (fChanged != 0 && fChangeHook) {
    // A copy runs: the hook may be cleared while it runs (the last reference to its item may go).
    const std::function<void()> hook = fChangeHook;
    hook();
  }
  TSerializableList::SendChangeNotification();
}

Ref<IBaseList> TEnvelope::CreateEmpty() { return CreateObject<TEnvelope>(GetInstance(), GetBegin(), GetEnd()); }

Ref<TEnvelopePoint> TEnvelope::NewPoint() { return CreateObject<TEnvelopePoint>(GetInstance(), GetMutex()); }

Ref<ISerializable> TEnvelope::CreateItem(const TSerializableItemClasses&, const QString&) {
  // Points are stored without a class: every stored entry is a point.
  return NewPoint();
}

// Loading, the hot path of reading playlists: every stored entry is a point (points carry no
// class), so the entries are read straight into points and appended in one go, under the update
// the load holds open (one recomputation of the sorted view, one change message), observed only
// once one of them is handed out, and indexed by identity only once one is looked up by it.
//
// A point's own load and its new owner are changes of the point, which tell the point's
// listeners: a new point has none, so unless someone listens to every change, the points are read
// without the update brackets and messages that would tell no one.

struct TEnvelope::TPointsLoad {
  Ref<IInterface> self;
  Ref<IMutex> lock;
  int quiet = -1;  // known once the first point is made
};

template <class ReadQuietly, class Read>
void TEnvelope::LoadPoint(TPointsLoad& load, ReadQuietly&& readQuietly, Read&& read) {
  auto point = CreateObject<TEnvelopePoint>(GetInstance(), load.lock);
  if (load.quiet < 0) load.quiet = point->ChangesHeard() ? 0 : 1;
  try {
    if (load.quiet) readQuietly(*point);
    else read(*point);
  } catch (const std::exception& e) {
    LogSkippedField(QStringLiteral("item %1").arg(fItems.size() + 1), ErrorText(e));
    return;
  }
  // What an insertion does for a point, but the lock (the point was made with the envelope's),
  // the observation and the index.
  if (load.quiet) point->FinishQuietLoad(load.self);
  else point->SetOwner(load.self);
  fItems.push_back(std::move(point));
  fMetadata.emplace_back();
  fIndexValid = false;
  fUnobservedPoints = true;
  fUnindexedPoints = true;
  fChanged |= CHANGE_LIST_CONTENT;
}

namespace {

// A point's stored attributes as the field table reads them (a missing one is the empty text),
// with the defaults the table declares; throws where the table would refuse a text.
void ReadPointAttributes(const TXMLElementView& element, bool compat3x, TStoredEnvelopePoint& out) {
  out.Position = StorageTextToTimeValue(compat3x, element.Attribute("Position"), 0);
  const char* value = element.Attribute("Value");
  double number = 0;
  if (!TryParseSavedDecimal(value, number)) {
    const size_t valueSize = std::strlen(value);
    if (!TryParsePlainDecimal(value, valueSize, number) && valueSize > 0)
      number = StoredFloatValue(XMLTextToString(value, valueSize), 0);
  }
  out.Value = float(number);
  // Most points have no tag: its empty text (not a null one, as the table reads it) is had
  // without a block of its own.
  const char* tag = element.Attribute("Tag");
  out.Tag = tag[0] != '\0' ? XMLTextToString(tag, std::strlen(tag)) : QString(qsizetype(0), Qt::Uninitialized);
}

}  // namespace

void TEnvelopePoint::ReadStoredAttributes(ISXMLNode& parent, const TXMLElementView& element, bool compat3x) {
  try {
    TStoredEnvelopePoint stored;
    ReadPointAttributes(element, compat3x, stored);
    ReadStored(stored);
  } catch (const std::exception&) {
    // A text refused (a time beyond what the stored forms hold, say) is read again through the
    // table, which logs the field and leaves it at its default.
    DoLoadFromXML(parent.WrapView(element));
  }
}

void TEnvelopePoint::ReadStored(const TStoredEnvelopePoint& stored) {
  fPosition = stored.Position;
  fValue = stored.Value;
  fTag = stored.Tag;
}

void TEnvelopePoint::LoadStored(const TStoredEnvelopePoint& stored) {
  // As LoadFromXML brackets a load.
  TUpdateScope update(*this);
  ReadStored(stored);
  Loaded();
  fChanged = 0xFFFFFFFFu;
}

void TEnvelopePoint::FinishQuietLoad(const Ref<IInterface>& owner) {
  Loaded();
  // The owner's arrival counted as inside an update of the point's, which holds its lock already
  // (the envelope's, taken by the load), and left with nothing to tell; then the recalculations
  // that the end of the load and the arrival would each have made.
  ++fUpdateCount;
  try {
    SetOwner(owner);
  } catch (...) {
    --fUpdateCount;
    throw;
  }
  --fUpdateCount;
  fChanged = 0;
  DoUpdate();
  DoUpdate();
}

TEnvelope::TPointsLoad TEnvelope::BeginPointsLoad(size_t count) {
  fItems.reserve(fItems.size() + count);
  fMetadata.reserve(fMetadata.size() + count);
  return TPointsLoad{Supports<IInterface>(shared_from_this()), GetMutex()};
}

void TEnvelope::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  // The envelope's own fields (its classes declare none so far), then the points.
  if (!GetPersistentClass().Fields().empty()) TObservableList::DoLoadFromXML(element);
  if (!fItems.empty()) Clear();
  const TXMLElementView first = element->GetView().FirstChildElement();
  size_t count = 0;
  for (TXMLElementView view = first; view; view = view.NextSiblingElement()) ++count;
  if (count == 0) return;
  TPointsLoad load = BeginPointsLoad(count);
  const bool compat3x = UseCompat3x();
  for (TXMLElementView view = first; view; view = view.NextSiblingElement())
    LoadPoint(
        load, [&](TEnvelopePoint& point) { point.ReadStoredAttributes(*element, view, compat3x); },
        [&](TEnvelopePoint& point) { point.LoadFromXML(element->WrapView(view)); });
}

bool TEnvelope::ReadStoredPoints(const TXMLElementView& iElement, bool iCompat3x, TStoredEnvelopePoints& oPoints) {
  if (!PersistentClass().Fields().empty()) return false;
  size_t count = 0;
  for (TXMLElementView view = iElement.FirstChildElement(); view; view = view.NextSiblingElement()) ++count;
  TStoredEnvelopePoints points(count);
  try {
    auto point = points.begin();
    for (TXMLElementView view = iElement.FirstChildElement(); view; view = view.NextSiblingElement())
      ReadPointAttributes(view, iCompat3x, *point++);
  } catch (const std::exception&) {
    return false;
  }
  oPoints = std::move(points);
  return true;
}

void TEnvelope::LoadStoredPoints(const TStoredEnvelopePoints& iPoints) {
  // As LoadFromXML brackets a load.
  TUpdateScope update(*this);
  if (!fItems.empty()) Clear();
  if (!iPoints.empty()) {
    TPointsLoad load = BeginPointsLoad(iPoints.size());
    for (const TStoredEnvelopePoint& stored : iPoints)
      LoadPoint(
          load, [&](TEnvelopePoint& point) { point.ReadStored(stored); },
          [&](TEnvelopePoint& point) { point.LoadStored(stored); });
  }
  Loaded();
  fChanged = 0xFFFFFFFFu;
}

void TEnvelope::DoLoad(const Ref<IPersistentObject>& tree) {
  if (!GetPersistentClass().Fields().empty()) TObservableList::DoLoad(tree);
  if (!fItems.empty()) Clear();
  Ref<IPersistentArray> items;
  if (!tree->FindArray(QStringLiteral("Items"), items)) return;
  const int count = items->GetCount();
  if (count <= 0) return;
  TPointsLoad load = BeginPointsLoad(size_t(count));
  for (int i = 0; i < count; ++i) {
    auto node = items->GetItem(i);
    if (node->GetType() != ptObject) continue;
    LoadPoint(
        load, [&](TEnvelopePoint& point) { point.ReadStoredTree(node->AsObject()); },
        [&](TEnvelopePoint& point) { point.Load(node); });
  }
}

void TEnvelope::ObserveLoadedPoints() {
  if (!fUnobservedPoints) return;
  fUnobservedPoints = false;
  TMessageQueue* queue = EnsureMessageQueue();
  if (!queue) return;  // no dispatcher, or the envelope is going: nothing is observed then
  // Observing a point twice is observing it once: the points added one by one stay as they are.
  for (const auto& item : fItems) queue->BeginObserve(Supports<IObservable>(item));
}

void TEnvelope::IndexLoadedPoints() {
  if (!fUnindexedPoints) return;
  fUnindexedPoints = false;
  // Rebuilt from the list as it is now, with whatever was added or removed since the load.
  fItemIDMap.clear();
  fItemIDCounts.clear();
  for (const auto& item : fItems) {
    auto observable = Supports<IObservable>(item);
    const TObjectID id = observable->GetObjectID();
    fItemIDMap.insert(id, std::move(observable));
    ++fItemIDCounts[id];
  }
}

void TEnvelope::BeforeItemsTaken() { ObserveLoadedPoints(); }

Ref<IInterface> TEnvelope::GetListItem(int iIndex) {
  TReadScope read(*this);
  ObserveLoadedPoints();
  return TSerializableList::GetListItem(iIndex);
}

Ref<IInterface> TEnvelope::FindItemByGUID(TInterfaceQuery iGUID, int iIndex) {
  TReadScope read(*this);
  ObserveLoadedPoints();
  return TSerializableList::FindItemByGUID(iGUID, iIndex);
}

Ref<IObservable> TEnvelope::FindByID(TObjectID iID) {
  TReadScope read(*this);
  ObserveLoadedPoints();
  IndexLoadedPoints();
  return TSerializableList::FindByID(iID);
}

Ref<IObservable> TEnvelope::FindByMetadataID(TObjectID iID) {
  TReadScope read(*this);
  ObserveLoadedPoints();
  IndexLoadedPoints();
  return TSerializableList::FindByMetadataID(iID);
}

void TEnvelope::AddPendingItemChange(uint32_t details, TObjectID id) {
  TSerializableList::AddPendingItemChange(details, id);
  // A moved point moves the curve: the whole envelope changed.
  fChanged = 0xFFFFFFFFu;
}

Ref<IEnvelopePoint> TEnvelope::AddPoint(TTimeValue iPosition, float iValue, const QString& iTag) {
  auto point = CreateObject<TEnvelopePoint>(GetInstance(), GetMutex());
  point->SetPosition(iPosition);
  point->SetValue(iValue);
  point->SetTag(iTag);
  Add(point);
  return point;
}

void TEnvelope::DoUpdate() {
  TSerializableList::DoUpdate();
  // Picks the smallest remaining position in list order, replacing the candidate only on a
  // strictly smaller one, so that equal positions keep their insertion order.
  const size_t count = fItems.size();
  QVarLengthArray<TTimeValue, 16> positions(qsizetype(count), 0);
  QVarLengthArray<float, 16> values(qsizetype(count), 0);
  for (size_t i = 0; i < count; ++i) {
    // Asked through its lock: a point taken into another list as well may have that list's lock.
    if (auto* point = InterfaceCast<IEnvelopePoint>(fItems[i].get())) {
      positions[qsizetype(i)] = point->GetPosition();
      values[qsizetype(i)] = point->GetValue();
    }
  }
  QVarLengthArray<bool, 16> taken(qsizetype(count), false);
  fSortedPositions.clear();
  fSortedValues.clear();
  fSortedPositions.reserve(count);
  fSortedValues.reserve(count);
  for (size_t n = 0; n < count; ++n) {
    size_t best = count;
    for (size_t i = 0; i < count; ++i)
      if (!taken[i] && (best == count || positions[i] < positions[best])) best = i;
    taken[best] = true;
    fSortedPositions.push_back(positions[best]);
    fSortedValues.push_back(values[best]);
  }
}

TTimeValue TEnvelope::GetPosition(int iIndex) {
  TReadScope read(*this);
  if (iIndex < 0 || size_t(iIndex) >= fSortedPositions.size()) throw ERangeError();
  return fSortedPositions[size_t(iIndex)];
}

float TEnvelope::GetValue(int iIndex) {
  TReadScope read(*this);
  if (iIndex < 0 || size_t(iIndex) >= fSortedValues.size()) throw ERangeError();
  return fSortedValues[size_t(iIndex)];
}

void TEnvelope::GetSortedPoints(std::vector<TTimeValue>& oPositions, std::vector<float>& oValues) {
  TReadScope read(*this);
  oPositions = fSortedPositions;
  oValues = fSortedValues;
}

float TEnvelope::GetValueAtPosition(TTimeValue iPosition, TTimeValue iDuration) {
  TReadScope read(*this);
  const TTimeValue p = iPosition > iDuration ? iDuration : iPosition;
  TTimeValue leftPosition = 0;
  float leftValue = fBegin;
  size_t next = 0;
  for (; next < fSortedPositions.size(); ++next) {
    if (fSortedPositions[next] == p) return fSortedValues[next];
    if (fSortedPositions[next] > p) break;
    leftPosition = fSortedPositions[next];
    leftValue = fSortedValues[next];
  }
  const TTimeValue rightPosition = next < fSortedPositions.size() ? fSortedPositions[next] : iDuration;
  const float rightValue = next < fSortedValues.size() ? fSortedValues[next] : fEnd;
  // Every segment is interpolated over its true span, however short, so the curve meets each
  // point's level; a segment of no length keeps the left level.
  const TTimeValue span = rightPosition - leftPosition;
  if (span <= 0) return leftValue;
  const double l0 = DBToLinear(leftValue);
  const double l1 = DBToLinear(rightValue);
  return LinearToDB(float((p - leftPosition) * (l1 - l0) / span + l0));
}

Ref<IEnvelopePoint> TEnvelope::GetItem(int iIndex) {
  return Supports<IEnvelopePoint>(GetListItem(iIndex));
}

void TEnvelope::RemoveByTag(const QString& iTag) {
  TUpdateScope update(*this);
  for (int i = int(fItems.size()) - 1; i >= 0; --i) {
    auto point = Supports<IEnvelopePoint>(fItems[size_t(i)]);
    if (point && point->GetTag() == iTag) Delete(i);
  }
}

Ref<IEnvelope> TEnvelope::Merge(const Ref<IEnvelope>& iValue, TTimeValue iDuration) {
  TReadScope read(*this);
  auto result = CreateObject<TEnvelope>(GetInstance(), fBegin, fEnd);
  for (const auto& entry : fItems) {
    auto point = Supports<IEnvelopePoint>(entry);
    if (!point) continue;
    const TTimeValue at = point->GetPosition();
    result->AddPoint(at, point->GetValue() + (iValue ? iValue->GetValueAtPosition(at, iDuration) : 0), point->GetTag());
  }
  if (iValue) {
    TReadScope otherRead(*iValue);
    for (int i = 0; i < iValue->GetCount(); ++i) {
      auto point = iValue->GetItem(i);
      const TTimeValue at = point->GetPosition();
      result->AddPoint(at, point->GetValue() + GetValueAtPosition(at, iDuration), point->GetTag());
    }
  }
  return result;
}

}  // namespace velora
