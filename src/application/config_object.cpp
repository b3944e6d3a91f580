/*
 * Turns an object's persistent fields into one flat list of name=value texts and back, and starts
 * or stops a configuration object's work as its switches change. The XML and tree forms share that
 * list: loading collects it and hands it to SetConfig, saving splits what DoGetConfig returns.
 * SetConfig opens an update, lets DoSetConfig fill the fields and marks everything changed.
 * DoUpdate then finds the restart bit and stops and starts an object that is active and enabled.
 * SetSwitch goes through the same RunHook, which logs a failing hook and returns false.
 */
#include "application/config_object.h"

#include <algorithm>
#include <vector>

#include "application/redaction.h"
#include "application/standard_actions.h"
#include "framework/conversions.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/xml_document.h"

namespace velora {

namespace {

// The persistent fields from the root class down to the object's own class, each class's fields
// in declaration order: "Enabled" of the configuration object comes before the fields of a kind.
std::vector<const TFieldInfo*> FieldsRootFirst(const TPersistentClass& cls) {
  // The chain is collected from the object's class up to the root, so it is walked in reverse
  // below to put the root's fields first.
  std::vector<const TPersistentClass*> chain;
  for (const TPersistentClass* c = &cls; c; c = c->Parent()) chain.push_back(c);
  std::vector<const TFieldInfo*> result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const auto& all = (*it)->Fields();
    const TPersistentClass* parent = (*it)->Parent();
    // A class's field list can include what it inherits, so fields the parent already lists are
    // dropped by pointer. With A in the root and A, B in the child, the root step adds A and the
    // child step only B; without the filter A would be handled twice.
    const std::vector<const TFieldInfo*> inherited = parent ? parent->Fields() : std::vector<const TFieldInfo*>{};
    for (const TFieldInfo* field : all)
      if (std::find(inherited.begin(), inherited.end(), field) == inherited.end()) result.push_back(field);
  }
  return result;
}

template <class C>
const TScalarField<C>& Scalar(const TFieldInfo& field) {
  // The cast is checked: a field whose storage type does not fit its kind raises std::bad_cast.
  // DoSetConfig catches that for the single field, while in DoGetConfig it ends the whole call.
  return dynamic_cast<const TScalarField<C>&>(field);
}

// Tells a missing key from one stored with an empty text; ReadString with an empty default gives
// an empty text for both.
bool HasKey(IConfigValues& values, const QString& key) { return values.IndexOfName(key) >= 0; }

}  // namespace

Ref<IConfigValues> TBaseConfigObject::GetConfig() {
  // One read scope spans all fields, so the values belong to a single state of the object.
  // DoGetConfig opens no scope itself.
  TReadScope read(*this);
  return DoGetConfig();
}

void TBaseConfigObject::SetConfig(const Ref<IConfigValues>& iConfig) {
  TUpdateScope update(*this);
  // A null configuration leaves the fields alone, but the change is still announced. The mask
  // contains the restart bit, since 0xFFFFFFFF & 4 is 4, and that is the bit DoUpdate tests.
  if (iConfig) DoSetConfig(iConfig);
  fChanged |= 0xFFFFFFFFu;
}

