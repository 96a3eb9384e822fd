#include "ClassesGroups.h"

namespace Keyquill {

KQ_DEFINE_CLASS(TClassesGroups, TObject)

int TClassesGroups::AddGroup()
{
  FGroups.emplace_back();
  return int(FGroups.size()) - 1;
}

TElementClassList* TClassesGroups::GetGroups(int AIndex)
{
  if (AIndex < 0 || AIndex >= int(FGroups.size())) return nullptr;
  return &FGroups[AIndex];
}

TClassesGroups& ClassesGroups()
{
  static TClassesGroups groups = [] {
    TClassesGroups g;
    // The program's six groups exist from the start; element units fill them.
    for (int i = TClassesGroups::cgInline; i <= TClassesGroups::cgSigns; ++i)
      g.AddGroup();
    return g;
  }();
  return groups;
}

} // namespace Keyquill
