#include "framework/xml_document.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace velora;

namespace {

[[maybe_unused]] QByteArray ReadAll(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

// A document with a root of nodes "Items" and an element "R" to append to it once written, made
// for writing or of nodes, as a list of saved objects is built.
struct TItemElement {
  Ref<ISXMLDocument> doc;
  Ref<ISXMLNode> root, element;
};
TItemElement NewItemElement(bool forWriting) {
  auto doc = CreateXMLDoc();
  auto root = doc->CreateElement(QStringLiteral("Items"));
  doc->SetDocumentElement(root);
  auto e = forWriting ? doc->CreateElementForWriting(QStringLiteral("R")) : doc->CreateElement(QStringLiteral("R"));
  return {doc, root, e};
}

void WriteXmlFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Well-formedness as an independent parser sees it.
void ExpectXmllintAccepts(const QString& path) {
  QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  ASSERT_FALSE(xmllint.isEmpty()) << "xmllint missing (libxml2-utils)";
  QProcess p;
  p.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Elements T0, T1, ... under the root, each with the text and the attribute "a" of that index.
void AddTexts(const Ref<ISXMLNode>& root, const std::vector<QString>& texts) {
  int i = 0;
  for (const QString& t : texts) root->AddChild(QStringLiteral("T%1").arg(i++), t)->SetAttribute(QStringLiteral("a"), t);
}

// A document of AddTexts under the root "Root", saved at `path`.
void SaveTexts(const QString& path, const std::vector<QString>& texts, bool indent) {
  auto doc = CreateXMLDoc();
  auto root = doc->CreateElement(QStringLiteral("Root"));
  doc->SetDocumentElement(root);
  AddTexts(root, texts);
  doc->SaveToFile(path, indent);
}

// The file written with AddTexts reads back every text, as text and as attribute.
void ExpectTextsReadBack(const QString& path, const std::vector<QString>& texts, bool indent) {
  auto back = CreateXMLDocFromFile(path)->GetDocumentElement();
  int i = 0;
  for (const QString& t : texts) {
    auto e = back->FindChildElement(QStringLiteral("T%1").arg(i++));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetNodeText(), t) << "indent " << indent;
    EXPECT_EQ(e->GetAttribute(QStringLiteral("a")), t) << "indent " << indent;
  }
}

Ref<ISXMLDocument> SampleDocument() {
  auto doc = CreateXMLDoc();
  auto root = doc->CreateElement(QStringLiteral("Playlist"));
  root->SetAttribute(QStringLiteral("Title"), QStringLiteral("Morning"));
  doc->SetDocumentElement(root);
  auto item = root->AddChild(QStringLiteral("PlaylistItem"), QString());
  item->SetAttribute(QStringLiteral("Class"), QStringLiteral("File"));
  item->AddChild(QStringLiteral("Title"), QStringLiteral("Song"));
  item->AddChild(QStringLiteral("Empty"), QString());
  root->AddChild(QStringLiteral("Note"), QStringLiteral("a"));
  return doc;
}

}  // namespace

TEST(XMLDocument, IndentedBytesUseDeclarationTwoBlanksAndCrLf) {
  auto doc = SampleDocument();
  QByteArray expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<Playlist Title=\"Morning\">\r\n"
      "  <PlaylistItem Class=\"File\">\r\n"
      "    <Title>Song</Title>\r\n"
      "    <Empty/>\r\n"
      "  </PlaylistItem>\r\n"
      "  <Note>a</Note>\r\n"
      "</Playlist>\r\n";
  EXPECT_EQ(doc->GetXMLUTF8(true), expected);
  EXPECT_EQ(doc->GetXML(false),
            QStringLiteral("<Playlist Title=\"Morning\"><PlaylistItem Class=\"File\"><Title>Song</Title>"
                           "<Empty/></PlaylistItem><Note>a</Note></Playlist>"));
  EXPECT_FALSE(doc->GetXML(true).startsWith(QStringLiteral("<?xml")));

  QBuffer buf;
  buf.open(QIODevice::WriteOnly);
  doc->SaveToStream(buf, true);
  EXPECT_EQ(buf.data(), expected);
}

TEST(XMLDocument, IndentedFileReadsBackWithoutWhitespaceNodesAndPassesXmllint) {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("list.vrp"));
  auto doc = SampleDocument();
  doc->SaveToFile(path, true);
  ExpectXmllintAccepts(path);

  auto back = CreateXMLDocFromFile(path);
  auto root = back->GetDocumentElement();
  ASSERT_TRUE(root);
  auto children = root->GetChildNodes();
  ASSERT_EQ(children->GetCount(), 2);
  EXPECT_EQ(children->GetItem(0)->GetNodeName(), QStringLiteral("PlaylistItem"));
  EXPECT_EQ(children->GetItem(1)->GetNodeName(), QStringLiteral("Note"));
  EXPECT_EQ(children->GetItem(0)->GetChildNodes()->GetCount(), 2);
  EXPECT_EQ(back->GetXMLUTF8(true), doc->GetXMLUTF8(true));
}

TEST(XMLDocument, TextAndAttributesSurviveAFileRoundTrip) {
  // Non-ASCII, markup characters, line breaks and tabs in attributes, a carriage return in text
  // and an element holding only blanks all read back exactly.
  const std::vector<QString> texts = {
      QStringLiteral("Grüße aus Köln – 日本語 😀"),
      QStringLiteral("a < b && c > \"d\" 'e'"),
      QStringLiteral("line1\nline2\r\nline3\ttab"),
      QStringLiteral("   "),
      QStringLiteral(" leading and trailing "),
  };
  QTemporaryDir dir;
  for (bool indent : {false, true}) {
    const QString path = dir.filePath(QStringLiteral("t%1.xml").arg(indent));
    SaveTexts(path, texts, indent);
    ExpectXmllintAccepts(path);
    ASSERT_NO_FATAL_FAILURE(ExpectTextsReadBack(path, texts, indent));
  }
}

TEST(XMLDocument, ControlCharactersAreWrittenAsReferencesAndReadBack) {
  // One rule for text and attributes: what a document accepts when read, it writes so that it
  // reads back (they were dropped on save).
  QString every;
  for (char16_t c = 1; c < 32; ++c) every += QChar(c);
  const std::vector<QString> texts = {QString::fromLatin1("\x01"), QString::fromLatin1("\x02\x1f"),
                                     QString::fromLatin1("a\x0b b\x0c"), every};
  QTemporaryDir dir;
  for (bool indent : {false, true}) {
    auto doc = CreateXMLDoc();
    auto root = doc->CreateElement(QStringLiteral("Root"));
    doc->SetDocumentElement(root);
    AddTexts(root, texts);
    EXPECT_TRUE(doc->GetXMLUTF8(indent).contains("<T0 a=\"&#1;\">&#1;</T0>")) << doc->GetXMLUTF8(indent).toStdString();
    const QString path = dir.filePath(QStringLiteral("c%1.xml").arg(indent));
    doc->SaveToFile(path, indent);
    ASSERT_NO_FATAL_FAILURE(ExpectTextsReadBack(path, texts, indent));
  }
  // Raw control characters in a document read are kept by the next save.
  auto raw = CreateXMLDocFromXML(QString::fromLatin1("<R a=\"\x03\"><V>\x04</V></R>"));
  auto again = CreateXMLDocFromXML(QString::fromUtf8(raw->GetXMLUTF8(false)))->GetDocumentElement();
  EXPECT_EQ(again->GetAttribute(QStringLiteral("a")), QString::fromLatin1("\x03"));
  EXPECT_EQ(again->GetChildNodeText(QStringLiteral("V"), QString()), QString::fromLatin1("\x04"));
}

TEST(XMLDocument, AttributesMissingEmptyAndListed) {
  auto doc = CreateXMLDocFromXML(QStringLiteral("<E a=\"1\" b=\"\" c=\"x\"/>"));
  auto e = doc->GetDocumentElement();
  EXPECT_EQ(e->GetAttribute(QStringLiteral("missing")), QString());
  EXPECT_FALSE(e->HasAttribute(QStringLiteral("missing")));
  EXPECT_TRUE(e->HasAttribute(QStringLiteral("b")));
  EXPECT_EQ(e->GetAttribute(QStringLiteral("b")), QString());
  QStringList list{QStringLiteral("stale")};
  e->GetAttributes(list);
  EXPECT_EQ(list, (QStringList{QStringLiteral("a=1"), QStringLiteral("c=x")}));
  e->SetAttribute(QStringLiteral("a"), QStringLiteral("2"));
  EXPECT_EQ(e->GetAttribute(QStringLiteral("a")), QStringLiteral("2"));
}

