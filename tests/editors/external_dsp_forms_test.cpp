// The LV2 dialog ("VST Plugin Configuration") on Debian's swh-lv2 plug-ins: the choice of a new
// plug-in among the installed ones, the table of control inputs edited live, the temporary place
// on the no-output device for a plug-in installed nowhere (left again when the dialog closes),
// and the panel's texts for a plug-in without controls, one that cannot load and a disabled one.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "common/require_all.h"
#include "editors/external_dsp_forms.h"
#include "editors_test_support.h"
#include "engine/dsp/external_dsp.h"
#include "gui/gui_test_support.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

const QString kAmp = QStringLiteral("http://plugin.org.uk/swh-plugins/amp");
const QString kInverter = QStringLiteral("http://plugin.org.uk/swh-plugins/inv");

const TModuleClassList& Classes() {
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
      &TExternalDSPModule::ModuleClass(), &TCoreGUIModule::ModuleClass()};
  return classes;
}

class LV2Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QDir(QStringLiteral("/usr/lib/lv2/amp-swh.lv2")).exists()) {
      if (test::RequireAll()) FAIL() << "swh-lv2 missing";
      GTEST_SKIP() << "swh-lv2 missing";
    }
    gui_ = std::make_unique<TGUIInstance>(root_.path(), Classes());
  }
  void TearDown() override { gui_.reset(); }
  Ref<TBassVSTPlugin> Plugin(const QString& filename) {
    auto plugin = CreateObject<TBassVSTPlugin>(gui_->instance);
    plugin->SetFilename(filename);
    plugin->SetActive(true);
    return plugin;
  }
  // The dialog's panel text once shown.
  QString PanelText(const Ref<TBassVSTPlugin>& plugin) {
    TBassVSTPluginConfigForm form(nullptr, gui_->instance, plugin, nullptr);
    form.show();
    return Find<QLabel>(&form, QStringLiteral("lblMessage"))->text();
  }

  QTemporaryDir root_;
  std::unique_ptr<TGUIInstance> gui_;
};

TEST_F(LV2Dialog, APluginInstalledNowhereIsEditedLiveOnATemporaryPlaceLeftOnClose) {
  EXPECT_NE(FindConfigFormAdapter(gui_->instance, Plugin(kAmp)), nullptr);
  auto plugin = Plugin(kAmp);
  ASSERT_EQ(plugin->GetHandle(), 0u);
  {
    TBassVSTPluginConfigForm form(nullptr, gui_->instance, plugin, nullptr);
    form.show();
    EXPECT_NE(plugin->GetHandle(), 0u);
    auto* table = Find<QTableWidget>(&form, QStringLiteral("tblParams"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    table->item(0, 1)->setText(QStringLiteral("-6,5"));  // either decimal separator
    EXPECT_FLOAT_EQ(plugin->GetParam(0), -6.5f);
    table->item(0, 1)->setText(QStringLiteral("abc"));  // no number: the value stays
    EXPECT_FLOAT_EQ(plugin->GetParam(0), -6.5f);
    EXPECT_EQ(table->item(0, 1)->text(), QStringLiteral("-6.5"));
  }
  EXPECT_EQ(plugin->GetHandle(), 0u);
  EXPECT_FLOAT_EQ(plugin->GetParam(0), -6.5f);  // kept as the plug-in's stored value
}

TEST_F(LV2Dialog, ThePanelSaysWhyThereIsNothingToEdit) {
  EXPECT_EQ(PanelText(Plugin(kInverter)), QStringLiteral("The plugin cannot be edited."));
  const QString failed = PanelText(Plugin(QStringLiteral("/opt/plugins/x.lv2")));
  EXPECT_TRUE(failed.startsWith(QStringLiteral("Error loading VST plugin. ")))
      << failed.toStdString();
  EXPECT_GT(failed.size(), QStringLiteral("Error loading VST plugin. ").size());
  auto disabled = Plugin(kAmp);
  disabled->SetEnabled(false);
  EXPECT_EQ(PanelText(disabled), QStringLiteral("Error loading VST plugin. "));
  EXPECT_EQ(disabled->GetHandle(), 0u);
}

TEST_F(LV2Dialog, ANewPluginIsChosenAmongTheInstalledOnes) {
  auto plugin = Plugin(QString());
  TModalResponder cancel({[](QWidget* modal) {
    QTest::mouseClick(Find<QDialogButtonBox>(modal, QString())->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
  }});
  EXPECT_FALSE(TBassVSTPluginConfigForm::PreConfigureObject(gui_->instance, plugin, nullptr));
  EXPECT_EQ(plugin->GetFilename(), QString());
  QStringList uris;
  TModalResponder choose({[&](QWidget* modal) {
    auto* list = Find<QTreeWidget>(modal, QStringLiteral("tvPlugins"));
    for (int i = 0; i < list->topLevelItemCount(); ++i) uris << list->topLevelItem(i)->text(1);
    list->setCurrentItem(list->topLevelItem(int(uris.indexOf(kAmp))));
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
  }});
  EXPECT_TRUE(TBassVSTPluginConfigForm::PreConfigureObject(gui_->instance, plugin, nullptr));
  EXPECT_TRUE(uris.contains(kInverter));
  EXPECT_EQ(plugin->GetFilename(), kAmp);
}

TEST(LV2DialogRegistration, TheDialogExistsOnlyWithTheExternalHostsModule) {
  QTemporaryDir root;
  TGUIInstance gui(root.path(), test::AudioGUIClasses());
  EXPECT_EQ(FindConfigFormAdapter(gui.instance, CreateObject<TBassVSTPlugin>(gui.instance)),
            nullptr);
}

}  // namespace
}  // namespace velora
