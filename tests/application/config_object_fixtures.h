// Configuration object kinds for the tests: a remote-like kind with a field of every stored kind
// that counts its activation hooks, and a second kind for lists of several classes.
#pragma once

#include <QString>
#include <stdexcept>

#include "application/config_object.h"
#include "framework/class_attributes.h"
#include "framework/strings.h"

namespace velora::test {

// The "tm" prefix is not part of the text form: the field table below writes the default tmListen
// as "Listen".
VELORA_ENUM(TTestMode, "tm", (tmOff, tmListen, tmSend), ())
using TTestModes = TSet<TTestMode>;
VELORA_ENUM(TTestEvent, "te", (teStart, teStop), ())
using TTestEvents = TSet<TTestEvent>;

// A nested configuration sub-object.
class TTestEndpoint final : public TBaseConfigObject {
public:
  using TBaseConfigObject::TBaseConfigObject;
  static const TPersistentClass& PersistentClass() {
    // Built once, on the first call, and shared by all objects of the class. The lambda ties each
    // stored name to a member and, where given, a default value.
    static const TPersistentClass cls = TPersistentClass::Declare<TTestEndpoint>(
        &TSerializableObject::PersistentClass(), [](TFieldTable<TTestEndpoint>& f) {
          f.String(QStringLiteral("Host"), &TTestEndpoint::fHost, QStringLiteral("localhost"));
          f.Integer(QStringLiteral("Port"), &TTestEndpoint::fPort, 80);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString fHost;
  // Differs from the table's default of 80 on purpose of comparison: 0 means the default has not
  // been applied, 80 that it has.
  int32_t fPort = 0;
};

// A plain serializable sub-object.
class TTestNote final : public TSerializableObject {
public:
  using TSerializableObject::TSerializableObject;
  static const TPersistentClass& PersistentClass() {
    // Text has no default in the table, unlike Host and Port in the endpoint.
    static const TPersistentClass cls = TPersistentClass::Declare<TTestNote>(
        &TSerializableObject::PersistentClass(),
        [](TFieldTable<TTestNote>& f) { f.String(QStringLiteral("Text"), &TTestNote::fText); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString fText;
};

// Counts its hooks; DoActivate raises while `failActivate` holds a message.
class TTestRemote : public TConfigObject {
public:
  // Creates every object the reference fields hold, so the lists and sub-objects named in the
  // field table exist from the start. Both sub-objects get the same instance as their owner.
  explicit TTestRemote(Ref<IInstanceData> instance)
      : TConfigObject(instance), fItems(TStringsAdapter::Create()), fMap(TStringsAdapter::Create()),
        fEndpoint(CreateObject<TTestEndpoint>(instance)), fNote(CreateObject<TTestNote>(instance)) {}
  // Must run in this destructor: once it has finished, virtual calls no longer reach the hooks of
  // this class and the counters are gone. A derived class with hooks of its own needs the same
  // call.
  ~TTestRemote() override { StopBeforeDestruction(); }

  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestRemote>(
        {ClassIDAttribute("TestRemote"), ClassDescriptionAttribute("Test remote")});
    return info;
  }
  static const TPersistentClass& PersistentClass() {
    // Names TConfigObject's table as its parent, so the fields declared here come on top of those
    // of the base class.
    static const TPersistentClass cls = TPersistentClass::Declare<TTestRemote>(
        &TConfigObject::PersistentClass(), [](TFieldTable<TTestRemote>& f) {
          f.String(QStringLiteral("Name"), &TTestRemote::fName, QStringLiteral("Remote"));
          f.Integer(QStringLiteral("Channel"), &TTestRemote::fChannel, 1);
          f.Float(QStringLiteral("Gain"), &TTestRemote::fGain, 0.5);
          f.Password(QStringLiteral("Password"), &TTestRemote::fPassword);
          f.Color(QStringLiteral("Color"), &TTestRemote::fColor, 0);
          f.TimeValue(QStringLiteral("Delay"), &TTestRemote::fDelay, 0);
          f.Strings(QStringLiteral("Command"), &TTestRemote::fItems, QStringLiteral("Item"));
          f.StringsMap(QStringLiteral("Map"), &TTestRemote::fMap, QStringLiteral("Entry"), QStringLiteral("Name"),
                       QStringLiteral("Value"), true);
          f.Object(QStringLiteral("Endpoint"), &TTestRemote::fEndpoint);
          f.Object(QStringLiteral("Note"), &TTestRemote::fNote);
          // The default is given as text and must match a value of TTestMode without its prefix.
          // The member itself starts as tmOff, so the two states can be told apart.
          f.Enum(QStringLiteral("Mode"), &TTestRemote::fMode, QStringLiteral("Listen"));
          f.EnumSet(QStringLiteral("Events"), &TTestRemote::fEvents, QString(), QStringLiteral("Start"));
          f.EnumSetList(QStringLiteral("Modes"), &TTestRemote::fModes, QStringLiteral("All"));
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // Takes the identifier from ClassInfo, so it is written in one place only and the two cannot
  // drift apart.
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  QString GetObjectClassDescription() const override { return ClassInfo().GetClassDescription(); }

  // Plain counters that a test reads directly; nothing here resets them, so compare against
  // earlier values when an object is activated more than once.
  int activations = 0, deactivations = 0;
  // Stays in force until a test clears it, so each activation in between fails with this text.
  QString failActivate;

  QString fName;
  int32_t fChannel = 0;
  double fGain = 0;
  QString fPassword;
  int32_t fColor = 0;
  double fDelay = 0;
  Ref<IStrings> fItems, fMap;
  Ref<TTestEndpoint> fEndpoint;
  Ref<TTestNote> fNote;
  TTestMode fMode = tmOff;
  TTestEvents fEvents;
  TTestModes fModes;

protected:
  void DoActivate() override {
    // Thrown before the counter is raised, so activations counts successful activations only.
    if (!failActivate.isEmpty()) throw std::runtime_error(failActivate.toStdString());
    ++activations;
  }
  void DoDeactivate() override { ++deactivations; }
};

// A second kind: "Type" decides between the two.
class TTestLogger final : public TConfigObject {
public:
  using TConfigObject::TConfigObject;
  static const TClassInfo& ClassInfo() {
    // Declares an identifier but no description, and the class does not override
    // GetObjectClassDescription, unlike TTestRemote.
    static const TClassInfo info = TClassInfo::Make<TTestLogger>({ClassIDAttribute("TestLogger")});
    return info;
  }
  static const TPersistentClass& PersistentClass() {
    // Has the same parent table as TTestRemote but a field of its own, so a list can mix two kinds
    // with different fields.
    static const TPersistentClass cls = TPersistentClass::Declare<TTestLogger>(
        &TConfigObject::PersistentClass(),
        [](TFieldTable<TTestLogger>& f) { f.String(QStringLiteral("File"), &TTestLogger::fFile); });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // The text "TestLogger" that tells this kind from "TestRemote".
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  QString fFile;
};

}  // namespace velora::test