TEST(XMLDocument, NodeTextRules) {
  auto doc = CreateXMLDocFromXML(QStringLiteral("<R><T>x</T><M><A/></M><E/></R>"));
  auto r = doc->GetDocumentElement();
  auto empty = r->AddChild(QStringLiteral("New"), QString());
  EXPECT_EQ(empty->GetNodeText(), QString());
  EXPECT_FALSE(empty->IsTextElement());
  EXPECT_TRUE(r->FindChildElement(QStringLiteral("T"))->IsTextElement());
  EXPECT_EQ(r->FindChildElement(QStringLiteral("E"))->GetNodeText(), QString());
  EXPECT_THROW(r->FindChildElement(QStringLiteral("M"))->GetNodeText(), EXMLError);
  // Setting text replaces element content by one text node.
  auto m = r->FindChildElement(QStringLiteral("M"));
  m->SetNodeText(QStringLiteral("now text"));
  EXPECT_EQ(m->GetNodeText(), QStringLiteral("now text"));
  EXPECT_EQ(r->GetXML(false), QStringLiteral("<R><T>x</T><M>now text</M><E/><New/></R>"));
}

TEST(XMLDocument, XPathSelectionRelativeToNode) {
  auto doc = CreateXMLDocFromXML(QStringLiteral(
      "<L><I n=\"1\"><V>a</V></I><I n=\"2\"><V>b</V></I><X><I n=\"3\"/></X></L>"));
  auto root = doc->GetDocumentElement();
  EXPECT_EQ(root->SelectNodes(QStringLiteral("I"))->GetCount(), 2);
  EXPECT_EQ(root->SelectNodes(QStringLiteral(".//I"))->GetCount(), 3);
  auto second = root->SelectNode(QStringLiteral("I[@n='2']"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetChildNodeText(QStringLiteral("V"), QStringLiteral("def")), QStringLiteral("b"));
  EXPECT_EQ(second->SelectNode(QStringLiteral("@n"))->GetNodeText(), QStringLiteral("2"));
  EXPECT_EQ(root->SelectNodes(QStringLiteral("Nothing"))->GetCount(), 0);
  EXPECT_EQ(root->SelectNode(QStringLiteral("Nothing")), nullptr);
  EXPECT_EQ(root->GetChildNodeText(QStringLiteral("Nothing"), QStringLiteral("def")), QStringLiteral("def"));
  EXPECT_THROW(root->SelectNodes(QStringLiteral("I[")), EXMLError);

  // The enumerator reads the count afresh and visits in document order.
  auto e = root->SelectNodes(QStringLiteral("I"))->GetEnumerator();
  QStringList seen;
  while (e->MoveNext()) seen << e->GetCurrent()->GetAttribute(QStringLiteral("n"));
  EXPECT_EQ(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
  EXPECT_THROW(root->GetChildNodes()->GetItem(5), EXMLError);
}

TEST(XMLDocument, DetachedElementsAppendAndMove) {
  auto doc = CreateXMLDoc();
  EXPECT_EQ(doc->GetDocumentElement(), nullptr);
  auto list = doc->CreateElement(QStringLiteral("List"));
  auto item = doc->CreateElement(QStringLiteral("Item"));
  auto inner = item->AddChild(QStringLiteral("V"), QStringLiteral("1"));
  // Not yet attached: nothing of it is written.
  doc->SetDocumentElement(list);
  EXPECT_EQ(doc->GetXML(false), QStringLiteral("<List/>"));
  list->AppendChild(item);
  inner->SetNodeText(QStringLiteral("2"));  // wrappers of children stay valid after the move
  EXPECT_EQ(doc->GetXML(false), QStringLiteral("<List><Item><V>2</V></Item></List>"));
  // Appending a node that has a parent moves it.
  auto other = list->AddChild(QStringLiteral("Other"), QString());
  other->AppendChild(item);
  EXPECT_EQ(doc->GetXML(false), QStringLiteral("<List><Other><Item><V>2</V></Item></Other></List>"));
  // A node of another document is copied over; the wrapper follows the copy.
  auto doc2 = CreateXMLDocFromXML(QStringLiteral("<A><B>x</B></A>"));
  auto b = doc2->GetDocumentElement()->FindChildElement(QStringLiteral("B"));
  list->AppendChild(b);
  b->SetAttribute(QStringLiteral("k"), QStringLiteral("v"));
  EXPECT_EQ(doc->GetXML(false),
            QStringLiteral("<List><Other><Item><V>2</V></Item></Other><B k=\"v\">x</B></List>"));
  EXPECT_EQ(doc2->GetXML(false), QStringLiteral("<A/>"));
  // Replacing the root.
  auto newRoot = doc->CreateElement(QStringLiteral("New"));
  doc->SetDocumentElement(newRoot);
  EXPECT_EQ(doc->GetXML(false), QStringLiteral("<New/>"));
  EXPECT_EQ(doc->GetDocumentElement()->GetNodeName(), QStringLiteral("New"));
  // Detached nodes are invisible to selection from the root.
  doc->CreateElement(QStringLiteral("Loose"));
  EXPECT_EQ(newRoot->SelectNode(QStringLiteral("/*"))->GetNodeName(), QStringLiteral("New"));
}

TEST(XMLDocument, ProcessingInstructionsAndDeclaration) {
  auto doc = SampleDocument();
  doc->AddProcessingInstructions(QStringLiteral("app"), QStringLiteral("v=1"));
  QByteArray bytes = doc->GetXMLUTF8(false);
  EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Playlist"));
  EXPECT_TRUE(bytes.endsWith("</Playlist>\r\n<?app v=1?>\r\n"));
  EXPECT_FALSE(doc->GetXML(false).contains(QStringLiteral("app")));
}

TEST(XMLDocument, ParseErrorsNameReasonAndLine) {
  auto doc = CreateXMLDoc();
  try {
    doc->SetXML(QStringLiteral("<A>\n<B></C>\n</A>"));
    FAIL() << "no error";
  } catch (const EXMLError& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("line 2"))) << e.what();
  }
  EXPECT_THROW(doc->SetXML(QString()), EXMLError);
  EXPECT_THROW(doc->LoadFromFile(QStringLiteral("/nonexistent/x.xml")), EXMLError);
  EXPECT_THROW(doc->SetXMLUTF8("<?xml version=\"1.0\" encoding=\"EBCDIC-XYZ\"?><A/>"), EXMLError);
  // A failed load leaves the document as it was.
  doc->SetXML(QStringLiteral("<Keep/>"));
  EXPECT_THROW(doc->SetXML(QStringLiteral("<broken")), EXMLError);
  EXPECT_EQ(doc->GetXML(false), QStringLiteral("<Keep/>"));
}

TEST(XMLDocument, EncodingsOfFilesFromElsewhere) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  QString expected = QStringLiteral("Café €");
  QByteArray utf16;
  {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><A>Café €</A>");
    utf16 = QByteArray("\xFF\xFE", 2) +
            QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  }
  const Case cases[] = {
      {"utf8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><A>Caf\xC3\xA9 \xE2\x82\xAC</A>"},
      {"utf8 with bom", "\xEF\xBB\xBF<A>Caf\xC3\xA9 \xE2\x82\xAC</A>"},
      {"windows-1252 declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><A>Caf\xE9 \x80</A>"},
      {"undeclared legacy bytes", "<A>Caf\xE9 \x80</A>"},
      {"utf16 with bom", utf16},
  };
  for (const auto& c : cases) {
    QString path = dir.filePath(QStringLiteral("e.xml"));
    WriteXmlFile(path, c.bytes);
    auto doc = CreateXMLDocFromFile(path);
    EXPECT_EQ(doc->GetDocumentElement()->GetNodeText(), expected) << c.name;
    auto viaBytes = CreateXMLDoc();
    viaBytes->SetXMLUTF8(c.bytes);
    EXPECT_EQ(viaBytes->GetDocumentElement()->GetNodeText(), expected) << c.name;
  }
  // Latin-1 declared: the bytes are the code points.
  auto latin = CreateXMLDoc();
  latin->SetXMLUTF8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>Caf\xE9</A>");
  EXPECT_EQ(latin->GetDocumentElement()->GetNodeText(), QStringLiteral("Café"));
}

