// XML documents, nodes and node lists: the one way every file and text of the system in XML is
// read and written. UTF-8 files with a declaration, optional two-blank indentation with CR LF,
// element-only content after reading indented text, XPath 1.0 selection relative to a node, and
// missing attributes read as empty text. The XML engine stays behind these interfaces.
// A document is used by one thread at a time, reading included: reading it as nodes can change
// how it is held (elements written as text, the texts a parse left in their elements).
#pragma once

#include "framework/exception.h"
#include "framework/interface.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QIODevice;

namespace velora {

class ISXMLDocument;
class ISXMLNode;
class ISXMLNodeList;
class ISXMLNodeListEnumerator;

// A light view of one node of a parsed document, for code that reads many elements in one pass
// (the persistence reads every field of every stored object through it). It owns nothing: it is
// valid only while a wrapper of the same document (ISXMLNode) is held, and it never makes an
// object. Names and attribute values are the engine's UTF-8 texts, so that names are compared as
// bytes. An empty view stands for "no such element".
class TXMLElementView {
public:
  TXMLElementView() = default;

  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const TXMLElementView& other) const { return node_ == other.node_; }
  bool IsElement() const;
  // The name as UTF-8 ("" for an empty view).
  const char* Name() const;
  bool NameIs(const char* utf8) const;
  // As ISXMLNode::GetNodeText: empty without children, the single text child, else EXMLError.
  QString Text() const;
  // The same as the engine's UTF-8 text, for readers of numbers and keys that need no QString.
  const char* TextUtf8() const;
  // TextUtf8 of a view known to be an element or empty (the child elements the walks below give
  // out), which the engine is not asked for its type.
  const char* ElementTextUtf8() const;
  bool HasAttribute(const char* utf8Name) const;
  // The attribute's UTF-8 value; "" when missing.
  const char* Attribute(const char* utf8Name) const;
  QString AttributeText(const char* utf8Name) const;
  // Child elements only: text, comments and processing instructions are passed over.
  TXMLElementView FirstChildElement() const;
  TXMLElementView NextSiblingElement() const;
  // The same, passing over the elements of other names.
  TXMLElementView FirstChildElement(const char* utf8Name) const;
  TXMLElementView NextSiblingElement(const char* utf8Name) const;
  // The last child elements named `firstName` and `secondName` (empty views where there are none),
  // found in one pass: a stored pair such as a map entry's name and value.
  void LastChildElements(const char* firstName, const char* secondName, TXMLElementView& first,
                         TXMLElementView& second) const;

private:
  friend class TXMLElementViewAccess;
  explicit TXMLElementView(void* node) : node_(node) {}
  void* node_ = nullptr;
};

// The engine's UTF-8 texts as the views give them out: as QString::fromUtf8 makes them, except
// that a U+FEFF at the start is kept as the character it is; ASCII (most stored text) widened
// without decoding. The first writes into `out`, which has room for
// `size` units, and returns the units written.
size_t XMLTextToUtf16(const char* utf8, size_t size, char16_t* out);
QString XMLTextToString(const char* utf8, size_t size);

class TXMLRecorder;

// One attribute given as UTF-8, for TXMLElementWriter::AddChildWithAttributesUtf8.
struct TXMLAttributeUtf8 {
  const char* name;
  const char* value;
  size_t size;
};

// A light handle for adding to one element of a document being built, for code that writes many
// elements in one pass (the persistence writes every field of every saved object through it). Like
// a view it owns nothing and makes no object: it is valid only while a wrapper of the same document
// is held. Names are UTF-8; texts are converted as they are written. Each call does what the
// wrapper call of the same name does (ISXMLNode::AddChild, SetAttribute).
// A writer of an element made by ISXMLDocument::CreateElementForWriting adds to that element's
// text directly, without nodes; anything it cannot write that way (an attribute after the
// element's content, a name that would not read back, an element already closed) turns the text
// into nodes first and is done on them, with the same result.
class TXMLElementWriter {
public:
  TXMLElementWriter() = default;
  // A writer for the view's element; using it raises EXMLError unless the view is an element.
  explicit TXMLElementWriter(const TXMLElementView& element);
  // The writer of a wrapper's element.
  static TXMLElementWriter Of(ISXMLNode& node);

