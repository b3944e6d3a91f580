// The configuration page and form bases: page adapters answer path and run-time marking through
// the class chain, a page asks its host to close only when one listens; a form is chosen by its
// score for the object, writes only when its validation allows, writes on Apply inside the
// object's update bracket, and embedded shows no buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "application/config_object.h"
#include "application/factory.h"
#include "application/instance_services_double.h"
#include "framework/exception.h"
#include "gui/config_form.h"
#include "gui/config_page_form.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;

namespace {

// ---- pages

class TPlainPage : public TBaseConfigPageForm {
 public:
  // The ClassInfo() passed here is resolved in this class. Subclasses that inherit this
  // constructor therefore also hand the base TPlainPage's info, while the adapter, made from the
  // page type itself, still answers with the subclass's own marking.
  TPlainPage(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
      : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPlainPage, TBaseConfigPageForm>();
    return info;
  }
  // Static, so the adapter can answer the path before any page has been made. The doubled
  // backslash is one separator: branch System, page Plain.
  static QString GetPath() { return QStringLiteral("System\\Plain"); }
  void AskToClose() { CloseConfig(); }
};

class TRuntimePage : public TPlainPage {
 public:
  using TPlainPage::TPlainPage;
  static const TClassInfo& ClassInfo() {
    // The attribute sits at this level of the chain, so TPlainPage above stays unmarked and
    // classes below find it by going up through the parent named in Make.
    static const TClassInfo info = TClassInfo::Make<TRuntimePage, TPlainPage>({RuntimeConfigPageAttribute()});
    return info;
  }
  static QString GetPath() { return QStringLiteral("Playout\\Runtime"); }
};

// Inherits the marking of its parent.
class TDerivedRuntimePage : public TRuntimePage {
 public:
  using TRuntimePage::TRuntimePage;
  static const TClassInfo& ClassInfo() {
    // No attribute is given here. The adapter's yes for this class can come only through the
    // parent link to TRuntimePage.
    static const TClassInfo info = TClassInfo::Make<TDerivedRuntimePage, TRuntimePage>();
    return info;
  }
};

TEST(ConfigPage, AdapterAnswersPathRuntimeMarkAndMakesPages) {
  test::TServicesTestEnvironment env;
  auto plain = CreateConfigPageAdapter<TPlainPage>();
  auto runtime = CreateConfigPageAdapter<TRuntimePage>();
  auto derived = CreateConfigPageAdapter<TDerivedRuntimePage>();
  EXPECT_EQ(plain->GetPath(), QStringLiteral("System\\Plain"));
  EXPECT_FALSE(plain->IsRuntimeConfigPage());
  EXPECT_TRUE(runtime->IsRuntimeConfigPage());
  EXPECT_TRUE(derived->IsRuntimeConfigPage());

  // The page has no owner widget, so the unique_ptr is what deletes it.
  std::unique_ptr<TBaseConfigPageForm> page(runtime->CreateConfigPage(nullptr, env.instance, true));
  EXPECT_TRUE(page->Runtime());
  EXPECT_NE(Find<QWidget>(page.get(), QStringLiteral("pnlMain")), nullptr);
  EXPECT_EQ(TBaseConfigPageForm::ClassInfo().GetClassDescription(), QStringLiteral("Configuration page"));

  // Without a host callback nothing happens; with one, the host hears of the page.
  auto* own = static_cast<TPlainPage*>(page.get());
  // The cast holds because the runtime adapter makes a TRuntimePage, which derives from
  // TPlainPage. It is needed to reach AskToClose, since CloseConfig is not called from outside the
  // class.
  own->AskToClose();
  TBaseConfigPageForm* asked = nullptr;
  page->SetOnCloseConfig([&](TBaseConfigPageForm* p) { asked = p; });
  own->AskToClose();
  EXPECT_EQ(asked, page.get());
}

// ---- forms

class TFormsSwitch : public TConfigObject {
 public:
  using TConfigObject::TConfigObject;
  // Update brackets opened, and how many were open when the form wrote.
  int brackets = 0;
  // Stays -1 until a form writes to this object, so a write without a bracket (0) can be told from
  // no write at all.
  int bracketsAtWrite = -1;