TEST(XMLDocument, DoctypeAndExternalEntitiesAreNotProcessed) {
  QTemporaryDir dir;
  QString secret = dir.filePath(QStringLiteral("secret.txt"));
  WriteXmlFile(secret, "TOPSECRET");
  QByteArray xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE A [<!ENTITY xxe SYSTEM \"file://" +
                   secret.toUtf8() + "\"><!ENTITY big \"BIGBIG\">]>\n<A><B>&xxe;</B><C>&big;</C></A>";
  auto doc = CreateXMLDoc();
  try {
    doc->SetXMLUTF8(xml);
  } catch (const EXMLError&) {
    return;  // refusing the document is as safe as not expanding
  }
  QByteArray out = doc->GetXMLUTF8(false);
  EXPECT_FALSE(out.contains("TOPSECRET"));
  EXPECT_FALSE(out.contains("BIGBIG"));
  EXPECT_FALSE(out.contains("DOCTYPE"));
}

// A document read from a text holds what the text's UTF-8 form (QString::toUtf8) holds, whatever
// the mix of ASCII runs and wider characters and wherever they fall, lone surrogates included.
TEST(XMLDocument, TextReadAsItsUtf8Form) {
  const QString ascii = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
  const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
  const std::vector<QString> values = {
      QString(),
      ascii.left(15),
      ascii.left(16),
      ascii.left(17),
      ascii.left(15) + QChar(0xE9) + ascii,
      ascii.left(16) + QChar(0x20AC) + ascii.left(16),
      ascii.left(17) + QString(high) + low + ascii,
      QString(high) + low + QString(high) + low,
      ascii.left(20) + QString(high),
      QString(high) + ascii,
      QString(low) + ascii.left(3),
      QString(high) + QString(high) + low,
      ascii.left(16) + QChar(0x7FF) + QChar(0x800) + QChar(0xFFFD) + ascii.left(31),
      // Units beyond ASCII whose two bytes both lie under 0x80, alone among ASCII.
      ascii + QChar(0x17F) + ascii,
      ascii + QChar(0x100) + ascii,
      ascii + QChar(0x4E2D) + ascii,
      ascii + QChar(0x7F7F) + ascii,
  };
  // A pair at every place around the end of a 32-unit run that a unit beyond ASCII sends through
  // the unit-by-unit path, also one that straddles that end.
  std::vector<QString> all = values;
  for (int k = 16; k <= 34; ++k) all.push_back(QChar(0xE9) + ascii.left(k) + QString(high) + low + ascii + ascii);
  for (const QString& value : all) {
    const QString xml = QStringLiteral("<A v=\"") + value + QStringLiteral("\">") + value + QStringLiteral("<B/></A>");
    auto fromText = CreateXMLDocFromXML(xml);
    auto fromBytes = CreateXMLDoc();
    fromBytes->SetXMLUTF8(xml.toUtf8());
    EXPECT_EQ(fromText->GetXMLUTF8(false), fromBytes->GetXMLUTF8(false)) << value.toStdString();
    auto root = fromText->GetDocumentElement();
    EXPECT_EQ(root->GetAttribute(QStringLiteral("v")), QString::fromUtf8(value.toUtf8()));
    EXPECT_EQ(root->GetChildNodes()->GetItem(0)->GetNodeText(), QString::fromUtf8(value.toUtf8()));
  }
}

// The line of a parse error counts the lines of the text as given, also those inside attribute
// values and texts that the reading has changed before it found the error.
TEST(XMLDocument, ParseErrorLinesCountTheTextAsGiven) {
  struct TCase {
    QString xml;
    const char* line;
  };
  const std::vector<TCase> cases = {
      {QStringLiteral("<A x=\"1\n2\r\n3\">\n<B></C></A>"), "line 4"},
      {QStringLiteral("<A>a\r\nb&amp;\r\nc<B></C></A>"), "line 3"},
      {QStringLiteral("<A>\u00e9\n\n<B></C></A>"), "line 3"},
  };
  for (const TCase& c : cases) {
    for (bool created : {false, true}) {
      try {
        if (created) CreateXMLDocFromXML(c.xml);
        else CreateXMLDoc()->SetXML(c.xml);
        ADD_FAILURE() << "no error";
      } catch (const EXMLError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String(c.line))) << e.what();
      }
    }
  }
}

TEST(XMLDocument, OldNodesStaySafeAfterTheDocumentIsReplaced) {
  auto doc = CreateXMLDocFromXML(QStringLiteral("<A><B>old</B></A>"));
  auto b = doc->GetDocumentElement()->FindChildElement(QStringLiteral("B"));
  doc->SetXML(QStringLiteral("<N/>"));
  EXPECT_EQ(b->GetNodeText(), QStringLiteral("old"));
  doc.reset();
  EXPECT_EQ(b->GetOwnerDocument(), nullptr);
  EXPECT_THROW(RequireOwnerDocument(b), EXMLError);
  EXPECT_EQ(b->GetNodeText(), QStringLiteral("old"));
}

TEST(XMLDocument, ViewsWalkChildElementsAndReadTextLikeNodes) {
  auto doc = CreateXMLDocFromXML(QStringLiteral(
      "<R a=\"1 &amp; 2\">lead<!--c--><?p x?><T>x &lt; y</T>mid<C><![CDATA[<b>]]></C><M><A/></M><E/>"
      "<Gr\u00FC\u00DFe k=\"\u00E4\"/></R>"));
  auto r = doc->GetDocumentElement();
  TXMLElementView v = r->GetView();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v.IsElement());
  EXPECT_STREQ(v.Name(), "R");
  EXPECT_EQ(v.AttributeText("a"), QStringLiteral("1 & 2"));
  EXPECT_STREQ(v.Attribute("missing"), "");
  EXPECT_FALSE(v.HasAttribute("missing"));
  // Text, comments and processing instructions between elements are passed over.
  QStringList names;
  for (TXMLElementView c = v.FirstChildElement(); c; c = c.NextSiblingElement()) names << QString::fromUtf8(c.Name());
  EXPECT_EQ(names, (QStringList{QStringLiteral("T"), QStringLiteral("C"), QStringLiteral("M"), QStringLiteral("E"),
                                QStringLiteral("Gr\u00FC\u00DFe")}));
  TXMLElementView t = v.FirstChildElement();
  EXPECT_EQ(t.Text(), QStringLiteral("x < y"));
  TXMLElementView c = t.NextSiblingElement();
  EXPECT_EQ(c.Text(), QStringLiteral("<b>"));
  TXMLElementView m = c.NextSiblingElement();
  EXPECT_THROW(m.Text(), EXMLError);  // element content is no text, as for nodes
  EXPECT_EQ(m.NextSiblingElement().Text(), QString());
  TXMLElementView last = m.NextSiblingElement().NextSiblingElement();
  EXPECT_TRUE(last.NameIs("Gr\xC3\xBC\xC3\x9F" "e"));
  EXPECT_EQ(last.AttributeText("k"), QStringLiteral("\u00E4"));
  EXPECT_FALSE(last.NextSiblingElement());
  EXPECT_FALSE(last.FirstChildElement());
  // An empty view reads as nothing.
  TXMLElementView none;
  EXPECT_STREQ(none.Name(), "");
  EXPECT_FALSE(none.FirstChildElement());
  EXPECT_EQ(none.Text(), QString());

  // A wrapper made from a view is a node like any other; views of another document are refused.
  auto wrapped = r->WrapView(m);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->GetXML(false), QStringLiteral("<M><A/></M>"));
  EXPECT_EQ(r->WrapView(TXMLElementView()), nullptr);
  auto other = CreateXMLDocFromXML(QStringLiteral("<O><P/></O>"));
  EXPECT_THROW(r->WrapView(other->GetDocumentElement()->GetView().FirstChildElement()), EXMLError);
  // An attribute selected by XPath has no view.
  EXPECT_FALSE(r->SelectNode(QStringLiteral("@a"))->GetView());
}

