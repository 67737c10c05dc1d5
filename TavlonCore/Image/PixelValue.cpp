/*
 * Turns one sampled pair of pixels into the texts a user reads or copies, and measures how far
 * apart the two colours are. Every colour text comes from formattedColor; the PixelSample methods
 * add the handling of an absent side, giving no value where a comparison needs both. The colour
 * distance runs from sRGB bytes through linear light and XYZ to Lab, and then through the
 * CIEDE2000 formula. Nothing here keeps state, so the functions can be called in any order.
 */
#include "Image/PixelValue.h"

#include <cmath>

namespace tavlon {
namespace {

constexpr double pi = 3.141592653589793;
double radians(double degrees) { return degrees * pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / pi; }

// Undoes the sRGB transfer curve, giving linear light from 0 to 1. Channels up to 10 (10 / 255 =
// 0.039) take the straight segment, 11 and above the power curve.
double linear(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The straight line replaces the cube root near black, where the root is infinitely steep. Both
// give about 0.207 at the threshold, and t = 0 gives 16/116, which makes the lightness of black
// exactly 0 in lab.
double labF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// Only positive numbers need a sign added: a negative one brings its own, and zero stays bare.
QString signedNumber(int value) { return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value); }

} // namespace

QString formattedColor(PixelCopyFormat format, int red, int green, int blue, int alpha)
{
    // An opaque colour leaves its alpha out of the text, except in the components format, which
    // states all four numbers.
    const bool opaque = alpha == 255;
    switch (format) {
    case PixelCopyFormat::hex: {
        QString text = QStringLiteral("#%1%2%3")
                           .arg(red, 2, 16, QLatin1Char('0'))
                           .arg(green, 2, 16, QLatin1Char('0'))
                           .arg(blue, 2, 16, QLatin1Char('0'));
        if (!opaque)
            text += QStringLiteral("%1").arg(alpha, 2, 16, QLatin1Char('0'));
        return QStringLiteral("#") + text.mid(1).toUpper();
    }
    case PixelCopyFormat::css: {
        const QString rgb = QStringLiteral("rgb(%1 %2 %3").arg(red).arg(green).arg(blue);
        if (opaque)
            return rgb + QLatin1Char(')');
        // A whole percentage: alpha 128 is 50.2 and is written as 50%.
        const long percent = std::lround(alpha / 255.0 * 100.0);
        return rgb + QStringLiteral(" / %1%)").arg(percent);
    }
    case PixelCopyFormat::components: return QStringLiteral("%1, %2, %3, %4").arg(red).arg(green).arg(blue).arg(alpha);
    case PixelCopyFormat::swiftUI: {
        // QString::number writes a decimal point in every locale, so the result stays valid source
        // code: 144 gives 0.565.
        const auto three = [](int value) { return QString::number(value / 255.0, 'f', 3); };
        QString text = QStringLiteral("Color(.sRGB, red: %1, green: %2, blue: %3").arg(three(red), three(green), three(blue));
        if (!opaque)
            text += QStringLiteral(", opacity: ") + three(alpha);
        return text + QLatin1Char(')');
    }
    }
    return {};
}

QString formatSample(PixelCopyFormat format) { return formattedColor(format, 30, 144, 255, 255); }

std::optional<QString> PixelSample::text(Side side, PixelCopyFormat format) const
{
    const auto& colour = value(side);
    if (!colour)
        return std::nullopt;
    return formattedColor(format, *colour);
}

std::optional<QString> PixelSample::copyText(PixelCopyFormat format) const
{
    // The letters A and B appear only when both sides are present; a single side is copied as the
    // bare colour, ready to paste.
    if (left && right)
        return QStringLiteral("A ") + formattedColor(format, *left) + QStringLiteral("  B ") + formattedColor(format, *right);
    if (left)
        return formattedColor(format, *left);
    if (right)
        return formattedColor(format, *right);
    return std::nullopt;
}

QString PixelSample::coordinatesText() const { return QStringLiteral("%1, %2").arg(x).arg(y); }

std::optional<std::array<int, 4>> PixelSample::delta() const
{
    if (!left || !right)
        return std::nullopt;
    return std::array<int, 4> {right->red - left->red, right->green - left->green, right->blue - left->blue,
        right->alpha - left->alpha};
}

std::optional<QString> PixelSample::deltaText() const
{
    const auto d = delta();
    if (!d)
        return std::nullopt;
    return QStringList {signedNumber((*d)[0]), signedNumber((*d)[1]), signedNumber((*d)[2]), signedNumber((*d)[3])}.join(
        QStringLiteral(", "));
}

std::optional<double> PixelSample::deltaE() const
{
    if (!left || !right)
        return std::nullopt;
    return ColorDifference::deltaE(*left, *right);
}

std::optional<QString> PixelSample::deltaEText() const
{
    const auto value = deltaE();
    if (!value)
        return std::nullopt;
    return QString::asprintf("%.2f", *value);
}

std::optional<bool> PixelSample::isExactMatch() const
{
    // Alpha counts here but not in deltaE: two colours that differ in alpha alone have a
    // difference of 0.00 and still do not match.
    if (!left || !right)
        return std::nullopt;
    return *left == *right;
}

std::array<double, 3> ColorDifference::lab(int red, int green, int blue)
{
    const double r = linear(red);
    const double g = linear(green);
    const double b = linear(blue);
    // The divisors are the D65 white point, so white gives 1 on each axis and comes out as
    // lightness 100 with a and b at about 0.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.072175 * b;
    const double z = (0.0193339 * r + 0.119192 * g + 0.9503041 * b) / 1.08883;
    const double fx = labF(x);
    const double fy = labF(y);
    const double fz = labF(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double ColorDifference::deltaE(const PixelValue& first, const PixelValue& second)
{
    const auto [l1, a1, b1] = lab(first.red, first.green, first.blue);
    const auto [l2, a2, b2] = lab(second.red, second.green, second.blue);
    constexpr double pow25to7 = 6103515625.0;
    const double c1 = std::sqrt(a1 * a1 + b1 * b1);
    const double c2 = std::sqrt(a2 * a2 + b2 * b2);
    const double cBar = (c1 + c2) / 2.0;
    const double cBar7 = std::pow(cBar, 7);
    // Close to 0.5 for greyish pairs and close to 0 for vivid ones. It stretches only the a axis,
    // so hue and chroma must be computed again from a1p and a2p.
    const double g = 0.5 * (1.0 - std::sqrt(cBar7 / (cBar7 + pow25to7)));
    const double a1p = (1.0 + g) * a1;
    const double a2p = (1.0 + g) * a2;
    const double c1p = std::sqrt(a1p * a1p + b1 * b1);
    const double c2p = std::sqrt(a2p * a2p + b2 * b2);
    const auto hue = [](double b, double ap) {
        if (ap == 0.0 && b == 0.0)
            return 0.0;
        const double h = degrees(std::atan2(b, ap));
        // atan2 gives -180 to 180; the hue arithmetic below expects 0 to 360.
        return h < 0 ? h + 360.0 : h;
    };
    const double h1p = hue(b1, a1p);
    const double h2p = hue(b2, a2p);
    const double dLp = l2 - l1;
    const double dCp = c2p - c1p;
    double dhp = 0.0;
    double hBarP = 0.0;
    if (c1p * c2p == 0.0) {
        hBarP = h1p + h2p;
    } else {
        dhp = h2p - h1p;
        // Takes the short way round the circle: hues 350 and 10 differ by -340, which becomes 20.
        // Their mean below is (360 - 360) / 2 = 0, not the opposite hue 180.
        if (dhp > 180.0)
            dhp -= 360.0;
        else if (dhp < -180.0)
            dhp += 360.0;
        if (std::abs(h1p - h2p) <= 180.0)
            hBarP = (h1p + h2p) / 2.0;
        else if (h1p + h2p < 360.0)
            hBarP = (h1p + h2p + 360.0) / 2.0;
        else
            hBarP = (h1p + h2p - 360.0) / 2.0;
    }
    // Turns the hue angle into a distance, so that it can be added to the lightness and chroma
    // differences.
    const double dHp = 2.0 * std::sqrt(c1p * c2p) * std::sin(radians(dhp / 2.0));
    const double lBarP = (l1 + l2) / 2.0;
    const double cBarP = (c1p + c2p) / 2.0;
    const double t = 1.0 - 0.17 * std::cos(radians(hBarP - 30.0)) + 0.24 * std::cos(radians(2.0 * hBarP))
        + 0.32 * std::cos(radians(3.0 * hBarP + 6.0)) - 0.20 * std::cos(radians(4.0 * hBarP - 63.0));
    const double dTheta = 30.0 * std::exp(-std::pow((hBarP - 275.0) / 25.0, 2));
    const double cBarP7 = std::pow(cBarP, 7);
    const double rc = 2.0 * std::sqrt(cBarP7 / (cBarP7 + pow25to7));
    const double lMinus = (lBarP - 50.0) * (lBarP - 50.0);
    // The weight is 1 at a mean lightness of 50 and grows towards black and white, where the same
    // step counts for less.
    const double sl = 1.0 + 0.015 * lMinus / std::sqrt(20.0 + lMinus);
    const double sc = 1.0 + 0.045 * cBarP;
    const double sh = 1.0 + 0.015 * cBarP * t;
    // Joins chroma and hue for saturated blues: dTheta peaks at hue 275 and fades quickly to both
    // sides. The factor is never positive.
    const double rt = -std::sin(radians(2.0 * dTheta)) * rc;
    const double termL = dLp / sl;
    const double termC = dCp / sc;
    const double termH = dHp / sh;
    return std::sqrt(termL * termL + termC * termC + termH * termH + rt * termC * termH);
}

} // namespace tavlon