 protected:
  // The count only goes up, and nothing here lowers it when an update ends. A test must zero it
  // just before the click it measures; 1 then means that one bracket was opened since that reset.
  void FirstBeginUpdate() override {
    ++brackets;
    TConfigObject::FirstBeginUpdate();
  }
};

// A form with one linked check box whose validation the test switches through allow, and which
// counts its writes. It leaves loading and writing the value to the base class, so the tests
// exercise the real path between control and object.
class TCountingForm : public TBaseConfigForm {
 public:
  TCountingForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
                const TClassInfo& info = ClassInfo())
      : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
    // Parented to the form's main panel, so Qt deletes the check box with the form and the raw
    // pointer needs no delete. The object name is what Find looks for.
    check = new QCheckBox(QStringLiteral("Enabled"), MainPanel());
    check->setObjectName(QStringLiteral("cbEnabled"));
    MainLayout()->addWidget(check);
    // Ties the check box to the object's Enabled property. Without this pair the base would
    // neither fill the box on loading nor write it back in DoSave.
    fLinkedControls.push_back({check, QStringLiteral("Enabled")});
  }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TCountingForm, TBaseConfigForm>({SupportsObjectAttribute<IUpdateObject>()});
    return info;
  }
  QCheckBox* check;
  bool allow = true;
  int saves = 0, cancels = 0;

 protected:
  void CanSave(bool& ok) override { ok = allow; }
  // The bracket count is copied before the base writes, so it shows what the caller had opened by
  // then and not what the writing itself may open. An object of another type is skipped by the
  // cast and still saved.
  void DoSave() override {
    ++saves;
    if (auto object = std::dynamic_pointer_cast<TFormsSwitch>(fObject)) object->bracketsAtWrite = object->brackets;
    TBaseConfigForm::DoSave();
  }
  void DoCancel() override { ++cancels; }
};

// Asks for one more interface than its parent.
class TConfigObjectForm : public TCountingForm {
 public:
  // Passes its own ClassInfo() explicitly; the default argument of the parent's constructor would
  // name TCountingForm instead.
  TConfigObjectForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data)
      : TCountingForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    // Adds to the parent's requirement and does not replace it: a TFormsSwitch scores 1 for
    // IUpdateObject and 1 for IConfigObject, 2 in all.
    static const TClassInfo info =
        TClassInfo::Make<TConfigObjectForm, TCountingForm>({SupportsObjectAttribute<IConfigObject>()});
    return info;
  }
};

class TNoRequirementForm : public TBaseConfigForm {
 public:
  TNoRequirementForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data)
      : TBaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {}
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TNoRequirementForm, TBaseConfigForm>();
    return info;
  }
};

class TPlainObject : public IInterface {};

// Scores are checked first on the class infos alone, then through the factory. Adapters are
// registered step by step, since each lookup depends on what is registered by then: nothing, a
// form scoring 0, then forms scoring 1 and 2 for the same object.
TEST(ConfigForm, ScoreCountsRequiredInterfacesAndTheBestFormIsFound) {
  test::TServicesTestEnvironment env;
  auto object = CreateObject<TFormsSwitch>(env.instance);
  auto plain = std::make_shared<TPlainObject>();
  EXPECT_EQ(TBaseConfigForm::SupportsObject(TCountingForm::ClassInfo(), object), 1);
  EXPECT_EQ(TBaseConfigForm::SupportsObject(TConfigObjectForm::ClassInfo(), object), 2);
  EXPECT_EQ(TBaseConfigForm::SupportsObject(TConfigObjectForm::ClassInfo(), plain), 0);
  EXPECT_EQ(TBaseConfigForm::SupportsObject(TNoRequirementForm::ClassInfo(), object), 0);

  IFactory& factory = FactoryOf(env.instance);
  EXPECT_EQ(FindConfigFormAdapter(env.instance, object), nullptr);
  auto none = CreateConfigFormAdapter<TNoRequirementForm>();
  factory.RegisterClass(IID_IConfigFormAdapter, none, 0);
  EXPECT_EQ(FindConfigFormAdapter(env.instance, object), nullptr);  // the only form, but it scores 0
  auto counting = CreateConfigFormAdapter<TCountingForm>();
  auto configObject = CreateConfigFormAdapter<TConfigObjectForm>();
  factory.RegisterClass(IID_IConfigFormAdapter, counting, 0);
  factory.RegisterClass(IID_IConfigFormAdapter, configObject, 0);
  // For this object the three registered forms score 0, 1 and 2. The winner was registered last,
  // so here the score decides and not the order.
  EXPECT_EQ(FindConfigFormAdapter(env.instance, object), configObject);
  EXPECT_EQ(FindConfigFormAdapter(env.instance, plain), nullptr);
  // Equal scores: the first registered wins.
  auto second = CreateConfigFormAdapter<TCountingForm>();
  factory.RegisterClass(IID_IConfigFormAdapter, second, 0);
  auto update = CreateObject<TUpdateObject>(env.instance);
  EXPECT_EQ(FindConfigFormAdapter(env.instance, update), counting);
  EXPECT_TRUE(counting->PreConfigureObject(env.instance, object, nullptr));
}