// The walks by name find what the plain walk finds among the children of that name, whatever
// lies between them: text, comments, processing instructions, elements of other names, the same
// name deeper down, and for elements made for writing as well.
TEST(XMLDocument, ViewsFindChildElementsByNameAsThePlainWalk) {
  const std::vector<QString> documents = {
      QStringLiteral("<R/>"),
      QStringLiteral("<R>text only</R>"),
      QStringLiteral("<R><I/></R>"),
      QStringLiteral("<R>lead<!--c--><?p x?><I>1</I>mid<J><I>deep</I></J><!--d--><I>2</I><K/>tail</R>"),
      QStringLiteral("<R><N>a</N><V>1</V><N>b</N><X/><V>2</V></R>"),
      QStringLiteral("<R><NV/><N/><I><N>x</N></I></R>"),
      QStringLiteral("<R><Grüße/><G/><Grüße>2</Grüße></R>"),
  };
  const std::vector<const char*> names = {"I", "N", "V", "NV", "K", "Gr\xC3\xBC\xC3\x9F" "e", "Missing", ""};
  auto check = [&](const TXMLElementView& parent, const std::string& where) {
    for (const char* name : names) {
      SCOPED_TRACE(where + " / name \"" + name + "\"");
      std::vector<TXMLElementView> want;
      for (TXMLElementView c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
        if (c.NameIs(name)) want.push_back(c);
      std::vector<TXMLElementView> got;
      for (TXMLElementView c = parent.FirstChildElement(name); c; c = c.NextSiblingElement(name)) got.push_back(c);
      EXPECT_TRUE(got == want);
      for (const char* second : names) {
        TXMLElementView first, last;
        parent.LastChildElements(name, second, first, last);
        TXMLElementView wantFirst, wantLast;
        for (TXMLElementView c = parent.FirstChildElement(); c; c = c.NextSiblingElement()) {
          if (c.NameIs(name)) wantFirst = c;
          if (c.NameIs(second)) wantLast = c;
        }
        EXPECT_TRUE(first == wantFirst) << second;
        EXPECT_TRUE(last == wantLast) << second;
      }
    }
  };
  for (const QString& xml : documents) {
    auto doc = CreateXMLDocFromXML(xml);
    check(doc->GetDocumentElement()->GetView(), xml.toStdString());
  }
  // An empty view has no children of any name.
  TXMLElementView none, first, second;
  EXPECT_FALSE(none.FirstChildElement("I"));
  none.LastChildElements("I", "N", first, second);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  // Children written to an element made for writing are found by name as well.
  auto doc = CreateXMLDoc();
  auto e = doc->CreateElementForWriting(QStringLiteral("R"));
  const TXMLElementWriter w = TXMLElementWriter::Of(*e);
  w.AddChild("N", u"a");
  w.AddChild("X");
  w.AddChild("V", u"1");
  w.AddChild("N", u"b");
  const TXMLElementView view = e->GetView();
  EXPECT_EQ(view.FirstChildElement("N").Text(), QStringLiteral("a"));
  EXPECT_EQ(view.FirstChildElement("N").NextSiblingElement("N").Text(), QStringLiteral("b"));
  view.LastChildElements("N", "V", first, second);
  EXPECT_EQ(first.Text(), QStringLiteral("b"));
  EXPECT_EQ(second.Text(), QStringLiteral("1"));
  check(view, "written");
}

// The text of an element by what it holds: one text or CDATA section, nothing, blanks, or what is
// no single text (elements, comments, processing instructions, two texts) which raises EXMLError.
TEST(XMLDocument, ViewTextByContent) {
  struct TCase {
    const char* xml;
    const char* text;  // nullptr: EXMLError
  };
  const std::vector<TCase> cases = {
      {"<R>abc</R>", "abc"},
      {"<R><![CDATA[<b>]]></R>", "<b>"},
      {"<R/>", ""},
      {"<R></R>", ""},
      {"<R> </R>", " "},
      {"<R>a &amp; b</R>", "a & b"},
      {"<R><A/></R>", nullptr},
      {"<R>a<A/></R>", nullptr},
      {"<R><A/>a</R>", nullptr},
      {"<R><!--c--></R>", nullptr},
      {"<R>a<!--c--></R>", nullptr},
      {"<R><?p x?></R>", nullptr},
      {"<R>a<![CDATA[b]]></R>", nullptr},
      {"<R><![CDATA[a]]>b</R>", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.xml);
    auto doc = CreateXMLDocFromXML(QString::fromUtf8(c.xml));
    const TXMLElementView view = doc->GetDocumentElement()->GetView();
    if (c.text) {
      EXPECT_STREQ(view.TextUtf8(), c.text);
      EXPECT_STREQ(view.ElementTextUtf8(), c.text);
      EXPECT_EQ(doc->GetDocumentElement()->GetNodeText(), QString::fromUtf8(c.text));
    } else {
      EXPECT_THROW(view.TextUtf8(), EXMLError);
      EXPECT_THROW(view.ElementTextUtf8(), EXMLError);
      EXPECT_THROW(doc->GetDocumentElement()->GetNodeText(), EXMLError);
    }
  }
  // An empty view (no such child) reads as the empty text either way.
  EXPECT_STREQ(TXMLElementView().TextUtf8(), "");
  EXPECT_STREQ(TXMLElementView().ElementTextUtf8(), "");
}

// Views of elements made for writing (held as text until read) read as the same elements made
// as nodes: their first child element and their text, with nothing written, with a text, with
// element content and with both.
TEST(XMLDocument, ViewsOfElementsForWritingReadAsNodes) {
  struct TCase {
    const char* name;
    std::function<void(const TXMLElementWriter&)> write;
    const char* firstChild;  // nullptr: none
    const char* text;        // nullptr: reading the text raises EXMLError
  };
  const std::vector<TCase> cases = {
      {"nothing written", [](const TXMLElementWriter&) {}, nullptr, ""},
      {"an attribute only", [](const TXMLElementWriter& w) { w.SetAttribute("a", u"1"); }, nullptr, ""},
      {"one child", [](const TXMLElementWriter& w) { w.AddChild("A", u"x"); }, "A", nullptr},
      {"an empty child", [](const TXMLElementWriter& w) { w.AddChild("E"); }, "E", nullptr},
      {"two children",
       [](const TXMLElementWriter& w) {
         w.AddChild("A", u"x");
         w.AddChild("B", u"y");
       },
       "A", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool forWriting : {true, false}) {
      SCOPED_TRACE(forWriting ? "for writing" : "as nodes");
      auto doc = CreateXMLDoc();
      auto e = forWriting ? doc->CreateElementForWriting(QStringLiteral("R")) : doc->CreateElement(QStringLiteral("R"));
      c.write(TXMLElementWriter::Of(*e));
      const TXMLElementView view = e->GetView();
      const TXMLElementView first = view.FirstChildElement();
      if (c.firstChild) {
        ASSERT_TRUE(first);
        EXPECT_STREQ(first.Name(), c.firstChild);
      } else {
        EXPECT_FALSE(first);
      }
      if (c.text) {
        EXPECT_STREQ(view.TextUtf8(), c.text);
        EXPECT_STREQ(view.ElementTextUtf8(), c.text);
      } else {
        EXPECT_THROW(view.TextUtf8(), EXMLError);
        EXPECT_THROW(view.ElementTextUtf8(), EXMLError);
      }
    }
  }
}

// The exact bytes of every escape, in text and in attributes, for values set through wrappers and
// through element writers alike (both must write what the other writes).
TEST(XMLDocument, EscapesInTextAndAttributesAreExactBytes) {
  struct Case {
    QString value;
    const char* text;
    const char* attribute;
  };
  const QString longText = QString(70, u'x') + QStringLiteral("&é");
  const QByteArray longBytes = QByteArray(70, 'x') + "&amp;\xc3\xa9";
  const Case cases[] = {
      {QStringLiteral("plain"), "plain", "plain"},
      {QStringLiteral("a<b>&c;"), "a&lt;b&gt;&amp;c;", "a&lt;b&gt;&amp;c;"},
      {QStringLiteral("\"q\" 'a' ?@~"), "\"q\" 'a' ?@~", "&quot;q&quot; 'a' ?@~"},
      {QStringLiteral("l1\nl2\tt\rr"), "l1\nl2\tt&#13;r", "l1&#10;l2&#9;t&#13;r"},
      {QString::fromLatin1("\x01\x09\x0b\x1f\x7f"), "&#1;\t&#11;&#31;\x7f", "&#1;&#9;&#11;&#31;\x7f"},
      {QStringLiteral("Grüße 日本 😀"), "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {longText, longBytes.constData(), longBytes.constData()},
  };
  for (const Case& c : cases) {
    auto wrapped = CreateXMLDoc();
    auto root = wrapped->CreateElement(QStringLiteral("R"));
    wrapped->SetDocumentElement(root);
    root->AddChild(QStringLiteral("V"), c.value)->SetAttribute(QStringLiteral("a"), c.value);
    auto written = CreateXMLDoc();
    auto writtenRoot = written->CreateElement(QStringLiteral("R"));
    written->SetDocumentElement(writtenRoot);
    TXMLElementWriter::Of(*writtenRoot).AddChild("V", c.value).SetAttribute("a", c.value);

    const QByteArray expected = QByteArray("<R><V a=\"") + c.attribute + "\">" + c.text + "</V></R>";
    EXPECT_EQ(wrapped->GetXML(false).toUtf8(), expected);
    EXPECT_EQ(written->GetXML(false).toUtf8(), expected);
    EXPECT_EQ(wrapped->GetXMLUTF8(true), written->GetXMLUTF8(true));
  }
}

// UTF-8 values written into an element for writing, with a byte to escape (or a multi-byte
// character) at every place of every length, in texts and attributes, give what the same value
// gives through nodes.
TEST(XMLDocument, Utf8ValuesForWritingEscapeEveryByteWhereverItFalls) {
  const char* const specials[] = {"&", "<", ">", "\"", "'", "\t", "\n", "\r", "\x01", "\x1f", "\x7f", "\xc3\xa9", "A"};
  for (const char* special : specials) {
    for (int size = 1; size <= 20; ++size) {
      for (int at = 0; at < size; ++at) {
        QByteArray value(size, 'x');
        value.replace(at, 1, special);
        SCOPED_TRACE(value.toStdString());
        auto build = [&](bool forWriting) {
          auto [doc, root, e] = NewItemElement(forWriting);
          const TXMLElementWriter out = TXMLElementWriter::Of(*e);
          out.AddChildUtf8("T", value.constData(), size_t(value.size()));
          out.AddChildWithAttributesUtf8("A", {{"v", value.constData(), size_t(value.size())}});
          out.AddChild("S").SetAttributeUtf8("v", value.constData(), size_t(value.size()));
          root->AppendChild(e);
          return doc->GetXML(false).toStdString();
        };
        EXPECT_EQ(build(true), build(false));
      }
    }
  }
}

// Writers kept past the append of their element for writing to an element of nodes (where its
// open elements are ended) still add to the elements they stand for, as on nodes.
TEST(XMLDocument, WritersKeptPastAnAppendStillAddWhereTheyStand) {
  using Later = std::function<void(const TXMLElementWriter& out, const TXMLElementWriter& list,
                                   const TXMLElementWriter& marker, ISXMLNode& element)>;
  struct Case {
    const char* what;
    Later later;
  };
  const Case cases[] = {
      {"nothing", [](const TXMLElementWriter&, const TXMLElementWriter&, const TXMLElementWriter&, ISXMLNode&) {}},
      {"an attribute on the last child",
       [](const TXMLElementWriter&, const TXMLElementWriter&, const TXMLElementWriter& marker, ISXMLNode&) {
         marker.SetAttribute("Late", u"1");
       }},
      {"a child of the last child",
       [](const TXMLElementWriter&, const TXMLElementWriter&, const TXMLElementWriter& marker, ISXMLNode&) {
         marker.AddChild("Inner", u"i");
       }},
      {"another child of the list",
       [](const TXMLElementWriter&, const TXMLElementWriter& list, const TXMLElementWriter&, ISXMLNode&) {
         list.AddChildWithAttributesUtf8("Marker", {{"Type", "FadeOut", 7}});
       }},
      {"a child of the element and an attribute",
       [](const TXMLElementWriter& out, const TXMLElementWriter&, const TXMLElementWriter&, ISXMLNode& element) {
         out.AddChild("After", u"a");
         element.SetAttribute(QStringLiteral("Class"), QStringLiteral("C"));
       }},
      {"asked whether they have children",
       [](const TXMLElementWriter& out, const TXMLElementWriter& list, const TXMLElementWriter& marker, ISXMLNode&) {
         EXPECT_TRUE(out.HasChildren());
         EXPECT_TRUE(list.HasChildren());
         EXPECT_FALSE(marker.HasChildren());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto build = [&](bool forWriting) {
      auto [doc, root, e] = NewItemElement(forWriting);
      const TXMLElementWriter out = TXMLElementWriter::Of(*e);
      out.AddChild("Title", u"t");
      const TXMLElementWriter list = out.AddChild("Markers");
      const TXMLElementWriter marker = list.AddChildWithAttributesUtf8("Marker", {{"Type", "CueIn", 5}});
      root->AppendChild(e);
      c.later(out, list, marker, *e);
      return doc->GetXML(false).toStdString() + "\n" + doc->GetXMLUTF8(true).toStdString();
    };
    EXPECT_EQ(build(true), build(false));
  }
}

TEST(XMLDocument, ElementWritersDoWhatWrappersDo) {
  // The same document through wrappers and through writers: empty texts make no text child, an
  // attribute set twice keeps its place with the new value, children go last.
  auto build = [](bool writers) {
    auto doc = CreateXMLDoc();
    auto root = doc->CreateElement(QStringLiteral("Item"));
    doc->SetDocumentElement(root);
    if (writers) {
      const TXMLElementWriter out = TXMLElementWriter::Of(*root);
      out.SetAttribute("Class", u"File");
      out.AddChild("Title", u"Song");
      out.AddChild("Empty", QStringView());
      const TXMLElementWriter markers = out.AddChild("Markers");
      const TXMLElementWriter marker = markers.AddChild("Marker");
      marker.SetAttribute("Type", u"CueIn");
      marker.SetAttribute("Position", u"1.000");
      marker.SetAttribute("Type", u"FadeOut");
      marker.SetAttributeUtf8("Empty", "", 0);
      out.AddChildUtf8("Bytes", "caf\xc3\xa9", 5);
    } else {
      root->SetAttribute(QStringLiteral("Class"), QStringLiteral("File"));
      root->AddChild(QStringLiteral("Title"), QStringLiteral("Song"));
      root->AddChild(QStringLiteral("Empty"), QString());
      auto markers = root->AddChild(QStringLiteral("Markers"), QString());
      auto marker = markers->AddChild(QStringLiteral("Marker"), QString());
      marker->SetAttribute(QStringLiteral("Type"), QStringLiteral("CueIn"));
      marker->SetAttribute(QStringLiteral("Position"), QStringLiteral("1.000"));
      marker->SetAttribute(QStringLiteral("Type"), QStringLiteral("FadeOut"));
      marker->SetAttribute(QStringLiteral("Empty"), QString());
      root->AddChild(QStringLiteral("Bytes"), QStringLiteral("café"));
    }
    return doc;
  };
  const QString expected = QStringLiteral(
      "<Item Class=\"File\"><Title>Song</Title><Empty/><Markers><Marker Type=\"FadeOut\" Position=\"1.000\" "
      "Empty=\"\"/></Markers><Bytes>café</Bytes></Item>");
  EXPECT_EQ(build(false)->GetXML(false), expected);
  EXPECT_EQ(build(true)->GetXML(false), expected);
  EXPECT_EQ(build(true)->GetXMLUTF8(true), build(false)->GetXMLUTF8(true));
  EXPECT_FALSE(build(true)->GetDocumentElement()->FindChildElement(QStringLiteral("Empty"))->IsTextElement());
}

TEST(XMLDocument, ElementWritersDetachAndRefuseOtherNodes) {
  auto doc = CreateXMLDoc();
  auto root = doc->CreateElement(QStringLiteral("R"));
  doc->SetDocumentElement(root);
  const TXMLElementWriter out = TXMLElementWriter::Of(*root);
  const TXMLElementWriter gone = out.AddChild("Gone");
  gone.SetAttribute("Class", u"X");
  auto wrapper = root->WrapView(gone.View());
  EXPECT_FALSE(gone.HasChildren());
  out.AddChild("Kept", u"k");
  EXPECT_TRUE(out.HasChildren());
  gone.Detach();
  // Out of the document's text, yet still an element whose wrapper works and can be put back.
  EXPECT_EQ(doc->GetXML(false), QStringLiteral("<R><Kept>k</Kept></R>"));
  EXPECT_EQ(wrapper->GetAttribute(QStringLiteral("Class")), QStringLiteral("X"));
  root->AppendChild(wrapper);
  EXPECT_EQ(doc->GetXML(false), QStringLiteral("<R><Kept>k</Kept><Gone Class=\"X\"/></R>"));

  // Only elements are written to: an empty writer and an attribute's node are refused.
  EXPECT_THROW(TXMLElementWriter().AddChild("X"), EXMLError);
  EXPECT_THROW(TXMLElementWriter().SetAttribute("a", u"b"), EXMLError);
  auto attribute = root->SelectNode(QStringLiteral("Gone/@Class"));
  ASSERT_TRUE(attribute);
  EXPECT_THROW(TXMLElementWriter::Of(*attribute).AddChild("X"), EXMLError);
}

TEST(XMLDocument, ElementsForWritingTellNamesThatReadBackFromOthers) {
  // Names of every length up to past two blocks of sixteen bytes, at every place in memory
  // relative to such a block, plain or with one character that no name holds at the start, in the
  // middle or at the end: a child written as text under any of them reads back as the same element
  // with the same name, and the document is written as one made of nodes writes it.
  const char kBad[] = {' ', '>', '=', '/', '"', '!', '@', '[', '`', '{', '\x7f', '\x01'};
  alignas(16) char buffer[64];
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 1; length <= 36; ++length) {
      for (size_t at : {size_t(0), length / 2, length - 1, length}) {
        for (char bad : kBad) {
          if (at == length && bad != kBad[0]) continue;  // the plain name once
          std::string name;
          for (size_t i = 0; i < length; ++i) name += "Ab9_:-.z"[i % 8];
          if (at < length) name[at] = bad;
          std::memcpy(buffer + offset, name.c_str(), name.size() + 1);
          SCOPED_TRACE(name + " at offset " + std::to_string(offset));
          auto written = CreateXMLDoc();
          auto e = written->CreateElementForWriting(QStringLiteral("R"));
          TXMLElementWriter::Of(*e).AddChild(buffer + offset, u"v");
          written->SetDocumentElement(e);
          auto nodes = CreateXMLDoc();
          auto n = nodes->CreateElement(QStringLiteral("R"));
          n->AddChild(QString::fromUtf8(name), QStringLiteral("v"));
          nodes->SetDocumentElement(n);
          EXPECT_EQ(written->GetXML(false).toStdString(), nodes->GetXML(false).toStdString());
          auto children = e->GetChildNodes();
          ASSERT_EQ(children->GetCount(), 1);
          EXPECT_EQ(children->GetItem(0)->GetNodeName().toStdString(), name);
        }
      }
    }
  }
}

TEST(XMLDocument, ElementsForWritingWriteWhatNodesWrite) {
  // The same calls on an element made for writing (kept as text) and on one made of nodes give the
  // same document, written plain or indented, and the same nodes when read; also where the text
  // cannot take a call (an attribute after content or set twice, a closed element, a name that
  // would not read back, a read in between) and the rest goes through nodes.
  const QString values[] = {QString(),
                            QStringLiteral("plain"),
                            QStringLiteral("a<b>&c; \"q\" 'a' ]]>"),
                            QStringLiteral("l1\nl2\tt\rr\r\n"),
                            QString::fromLatin1("\x01\x0b\x1f\x7f"),
                            QStringLiteral(" "),
                            QStringLiteral("  two  blanks  "),
                            QStringLiteral("Grüße 日本 😀"),
                            QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00),
                            QString(300, QLatin1Char('x')) + QStringLiteral("<&>é"),
                            // Runs of eight plain units are written at once: what ends a run
                            // falls on either side of eight.
                            QStringLiteral("1234567<abcdefgh&ijklmnop>qrstuvw\"yz0123456"),
                            QStringLiteral("abcdefgh\tijklmnop\nqrstuvw\rxyz01234\x01"),
                            QStringLiteral("abcdefghé1234567ü12345678") + QChar(0xD800) + QStringLiteral("abcdefgh"),
                            QStringLiteral("abcdefg😀hijklmnopqrstu\x7f~ABCDEFG")};
  using Steps = std::function<void(ISXMLNode& element, const QString& v)>;
  struct Case {
    const char* what;
    Steps steps;
  };
  const Case cases[] = {
      {"writers", [](ISXMLNode& element, const QString& v) {
         const TXMLElementWriter out = TXMLElementWriter::Of(element);
         out.SetAttribute("Class", v);
         out.AddChild("Text", v);
         const TXMLElementWriter list = out.AddChild("List");
         const TXMLElementWriter empty = list.AddChild("Empty");
         empty.SetAttribute("a", v);
         empty.SetAttribute("b", v);
         list.AddChild("Item", v).SetAttribute("late", v);
         out.AddChild("After", v);
         out.SetAttribute("Last", v);
       }},
      {"wrappers", [](ISXMLNode& element, const QString& v) {
         element.SetAttribute(QStringLiteral("Class"), v);
         auto child = element.AddChild(QStringLiteral("Child"), QString());
         child->SetAttribute(QStringLiteral("x"), v);
         child->AddChild(QStringLiteral("Inner"), v);
         element.AddChild(QStringLiteral("Next"), v);
         child->AddChild(QStringLiteral("Late"), v);
         child->SetAttribute(QStringLiteral("y"), v);
       }},
      {"children added to a child with a text", [](ISXMLNode& element, const QString& v) {
         const TXMLElementWriter out = TXMLElementWriter::Of(element);
         out.AddChild("Title", v).AddChild("Sub", v);
         const TXMLElementWriter next = out.AddChild("Next", v);
         out.AddChild("Last", v);
         next.AddChild("Late", v);
         EXPECT_TRUE(next.HasChildren());
         EXPECT_EQ(out.AddChild("Asked", v).HasChildren(), !v.isEmpty());
       }},
      {"an attribute set again", [](ISXMLNode& element, const QString& v) {
         const TXMLElementWriter m = TXMLElementWriter::Of(element).AddChild("M");
         m.SetAttribute("t", u"1");
         m.SetAttribute("u", v);
         m.SetAttribute("t", v);
         m.AddChild("C", v);
       }},
      {"names kept as written", [](ISXMLNode& element, const QString& v) {
         const TXMLElementWriter out = TXMLElementWriter::Of(element);
         out.AddChild("Plain", v);
         out.AddChild("9th", v).AddChild("Sub", v);
         out.AddChild("Näme", v).SetAttribute("a b", v);
       }},
      {"a read in between", [](ISXMLNode& element, const QString& v) {
         const TXMLElementWriter out = TXMLElementWriter::Of(element);
         const TXMLElementWriter a = out.AddChild("A");
         a.AddChild("B", v);
         EXPECT_EQ(element.GetChildNodes()->GetCount(), 1);
         EXPECT_TRUE(a.HasChildren());
         a.AddChild("C", v);
         out.AddChild("D", v);
       }},
      {"elements for writing appended", [](ISXMLNode& element, const QString& v) {
         auto doc = element.GetOwnerDocument();
         TXMLElementWriter::Of(element).AddChild("Before", v);
         auto inner = element.AddChild(QStringLiteral("Inner"), QString());
         for (int i = 0; i < 2; ++i) {
           auto child = doc->CreateElementForWriting(QStringLiteral("Point"));
           child->SetAttribute(QStringLiteral("n"), v);
           TXMLElementWriter::Of(*child).AddChild("X", v).AddChild("Deep", v);
           child->SetAttribute(QStringLiteral("late"), v);
           if (i == 0) inner->AppendChild(child);
           else element.AppendChild(child);
           if (i == 1) child->AddChild(QStringLiteral("AfterAppend"), v);
         }
         element.AppendChild(doc->CreateElementForWriting(QStringLiteral("Empty")));
         TXMLElementWriter::Of(element).AddChild("After", v);
       }},
      {"children with their attributes at once", [](ISXMLNode& element, const QString& v) {
         const QByteArray u = v.toUtf8();
         const TXMLAttributeUtf8 value{"v", u.constData(), size_t(u.size())};
         const TXMLElementWriter out = TXMLElementWriter::Of(element);
         const TXMLElementWriter list = out.AddChild("Markers");
         list.AddChildWithAttributesUtf8("Marker", {{"Type", "CueIn", 5}, {"Position", u.constData(), size_t(u.size())}});
         list.AddChildWithAttributesUtf8("None", {});
         list.AddChildWithAttributesUtf8("Twice", {value, {"t", "1", 1}, {"v", "again", 5}});
         list.AddChildWithAttributesUtf8("Odd", {{"a b", "x", 1}, value});
         list.AddChildWithAttributesUtf8("Näme", {value}).AddChild("Inner", v);
         const TXMLElementWriter later = out.AddChildWithAttributesUtf8("Later", {value, {"e", "", 0}});
         later.SetAttribute("w", v);
         later.AddChild("Text", v);
         later.AddChildWithAttributesUtf8("Last", {{"e", "", 0}});
       }},
      {"an empty child detached", [](ISXMLNode& element, const QString& v) {
         const TXMLElementWriter out = TXMLElementWriter::Of(element);
         out.AddChild("Kept", v);
         const TXMLElementWriter gone = out.AddChild("Gone");
         gone.SetAttribute("Class", v);
         EXPECT_FALSE(gone.HasChildren());
         gone.Detach();
         out.AddChild("Also", v);
         EXPECT_TRUE(out.HasChildren());
       }},
  };
  for (const Case& c : cases) {
    for (const QString& v : values) {
      SCOPED_TRACE(std::string(c.what) + ": " + v.left(20).toStdString());
      // Each kind of element appended to a root of nodes twice, as a list of saved objects is.
      auto build = [&](bool forWriting) {
        auto doc = CreateXMLDoc();
        auto root = doc->CreateElement(QStringLiteral("Items"));
        doc->SetDocumentElement(root);
        for (int i = 0; i < 2; ++i) {
          auto e = forWriting ? doc->CreateElementForWriting(QStringLiteral("R")) : doc->CreateElement(QStringLiteral("R"));
          c.steps(*e, v);
          root->AppendChild(e);
        }
        return doc;
      };
      auto nodes = build(false);
      auto text = build(true);
      // Compared as UTF-8 bytes, which a failure shows readably.
      const std::string expected = nodes->GetXML(false).toStdString();
      EXPECT_EQ(text->GetXML(false).toStdString(), expected);
      EXPECT_EQ(text->GetXMLUTF8(false).toStdString(), nodes->GetXMLUTF8(false).toStdString());
      EXPECT_EQ(text->GetXMLUTF8(true).toStdString(), nodes->GetXMLUTF8(true).toStdString());
      // Read as nodes now: the same again, and the same texts through views and wrappers.
      EXPECT_EQ(text->GetXML(false).toStdString(), expected);
      auto first = text->GetDocumentElement()->GetChildNodes()->GetItem(0);
      EXPECT_EQ(first->GetXML(false).toStdString(),
                nodes->GetDocumentElement()->GetChildNodes()->GetItem(0)->GetXML(false).toStdString());
    }
  }

  // An element for writing read straight after its writes, without being written out.
  auto doc = CreateXMLDoc();
  auto e = doc->CreateElementForWriting(QStringLiteral("R"));
  TXMLElementWriter::Of(*e).AddChild("Title", u"a&b").SetAttribute("x", u"1");
  TXMLElementWriter::Of(*e).AddChild("List").AddChild("Line", u"é");
  EXPECT_EQ(e->GetChildNodeText(QStringLiteral("Title"), QString()), QStringLiteral("a&b"));
  EXPECT_EQ(e->GetView().FirstChildElement().NextSiblingElement().FirstChildElement().Text(), QStringLiteral("é"));
  EXPECT_EQ(e->SelectNodes(QStringLiteral("//Line"))->GetCount(), 1);

  // A view taken before an element for writing was appended finds its children.
  auto viewed = CreateXMLDoc();
  auto holder = viewed->CreateElement(QStringLiteral("Items"));
  viewed->SetDocumentElement(holder);
  const TXMLElementView view = holder->GetView();
  auto later = viewed->CreateElementForWriting(QStringLiteral("R"));
  TXMLElementWriter::Of(*later).AddChild("Title", u"t");
  holder->AppendChild(later);
  EXPECT_EQ(view.FirstChildElement().FirstChildElement().Text(), QStringLiteral("t"));

  // Moved into another document, it arrives as nodes with its content.
  auto other = CreateXMLDoc();
  auto moved = doc->CreateElementForWriting(QStringLiteral("M"));
  TXMLElementWriter::Of(*moved).AddChild("Inner", u"i");
  other->SetDocumentElement(moved);
  EXPECT_EQ(other->GetXML(false), QStringLiteral("<M><Inner>i</Inner></M>"));
  EXPECT_EQ(moved->GetChildNodeText(QStringLiteral("Inner"), QString()), QStringLiteral("i"));
}

namespace {

// Every node under `n` as the wrappers give it out: names, texts of text nodes, and where an
// element holds a single text.
QString DumpNodes(const Ref<ISXMLNode>& n) {
  QString out = n->GetNodeName();
  if (!n->IsElement()) return out + QLatin1Char('"') + n->GetNodeText() + QLatin1Char('"');
  if (n->IsTextElement()) out += QLatin1Char('*');
  auto children = n->GetChildNodes();
  if (children->GetCount() == 0) return out;
  out += QLatin1Char('(');
  for (int i = 0; i < children->GetCount(); ++i) out += (i ? QStringLiteral(",") : QString()) + DumpNodes(children->GetItem(i));
  return out + QLatin1Char(')');
}

// Each element's text through views, where it is a single text, as a walk over a file of saved
// objects reads them.
void ReadTextsThroughViews(const TXMLElementView& v) {
  try {
    (void)v.ElementTextUtf8();
  } catch (const EXMLError&) {
  }
  for (TXMLElementView c = v.FirstChildElement(); c; c = c.NextSiblingElement()) ReadTextsThroughViews(c);
}

}  // namespace

// A document read from a text or a file is the same tree of nodes for everything that reads or
// changes it as nodes, whatever was read of it through views or by name before: texts before,
// between and after child elements, blanks, references, CDATA, comments and processing
// instructions, and an element's text moved to another document or added to.
TEST(XMLDocument, AParsedDocumentIsTheSameTreeOfNodesWhateverWasReadBefore) {
  const QString xml = QStringLiteral(
      "<R k=\"v\"><A>x &amp; y</A><B>t<C>u</C>v</B><D> </D><E/><F><!--c-->w</F><G><![CDATA[z]]></G>"
      "<H><?p q?>h</H><I>i<!--c--></I></R>");
  const QString dump = QStringLiteral(
      "R(A*(#text\"x & y\"),B(#text\"t\",C*(#text\"u\"),#text\"v\"),D*(#text\" \"),E,F(#comment\"c\",#text\"w\"),"
      "G*(#cdata-section\"z\"),H(p\"q\",#text\"h\"),I(#text\"i\",#comment\"c\"))");
  const QString written = QStringLiteral(
      "<R k=\"v\"><A>x &amp; y</A><B>t<C>u</C>v</B><D> </D><E/><F><!--c-->w</F><G><![CDATA[z]]></G>"
      "<H><?p q?>h</H><I>i<!--c--></I></R>");
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("doc.xml"));
  WriteXmlFile(path, xml.toUtf8());
  const std::vector<std::pair<const char*, std::function<Ref<ISXMLDocument>()>>> readers = {
      {"text", [&] { return CreateXMLDocFromXML(xml); }},
      {"file", [&] { return CreateXMLDocFromFile(path); }},
  };
  // What is done with the document before it is read as nodes.
  const std::vector<std::pair<const char*, std::function<void(const Ref<ISXMLDocument>&)>>> before = {
      {"nothing", [](const Ref<ISXMLDocument>&) {}},
      {"views", [](const Ref<ISXMLDocument>& d) { ReadTextsThroughViews(d->GetDocumentElement()->GetView()); }},
      {"names and attributes",
       [](const Ref<ISXMLDocument>& d) {
         auto r = d->GetDocumentElement();
         EXPECT_EQ(r->GetAttribute(QStringLiteral("k")), QStringLiteral("v"));
         EXPECT_EQ(r->GetChildNodes()->GetCount(), 8);
         auto b = r->FindChildElement(QStringLiteral("B"));
         EXPECT_EQ(b->GetNodeName(), QStringLiteral("B"));
         EXPECT_EQ(b->GetChildNodes()->GetCount(), 3);
         EXPECT_FALSE(b->HasAttribute(QStringLiteral("k")));
         EXPECT_EQ(r->WrapView(r->GetView().FirstChildElement())->GetNodeName(), QStringLiteral("A"));
       }},
  };
  for (const auto& [readerName, read] : readers) {
    for (const auto& [beforeName, prepare] : before) {
      SCOPED_TRACE(std::string(readerName) + ", after " + beforeName);
      auto doc = read();
      prepare(doc);
      auto r = doc->GetDocumentElement();
      // Listed from a child first: the element's own text is among its children.
      EXPECT_EQ(DumpNodes(r->FindChildElement(QStringLiteral("B"))),
                QStringLiteral("B(#text\"t\",C*(#text\"u\"),#text\"v\")"));
      EXPECT_EQ(DumpNodes(r), dump);
      EXPECT_EQ(doc->GetXML(false), written);

      doc = read();
      prepare(doc);
      r = doc->GetDocumentElement();
      EXPECT_EQ(r->GetXML(false), written);
      EXPECT_EQ(r->GetChildNodeText(QStringLiteral("A"), QString()), QStringLiteral("x & y"));
      EXPECT_EQ(r->SelectNodes(QStringLiteral("B/text()"))->GetCount(), 2);
      EXPECT_EQ(r->SelectNode(QStringLiteral("B/text()"))->GetNodeText(), QStringLiteral("t"));
      EXPECT_EQ(r->SelectNodes(QStringLiteral("//text()"))->GetCount(), 9);

      // Added to, and given a new text.
      doc = read();
      prepare(doc);
      r = doc->GetDocumentElement();
      auto a = r->FindChildElement(QStringLiteral("A"));
      a->AddChild(QStringLiteral("N"), QStringLiteral("n"));
      EXPECT_EQ(a->GetXML(false), QStringLiteral("<A>x &amp; y<N>n</N></A>"));
      EXPECT_THROW(a->GetNodeText(), EXMLError);
      auto d = r->FindChildElement(QStringLiteral("D"));
      d->SetNodeText(QStringLiteral("new"));
      EXPECT_EQ(d->GetXML(false), QStringLiteral("<D>new</D>"));

      // Written to through a writer of a view, which no wrapper of the element was made for.
      doc = read();
      prepare(doc);
      r = doc->GetDocumentElement();
      const TXMLElementWriter out(r->GetView().FirstChildElement());
      EXPECT_TRUE(out.HasChildren());
      out.AddChild("N", u"n");
      EXPECT_EQ(r->FindChildElement(QStringLiteral("A"))->GetXML(false), QStringLiteral("<A>x &amp; y<N>n</N></A>"));

      // Moved to another document, and to another place in its own.
      doc = read();
      prepare(doc);
      r = doc->GetDocumentElement();
      auto other = NewItemElement(false);
      other.root->AppendChild(r->FindChildElement(QStringLiteral("B")));
      EXPECT_EQ(other.root->GetXML(false), QStringLiteral("<Items><B>t<C>u</C>v</B></Items>"));
      EXPECT_EQ(DumpNodes(other.root), QStringLiteral("Items(B(#text\"t\",C*(#text\"u\"),#text\"v\"))"));
      r->FindChildElement(QStringLiteral("G"))->AppendChild(r->FindChildElement(QStringLiteral("A")));
      EXPECT_EQ(DumpNodes(r->FindChildElement(QStringLiteral("G"))),
                QStringLiteral("G(#cdata-section\"z\",A*(#text\"x & y\"))"));
    }
  }
}

