// Controls placed from an XML layout: docking per side in document order with margins, panels for
// containers, absolute positions, and elements that are skipped.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>

#include "framework/xml_document.h"
#include "gui/xml_layout.h"
#include "gui_test_support.h"

using namespace velora;

TEST(XMLLayout, DocksEachSideInDocumentOrderAndLeavesTheRestToTheClient) {
  QWidget container;
  container.resize(300, 200);
  QMap<QString, QWidget*> controls;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "inner"}) controls.insert(name, new QWidget);
  auto* label = new QLabel("A caption of some length");
  controls.insert("label", label);
  auto doc = CreateXMLDocFromXML(R"(<Layout>
      <Object Name="a" Align="Left" Width="50"/>
      <Object Name="b" Align="Left" Width="60" Margin="2"/>
      <Object Name="c" Align="Left" Width="40"/>
      <Object Name="missing" Align="Top" Height="99"/>
      <Container Align="Top" Height="30"><Object Name="inner" Align="Client"/></Container>
      <Object Name="d" Align="Bottom" Height="20"/>
      <Object Name="e" Align="Bottom" Height="10" Margin="3" MarginTop="5"/>
      <Object Name="f" Align="Fill"/>
      <Object Name="g" Left="5" Top="6" Width="7" Height="x8"/>
      <Object Name="label" Left="1" Top="2"/>
      <Other Name="a" Align="Right"/>
    </Layout>)");
  std::vector<QFrame*> panels;
  ApplyXMLLayout(&container, controls, doc->GetDocumentElement(), &panels);
  container.show();
  ASSERT_TRUE(test::RunEventsUntil([&] { return controls["inner"]->width() == 300; }));

  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0]->parentWidget(), &container);
  EXPECT_EQ(panels[0]->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(panels[0]->geometry(), QRect(0, 0, 300, 30));
  EXPECT_EQ(controls["inner"]->parentWidget(), panels[0]);
  EXPECT_EQ(controls["inner"]->geometry(), QRect(0, 0, 300, 30));
  // Bottom ones: the first of them above the second; e keeps its height inside its margins.
  EXPECT_EQ(controls["e"]->geometry(), QRect(3, 187, 294, 10));
  EXPECT_EQ(controls["d"]->geometry(), QRect(0, 162, 300, 20));
  // Left ones in the band between, left to right, margins kept around b.
  EXPECT_EQ(controls["a"]->geometry(), QRect(0, 30, 50, 132));
  EXPECT_EQ(controls["b"]->geometry(), QRect(52, 32, 60, 128));
  EXPECT_EQ(controls["c"]->geometry(), QRect(114, 30, 40, 132));
  EXPECT_EQ(controls["f"]->geometry(), QRect(154, 30, 146, 132));
  // Absolute: an invalid number keeps the current value; a label without size fits its text.
  EXPECT_EQ(controls["g"]->geometry().topLeft(), QPoint(5, 6));
  EXPECT_EQ(controls["g"]->width(), 7);
  EXPECT_EQ(label->pos(), QPoint(1, 2));
  EXPECT_EQ(label->size(), label->sizeHint());
  for (QWidget* w : controls) EXPECT_TRUE(w->isVisible());
}