  // Whether the writer stands for an element (a default-made one does not).
  explicit operator bool() const { return rec_ != nullptr || static_cast<bool>(view_); }
  // Whether what is added goes straight into the element's text (not into nodes).
  bool WritesText() const;
  // A view of the element; an element written as text is made into nodes for it.
  TXMLElementView View() const;
  // A new child element appended last, with a text child unless `text` is empty.
  TXMLElementWriter AddChild(const char* utf8Name, QStringView text = {}) const;
  TXMLElementWriter AddChildUtf8(const char* utf8Name, const char* utf8Text, size_t size) const;
  // A new empty child element appended last with these attributes in this order, as AddChild
  // followed by SetAttributeUtf8 for each (elements of many attributes alike, such as an item's
  // cue markers, are written in one step).
  TXMLElementWriter AddChildWithAttributesUtf8(const char* utf8Name,
                                               std::initializer_list<TXMLAttributeUtf8> attributes) const;
  // Sets the attribute, adding it when the element has none of that name.
  void SetAttribute(const char* utf8Name, QStringView value) const;
  void SetAttributeUtf8(const char* utf8Name, const char* utf8Value, size_t size) const;
  bool HasChildren() const;
  // Moves the element out of its parent into the document's detached elements (as an element made
  // by CreateElement and never appended), where wrappers of it stay valid.
  void Detach() const;

private:
  friend class TXMLElementViewAccess;
  TXMLElementWriter(TXMLRecorder* recorder, int id) : rec_(recorder), id_(id) {}

  TXMLElementView view_;
  TXMLRecorder* rec_ = nullptr;  // set for an element written as text
  int id_ = 0;                   // which element of the recorder's (0: its own)
};

// Parse errors (with reason, line and position), unreadable files, unknown encodings, bad XPath
// expressions and misuse of text access on elements with element content.
class EXMLError : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EXMLError"); }
};

// One XML document. Nodes made by CreateElement belong to it but stay detached until appended.
class ISXMLDocument : public virtual IInterface {
public:
  static constexpr const char* kGUID = "{337491F9-3B7B-47DB-915A-FF90EAEEF1D4}";

  // The root element; empty when the document has none.
  virtual Ref<ISXMLNode> GetDocumentElement() = 0;
  // Makes the node the root element, replacing any previous one.
  virtual void SetDocumentElement(const Ref<ISXMLNode>& iNode) = 0;
  virtual Ref<ISXMLNode> CreateElement(const QString& iTagName) = 0;
  // As CreateElement, for a caller that mostly adds children and attributes before the element
  // is appended and written out (objects saving their fields): what is added is kept as text,
  // which is written out as it is. Any other use of the element or of a node around it makes the
  // text into nodes first, so callers see no difference.
  virtual Ref<ISXMLNode> CreateElementForWriting(const QString& iTagName) = 0;
  // Appends a processing instruction after the document's other top-level nodes.
  virtual void AddProcessingInstructions(const QString& iName, const QString& iText) = 0;
  // Kept for callers that declare prefixes; the engine matches prefixed names literally.
  virtual void SetSelectionNamespaces(const QString& iValue) = 0;
  // The root element's text, without declaration or top-level processing instructions.
  virtual QString GetXML(bool iIndent) = 0;
  virtual void SetXML(const QString& iValue) = 0;
  // Exactly the bytes SaveToStream writes.
  virtual QByteArray GetXMLUTF8(bool iIndent) = 0;
  virtual void SetXMLUTF8(const QByteArray& iValue) = 0;
  virtual void LoadFromFile(const QString& iFilename) = 0;
  // Written atomically: a temporary file in the same folder replaces the old file when complete.
  virtual void SaveToFile(const QString& iFilename, bool iIndent) = 0;
  virtual void LoadFromStream(QIODevice& iStream) = 0;
  virtual void SaveToStream(QIODevice& iStream, bool iIndent) = 0;
};

