#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <vector>

namespace tavlon {

// One gitignore pattern body compiled for matching without backtracking: the tokens are
// advanced together over the bytes of the subject's UTF-8 form, so a match costs pattern length × subject
// length at worst, whatever the pattern (a line such as "*a*a*a*a*a*b" costs no more than any
// other of its length).
//
// The language is git's: "*" and "?" never cross "/"; "**/" is any run of whole folders
// (possibly none); a "**" ending the pattern is anything; any other "**" is a plain "*". Those
// two hold only for a "**" at the start, after a "/", or right after the literal text in front
// of the first wildcard (git matches that text apart and the rest from its start): "*a**/b" does
// not take "xa/y/b". In a pattern without a "/", matched against the last name alone, every "**"
// is a "*";
// "[…]", "[!…]" and "[^…]" with ranges and POSIX classes ("[[:digit:]]") match one byte other
// than "/"; "\" makes the next character literal. Like git, "?" and "[…]" take one byte, not one
// character: "?" does not match "ä" (two bytes), and "[ä-ö]" is a set of bytes that matches no
// whole "ö". An unclosed "[" or a lone "\" at the
// end makes a pattern that matches nothing, as git does.
class GlobPattern {
public:
    // `anywhere`: the pattern may match at any folder depth ("(?:.*/)?" in front).
    GlobPattern(QStringView body, bool anywhere);

    bool matches(QStringView subject) const;
    // The same with the subject's last component already cut out (callers testing many patterns
    // against one path cut it once).
    bool matches(QStringView subject, QStringView lastComponent) const;

private:
    enum class Kind : unsigned char { literal, any, set, star, anyRun, folders, foldersInside, end };
    struct Token {
        Kind kind;
        bool negatedSet = false;
        unsigned char ch = 0; // a byte of the pattern's UTF-8 form
        int setIndex = -1;
    };
    struct Range {
        unsigned char low;
        unsigned char high;
    };
    struct CharSet {
        std::vector<Range> ranges;
        unsigned classes = 0; // bit per POSIX class
    };

    void compile(const QByteArray& body, bool anywhere);
    bool parseSet(const QByteArray& body, qsizetype& i);
    bool inSet(const CharSet& set, unsigned char c) const;
    bool matchesName(QStringView name) const;
    bool run(QStringView subject) const;

    std::vector<Token> tokens_;
    std::vector<CharSet> sets_;
    bool never_ = false;
    // The pattern matches at any depth and no token can take a "/": only the last path
    // component can match, which needs no walk over the folders in front.
    bool nameOnly_ = false;
    // Shapes answered without the token walk: a literal name, "*suffix", "prefix*", "prefix**".
    enum class Shape : unsigned char { general, exact, suffix, prefix, prefixAnything } shape_ = Shape::general;
    QString text_;
    // The literal text every match starts and ends with (general shape only): most paths fail
    // these before any walk.
    QString head_;
    QString tail_;
};

} // namespace tavlon
