#pragma once

#include <QIcon>

// An icon of the desktop's icon theme, looked up when it is first drawn or asked about. Looking a
// theme up loads the icon engine plugins and reads the theme's folders; a start shows no menu, so
// it should pay for none of that.
QIcon ThemeIcon(const QString& AName);