Ref<IConfigValues> TBaseConfigObject::DoGetConfig() {
  auto values = TConfigStringList::Create();
  for (const TFieldInfo* field : FieldsRootFirst(GetPersistentClass())) {
    const QString& key = field->Key();
    switch (field->Kind()) {
      case TPersistentKind::String:
        values->WriteString(key, Scalar<QString>(*field).Get(*this));
        break;
      case TPersistentKind::Password:
        values->WritePassword(key, Scalar<QString>(*field).Get(*this));
        break;
      case TPersistentKind::Integer:
        values->WriteInteger(key, Scalar<int32_t>(*field).Get(*this));
        break;
      case TPersistentKind::Color:
        values->WriteColor(key, Scalar<int32_t>(*field).Get(*this));
        break;
      case TPersistentKind::Float:
        values->WriteString(key, StoredFloatText(Scalar<double>(*field).Get(*this)));
        break;
      case TPersistentKind::Boolean:
      case TPersistentKind::OnOff:
        values->WriteOnOff(key, Scalar<bool>(*field).Get(*this));
        break;
      case TPersistentKind::DateTime:
        values->WriteString(key, DateTimeToISO(true, Scalar<double>(*field).Get(*this)));
        break;
      case TPersistentKind::Time:
        values->WriteString(key, SignedTimeToStr(Scalar<double>(*field).Get(*this)));
        break;
      case TPersistentKind::TimeValue:
        // The text form depends on UseCompat3x(), and DoSetConfig passes the same flag to its
        // reader, so the two calls have to be changed together.
        values->WriteString(key, TimeValueToStorageText(UseCompat3x(), Scalar<double>(*field).Get(*this)));
        break;
      case TPersistentKind::Enum: {
        const auto& f = Scalar<int32_t>(*field);
        values->WriteString(key, f.EnumInfo()->Key(f.Get(*this)));
        break;
      }
      case TPersistentKind::EnumSet: {
        // One on/off value per member, keyed by the member; the field's own key is not used.
        const auto& f = Scalar<uint32_t>(*field);
        SetValueToConfigValues(*f.EnumInfo(), f.Get(*this), *values);
        break;
      }
      case TPersistentKind::EnumSetList: {
        const auto& f = Scalar<uint32_t>(*field);
        values->WriteString(key, SetValueToText(*f.EnumInfo(), f.Get(*this)));
        break;
      }
      case TPersistentKind::Strings:
        if (Ref<IStrings> list = dynamic_cast<const TStringsField&>(*field).Get(*this)) values->WriteList(key, list);
        break;
      case TPersistentKind::StringsMap:
        if (Ref<IStrings> map = dynamic_cast<const TStringsField&>(*field).Get(*this)) {
          for (const TStringList::TEntry& entry : StringsEntries(map)) {
            // Only the first '=' separates name from value: with the key "Map", the entry "a=b=c"
            // is written as "Map_a" with the value "b=c". Entries with no '=' or an empty name are
            // left out.
            const qsizetype eq = entry.Text.indexOf(QLatin1Char('='));
            if (eq > 0) values->WriteString(key + QLatin1Char('_') + entry.Text.left(eq), entry.Text.mid(eq + 1));
          }
        }
        break;
      case TPersistentKind::Serializable: {
        Ref<ISerializable> sub = dynamic_cast<const TSubObjectField&>(*field).Get(*this);
        // The configuration interface is tried first because such an object is also serializable
        // and would otherwise end up as one JSON text instead of separate, prefixed values.
        if (auto config = Supports<IBaseConfigObject>(sub)) {
          values->WriteValues(key, config->GetConfig());
        } else if (sub) {
          if (Ref<IPersistentStorage> tree = sub->Save(0)) values->WriteString(key, tree->AsJSon(false, true));
        }
        break;
      }
    }
  }
  return values;
}