// A document element that holds text itself lists it among its children at once.
TEST(XMLDocument, TheDocumentElementsOwnTextIsAChild) {
  auto r = CreateXMLDocFromXML(QStringLiteral("<R>a<B>b</B>c</R>"))->GetDocumentElement();
  EXPECT_EQ(r->GetChildNodes()->GetCount(), 3);
  EXPECT_EQ(r->GetChildNodes()->GetItem(0)->GetNodeText(), QStringLiteral("a"));
  EXPECT_EQ(DumpNodes(r), QStringLiteral("R(#text\"a\",B*(#text\"b\"),#text\"c\")"));
}

// A U+FEFF is a character of a text wherever it stands (titles pasted from web pages begin with
// one): every way a text is read keeps it, also where it is the first character beyond ASCII,
// which the UTF-8 decoding took for a byte-order mark and dropped.
TEST(XMLDocument, ZeroWidthNoBreakSpaceIsKeptByEveryReadPath) {
  const QChar bom(char16_t(0xFEFF));
  const QString ascii = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
  const std::vector<QString> texts = {
      QString(bom) + QStringLiteral("Title"),
      QString(bom),
      QString(bom) + bom + QStringLiteral("x"),
      QStringLiteral("Title") + bom,
      ascii + bom + QStringLiteral("z"),  // after a run of ASCII, widened apart
      ascii.left(8) + bom + QChar(0xE9),
      QString(bom) + QChar(0xE9) + bom,
      QChar(0xE9) + QString(bom),
  };
  // Nodes and views of a document read from a file, written both ways.
  QTemporaryDir dir;
  for (bool indent : {false, true}) {
    const QString path = dir.filePath(QStringLiteral("b%1.xml").arg(indent));
    SaveTexts(path, texts, indent);
    ASSERT_NO_FATAL_FAILURE(ExpectTextsReadBack(path, texts, indent));
    auto readDoc = CreateXMLDocFromFile(path);
    TXMLElementView child = readDoc->GetDocumentElement()->GetView().FirstChildElement();
    for (const QString& t : texts) {
      ASSERT_TRUE(child);
      EXPECT_EQ(child.Text(), t);
      EXPECT_EQ(child.AttributeText("a"), t);
      child = child.NextSiblingElement();
    }
  }
  for (const QString& t : texts) {
    const QByteArray utf8 = t.toUtf8();
    EXPECT_EQ(XMLTextToString(utf8.constData(), size_t(utf8.size())), t);
    // The document given out as a text, read again.
    auto doc = CreateXMLDoc();
    auto root = doc->CreateElement(QStringLiteral("R"));
    doc->SetDocumentElement(root);
    root->AddChild(QStringLiteral("T"), t);
    const QString xml = doc->GetXML(false);
    EXPECT_TRUE(xml.contains(QStringLiteral(">") + t + QStringLiteral("<"))) << xml.toStdString();
    EXPECT_EQ(CreateXMLDocFromXML(xml)->GetDocumentElement()->GetChildNodeText(QStringLiteral("T"), QString()), t);
    // Elements made for writing.
    auto written = NewItemElement(true);
    written.element->GetWriter().SetAttribute("a", t);
    written.element->GetWriter().AddChild("T", t);
    written.root->AppendChild(written.element);
    auto backDoc = CreateXMLDocFromXML(written.doc->GetXML(false));
    auto back = backDoc->GetDocumentElement()->GetView();
    EXPECT_EQ(back.FirstChildElement().AttributeText("a"), t);
    EXPECT_EQ(back.FirstChildElement().FirstChildElement().Text(), t);
  }
}

