// Volume envelopes: a curve over an item's timeline made of points (position in seconds, level in
// dB) between which the level is interpolated linearly in amplitude. Every playlist item owns one;
// audio sources apply one while they play; editors add, move and remove points.
#pragma once

#include <functional>

#include <QString>
#include <vector>

#include "framework/serializable_list.h"
#include "framework/time_values.h"

namespace velora {

class TXMLElementView;

// A point as its envelope's element stores it, read without making the point: an item read from a
// file keeps its envelope so until the envelope is first needed (model/playlist_item.h).
struct TStoredEnvelopePoint {
  TTimeValue Position = 0;
  float Value = 0;
  QString Tag;
};
using TStoredEnvelopePoints = std::vector<TStoredEnvelopePoint>;

class IEnvelopePoint : public virtual ISerializable {
public:
  static constexpr const char* IID = "{D4CFCD93-DD70-4991-9B33-383BFC16483F}";
  virtual TTimeValue GetPosition() = 0;
  virtual void SetPosition(TTimeValue iValue) = 0;
  virtual float GetValue() = 0;
  virtual void SetValue(float iValue) = 0;
  virtual QString GetTag() = 0;
  virtual void SetTag(const QString& iValue) = 0;
};

class IEnvelope : public virtual ISerializableList {
public:
  static constexpr const char* IID = "{5E0A29EA-EBCB-4416-B6B5-D2141CCEE92E}";
  // A new point sharing the envelope's lock, appended.
  virtual Ref<IEnvelopePoint> AddPoint(TTimeValue iPosition, float iValue, const QString& iTag) = 0;
  // The iIndex-th point in ascending position order; ERangeError outside the list.
  virtual TTimeValue GetPosition(int iIndex) = 0;
  virtual float GetValue(int iIndex) = 0;
  virtual void GetSortedPoints(std::vector<TTimeValue>& oPositions, std::vector<float>& oValues) = 0;
  // The level (dB) at iPosition of an item of duration iDuration.
  virtual float GetValueAtPosition(TTimeValue iPosition, TTimeValue iDuration) = 0;
  // The point at iIndex in insertion order.
  virtual Ref<IEnvelopePoint> GetItem(int iIndex) = 0;
  // Deletes every point whose tag is exactly iTag.
  virtual void RemoveByTag(const QString& iTag) = 0;
  // A new envelope holding the points of both, each raised or lowered by the other curve.
  virtual Ref<IEnvelope> Merge(const Ref<IEnvelope>& iValue, TTimeValue iDuration) = 0;
  virtual float GetBegin() = 0;
  virtual float GetEnd() = 0;
};

class TEnvelopePoint : public TSerializableObject, public virtual IEnvelopePoint {
public:
  explicit TEnvelopePoint(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr)
      : TSerializableObject(std::move(instance), std::move(sharedLock)) {}
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  bool PersistencyUseClassName() const override { return false; }

  TTimeValue GetPosition() override { return GetLocked(fPosition); }
  void SetPosition(TTimeValue iValue) override { SetLocked(fPosition, iValue); }
  float GetValue() override { return GetLocked(fValue); }
  void SetValue(float iValue) override { SetLocked(fValue, iValue); }
  QString GetTag() override { return GetLocked(fTag); }
  void SetTag(const QString& iValue) override { SetLocked(fTag, iValue); }

private:
  friend class TEnvelope;
  // What an envelope's load does with a point it has just made (under the envelope's lock, which
  // the point shares), without the brackets and messages that tell no one about a new point:
  // the stored attributes read as the field table reads them (`element` is a child element of
  // `parent`), or the stored tree read through the table...
  void ReadStoredAttributes(ISXMLNode& parent, const TXMLElementView& element, bool compat3x);
  void ReadStoredTree(const Ref<IPersistentObject>& tree) { DoLoad(tree); }
  void ReadStored(const TStoredEnvelopePoint& stored);
  // A stored point read as a load reads one, for a point whose changes someone hears.
  void LoadStored(const TStoredEnvelopePoint& stored);
  // ...and then what the end of its load and its new owner leave in it.
  void FinishQuietLoad(const Ref<IInterface>& owner);
  // Whether the changes of a new point would reach anyone: only a listener of every change could
  // hear of them then.
  bool ChangesHeard() const { return HasChangeReceivers(fChangeMessage); }