void TBaseConfigObject::DoSetConfig(const Ref<IConfigValues>& config) {
  IConfigValues& values = *config;
  for (const TFieldInfo* field : FieldsRootFirst(GetPersistentClass())) {
    const QString& key = field->Key();
    const QString text = values.ReadString(key, QString());
    const bool present = HasKey(values, key);
    // One value that cannot be read is logged and left at its default, as the loader of the
    // other stored forms does; the fields after it are still read.
    try {
      switch (field->Kind()) {
        case TPersistentKind::String:
          if (present) Scalar<QString>(*field).Set(*this, text);
          break;
        case TPersistentKind::Password:
          if (present) Scalar<QString>(*field).Set(*this, values.ReadPassword(key, QString()));
          break;
        case TPersistentKind::Integer: {
          const auto& f = Scalar<int32_t>(*field);
          // The current value is passed as the fallback, so a missing key writes the field back to
          // itself. The colour and on/off kinds do the same and need no test of present.
          f.Set(*this, values.ReadInteger(key, f.Get(*this)));
          break;
        }
        case TPersistentKind::Color: {
          const auto& f = Scalar<int32_t>(*field);
          f.Set(*this, values.ReadColor(key, f.Get(*this)));
          break;
        }
        case TPersistentKind::Float: {
          const auto& f = Scalar<double>(*field);
          if (present) f.Set(*this, StoredFloatValue(text, f.Get(*this)));
          break;
        }
        case TPersistentKind::Boolean:
        case TPersistentKind::OnOff: {
          const auto& f = Scalar<bool>(*field);
          f.Set(*this, values.ReadOnOff(key, f.Get(*this)));
          break;
        }
        case TPersistentKind::DateTime: {
          const auto& f = Scalar<double>(*field);
          // A stored empty text sets the date to 0.0, whereas a missing key leaves it as it is.
          if (present) f.Set(*this, text.isEmpty() ? 0.0 : ISOToDateTime(text, f.Get(*this)));
          break;
        }
        case TPersistentKind::Time: {
          const auto& f = Scalar<double>(*field);
          if (present) f.Set(*this, SignedStrToTimeDef(text, f.Get(*this)));
          break;
        }
        case TPersistentKind::TimeValue: {
          const auto& f = Scalar<double>(*field);
          if (present) f.Set(*this, StorageTextToTimeValue(UseCompat3x(), text, f.Get(*this)));
          break;
        }
        case TPersistentKind::Enum: {
          // A missing key reads as the default's key; a text that names no member changes nothing.
          const auto& f = Scalar<int32_t>(*field);
          const QString stored = present ? text : f.EnumInfo()->Key(f.Default());
          int ordinal = 0;
          if (f.EnumInfo()->TryKeyToOrdinal(stored, ordinal)) f.Set(*this, ordinal);
          break;
        }
        case TPersistentKind::EnumSet: {
          const auto& f = Scalar<uint32_t>(*field);
          // The members have keys of their own, so present, which looks for the field's own key,
          // says nothing about this kind.
          f.Set(*this, ConfigValuesToSetValue(*f.EnumInfo(), values, f.Get(*this)));
          break;
        }
        case TPersistentKind::EnumSetList: {
          const auto& f = Scalar<uint32_t>(*field);
          // A missing key and an empty text both stand for the default.
          f.Set(*this, present && !text.isEmpty() ? TextToSetValue(*f.EnumInfo(), text) : f.Default());
          break;
        }
        case TPersistentKind::Strings:
          // A list is stored as key plus index, so its first item decides whether there is one:
          // with the key "Item" and no "Item0", the current list stays, even if "Item1" exists.
          if (HasKey(values, key + QLatin1Char('0'))) {
            if (Ref<IStrings> list = dynamic_cast<const TStringsField&>(*field).Get(*this)) list->Assign(values.ReadList(key));
          }
          break;
        case TPersistentKind::StringsMap:
          if (Ref<IStrings> map = dynamic_cast<const TStringsField&>(*field).Get(*this)) {
            Ref<IStrings> content = TStringsAdapter::Create();
            const QString prefix = key + QLatin1Char('_');
            for (const TStringList::TEntry& entry : StringsEntries(config)) {
              // The '=' must lie beyond the prefix, so that a name is left over. For the prefix
              // "Map_" of length 4, "Map_a=1" has it at 5 and gives "a=1", while "Map_=1" has it
              // at 4 and is skipped.
              if (entry.Text.startsWith(prefix, Qt::CaseSensitive) && entry.Text.indexOf(QLatin1Char('=')) > prefix.size())
                content->Add(entry.Text.mid(prefix.size()));
            }
            // The assignment also happens when nothing matched, so a configuration with no entries
            // for this map empties it.
            map->Assign(content);
          }
          break;
        case TPersistentKind::Serializable: {
          Ref<ISerializable> sub = dynamic_cast<const TSubObjectField&>(*field).Get(*this);
          if (auto subConfig = Supports<IBaseConfigObject>(sub)) {
            // Called even when no value carries the prefix, so the sub-object goes through its own
            // SetConfig each time.
            subConfig->SetConfig(values.ReadValues(key));
          } else if (sub && present && !text.isEmpty()) {
            sub->Load(JSONToPersistentStorage(text));
          }
          break;
        }
      }
    } catch (const std::exception& error) {
      LogSkippedField(key, ErrorText(error));
      // The field goes back to its declared default and not to the value it had before the call,
      // which also overwrites anything a failed read left half set.
      field->SetDefault(*this);
    }
  }
}

void TBaseConfigObject::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  auto values = TConfigStringList::Create();
  Ref<ISXMLNodeList> children = element->GetChildNodes();
  for (int i = 0; children && i < children->GetCount(); ++i) {
    Ref<ISXMLNode> child = children->GetItem(i);
    // Text and comment nodes between the elements are skipped. The class name is an attribute, so
    // it does not appear among these values.
    if (child->IsElement()) values->Add(child->GetNodeName() + QLatin1Char('=') + child->GetNodeText());
  }
  SetConfig(values);
}

void TBaseConfigObject::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  const QString classID = GetObjectClassID();
  if (!classID.isEmpty()) element->SetAttribute(QStringLiteral("Class"), classID);
  // The filter is not consulted: all values are written. DoGetConfig is called directly, so no
  // read scope is opened here.
  for (const TStringList::TEntry& entry : StringsEntries(DoGetConfig())) {
    const qsizetype eq = entry.Text.indexOf(QLatin1Char('='));
    // Splitting at the first '=' keeps later ones in the value. An entry without a name is
    // skipped, as it could not name an element.
    if (eq > 0) element->AddChild(entry.Text.left(eq), entry.Text.mid(eq + 1));
  }
}

void TBaseConfigObject::DoLoad(const Ref<IPersistentObject>& tree) {
  auto values = TConfigStringList::Create();
  QStringList names;
  tree->GetNames(names);
  for (const QString& name : names) {
    Ref<IPersistentStorage> value = tree->GetValue(name);
    // Members of other types are ignored. The "Type" member that DoSave writes is a string and so
    // enters the list too, where it matters only to a field that looks up that key.
    if (value && value->GetType() == ptString)
      values->Add(name + QLatin1Char('=') + value->AsString()->GetValue());
  }
  SetConfig(values);
}

