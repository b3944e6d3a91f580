// The remembered interface casts must answer exactly what the run-time cast answers, whatever
// order the objects come in, while an object is being built or taken apart, and on every thread.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "framework/interface.h"

namespace velora {
namespace {

class ICastA : public virtual IInterface {
public:
  virtual int A() const = 0;
};
class ICastB : public virtual IInterface {
public:
  virtual int B() const = 0;
};
class ICastC : public virtual ICastA {
public:
  virtual int C() const = 0;
};
class ICastUnused : public virtual IInterface {};

// Records what the casts return from inside the constructor and the destructor of the base, where
// the object is not yet (no longer) of its final class.
struct TCastProbe {
  bool constructingHasB = false;
  bool constructingHasC = false;
  bool destroyingHasB = false;
};

class TCastBase : public virtual ICastA, public virtual ICastB {
public:
  explicit TCastBase(TCastProbe* probe = nullptr) : probe_(probe) {
    if (!probe_) return;
    IInterface* self = static_cast<ICastA*>(this);
    probe_->constructingHasB = InterfaceCast<ICastB>(self) != nullptr;
    probe_->constructingHasC = InterfaceCast<ICastC>(self) != nullptr;
  }
  ~TCastBase() override {
    if (probe_) probe_->destroyingHasB = InterfaceCast<ICastB>(static_cast<IInterface*>(static_cast<ICastA*>(this))) != nullptr;
  }
  int A() const override { return 1; }
  int B() const override { return 2; }

private:
  TCastProbe* probe_;
};

// Adds an interface and moves the shared bases to other places in the object.
class TCastDerived : public virtual ICastB, public TCastBase, public virtual ICastC {
public:
  using TCastBase::TCastBase;
  int C() const override { return 3; }
  long padding[3] = {};
};

class TCastOther : public virtual ICastC {
public:
  int A() const override { return 10; }
  int C() const override { return 30; }
};

// Every pair of object and interface, cast through the cache and through dynamic_cast, from the
// root interface and from another interface, in an order that makes each entry be hit and missed.
TEST(InterfaceCastTest, AnswersAsTheRunTimeCast) {
  std::vector<Ref<IInterface>> objects;
  for (int round = 0; round < 3; ++round) {
    objects.push_back(std::make_shared<TCastBase>());
    objects.push_back(std::make_shared<TCastDerived>());
    objects.push_back(std::make_shared<TCastOther>());
  }
  for (int pass = 0; pass < 2; ++pass)
    for (const Ref<IInterface>& object : objects) {
      SCOPED_TRACE(typeid(*object).name());
      EXPECT_EQ(Supports<ICastA>(object).get(), std::dynamic_pointer_cast<ICastA>(object).get());
      EXPECT_EQ(Supports<ICastB>(object).get(), std::dynamic_pointer_cast<ICastB>(object).get());
      EXPECT_EQ(Supports<ICastC>(object).get(), std::dynamic_pointer_cast<ICastC>(object).get());
      EXPECT_EQ(Supports<ICastUnused>(object), nullptr);
      const Ref<ICastA> a = std::dynamic_pointer_cast<ICastA>(object);
      EXPECT_EQ(Supports<ICastB>(a).get(), std::dynamic_pointer_cast<ICastB>(a).get());
      EXPECT_EQ(Supports<ICastC>(a).get(), std::dynamic_pointer_cast<ICastC>(a).get());
      if (auto b = Supports<ICastB>(object)) { EXPECT_EQ(b->B(), 2); }
      if (auto c = Supports<ICastC>(a)) { EXPECT_EQ(c->C(), std::dynamic_pointer_cast<ICastC>(a)->C()); }
    }
  EXPECT_EQ(Supports<ICastB>(Ref<IInterface>()), nullptr);
}

// The result shares ownership with the source reference.
TEST(InterfaceCastTest, ResultSharesOwnership) {
  Ref<IInterface> object = std::make_shared<TCastDerived>();
  Ref<ICastC> c = Supports<ICastC>(object);
  ASSERT_TRUE(c);
  EXPECT_EQ(object.use_count(), 2);
  object.reset();
  EXPECT_EQ(c->C(), 3);
  EXPECT_EQ(c->A(), 1);
}

// A base under construction or destruction is an object of the base's class: the casts that work
// on the finished object fail there, before and after the finished object was cast.
TEST(InterfaceCastTest, ObjectsBeingBuiltAreCastAsTheirBase) {
  for (int round = 0; round < 2; ++round) {
    TCastProbe probe;
    {
      auto object = std::make_shared<TCastDerived>(&probe);
      EXPECT_TRUE(probe.constructingHasB);
      EXPECT_FALSE(probe.constructingHasC);
      EXPECT_TRUE(Supports<ICastC>(Ref<IInterface>(object, static_cast<ICastA*>(static_cast<TCastBase*>(object.get())))));
    }
    EXPECT_TRUE(probe.destroyingHasB);
  }
}

// Each thread keeps its own remembered casts.
TEST(InterfaceCastTest, ThreadsCastIndependently) {
  std::vector<Ref<IInterface>> objects = {std::make_shared<TCastBase>(), std::make_shared<TCastDerived>(),
                                          std::make_shared<TCastOther>()};
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const Ref<IInterface>& object = objects[size_t((i + t) % 3)];
        if (Supports<ICastC>(object).get() != std::dynamic_pointer_cast<ICastC>(object).get()) ++wrong[size_t(t)];
        if (Supports<ICastB>(object).get() != std::dynamic_pointer_cast<ICastB>(object).get()) ++wrong[size_t(t)];
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace velora
