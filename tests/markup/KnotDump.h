#pragma once
// A compact one-line picture of a knot tree for comparing parse results:
// name(attr,attr=value){sub,sub}; an attribute without value shows its name only, byte data as #hex.
#include "markup/Knot.h"

#include <string>

namespace Keyquill::Test {

inline std::string Dump(const TKnot* AKnot)
{
  std::string text;
  // Iterative, so the dump works on deep trees too.
  const TNode* n = AKnot;
  while (n) {
    auto* k = static_cast<const TKnot*>(n);
    text += k->Name().toStdString();
    if (k->Params()) {
      text += '(';
      for (const TKnotParam* p = k->Params(); p; p = p->Next()) {
        if (p != k->Params()) text += ',';
        text += p->Name.toStdString();
        if (p->Kind() == TKnotParam::pkText)
          text += '=' + p->Value().toStdString();
        else if (p->Stream())
          text += "=#" + p->Stream()->toHex().toUpper().toStdString();
      }
      text += ')';
    }
    if (n->FirstSub) {
      text += '{';
      n = n->FirstSub;
      continue;
    }
    while (n != AKnot && !n->Next) {
      n = n->Parent;
      text += '}';
    }
    if (n == AKnot) break;
    text += ',';
    n = n->Next;
  }
  return text;
}

// The dump of what the writer writes of a tree: knots without a name are left out with their
// subtrees, so a nameless root leaves nothing.
inline std::string DumpWritten(const TKnot* AKnot)
{
  if (AKnot->Name().isEmpty()) return std::string();
  TKnot copy;
  copy.Assign(AKnot);
  TNode* n = copy.FirstSub;
  while (n) {
    if (!static_cast<TKnot*>(n)->Name().isEmpty()) {
      n = n->NextInOrder(&copy);
      continue;
    }
    TNode* gone = n;
    while (n != &copy && !n->Next)
      n = n->Parent;
    n = n == &copy ? nullptr : n->Next;
    delete gone;
  }
  return Dump(&copy);
}

// A test name for a table row: its index and the letters and digits of its text.
inline std::string CaseName(size_t AIndex, const char16_t* AText)
{
  std::string name = std::to_string(AIndex);
  if (AText) {
    name += '_';
    for (const char16_t* c = AText; *c && name.size() < 24; ++c)
      if ((*c >= u'a' && *c <= u'z') || (*c >= u'A' && *c <= u'Z') || (*c >= u'0' && *c <= u'9'))
        name += char(*c);
  }
  return name;
}

} // namespace Keyquill::Test
