// The maker's addresses, the one place the program keeps them: the about
// window's two links and the Help menu's web site item open these.
#pragma once

#include <QString>

namespace trevalux::app {

inline const QString kProductVersionText = QStringLiteral("Version 2.0");
inline const QString kWebsiteUrl = QStringLiteral("https://quillon.example/trevalux/");
inline const QString kSupportMailUrl = QStringLiteral("mailto:support@quillon.example");

} // namespace trevalux::app
