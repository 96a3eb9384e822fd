#pragma once
// Numbered groups of element classes that say which classes may stand where.
#include "Element.h"

#include <vector>

namespace Keyquill {

class TClassesGroups : public TObject
{
  KQ_OBJECT(TClassesGroups, TObject)
public:
  // The groups of this program
  static constexpr int cgInline = 0;
  static constexpr int cgComment = 1;
  static constexpr int cgText2 = 2;
  static constexpr int cgText3 = 3;
  static constexpr int cgDocument = 4;
  static constexpr int cgSigns = 5;

  int AddGroup();
  // Null for an index that names no group.
  TElementClassList* GetGroups(int AIndex);
  int Count() const { return int(FGroups.size()); }

private:
  std::vector<TElementClassList> FGroups;
};

// The program's groups, filled at start by the units that define element classes.
TClassesGroups& ClassesGroups();

} // namespace Keyquill
