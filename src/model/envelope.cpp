#include "model/envelope.h"

#include "framework/exception.h"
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

Ref<ISerializable> TEnvelope::CreateItem(const TSerializableItemClasses&, const QString&) {
  // Points are stored without a class: every stored entry is a point.
  return CreateObject<TEnvelopePoint>(GetInstance(), GetMutex());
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
  std::vector<TTimeValue> positions(count);
  std::vector<float> values(count);
  for (size_t i = 0; i < count; ++i) {
    auto point = Supports<IEnvelopePoint>(fItems[i]);
    positions[i] = point ? point->GetPosition() : 0;
    values[i] = point ? point->GetValue() : 0;
  }
  std::vector<bool> taken(count, false);
  fSortedPositions.clear();
  fSortedValues.clear();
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
