// Configuration objects: serializable objects whose persistent fields are also one flat set of
// configuration values (one ini section, edited generically), and which start and stop their work
// (a remote opens its port, a database connects) while they are both enabled by the user and
// made active by their owner.
#pragma once

#include <QString>
#include <cstdint>

#include "framework/config_string_list.h"
#include "framework/serializable_object.h"

namespace velora {

// Change details of configuration objects (also visible to scripts).
inline constexpr uint32_t cdCOGeneral = 1;
inline constexpr uint32_t cdCOStatus = 2;
inline constexpr uint32_t cdCORestartCritical = 4;

class IBaseConfigObject : public virtual ISerializable {
public:
  static constexpr const char* IID = "{38325509-11A7-43E0-BA96-377F740419A7}";
  // The persistent fields as configuration values, read under the object's lock.
  virtual Ref<IConfigValues> GetConfig() = 0;
  // Reads the fields back (missing keys keep their values) in one update that announces a
  // change of everything, so a running object restarts at its end.
  virtual void SetConfig(const Ref<IConfigValues>& iConfig) = 0;
};

class IConfigObject : public virtual IBaseConfigObject {
public:
  static constexpr const char* IID = "{67A9B82C-D94C-4297-9241-DD2B47918FE3}";
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool iValue) = 0;
  virtual bool GetActive() = 0;
  virtual void SetActive(bool iValue) = 0;
  virtual QString GetCaption() = 0;
};

// A serializable object stored as configuration values. Its XML is one child element per value
// (with "Class" naming the class), its tree form one string member per value (with "Type").
//
// Values per field kind: texts, integers, floats, on/off, passwords, colours, date-times, times
// and time values in their stored text forms under the field's key; a string list as key + index;
// a name/value map as key + "_" + name; a configuration sub-object's own values with the field's
// key in front; another serializable sub-object as its JSON text under the key.
class TBaseConfigObject : public TSerializableObject, public virtual IBaseConfigObject {
public:
  using TSerializableObject::TSerializableObject;

  Ref<IConfigValues> GetConfig() override;
  void SetConfig(const Ref<IConfigValues>& iConfig) override;

protected:
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoAssign(TSerializableObject& source, bool copy) override;

  virtual Ref<IConfigValues> DoGetConfig();
  virtual void DoSetConfig(const Ref<IConfigValues>& config);
};

// A configuration object that runs while enabled and active. Descendants that start work in
// DoActivate call StopBeforeDestruction() first in their destructor, so that a running object is
// stopped by its own DoDeactivate.
class TConfigObject : public TBaseConfigObject, public virtual IConfigObject {
public:
  explicit TConfigObject(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);
  ~TConfigObject() override;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  bool GetEnabled() override;
  void SetEnabled(bool iValue) override;
  bool GetActive() override;
  void SetActive(bool iValue) override;
  QString GetCaption() override;

  // True while DoActivate has run and DoDeactivate not yet.
  bool IsRunning();

protected:
  // Hooks run on the thread that changed the switch, inside the object's update.
  virtual void DoActivate() {}
  virtual void DoDeactivate() {}
  // The caption source: the class description.
  virtual QString GetDescription();
  // A running object whose change carries cdCORestartCritical is restarted.
  void DoUpdate() override;
  void StopBeforeDestruction();
  // Marks a setting changed: a running object restarts at the end of the update.
  void SettingChanged() { fChanged |= cdCOGeneral | cdCORestartCritical; }
  // Sets a setting under the update lock; a value that differs marks it changed.
  template <class T>
  void ChangeSetting(T& field, const T& value) {
    TUpdateScope update(*this);
    if (field == value) return;
    field = value;
    SettingChanged();
  }

private:
  // Sets one switch; runs the hook the change calls for; a failing hook restores the switch and
  // is logged, never raised.
  void SetSwitch(bool& field, bool value);
  bool RunHook(bool activate);

  bool fEnabled = true;
  bool fActive = false;
};

}  // namespace velora