// U+0000 cannot be written (the engine's texts end there): it is left out when a text is set, so
// "a\0bc" is held and saved as "abc", not cut to "a".
TEST(XMLDocument, NulCharactersAreLeftOutWhenATextIsSet) {
  struct Case {
    QString set, held;
  } cases[] = {
      {QStringLiteral("a") + QChar(0) + QStringLiteral("bc"), QStringLiteral("abc")},
      {QString(QChar(0)) + QStringLiteral("abc"), QStringLiteral("abc")},
      {QStringLiteral("abc") + QChar(0), QStringLiteral("abc")},
      {QString(QChar(0)), QString()},
      {QStringLiteral("Gr") + QChar(0) + QStringLiteral("\u00FC\u00DFe ") + QChar(0) + QString(70, u'x'),
       QStringLiteral("Gr\u00FC\u00DFe ") + QString(70, u'x')},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    auto doc = CreateXMLDoc();
    auto root = doc->CreateElement(QStringLiteral("R"));
    doc->SetDocumentElement(root);
    auto added = root->AddChild(QStringLiteral("A"), c.set);
    auto set = root->AddChild(QStringLiteral("S"), QStringLiteral("old"));
    set->SetNodeText(c.set);
    root->SetAttribute(QStringLiteral("a"), c.set);
    EXPECT_EQ(added->GetNodeText(), c.held);
    EXPECT_EQ(set->GetNodeText(), c.held);
    EXPECT_EQ(root->GetAttribute(QStringLiteral("a")), c.held);
    const QString path = dir.filePath(QStringLiteral("n.xml"));
    doc->SaveToFile(path, false);
    auto back = CreateXMLDocFromFile(path)->GetDocumentElement();
    EXPECT_EQ(back->GetChildNodeText(QStringLiteral("A"), QStringLiteral("?")), c.held);
    EXPECT_EQ(back->GetChildNodeText(QStringLiteral("S"), QStringLiteral("?")), c.held);
    EXPECT_EQ(back->GetAttribute(QStringLiteral("a")), c.held);
  }
}