  double fPosition = 0;
  float fValue = 0;
  QString fTag;
};

class TEnvelope : public TSerializableList, public virtual IEnvelope {
public:
  TEnvelope(Ref<IInstanceData> instance, float iBegin = 0, float iEnd = 0);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetGUID() override { return QString::fromLatin1(IEnvelope::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IEnvelopePoint::IID); }
  Ref<IBaseList> CreateEmpty() override;

  Ref<IEnvelopePoint> AddPoint(TTimeValue iPosition, float iValue, const QString& iTag) override;
  TTimeValue GetPosition(int iIndex) override;
  float GetValue(int iIndex) override;
  void GetSortedPoints(std::vector<TTimeValue>& oPositions, std::vector<float>& oValues) override;
  float GetValueAtPosition(TTimeValue iPosition, TTimeValue iDuration) override;
  Ref<IEnvelopePoint> GetItem(int iIndex) override;
  void RemoveByTag(const QString& iTag) override;
  Ref<IEnvelope> Merge(const Ref<IEnvelope>& iValue, TTimeValue iDuration) override;
  float GetBegin() override { return GetLocked(fBegin); }
  float GetEnd() override { return GetLocked(fEnd); }

  // Run under the envelope's lock before its observers are told of a change: the item that owns
  // the envelope starts observing it there, on first need, rather than when the item is made.
  // Set and cleared under the same lock (an empty function clears it).
  void SetChangeHook(std::function<void()> iHook);

  // The points of a stored envelope element as its load reads them, without making them: false,
  // with `oPoints` as it was, where the element needs the load's own reading (a point's text the
  // field table refuses, which it logs, or fields of the envelope's own).
  static bool ReadStoredPoints(const TXMLElementView& iElement, bool iCompat3x, TStoredEnvelopePoints& oPoints);
  // Replaces the points by stored ones as a load of their element does.
  void LoadStoredPoints(const TStoredEnvelopePoints& iPoints);

  // Every way a point leaves the envelope: it is observed from then on (see fUnobservedPoints).
  Ref<IInterface> GetListItem(int iIndex) override;
  Ref<IInterface> FindItemByGUID(TInterfaceQuery iGUID, int iIndex) override;
  Ref<IObservable> FindByID(TObjectID iID) override;
  Ref<IObservable> FindByMetadataID(TObjectID iID) override;

protected:
  void SendChangeNotification() override;
  Ref<ISerializable> CreateItem(const TSerializableItemClasses& classes, const QString& classID) override;
  TSerializableItemClasses GetItemClasses() override { return {}; }
  void AddPendingItemChange(uint32_t details, TObjectID id) override;
  void DoUpdate() override;
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  void BeforeItemsTaken() override;

private:
  // A new point under the envelope's lock, as stored points are made.
  Ref<TEnvelopePoint> NewPoint();
  struct TPointsLoad;
  // Room for `count` points more, and what their loads share.
  TPointsLoad BeginPointsLoad(size_t count);
  // Makes a point, reads it with `readQuietly` (no one hears of the point's changes) or `read`
  // (a point read as any object is) and appends it as Add would, but without observing it or
  // taking its identity into the index yet.
  template <class ReadQuietly, class Read>
  void LoadPoint(TPointsLoad& load, ReadQuietly&& readQuietly, Read&& read);
  void ObserveLoadedPoints();
  // Puts the loaded points into the index by identity (FindByID), drawing their identities.
  void IndexLoadedPoints();

  float fBegin;
  float fEnd;
  std::vector<TTimeValue> fSortedPositions;
  std::vector<float> fSortedValues;
  std::function<void()> fChangeHook;
  // Loading reads many envelopes whose points no one ever reaches (a playlist read to be shown or
  // saved again): their points are observed, and the envelope's queue made, only when a point is
  // first handed out, since a point can change only through a reference to it.
  bool fUnobservedPoints = false;
  // Nor are their identities drawn and indexed before someone looks a point up by its identity.
  bool fUnindexedPoints = false;
};

}  // namespace velora