// A node of a document: an element, a text, comment or processing instruction, or an attribute
// selected by XPath. Every call that returns a node makes a new wrapper; two wrappers may stand
// for the same node. A node keeps the memory of its document alive, not the document object.
class ISXMLNode : public virtual IInterface {
public:
  static constexpr const char* kGUID = "{58973479-CBA8-4838-BF5F-DE02BA1B7DA9}";

  // The document the node came from; empty once that document object is gone.
  virtual Ref<ISXMLDocument> GetOwnerDocument() = 0;
  virtual QString GetNodeName() = 0;
  // An element with exactly one child, which is text.
  virtual bool IsTextElement() = 0;
  // An element's single text child (empty without children); other nodes' value.
  virtual QString GetNodeText() = 0;
  virtual void SetNodeText(const QString& iValue) = 0;
  virtual bool HasAttribute(const QString& iName) = 0;
  // Empty text for a missing attribute.
  virtual QString GetAttribute(const QString& iName) = 0;
  virtual void SetAttribute(const QString& iName, const QString& iValue) = 0;
  // name=value of every attribute with a non-empty value, in document order.
  virtual void GetAttributes(QStringList& iResultList) = 0;
  virtual Ref<ISXMLNodeList> GetChildNodes() = 0;
  // A new element with the given text (also when empty), appended as the last child.
  virtual Ref<ISXMLNode> AddChild(const QString& iName, const QString& iValue) = 0;
  // Appends the node as the last child; a node with a parent is moved.
  virtual void AppendChild(const Ref<ISXMLNode>& iNode) = 0;
  // The text of SelectNode(iName), or iDefault when nothing matches.
  virtual QString GetChildNodeText(const QString& iName, const QString& iDefault) = 0;
  virtual Ref<ISXMLNode> SelectNode(const QString& iPath) = 0;
  virtual Ref<ISXMLNodeList> SelectNodes(const QString& iPath) = 0;
  virtual QString GetXML(bool iIndent) = 0;
  // The first direct child element with exactly this name, or empty. The persistence code looks
  // fields up by key with it, without going through XPath.
  virtual Ref<ISXMLNode> FindChildElement(const QString& iName) = 0;
  // Whether this is an element node.
  virtual bool IsElement() = 0;
  // A view of this node (empty for an attribute selected by XPath).
  virtual TXMLElementView GetView() = 0;
  // A wrapper for a node of this node's document, reached through views of it; EXMLError for a
  // view of another document.
  virtual Ref<ISXMLNode> WrapView(const TXMLElementView& iView) = 0;
  // The writer of this element (TXMLElementWriter::Of), and a wrapper for an element written
  // through a writer of this node's document.
  virtual TXMLElementWriter GetWriter() = 0;
  virtual Ref<ISXMLNode> WrapWriter(const TXMLElementWriter& iWriter) = 0;
};

class ISXMLNodeList : public virtual IInterface {
public:
  static constexpr const char* kGUID = "{05308D52-30C6-4230-9BA7-10E034B66F3C}";

  virtual int GetCount() = 0;
  virtual Ref<ISXMLNode> GetItem(int iIndex) = 0;
  virtual Ref<ISXMLNodeListEnumerator> GetEnumerator() = 0;
};

class ISXMLNodeListEnumerator : public virtual IInterface {
public:
  static constexpr const char* kGUID = "{C8A41CCA-5EDF-439C-81E6-2ABC696ADFB1}";

  virtual Ref<ISXMLNode> GetCurrent() = 0;
  virtual bool MoveNext() = 0;
};

// The node's document; EXMLError when that document object no longer exists (nodes do not keep it
// alive), so that code writing new elements next to a node fails clearly.
Ref<ISXMLDocument> RequireOwnerDocument(const Ref<ISXMLNode>& iNode);
Ref<ISXMLDocument> RequireOwnerDocument(ISXMLNode& iNode);

// A new empty document: declaration version "1.0", no root element.
Ref<ISXMLDocument> CreateXMLDoc();
Ref<ISXMLDocument> CreateXMLDocFromXML(const QString& iXML);
Ref<ISXMLDocument> CreateXMLDocFromFile(const QString& iFilename);

}  // namespace velora