// The order matters: the refused clicks come first and must leave Enabled at true, so that the
// later change to false can be put down to the allowed Apply.
TEST(ConfigForm, OkAndApplyWriteOnlyWhenAllowedApplyInsideTheUpdateBracket) {
  test::TServicesTestEnvironment env;
  auto object = CreateObject<TFormsSwitch>(env.instance);
  object->SetEnabled(true);
  TCountingForm form(nullptr, env.instance, object, nullptr);
  // Fills the controls from the object without showing the form, which the checks below rely on.
  form.EnsureLoaded();
  EXPECT_TRUE(form.check->isChecked());
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Configure %1").arg(object->GetObjectClassDescription()));
  form.check->setChecked(false);

  form.allow = false;
  Find<QPushButton>(&form, QStringLiteral("btnApply"))->click();
  EXPECT_EQ(form.saves, 0);
  form.show();
  Find<QPushButton>(&form, QStringLiteral("btnOK"))->click();
  EXPECT_TRUE(form.isVisible());  // refused: stays open
  EXPECT_TRUE(object->GetEnabled());

  form.allow = true;
  // Drops whatever was counted during the set-up, so the 1 expected below belongs to this click.
  object->brackets = 0;
  Find<QPushButton>(&form, QStringLiteral("btnApply"))->click();
  EXPECT_FALSE(object->GetEnabled());
  EXPECT_EQ(object->bracketsAtWrite, 1);
  EXPECT_TRUE(form.isVisible());
  // Apply has just written false, so the box is ticked again to give OK a real change to write.
  form.check->setChecked(true);
  object->brackets = 0;
  Find<QPushButton>(&form, QStringLiteral("btnOK"))->click();
  EXPECT_TRUE(object->GetEnabled());
  EXPECT_EQ(object->bracketsAtWrite, 0);  // OK writes without the bracket
  EXPECT_FALSE(form.isVisible());
}

TEST(ConfigForm, ModalEditingAnswersOkAndEmbeddedFormsShowNoButtons) {
  test::TServicesTestEnvironment env;
  auto object = CreateObject<TFormsSwitch>(env.instance);
  object->SetEnabled(false);
  auto adapter = CreateConfigFormAdapter<TCountingForm>();
  // ConfigureObject blocks until its dialog closes, so the click must be queued before the call;
  // the timer fires inside the dialog's own event loop. The box is ticked first, so that OK has a
  // change to write. The button name is captured as a pointer, which is fine for the string
  // literal passed.
  auto press = [](const char* button) {
    QTimer::singleShot(0, [button] {
      velora::test::RunEventsUntil([] { return QApplication::activeModalWidget() != nullptr; });
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* check = Find<QCheckBox>(modal, QStringLiteral("cbEnabled"))) check->setChecked(true);
      Find<QPushButton>(modal, QString::fromLatin1(button))->click();
    });
  };
  {
    // Cancel after the change asks first; Yes drops the change.
    QStringList asked;
    // One answer per modal window, in order: the first handler gets the form, the second the
    // question. The block ends the responder before press() handles the next dialog.
    velora::test::TModalResponder responder(
        {[](QWidget* modal) {
           Find<QCheckBox>(modal, QStringLiteral("cbEnabled"))->setChecked(true);
           // Clicked once this answer has returned, so that the question gets the next one.
           QMetaObject::invokeMethod(
               modal, [modal] { Find<QPushButton>(modal, QStringLiteral("btnCancel"))->click(); },
               Qt::QueuedConnection);
         },
         [&](QWidget* box) {
           asked << static_cast<QMessageBox*>(box)->text();
           static_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
         }});
    EXPECT_FALSE(adapter->ConfigureObject(env.instance, object, nullptr));
    EXPECT_EQ(asked, QStringList{QString::fromLatin1(velora::test::kDiscardQuestion)});
  }
  // The box was ticked before Cancel, so a false here shows that the edit did not reach the
  // object.
  EXPECT_FALSE(object->GetEnabled());
  press("btnOK");
  EXPECT_TRUE(adapter->ConfigureObject(env.instance, object, nullptr));
  EXPECT_TRUE(object->GetEnabled());

  QWidget host;
  int data = 7;
  TBaseConfigForm* embedded = adapter->CreateEmbeddedConfigForm(&host, env.instance, object, &data);
  EXPECT_TRUE(embedded->Embedded());
  EXPECT_EQ(embedded->Data(), &data);
  // isVisible() is false for any widget whose window or parent is not shown. Host and form are
  // shown first, or the check on the button panel would pass without proving anything.
  host.show();
  embedded->show();
  EXPECT_FALSE(Find<QWidget>(embedded, QStringLiteral("pnlButtons"))->isVisible());
  embedded->SetEmbedded(false);
  // isHidden() looks at the panel's own state, so this asks whether the panel was released from
  // hiding, whatever its parents do.
  EXPECT_FALSE(Find<QWidget>(embedded, QStringLiteral("pnlButtons"))->isHidden());
}

}  // namespace