Ref<IPersistentObject> TBaseConfigObject::DoSave(uint32_t filter) {
  Ref<IPersistentObject> tree = CreatePersistentObject();
  const QString classID = GetObjectClassID();
  // The class ID shares one set of names with the fields, so a field with the key "Type" would
  // collide with it.
  if (!classID.isEmpty()) tree->SetString(QStringLiteral("Type"), classID);
  for (const TStringList::TEntry& entry : StringsEntries(DoGetConfig())) {
    const qsizetype eq = entry.Text.indexOf(QLatin1Char('='));
    if (eq > 0) tree->SetString(entry.Text.left(eq), entry.Text.mid(eq + 1));
  }
  return tree;
}

void TBaseConfigObject::DoAssign(TSerializableObject& source, bool copy) {
  // Copying by configuration values works between different classes too: keys that both have are
  // taken over. Only persistent fields travel, so a TConfigObject receives the source's enabled
  // switch but not its active one. Both the copy flag and the base assignment are bypassed on this
  // path.
  if (auto* config = dynamic_cast<IBaseConfigObject*>(&source)) {
    SetConfig(config->GetConfig());
    return;
  }
  TSerializableObject::DoAssign(source, copy);
}

TConfigObject::TConfigObject(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TBaseConfigObject(std::move(instance), std::move(sharedLock)) {}

TConfigObject::~TConfigObject() {
  // The descendant's part is gone: only the flag can still be cleared here.
  fActive = false;
}

const TPersistentClass& TConfigObject::PersistentClass() {
  // The table is built once, on first use. Its parent is TSerializableObject because the class in
  // between declares no fields. fActive is left out on purpose of storage: it is never saved or
  // loaded.
  static const TPersistentClass cls = TPersistentClass::Declare<TConfigObject>(
      &TSerializableObject::PersistentClass(),
      [](TFieldTable<TConfigObject>& f) { f.OnOff(QStringLiteral("Enabled"), &TConfigObject::fEnabled, true); });
  return cls;
}

bool TConfigObject::GetEnabled() { return GetLocked(fEnabled); }
bool TConfigObject::GetActive() { return GetLocked(fActive); }
void TConfigObject::SetEnabled(bool iValue) { SetSwitch(fEnabled, iValue); }
void TConfigObject::SetActive(bool iValue) { SetSwitch(fActive, iValue); }

bool TConfigObject::IsRunning() {
  TReadScope read(*this);
  // Both switches are read in one scope, so the answer cannot mix the state before a change with
  // the state after it.
  return fActive && fEnabled;
}

QString TConfigObject::GetDescription() { return GetObjectClassDescription(); }

QString TConfigObject::GetCaption() {
  TReadScope read(*this);
  return GetDescription();
}

void TConfigObject::SetSwitch(bool& field, bool value) {
  TUpdateScope update(*this);
  if (field == value) return;
  // The hook depends on both switches together. If the object is enabled, setting active moves the
  // result from false to true and runs DoActivate; if it is disabled, the result stays false and
  // no hook runs, though the status change is still marked.
  const bool wasRunning = fActive && fEnabled;
  field = value;
  const bool running = fActive && fEnabled;
  if (running != wasRunning && !RunHook(running)) {
    // The early return above guarantees that the old value was the opposite one, so negation
    // restores it. Leaving here also skips the status mark, as nothing has changed in the end.
    field = !value;
    return;
  }
  fChanged |= cdCOStatus;
}

bool TConfigObject::RunHook(bool activate) {
  try {
    if (activate)
      DoActivate();
    else
      DoDeactivate();
    return true;
  } catch (const std::exception& error) {
    // The caption and the error may name addresses with credentials.
    LogFrameworkError(RedactSecrets(
        QStringLiteral("Error (de-)activating object \"%1\": %2").arg(GetCaption(), ErrorText(error))));
    CreateBugReport(GetInstance());
    return false;
  }
}

void TConfigObject::DoUpdate() {
  TBaseConfigObject::DoUpdate();
  // A plain switch change marks only cdCOStatus, and 2 & 4 is 0, so an object that SetSwitch has
  // just started is not restarted by that mark.
  if (fActive && fEnabled && (fChanged & cdCORestartCritical) != 0) {
    // The start is tried only after a successful stop, so DoActivate does not run on top of work
    // that could not be ended.
    if (RunHook(false)) RunHook(true);
  }
}

// This has to run while the descendant is still whole: once its destructor body has finished, a
// virtual call no longer reaches its DoDeactivate. For an object that is not running, it just
// clears the switch.
void TConfigObject::StopBeforeDestruction() { SetActive(false); }

}  // namespace velora
