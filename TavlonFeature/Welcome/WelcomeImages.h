#pragma once

#include <QtGui/QIcon>
#include <QtGui/QImage>

namespace tavlon {

// The welcome screen's pictures, built into the application as resources and decoded once per
// process, on first use, for every welcome screen of every window. Main thread.
namespace WelcomeImages {

// The picture behind the left column; a null image when it is missing or does not decode.
const QImage& backdrop();

// The logo drawn above the product name: the "TavlonLogo" picture, else the application's
// window icon, else the "square.on.square.dashed" symbol.
const QIcon& logo();

// The rule behind logo(), for the given resource picture and window icon.
QIcon logoFrom(const QImage& resource, const QIcon& windowIcon);

// The two resource paths.
QString backdropPath();
QString logoPath();

} // namespace WelcomeImages

} // namespace tavlon
