// The word lists and switches of the built-in C-like languages and of Twig expressions.
#include "Syntax/BuiltInSpecs.h"

namespace tavlon {

namespace {

// Each word is a null-terminated UTF-16 literal, copied into the set as a QString exactly as
// written, case included. The call adds to what the set already holds, so a spec that starts as a
// copy of another is extended by calling this again.
void addWords(WordSet& set, std::initializer_list<const char16_t*> words)
{
    for (const char16_t* word : words)
        set.insert(QString::fromUtf16(word));
}

// Describes one kind of string: its quote text, whether it may run past the end of a line, and its
// escape. With escapes false the optional stays empty, which is for quotes in which a backslash is
// an ordinary character; with true it holds a single backslash.
LanguageSpec::StringDelim delimiter(const char16_t* text, bool multiline, bool escapes)
{
    return { QString::fromUtf16(text), multiline,
        escapes ? std::optional<QString>(QStringLiteral("\\")) : std::nullopt };
}

// Declared ahead of the makers because four of them start from another language's finished spec:
// TypeScript from JavaScript, SCSS from CSS, and C++ and Objective-C from C. The definitions, each
// of which calls its maker, come after the makers.
const LanguageSpec& swiftSpec();
const LanguageSpec& javascriptSpec();
const LanguageSpec& typescriptSpec();
const LanguageSpec& phpSpec();
const LanguageSpec& pythonSpec();
const LanguageSpec& cssSpec();
const LanguageSpec& scssSpec();
const LanguageSpec& shellSpec();
const LanguageSpec& goSpec();
const LanguageSpec& rustSpec();
const LanguageSpec& cSpec();
const LanguageSpec& cppSpec();
const LanguageSpec& csharpSpec();
const LanguageSpec& javaSpec();
const LanguageSpec& kotlinSpec();
const LanguageSpec& scalaSpec();
const LanguageSpec& dartSpec();
const LanguageSpec& rubySpec();
const LanguageSpec& luaSpec();
const LanguageSpec& perlSpec();
const LanguageSpec& rSpec();
const LanguageSpec& sqlSpec();
const LanguageSpec& tomlSpec();
const LanguageSpec& iniSpec();
const LanguageSpec& dockerfileSpec();
const LanguageSpec& makefileSpec();
const LanguageSpec& cmakeSpec();
const LanguageSpec& nginxSpec();
const LanguageSpec& apacheSpec();
const LanguageSpec& graphqlSpec();
const LanguageSpec& protobufSpec();
const LanguageSpec& hclSpec();
const LanguageSpec& zigSpec();
const LanguageSpec& elixirSpec();
const LanguageSpec& erlangSpec();
const LanguageSpec& haskellSpec();
const LanguageSpec& clojureSpec();
const LanguageSpec& objectivecSpec();

// Fills a fresh spec; whatever is not assigned keeps the default of LanguageSpec. The other makers
// follow the same pattern: word sets first, then comments, strings and switches.
LanguageSpec makeSwiftSpec()
{
    LanguageSpec spec;
    // The sets hold bare words without context, so words that Swift reserves only in certain
    // places, such as get, set and willSet, stand beside fully reserved ones such as func.
    addWords(spec.keywords,
        { u"associatedtype", u"class", u"deinit", u"enum", u"extension", u"fileprivate", u"func", u"import", u"init",
            u"inout", u"internal", u"let", u"open", u"operator", u"private", u"protocol", u"public", u"rethrows",
            u"static", u"struct", u"subscript", u"typealias", u"var", u"actor", u"async", u"await", u"throws", u"throw",
            u"try", u"break", u"case", u"continue", u"default", u"defer", u"do", u"else", u"fallthrough", u"for",
            u"guard", u"if", u"in", u"repeat", u"return", u"switch", u"where", u"while", u"as", u"is", u"some", u"any",
            u"catch", u"self", u"Self", u"super", u"mutating", u"nonmutating", u"convenience", u"required", u"final",
            u"lazy", u"weak", u"unowned", u"override", u"indirect", u"dynamic", u"willSet", u"didSet", u"get",
            u"set" });
    addWords(spec.types,
        { u"Int", u"UInt", u"Double", u"Float", u"Bool", u"String", u"Character", u"Array", u"Dictionary", u"Set",
            u"Optional", u"Void", u"Data", u"Date", u"URL", u"Result" });
    addWords(spec.constants, { u"true", u"false", u"nil" });
    spec.lineComments = { QStringLiteral("//") };
    // Swift lets block comments nest, and the third value is true here; for languages such as C,
    // where the first end marker closes the comment, it is false.
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), true };
    // The triple quote stands ahead of the single one that it begins with. A reader going down the
    // list in the other order would take the first two quotes of a triple as an empty string and
    // the third as the start of another.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"\"", false, true) };
    // Attributes such as @escaping are not in the word lists; this switch is set for languages
    // that write such names with an at sign.
    spec.atPrefix = true;
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Serves JavaScript and is also the base of the TypeScript spec, so a word or switch changed here
// changes both.
LanguageSpec makeJavascriptSpec()
{
    LanguageSpec spec;
    // Contextual words such as of, from, as, get and set are included, although JavaScript also
    // allows them as ordinary names.
    addWords(spec.keywords,
        { u"async", u"await", u"break", u"case", u"catch", u"class", u"const", u"continue", u"debugger", u"default",
            u"delete", u"do", u"else", u"export", u"extends", u"finally", u"for", u"function", u"if", u"import", u"in",
            u"instanceof", u"let", u"new", u"of", u"return", u"static", u"super", u"switch", u"this", u"throw", u"try",
            u"typeof", u"var", u"void", u"while", u"with", u"yield", u"get", u"set", u"from", u"as" });
    // Besides constructors such as Map and Promise, this set holds the global objects JSON, Math
    // and console, which are not types in the language itself.
    addWords(spec.types,
        { u"Array", u"Object", u"String", u"Number", u"Boolean", u"Symbol", u"BigInt", u"Map", u"Set", u"Promise",
            u"Date", u"RegExp", u"Error", u"JSON", u"Math", u"console" });
    addWords(spec.constants, { u"true", u"false", u"null", u"undefined", u"NaN", u"Infinity" });
    spec.lineComments = { QStringLiteral("//") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    // Template literals in backticks may span lines and take backslash escapes; the two ordinary
    // quotes end on their own line.
    spec.strings = { delimiter(u"`", true, true), delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Starts from a copy of the JavaScript spec, so comments, strings and switches are inherited and
// only words are added. The copy leaves the shared JavaScript spec untouched.
LanguageSpec makeTypescriptSpec()
{
    LanguageSpec spec = javascriptSpec();
    addWords(spec.keywords,
        { u"interface", u"type", u"enum", u"namespace", u"declare", u"abstract", u"implements", u"private",
            u"protected", u"public", u"readonly", u"keyof", u"infer", u"is", u"satisfies", u"override", u"module" });
    // Matching the case matters: string and number join the inherited String and Number as
    // separate entries. The word void is now in both sets, since JavaScript already has it as a
    // keyword.
    addWords(spec.types,
        { u"string", u"number", u"boolean", u"any", u"unknown", u"never", u"void", u"object", u"bigint", u"symbol",
            u"Record", u"Partial", u"Readonly", u"Pick", u"Omit" });
    return spec;
}

// Covers the PHP language itself; the word lists name no library functions. The colon forms of its
// blocks bring their own closing words, such as endif and endforeach.
LanguageSpec makePhpSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"abstract", u"and", u"array", u"as", u"break", u"callable", u"case", u"catch", u"class", u"clone", u"const",
            u"continue", u"declare", u"default", u"do", u"echo", u"else", u"elseif", u"empty", u"enddeclare", u"endfor",
            u"endforeach", u"endif", u"endswitch", u"endwhile", u"enum", u"extends", u"final", u"finally", u"fn",
            u"for", u"foreach", u"function", u"global", u"goto", u"if", u"implements", u"include", u"include_once",
            u"instanceof", u"insteadof", u"interface", u"isset", u"list", u"match", u"namespace", u"new", u"or",
            u"print", u"private", u"protected", u"public", u"readonly", u"require", u"require_once", u"return",
            u"static", u"switch", u"throw", u"trait", u"try", u"unset", u"use", u"var", u"while", u"xor", u"yield",
            u"self", u"parent" });
    // The word self is a keyword above and a type here, as PHP uses it both before :: and in type
    // declarations.
    addWords(spec.types, { u"int", u"float", u"string", u"bool", u"void", u"object", u"mixed", u"iterable", u"self" });
    // Both spellings are listed because keywordsCaseInsensitive is not assigned in this spec,
    // while PHP accepts either form.
    addWords(spec.constants, { u"true", u"false", u"null", u"TRUE", u"FALSE", u"NULL" });
    // PHP has two line comment markers, so the list has two entries; most specs here need one.
    spec.lineComments = { QStringLiteral("//"), QStringLiteral("#") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    // A dollar sign begins every PHP variable, so variables are told from other words by this
    // prefix rather than by a list.
    spec.variablePrefix = QStringLiteral("$");
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Leaves blockComment unassigned, because Python has only line comments; a triple-quoted text is a
// string and is handled as one.
LanguageSpec makePythonSpec()
{
    LanguageSpec spec;
    // Includes the soft keywords match and case, and also self and cls, which are names by
    // convention only and not reserved by Python.
    addWords(spec.keywords,
        { u"and", u"as", u"assert", u"async", u"await", u"break", u"class", u"continue", u"def", u"del", u"elif",
            u"else", u"except", u"finally", u"for", u"from", u"global", u"if", u"import", u"in", u"is", u"lambda",
            u"nonlocal", u"not", u"or", u"pass", u"raise", u"return", u"try", u"while", u"with", u"yield", u"match",
            u"case", u"self", u"cls" });
    addWords(spec.types,
        { u"int", u"float", u"str", u"bool", u"bytes", u"list", u"dict", u"set", u"tuple", u"frozenset", u"object",
            u"type", u"complex", u"range" });
    // True, False and None are written with a capital, as Python requires; capitalizedType is not
    // assigned in this spec.
    addWords(spec.constants, { u"True", u"False", u"None", u"NotImplemented", u"Ellipsis" });
    spec.lineComments = { QStringLiteral("#") };
    // Both triple quotes come before both single ones, so that neither kind can be mistaken for an
    // empty string followed by an open quote. Only the triple forms may span lines.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"'''", true, true), delimiter(u"\"", false, true),
        delimiter(u"'", false, true) };
    // Decorators such as @property start with an at sign.
    spec.atPrefix = true;
    spec.functionCalls = true;
    return spec;
}

// Leaves lineComments unassigned, because plain CSS has no line comment and two slashes can appear
// inside an unquoted url() value. Also the base of the SCSS spec.
LanguageSpec makeCssSpec()
{
    LanguageSpec spec;
    // Lists general value words and the joining words of queries, not property names. The word
    // important is stored without its exclamation mark.
    addWords(spec.keywords,
        { u"important", u"inherit", u"initial", u"unset", u"auto", u"none", u"and", u"or", u"not", u"only", u"from",
            u"to" });
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.atPrefix = true;
    // Set only for CSS and, through the copy, for SCSS: both write colours such as #ff8800 after a
    // hash sign.
    spec.hashHex = true;
    // Values such as calc() and rgb() have the form of a call.
    spec.functionCalls = true;
    return spec;
}

// Extends a copy of the CSS spec, keeping its block comment, strings, at sign, hash colours and
// calls. Files ending in "sass" are mapped to this language too.
LanguageSpec makeScssSpec()
{
    LanguageSpec spec = cssSpec();
    // Stored without the at sign that precedes many of them in source, as in @mixin and @include.
    addWords(spec.keywords,
        { u"if", u"else", u"each", u"for", u"while", u"mixin", u"include", u"function", u"return", u"extend", u"use",
            u"forward", u"import", u"content", u"default" });
    // The line comment and the dollar variables are the two pieces of syntax that SCSS adds to
    // what was copied.
    spec.lineComments = { QStringLiteral("//") };
    spec.variablePrefix = QStringLiteral("$");
    return spec;
}

// Shared by sh, bash, zsh, ksh and fish, since detection maps all of their extensions to one
// language.
LanguageSpec makeShellSpec()
{
    LanguageSpec spec;
    // Reserved words such as if and esac are mixed with builtins such as cd, echo and trap, which
    // the shell itself treats as commands.
    addWords(spec.keywords,
        { u"if", u"then", u"else", u"elif", u"fi", u"case", u"esac", u"for", u"select", u"while", u"until", u"do",
            u"done", u"in", u"function", u"time", u"coproc", u"return", u"break", u"continue", u"local", u"declare",
            u"export", u"readonly", u"unset", u"shift", u"eval", u"exec", u"source", u"alias", u"set", u"trap", u"echo",
            u"printf", u"read", u"cd", u"test" });
    addWords(spec.constants, { u"true", u"false" });
    spec.lineComments = { QStringLiteral("#") };
    // Both quotes may span lines in a shell. In single quotes a backslash is plain text, so '\' is
    // a complete string; with an escape set, its closing quote would be skipped and the string
    // would run on.
    spec.strings = { delimiter(u"\"", true, true), delimiter(u"'", true, false) };
    spec.variablePrefix = QStringLiteral("$");
    // functionCalls is not assigned: a shell runs a function by its bare name, with no parentheses
    // after it.
    return spec;
}

// Go's predeclared names are split between the types and constants sets, while the keywords set
// holds reserved words alone.
LanguageSpec makeGoSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"break", u"case", u"chan", u"const", u"continue", u"default", u"defer", u"else", u"fallthrough", u"for",
            u"func", u"go", u"goto", u"if", u"import", u"interface", u"map", u"package", u"range", u"return", u"select",
            u"struct", u"switch", u"type", u"var" });
    addWords(spec.types,
        { u"bool", u"string", u"int", u"int8", u"int16", u"int32", u"int64", u"uint", u"uint8", u"uint16", u"uint32",
            u"uint64", u"uintptr", u"byte", u"rune", u"float32", u"float64", u"complex64", u"complex128", u"error",
            u"any" });
    // iota is a predeclared identifier that counts within a const block, and is listed with the
    // constants for that reason.
    addWords(spec.constants, { u"true", u"false", u"nil", u"iota" });
    spec.lineComments = { QStringLiteral("//") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    // A backtick opens a raw string, which may span lines and has no escapes, so `\` is complete.
    // This differs from the JavaScript spec, where the same character has both features. The
    // single quote is for rune literals such as '\n'.
    spec.strings = { delimiter(u"`", true, false), delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    // Go exports a name by giving it a capital first letter, and its exported types have that
    // form.
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Covers Rust's reserved words together with union, which is a keyword only in the position of a
// declaration.
LanguageSpec makeRustSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"as", u"async", u"await", u"break", u"const", u"continue", u"crate", u"dyn", u"else", u"enum", u"extern",
            u"fn", u"for", u"if", u"impl", u"in", u"let", u"loop", u"match", u"mod", u"move", u"mut", u"pub", u"ref",
            u"return", u"self", u"Self", u"static", u"struct", u"super", u"trait", u"type", u"unsafe", u"use", u"where",
            u"while", u"union" });
    // Built-in types such as i32 and str have small letters, so they can be found only through
    // this list; Vec, Option and other library types are listed beside them.
    addWords(spec.types,
        { u"bool", u"char", u"str", u"String", u"Vec", u"Option", u"Result", u"Box", u"Rc", u"Arc", u"i8", u"i16",
            u"i32", u"i64", u"i128", u"isize", u"u8", u"u16", u"u32", u"u64", u"u128", u"usize", u"f32", u"f64" });
    // Some, Ok and Err are enum variants that take a value and None is one without; all four are
    // kept with the boolean constants, not with the types.
    addWords(spec.constants, { u"true", u"false", u"None", u"Some", u"Ok", u"Err" });
    spec.lineComments = { QStringLiteral("//") };
    // Rust block comments nest, hence true as the last value.
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), true };
    // An ordinary Rust string may contain line ends, so the double quote is multi-line. The single
    // quote is not: besides character literals it begins lifetimes such as 'a, which have no
    // closing quote.
    spec.strings = { delimiter(u"\"", true, true), delimiter(u"'", false, true) };
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Base for the C++ and Objective-C specs, which copy the finished result. Every word or switch
// added here therefore reaches those two languages as well.
LanguageSpec makeCSpec()
{
    LanguageSpec spec;
    // The words signed and unsigned are keywords while int and long are types, so "unsigned int"
    // is made of one word from each set.
    addWords(spec.keywords,
        { u"auto", u"break", u"case", u"const", u"continue", u"default", u"do", u"else", u"enum", u"extern", u"for",
            u"goto", u"if", u"inline", u"register", u"restrict", u"return", u"signed", u"sizeof", u"static", u"struct",
            u"switch", u"typedef", u"union", u"unsigned", u"volatile", u"while" });
    // The fixed-width names and size_t come from standard headers, not from the language, but are
    // listed as types like the built-in ones.
    addWords(spec.types,
        { u"char", u"double", u"float", u"int", u"long", u"short", u"void", u"bool", u"size_t", u"int8_t", u"int16_t",
            u"int32_t", u"int64_t", u"uint8_t", u"uint16_t", u"uint32_t", u"uint64_t", u"FILE" });
    addWords(spec.constants, { u"NULL", u"true", u"false" });
    spec.lineComments = { QStringLiteral("//") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.functionCalls = true;
    // capitalizedType is left unassigned for C; the two specs that copy this one turn it on for
    // themselves.
    return spec;
}

// Adds to a copy of the C spec: comments, quotes and functionCalls come from there, and the
// changes below do not reach C.
LanguageSpec makeCppSpec()
{
    LanguageSpec spec = cSpec();
    addWords(spec.keywords,
        { u"class", u"namespace", u"template", u"typename", u"public", u"private", u"protected", u"virtual",
            u"override", u"final", u"new", u"delete", u"using", u"this", u"operator", u"friend", u"constexpr",
            u"consteval", u"noexcept", u"explicit", u"mutable", u"throw", u"try", u"catch", u"co_await", u"co_return",
            u"co_yield", u"concept", u"requires" });
    // Library names are stored without std::, because the sets hold single words. The word auto is
    // also among the keywords inherited from C, so it ends up in both sets.
    addWords(spec.types,
        { u"string", u"wstring", u"vector", u"map", u"set", u"unordered_map", u"unordered_set", u"pair", u"tuple",
            u"shared_ptr", u"unique_ptr", u"nullptr_t", u"auto" });
    // Joins the inherited NULL, true and false.
    addWords(spec.constants, { u"nullptr" });
    spec.capitalizedType = true;
    return spec;
}

// A spec of its own, not a copy of C, because the sets differ: void, for example, is a keyword
// here and a type there.
LanguageSpec makeCsharpSpec()
{
    LanguageSpec spec;
    // Contextual words such as value, record, when, get and set are included, although C# permits
    // them as names elsewhere.
    addWords(spec.keywords,
        { u"abstract", u"as", u"async", u"await", u"base", u"break", u"case", u"catch", u"checked", u"class", u"const",
            u"continue", u"default", u"delegate", u"do", u"else", u"enum", u"event", u"explicit", u"extern", u"finally",
            u"fixed", u"for", u"foreach", u"goto", u"if", u"implicit", u"in", u"interface", u"internal", u"is", u"lock",
            u"namespace", u"new", u"operator", u"out", u"override", u"params", u"private", u"protected", u"public",
            u"readonly", u"ref", u"return", u"sealed", u"sizeof", u"stackalloc", u"static", u"struct", u"switch",
            u"this", u"throw", u"try", u"typeof", u"unchecked", u"unsafe", u"using", u"var", u"virtual", u"void",
            u"volatile", u"while", u"yield", u"record", u"get", u"set", u"value", u"nameof", u"when", u"where" });
    // These are the small-letter aliases and built-in names. Library types such as String or List
    // are not listed; C# gives them a capital first letter, and capitalizedType is set below.
    addWords(spec.types,
        { u"bool", u"byte", u"sbyte", u"char", u"decimal", u"double", u"float", u"int", u"uint", u"long", u"ulong",
            u"short", u"ushort", u"object", u"string", u"dynamic", u"nint", u"nuint" });
    addWords(spec.constants, { u"true", u"false", u"null" });
    spec.lineComments = { QStringLiteral("//") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.capitalizedType = true;
    spec.functionCalls = true;
    // atPrefix is not assigned: C# puts attributes in square brackets and uses the at sign for
    // verbatim strings and escaped names.
    return spec;
}

// Primitive types are in the types set, but void, which is not a type of any value, is among the
// keywords.
LanguageSpec makeJavaSpec()
{
    LanguageSpec spec;
    // Older reserved words such as strictfp and goto stand beside newer contextual ones such as
    // record, sealed and permits, so one spec serves sources of different ages.
    addWords(spec.keywords,
        { u"abstract", u"assert", u"break", u"case", u"catch", u"class", u"const", u"continue", u"default", u"do",
            u"else", u"enum", u"extends", u"final", u"finally", u"for", u"goto", u"if", u"implements", u"import",
            u"instanceof", u"interface", u"native", u"new", u"package", u"private", u"protected", u"public", u"return",
            u"static", u"strictfp", u"super", u"switch", u"synchronized", u"this", u"throw", u"throws", u"transient",
            u"try", u"var", u"void", u"volatile", u"while", u"yield", u"record", u"sealed", u"permits",
            u"non-sealed" });
    addWords(spec.types,
        { u"boolean", u"byte", u"char", u"double", u"float", u"int", u"long", u"short", u"String", u"Object",
            u"Integer", u"Boolean", u"Long", u"Double", u"List", u"Map" });
    addWords(spec.constants, { u"true", u"false", u"null" });
    spec.lineComments = { QStringLiteral("//") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    // The triple quote for text blocks must come before the plain double quote, since it begins
    // with the same character.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    // Annotations such as @Override begin with an at sign.
    spec.atPrefix = true;
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Kotlin has many words that act as keywords only as modifiers, such as data, inner and open; they
// are listed without regard to position.
LanguageSpec makeKotlinSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"abstract", u"actual", u"annotation", u"as", u"break", u"by", u"catch", u"class", u"companion", u"const",
            u"constructor", u"continue", u"crossinline", u"data", u"do", u"dynamic", u"else", u"enum", u"expect",
            u"external", u"final", u"finally", u"for", u"fun", u"get", u"if", u"import", u"in", u"infix", u"init",
            u"inline", u"inner", u"interface", u"internal", u"is", u"lateinit", u"noinline", u"object", u"open",
            u"operator", u"out", u"override", u"package", u"private", u"protected", u"public", u"reified", u"return",
            u"sealed", u"set", u"super", u"suspend", u"tailrec", u"this", u"throw", u"try", u"typealias", u"val",
            u"var", u"vararg", u"when", u"where", u"while" });
    // Kotlin has no small-letter primitive names, so the number types here are capitalised, unlike
    // those of Java.
    addWords(spec.types,
        { u"Int", u"Long", u"Short", u"Byte", u"Float", u"Double", u"Boolean", u"Char", u"String", u"Array", u"List",
            u"Map", u"Set", u"Unit", u"Any", u"Nothing" });
    addWords(spec.constants, { u"true", u"false", u"null" });
    spec.lineComments = { QStringLiteral("//") };
    // The last value is true because block comments nest in Kotlin, which sets it apart from the
    // Java spec.
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), true };
    // The order matters as in Java: three quotes are listed before one. Only the triple form may
    // span lines.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.atPrefix = true;
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// One spec for both generations of the language: forSome belongs to Scala 2, while given, then and
// export come from Scala 3.
LanguageSpec makeScalaSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"abstract", u"case", u"catch", u"class", u"def", u"do", u"else", u"extends", u"final", u"finally", u"for",
            u"forSome", u"given", u"if", u"implicit", u"import", u"lazy", u"match", u"new", u"object", u"override",
            u"package", u"private", u"protected", u"return", u"sealed", u"super", u"this", u"throw", u"trait", u"try",
            u"type", u"using", u"val", u"var", u"while", u"with", u"yield", u"enum", u"export", u"then", u"inline" });
    // AnyRef, AnyVal and Nothing are part of Scala's type hierarchy, and Option and Seq come from
    // its library; all are listed alike.
    addWords(spec.types,
        { u"Int", u"Long", u"Short", u"Byte", u"Float", u"Double", u"Boolean", u"Char", u"String", u"Unit", u"Any",
            u"AnyRef", u"AnyVal", u"Nothing", u"Option", u"List", u"Seq", u"Map", u"Set" });
    addWords(spec.constants, { u"true", u"false", u"null" });
    spec.lineComments = { QStringLiteral("//") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    // The triple quote precedes the double quote that it starts with, and is the only one of the
    // three allowed to span lines.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.atPrefix = true;
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Words that steer imports, such as show, hide and deferred, are included although Dart also lets
// them be used as names.
LanguageSpec makeDartSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"abstract", u"as", u"assert", u"async", u"await", u"break", u"case", u"catch", u"class", u"const",
            u"continue", u"covariant", u"default", u"deferred", u"do", u"dynamic", u"else", u"enum", u"export",
            u"extends", u"extension", u"external", u"factory", u"final", u"finally", u"for", u"get", u"hide", u"if",
            u"implements", u"import", u"in", u"interface", u"is", u"late", u"library", u"mixin", u"new", u"on",
            u"operator", u"part", u"required", u"rethrow", u"return", u"set", u"show", u"static", u"super", u"switch",
            u"sync", u"this", u"throw", u"try", u"typedef", u"var", u"void", u"while", u"with", u"yield" });
    // dynamic and void appear in this set as well as in the keywords, so a change to either word
    // has to be made in both places.
    addWords(spec.types,
        { u"int", u"double", u"num", u"bool", u"String", u"List", u"Map", u"Set", u"Object", u"dynamic", u"void",
            u"Future", u"Stream", u"Iterable" });
    addWords(spec.constants, { u"true", u"false", u"null" });
    spec.lineComments = { QStringLiteral("//") };
    // Dart block comments nest, so the last value is true.
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), true };
    // Dart has a triple form of each quote. Both stand before the single forms, and they are the
    // ones that may run over several lines.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"'''", true, true), delimiter(u"\"", false, true),
        delimiter(u"'", false, true) };
    spec.atPrefix = true;
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Leaves the types set without words: a Ruby class name must start with a capital letter, and
// capitalizedType is set instead.
LanguageSpec makeRubySpec()
{
    LanguageSpec spec;
    // Holds more than reserved words: require, raise, attr_accessor and new are ordinary methods
    // in Ruby but are kept as keywords here.
    addWords(spec.keywords,
        { u"alias", u"and", u"begin", u"break", u"case", u"class", u"def", u"defined?", u"do", u"else", u"elsif",
            u"end", u"ensure", u"for", u"if", u"in", u"module", u"next", u"not", u"or", u"redo", u"rescue", u"retry",
            u"return", u"self", u"super", u"then", u"undef", u"unless", u"until", u"when", u"while", u"yield",
            u"lambda", u"proc", u"require", u"require_relative", u"include", u"extend", u"attr_accessor",
            u"attr_reader", u"attr_writer", u"raise", u"new" });
    addWords(spec.constants, { u"true", u"false", u"nil" });
    spec.lineComments = { QStringLiteral("#") };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    // The at sign begins Ruby's instance variables, so it is given as the variable prefix.
    // atPrefix, which other specs set for annotations and decorators, is not assigned.
    spec.variablePrefix = QStringLiteral("@");
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// The keywords are the reserved words only. No types are added, because Lua source does not
// declare types and so has no type names of its own.
LanguageSpec makeLuaSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"and", u"break", u"do", u"else", u"elseif", u"end", u"for", u"function", u"goto", u"if", u"in", u"local",
            u"not", u"or", u"repeat", u"return", u"then", u"until", u"while" });
    addWords(spec.constants, { u"true", u"false", u"nil" });
    // Two hyphens begin a comment, so a pair of them can never be read as an operator applied
    // twice.
    spec.lineComments = { QStringLiteral("--") };
    // The two quotes are equal in Lua: both take backslash escapes and end on the same line.
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.functionCalls = true;
    return spec;
}

// Adds neither types nor constants; undef, which gives the undefined value, is a keyword because
// Perl treats it as a function.
LanguageSpec makePerlSpec()
{
    LanguageSpec spec;
    // The short words eq, ne, lt, gt, le, ge and cmp are Perl's string comparison operators, used
    // where numbers take symbols.
    addWords(spec.keywords,
        { u"and", u"cmp", u"continue", u"do", u"else", u"elsif", u"eq", u"for", u"foreach", u"ge", u"gt", u"if", u"le",
            u"lt", u"my", u"ne", u"not", u"or", u"our", u"package", u"print", u"return", u"sub", u"unless", u"until",
            u"use", u"while", u"local", u"wantarray", u"defined", u"undef", u"ref", u"bless", u"last", u"next",
            u"require" });
    spec.lineComments = { QStringLiteral("#") };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, false) };
    // A dollar sign starts scalar variables and also element access, as in $list[0].
    spec.variablePrefix = QStringLiteral("$");
    spec.functionCalls = true;
    return spec;
}

// Has no types set, and its keywords include the functions library and require, which load
// packages, along with reserved words.
LanguageSpec makeRSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"if", u"else", u"repeat", u"while", u"function", u"for", u"in", u"next", u"break", u"return", u"library",
            u"require" });
    // TRUE and FALSE are reserved in R, while T and F are plain variables that hold those values
    // by default; all four are listed as constants. Case matters, so a variable named t is not
    // covered by the entry T.
    addWords(spec.constants, { u"TRUE", u"FALSE", u"NULL", u"NA", u"Inf", u"NaN", u"T", u"F" });
    spec.lineComments = { QStringLiteral("#") };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.functionCalls = true;
    return spec;
}

// Lists words common to several database systems, such as returning and limit, so it is not tied
// to one dialect.
LanguageSpec makeSqlSpec()
{
    LanguageSpec spec;
    // Written in small letters throughout and paired with keywordsCaseInsensitive, which is set at
    // the end. New words should follow the same spelling.
    addWords(spec.keywords,
        { u"select", u"from", u"where", u"insert", u"into", u"update", u"delete", u"create", u"table", u"drop",
            u"alter", u"add", u"column", u"index", u"view", u"join", u"inner", u"left", u"right", u"outer", u"full",
            u"cross", u"on", u"group", u"by", u"order", u"having", u"limit", u"offset", u"union", u"all", u"as",
            u"distinct", u"and", u"or", u"not", u"is", u"in", u"like", u"between", u"exists", u"case", u"when", u"then",
            u"else", u"end", u"values", u"set", u"primary", u"key", u"foreign", u"references", u"default", u"unique",
            u"constraint", u"check", u"begin", u"commit", u"rollback", u"transaction", u"grant", u"revoke", u"with",
            u"returning", u"using", u"cast", u"asc", u"desc" });
    // Also a mixture of dialects: serial, jsonb and bytea are PostgreSQL names, and nvarchar and
    // tinyint are found in others.
    addWords(spec.types,
        { u"int", u"integer", u"bigint", u"smallint", u"tinyint", u"decimal", u"numeric", u"float", u"real", u"double",
            u"char", u"varchar", u"nvarchar", u"text", u"date", u"time", u"timestamp", u"datetime", u"boolean", u"bool",
            u"serial", u"uuid", u"json", u"jsonb", u"blob", u"bytea" });
    addWords(spec.constants, { u"true", u"false", u"null" });
    spec.lineComments = { QStringLiteral("--") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    // Only the single quote delimits strings, because in standard SQL double quotes enclose names
    // of tables and columns.
    spec.strings = { delimiter(u"'", false, true) };
    spec.functionCalls = true;
    // SELECT, select and Select mean the same in SQL. Without this switch each spelling would need
    // its own entry.
    spec.keywordsCaseInsensitive = true;
    return spec;
}

// TOML has no reserved words other than the two booleans, so keywords and types receive nothing.
LanguageSpec makeTomlSpec()
{
    LanguageSpec spec;
    addWords(spec.constants, { u"true", u"false" });
    spec.lineComments = { QStringLiteral("#") };
    // The four delimiters combine two choices. Triple quotes may span lines and single ones may
    // not; double-quoted forms take escapes and literal ones in apostrophes do not, so 'C:\dir\'
    // ends at its last quote. The triple forms come first, as each begins with its shorter
    // partner.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"'''", true, false), delimiter(u"\"", false, true),
        delimiter(u"'", false, false) };
    return spec;
}

// Used for the "cfg" and "conf" extensions as well as "ini", except where the whole file name
// already decided for nginx or Apache.
LanguageSpec makeIniSpec()
{
    LanguageSpec spec;
    // INI files have no fixed keywords, so the only words listed are the usual spellings of a
    // switch being on or off.
    addWords(spec.constants, { u"true", u"false", u"yes", u"no", u"on", u"off" });
    // Both comment markers are in use among INI dialects, so both are accepted.
    spec.lineComments = { QStringLiteral("#"), QStringLiteral(";") };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, false) };
    return spec;
}

// The words are the instructions that start a Dockerfile line, together with as, which names a
// build stage after from.
LanguageSpec makeDockerfileSpec()
{
    LanguageSpec spec;
    // Stored in small letters although instructions are usually written in capitals;
    // keywordsCaseInsensitive below is what lets FROM correspond to from.
    addWords(spec.keywords,
        { u"from", u"run", u"cmd", u"label", u"maintainer", u"expose", u"env", u"add", u"copy", u"entrypoint",
            u"volume", u"user", u"workdir", u"arg", u"onbuild", u"stopsignal", u"healthcheck", u"shell", u"as" });
    spec.lineComments = { QStringLiteral("#") };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, false) };
    // Matches references such as $HOME to values set by env or arg.
    spec.variablePrefix = QStringLiteral("$");
    spec.keywordsCaseInsensitive = true;
    return spec;
}

// Leaves strings unassigned: make gives quotes no meaning of their own, so an apostrophe in a
// recipe or a text must not open a string.
LanguageSpec makeMakefileSpec()
{
    LanguageSpec spec;
    // These are make's conditionals and directives. Target names and the commands in recipes are
    // not listed, since each makefile defines its own.
    addWords(spec.keywords,
        { u"ifeq", u"ifneq", u"ifdef", u"ifndef", u"else", u"endif", u"include", u"define", u"endef", u"export",
            u"unexport", u"override", u"vpath", u"sinclude" });
    spec.lineComments = { QStringLiteral("#") };
    // Variable references begin with a dollar sign, as in $(CC) or $@.
    spec.variablePrefix = QStringLiteral("$");
    return spec;
}

// Lists the control flow commands and a few of the most common others; CMake itself does not
// separate the two, since both are commands with arguments in parentheses.
LanguageSpec makeCmakeSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"if", u"elseif", u"else", u"endif", u"foreach", u"endforeach", u"while", u"endwhile", u"function",
            u"endfunction", u"macro", u"endmacro", u"return", u"break", u"continue", u"set", u"unset", u"option",
            u"include", u"project", u"message" });
    // Small letters here too, although ON and OFF are customary in CMake files, in line with
    // keywordsCaseInsensitive below.
    addWords(spec.constants, { u"on", u"off", u"true", u"false" });
    spec.lineComments = { QStringLiteral("#") };
    // A quoted argument may span lines in CMake. The apostrophe is not a delimiter there, so it
    // must not be added to this list.
    spec.strings = { delimiter(u"\"", true, true) };
    spec.variablePrefix = QStringLiteral("$");
    spec.functionCalls = true;
    spec.keywordsCaseInsensitive = true;
    return spec;
}

// Reached by the file name nginx.conf; no extension leads to this language.
LanguageSpec makeNginxSpec()
{
    LanguageSpec spec;
    // Block names such as server and http stand in one set with simple directives such as listen
    // and gzip, because both are just the first word of a statement.
    addWords(spec.keywords,
        { u"server", u"location", u"listen", u"server_name", u"root", u"index", u"proxy_pass", u"return", u"rewrite",
            u"if", u"set", u"include", u"upstream", u"worker_processes", u"worker_connections", u"events", u"http",
            u"error_log", u"access_log", u"ssl_certificate", u"ssl_certificate_key", u"gzip", u"add_header",
            u"try_files", u"fastcgi_pass", u"expires", u"alias", u"proxy_set_header" });
    addWords(spec.constants, { u"on", u"off" });
    spec.lineComments = { QStringLiteral("#") };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, false) };
    // nginx variables such as $host and $uri carry a dollar sign even inside a longer value.
    spec.variablePrefix = QStringLiteral("$");
    return spec;
}

// Reached through httpd.conf, apache2.conf and .htaccess rather than through an extension.
LanguageSpec makeApacheSpec()
{
    LanguageSpec spec;
    // Directive names are stored in their customary mixed case, unlike the small-letter lists of
    // SQL, Dockerfile and CMake; keywordsCaseInsensitive is not assigned here.
    addWords(spec.keywords,
        { u"Order", u"Allow", u"Deny", u"Require", u"Options", u"DirectoryIndex", u"ErrorLog", u"CustomLog",
            u"ServerName", u"ServerAlias", u"ServerAdmin", u"DocumentRoot", u"RewriteEngine", u"RewriteRule",
            u"RewriteCond", u"RewriteBase", u"Redirect", u"Header", u"SetEnv", u"AddType", u"Alias", u"ProxyPass",
            u"ProxyPassReverse" });
    addWords(spec.constants, { u"On", u"Off" });
    spec.lineComments = { QStringLiteral("#") };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, false) };
    return spec;
}

// Serves both schemas, with words such as scalar and directive, and queries, with words such as
// fragment and mutation.
LanguageSpec makeGraphqlSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"type", u"query", u"mutation", u"subscription", u"fragment", u"on", u"schema", u"scalar", u"enum",
            u"interface", u"union", u"input", u"implements", u"directive", u"extend" });
    // These are the five built-in scalar types of GraphQL. Types defined by a schema start with a
    // capital by convention, for which capitalizedType is set.
    addWords(spec.types, { u"Int", u"Float", u"String", u"Boolean", u"ID" });
    addWords(spec.constants, { u"true", u"false", u"null" });
    spec.lineComments = { QStringLiteral("#") };
    // Descriptions in triple quotes may span lines, and are listed before the plain quote so that
    // they are not split into an empty string and a rest.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"\"", false, true) };
    spec.capitalizedType = true;
    // A field with arguments, such as user(id: 4), has the form of a call.
    spec.functionCalls = true;
    return spec;
}

// Covers both proto2 and proto3: required and group belong to the older syntax, while syntax and
// oneof occur in current files.
LanguageSpec makeProtobufSpec()
{
    LanguageSpec spec;
    // map is kept with the keywords, although a map field uses it in the place of a type.
    addWords(spec.keywords,
        { u"syntax", u"package", u"import", u"option", u"message", u"service", u"rpc", u"returns", u"enum", u"extend",
            u"oneof", u"map", u"reserved", u"repeated", u"optional", u"required", u"stream", u"group", u"public",
            u"weak" });
    // The list is the complete set of scalar field types. Message and enum names are capitalised
    // by convention and fall to capitalizedType.
    addWords(spec.types,
        { u"double", u"float", u"int32", u"int64", u"uint32", u"uint64", u"sint32", u"sint64", u"fixed32", u"fixed64",
            u"sfixed32", u"sfixed64", u"bool", u"string", u"bytes" });
    addWords(spec.constants, { u"true", u"false" });
    spec.lineComments = { QStringLiteral("//") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.capitalizedType = true;
    return spec;
}

// Shared by general HCL and Terraform files, as "tf" and "tfvars" map here too; most of the
// keywords are Terraform's block names and arguments.
LanguageSpec makeHclSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"resource", u"variable", u"module", u"data", u"output", u"provider", u"terraform", u"locals", u"for_each",
            u"count", u"depends_on", u"for", u"in", u"if", u"dynamic", u"backend", u"provisioner", u"connection",
            u"lifecycle" });
    addWords(spec.types, { u"string", u"number", u"bool", u"list", u"map", u"set", u"object", u"tuple", u"any" });
    addWords(spec.constants, { u"true", u"false", u"null" });
    // HCL accepts a hash sign or two slashes for a line comment, and a block comment as well.
    spec.lineComments = { QStringLiteral("#"), QStringLiteral("//") };
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("/*"), QStringLiteral("*/"), false };
    // The double quote is the one quote that HCL uses for strings, so an apostrophe stays plain
    // text.
    spec.strings = { delimiter(u"\"", false, true) };
    spec.functionCalls = true;
    return spec;
}

// Leaves blockComment unassigned because Zig has line comments only.
LanguageSpec makeZigSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"const", u"var", u"fn", u"pub", u"return", u"if", u"else", u"while", u"for", u"switch", u"break",
            u"continue", u"defer", u"errdefer", u"try", u"catch", u"orelse", u"struct", u"enum", u"union", u"error",
            u"comptime", u"inline", u"export", u"extern", u"packed", u"align", u"threadlocal", u"test", u"unreachable",
            u"and", u"or", u"usingnamespace", u"async", u"await", u"suspend", u"resume", u"nosuspend", u"anytype",
            u"opaque" });
    // Primitive types have small letters and so have to be listed, including the c_ types for
    // working with C and the comptime_ types of untyped literals.
    addWords(spec.types,
        { u"i8", u"i16", u"i32", u"i64", u"i128", u"u8", u"u16", u"u32", u"u64", u"u128", u"usize", u"isize", u"f16",
            u"f32", u"f64", u"f128", u"bool", u"void", u"type", u"anyerror", u"comptime_int", u"comptime_float",
            u"noreturn", u"c_int", u"c_uint" });
    // undefined is a value in Zig that leaves memory unset, which is why it stands beside null and
    // not among the keywords.
    addWords(spec.constants, { u"true", u"false", u"null", u"undefined" });
    spec.lineComments = { QStringLiteral("//") };
    // Double quotes enclose strings and single quotes enclose character literals; both end on the
    // same line.
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Many of these words, def and if among them, are macros in Elixir and not reserved, but they
// shape the code like keywords and are listed as such.
LanguageSpec makeElixirSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"def", u"defp", u"defmodule", u"defmacro", u"defstruct", u"defprotocol", u"defimpl", u"do", u"end", u"fn",
            u"if", u"else", u"unless", u"case", u"cond", u"when", u"for", u"with", u"try", u"rescue", u"catch",
            u"after", u"raise", u"import", u"alias", u"require", u"use", u"quote", u"unquote", u"receive", u"send",
            u"spawn", u"and", u"or", u"not", u"in" });
    addWords(spec.constants, { u"true", u"false", u"nil" });
    spec.lineComments = { QStringLiteral("#") };
    // The triple quote opens a heredoc, which may span lines, and must stand before the plain
    // double quote.
    spec.strings = { delimiter(u"\"\"\"", true, true), delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    // Here the at sign marks module attributes such as @doc. As in the Ruby spec it is given as a
    // variable prefix, and atPrefix is not assigned.
    spec.variablePrefix = QStringLiteral("@");
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// Several operators are words in Erlang, so div, rem, band and andalso are in the keywords set
// beside case and receive.
LanguageSpec makeErlangSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"after", u"begin", u"case", u"catch", u"cond", u"end", u"fun", u"if", u"let", u"of", u"receive", u"when",
            u"try", u"andalso", u"orelse", u"band", u"bor", u"bxor", u"bnot", u"div", u"rem", u"not", u"and", u"or",
            u"xor" });
    addWords(spec.constants, { u"true", u"false", u"undefined" });
    // A percent sign starts a comment, and doubled or tripled signs begin with the same character,
    // so one entry covers them.
    spec.lineComments = { QStringLiteral("%") };
    // Only the double quote encloses strings; in Erlang single quotes enclose atoms.
    spec.strings = { delimiter(u"\"", false, true) };
    spec.capitalizedType = true;
    spec.functionCalls = true;
    return spec;
}

// functionCalls is left unassigned, because Haskell applies a function by writing its arguments
// after it without parentheses.
LanguageSpec makeHaskellSpec()
{
    LanguageSpec spec;
    addWords(spec.keywords,
        { u"case", u"class", u"data", u"default", u"deriving", u"do", u"else", u"foreign", u"if", u"import", u"in",
            u"infix", u"infixl", u"infixr", u"instance", u"let", u"module", u"newtype", u"of", u"then", u"type",
            u"where", u"mdo", u"rec" });
    // True and False are data constructors, which must start with a capital in Haskell; they are
    // listed here although capitalizedType is set too.
    addWords(spec.constants, { u"True", u"False" });
    spec.lineComments = { QStringLiteral("--") };
    // Block comments nest in Haskell, so the last value is true; code that already has such a
    // comment can be commented out as a whole.
    spec.blockComment = LanguageSpec::BlockComment { QStringLiteral("{-"), QStringLiteral("-}"), true };
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.capitalizedType = true;
    return spec;
}

// functionCalls is not assigned, because in Clojure the parenthesis stands before the function
// name and not after it.
LanguageSpec makeClojureSpec()
{
    LanguageSpec spec;
    // Special forms such as if and recur are mixed with core macros such as defn and when-let,
    // which look the same in source.
    addWords(spec.keywords,
        { u"def", u"defn", u"defn-", u"defmacro", u"let", u"fn", u"if", u"do", u"cond", u"condp", u"when", u"when-not",
            u"when-let", u"case", u"loop", u"recur", u"try", u"catch", u"throw", u"finally", u"ns", u"require",
            u"import", u"use", u"defprotocol", u"defrecord", u"deftype", u"reify", u"quote", u"var", u"and", u"or",
            u"not", u"in-ns" });
    addWords(spec.constants, { u"true", u"false", u"nil" });
    spec.lineComments = { QStringLiteral(";") };
    // Strings may contain line ends. The apostrophe is left out because it quotes the form after
    // it, as in '(1 2), and has no closing partner.
    spec.strings = { delimiter(u"\"", true, true) };
    return spec;
}

// Starts from a copy of the C spec and adds words and two switches. The "mm" extension is mapped
// here as well as "m".
LanguageSpec makeObjectivecSpec()
{
    LanguageSpec spec = cSpec();
    // nil and Nil are added to the keywords here and to the constants below, so both sets contain
    // them.
    addWords(spec.keywords,
        { u"id", u"self", u"super", u"in", u"out", u"inout", u"bycopy", u"byref", u"oneway", u"instancetype", u"typeof",
            u"nil", u"Nil" });
    // The types set takes common Foundation names and also IBOutlet and IBAction, which mark
    // declarations for the interface editor.
    addWords(spec.types,
        { u"BOOL", u"NSObject", u"NSString", u"NSArray", u"NSDictionary", u"NSInteger", u"NSUInteger", u"CGFloat",
            u"IBOutlet", u"IBAction" });
    addWords(spec.constants, { u"YES", u"NO", u"nil", u"Nil" });
    // Directives such as @interface and @property, and literals such as @"text", begin with an at
    // sign; the words themselves are not in the lists.
    spec.atPrefix = true;
    spec.capitalizedType = true;
    return spec;
}

// Describes what stands inside Twig's tags, not the template around them, and assigns no comment
// markers.
LanguageSpec makeTwigExpressionSpec()
{
    LanguageSpec spec;
    // Joins three kinds of words: tag names with their end forms, such as block and endblock; word
    // operators, such as b-and and matches; and tests, such as even and defined. Phrases of two
    // words are stored in parts, as starts and with for "starts with".
    addWords(spec.keywords,
        { u"apply", u"endapply", u"autoescape", u"endautoescape", u"block", u"endblock", u"cache", u"endcache",
            u"deprecated", u"do", u"embed", u"endembed", u"extends", u"filter", u"endfilter", u"flush", u"for",
            u"endfor", u"from", u"guard", u"if", u"elseif", u"else", u"endif", u"import", u"include", u"macro",
            u"endmacro", u"sandbox", u"set", u"endset", u"types", u"use", u"verbatim", u"endverbatim", u"with",
            u"endwith", u"trans", u"endtrans", u"spaceless", u"endspaceless", u"and", u"or", u"not", u"in", u"is",
            u"as", u"only", u"ignore", u"missing", u"starts", u"ends", u"matches", u"b-and", u"b-or", u"b-xor", u"even",
            u"odd", u"divisible", u"same", u"defined", u"empty", u"iterable" });
    // Small and capital spellings are separate entries, because keywordsCaseInsensitive is not
    // assigned.
    addWords(spec.constants, { u"true", u"false", u"none", u"null", u"TRUE", u"FALSE", u"NONE", u"NULL" });
    spec.strings = { delimiter(u"\"", false, true), delimiter(u"'", false, true) };
    spec.functionCalls = true;
    return spec;
}

// The local static is built by the first call and kept until the program ends, so the reference
// stays valid for callers that store it. C++ guarantees that threads calling at once build it only
// once. The accessors after this one work in the same way.
const LanguageSpec& swiftSpec()
{
    static const LanguageSpec spec = makeSwiftSpec();
    return spec;
}
const LanguageSpec& javascriptSpec()
{
    static const LanguageSpec spec = makeJavascriptSpec();
    return spec;
}
// The first call also builds the JavaScript spec if nobody has asked for it yet, since the maker
// copies it.
const LanguageSpec& typescriptSpec()
{
    static const LanguageSpec spec = makeTypescriptSpec();
    return spec;
}
const LanguageSpec& phpSpec()
{
    static const LanguageSpec spec = makePhpSpec();
    return spec;
}
const LanguageSpec& pythonSpec()
{
    static const LanguageSpec spec = makePythonSpec();
    return spec;
}
const LanguageSpec& cssSpec()
{
    static const LanguageSpec spec = makeCssSpec();
    return spec;
}
// Its maker calls cssSpec, so CSS is built first whichever of the two is asked for.
const LanguageSpec& scssSpec()
{
    static const LanguageSpec spec = makeScssSpec();
    return spec;
}
const LanguageSpec& shellSpec()
{
    static const LanguageSpec spec = makeShellSpec();
    return spec;
}
const LanguageSpec& goSpec()
{
    static const LanguageSpec spec = makeGoSpec();
    return spec;
}
const LanguageSpec& rustSpec()
{
    static const LanguageSpec spec = makeRustSpec();
    return spec;
}
const LanguageSpec& cSpec()
{
    static const LanguageSpec spec = makeCSpec();
    return spec;
}
// Depends on cSpec in one direction only. A base spec must never ask for a spec derived from it,
// because entering a local static again while it is being initialised is undefined behaviour.
const LanguageSpec& cppSpec()
{
    static const LanguageSpec spec = makeCppSpec();
    return spec;
}
const LanguageSpec& csharpSpec()
{
    static const LanguageSpec spec = makeCsharpSpec();
    return spec;
}
const LanguageSpec& javaSpec()
{
    static const LanguageSpec spec = makeJavaSpec();
    return spec;
}
const LanguageSpec& kotlinSpec()
{
    static const LanguageSpec spec = makeKotlinSpec();
    return spec;
}
const LanguageSpec& scalaSpec()
{
    static const LanguageSpec spec = makeScalaSpec();
    return spec;
}
const LanguageSpec& dartSpec()
{
    static const LanguageSpec spec = makeDartSpec();
    return spec;
}
const LanguageSpec& rubySpec()
{
    static const LanguageSpec spec = makeRubySpec();
    return spec;
}
const LanguageSpec& luaSpec()
{
    static const LanguageSpec spec = makeLuaSpec();
    return spec;
}
const LanguageSpec& perlSpec()
{
    static const LanguageSpec spec = makePerlSpec();
    return spec;
}
const LanguageSpec& rSpec()
{
    static const LanguageSpec spec = makeRSpec();
    return spec;
}
const LanguageSpec& sqlSpec()
{
    static const LanguageSpec spec = makeSqlSpec();
    return spec;
}
const LanguageSpec& tomlSpec()
{
    static const LanguageSpec spec = makeTomlSpec();
    return spec;
}
const LanguageSpec& iniSpec()
{
    static const LanguageSpec spec = makeIniSpec();
    return spec;
}
const LanguageSpec& dockerfileSpec()
{
    static const LanguageSpec spec = makeDockerfileSpec();
    return spec;
}
const LanguageSpec& makefileSpec()
{
    static const LanguageSpec spec = makeMakefileSpec();
    return spec;
}
const LanguageSpec& cmakeSpec()
{
    static const LanguageSpec spec = makeCmakeSpec();
    return spec;
}
const LanguageSpec& nginxSpec()
{
    static const LanguageSpec spec = makeNginxSpec();
    return spec;
}
const LanguageSpec& apacheSpec()
{
    static const LanguageSpec spec = makeApacheSpec();
    return spec;
}
const LanguageSpec& graphqlSpec()
{
    static const LanguageSpec spec = makeGraphqlSpec();
    return spec;
}
const LanguageSpec& protobufSpec()
{
    static const LanguageSpec spec = makeProtobufSpec();
    return spec;
}
const LanguageSpec& hclSpec()
{
    static const LanguageSpec spec = makeHclSpec();
    return spec;
}
const LanguageSpec& zigSpec()
{
    static const LanguageSpec spec = makeZigSpec();
    return spec;
}
const LanguageSpec& elixirSpec()
{
    static const LanguageSpec spec = makeElixirSpec();
    return spec;
}
const LanguageSpec& erlangSpec()
{
    static const LanguageSpec spec = makeErlangSpec();
    return spec;
}
const LanguageSpec& haskellSpec()
{
    static const LanguageSpec spec = makeHaskellSpec();
    return spec;
}
const LanguageSpec& clojureSpec()
{
    static const LanguageSpec spec = makeClojureSpec();
    return spec;
}
// The second user of cSpec; C++ and Objective-C each hold their own copy of it.
const LanguageSpec& objectivecSpec()
{
    static const LanguageSpec spec = makeObjectivecSpec();
    return spec;
}

} // namespace

// Maps a language to its shared spec. The pointer refers to a static object, so the caller must
// not delete it and may keep it. A spec is built only when its language is first asked for.
const LanguageSpec* builtInSpec(BuiltInLanguage language)
{
    switch (language) {
    case BuiltInLanguage::swift:
        return &swiftSpec();
    case BuiltInLanguage::javascript:
        return &javascriptSpec();
    case BuiltInLanguage::typescript:
        return &typescriptSpec();
    case BuiltInLanguage::php:
        return &phpSpec();
    case BuiltInLanguage::python:
        return &pythonSpec();
    case BuiltInLanguage::css:
        return &cssSpec();
    case BuiltInLanguage::scss:
        return &scssSpec();
    case BuiltInLanguage::shell:
        return &shellSpec();
    case BuiltInLanguage::go:
        return &goSpec();
    case BuiltInLanguage::rust:
        return &rustSpec();
    case BuiltInLanguage::c:
        return &cSpec();
    case BuiltInLanguage::cpp:
        return &cppSpec();
    case BuiltInLanguage::csharp:
        return &csharpSpec();
    case BuiltInLanguage::java:
        return &javaSpec();
    case BuiltInLanguage::kotlin:
        return &kotlinSpec();
    case BuiltInLanguage::scala:
        return &scalaSpec();
    case BuiltInLanguage::dart:
        return &dartSpec();
    case BuiltInLanguage::ruby:
        return &rubySpec();
    case BuiltInLanguage::lua:
        return &luaSpec();
    case BuiltInLanguage::perl:
        return &perlSpec();
    case BuiltInLanguage::r:
        return &rSpec();
    case BuiltInLanguage::sql:
        return &sqlSpec();
    case BuiltInLanguage::toml:
        return &tomlSpec();
    case BuiltInLanguage::ini:
        return &iniSpec();
    case BuiltInLanguage::dockerfile:
        return &dockerfileSpec();
    case BuiltInLanguage::makefile:
        return &makefileSpec();
    case BuiltInLanguage::cmake:
        return &cmakeSpec();
    case BuiltInLanguage::nginx:
        return &nginxSpec();
    case BuiltInLanguage::apache:
        return &apacheSpec();
    case BuiltInLanguage::graphql:
        return &graphqlSpec();
    case BuiltInLanguage::protobuf:
        return &protobufSpec();
    case BuiltInLanguage::hcl:
        return &hclSpec();
    case BuiltInLanguage::zig:
        return &zigSpec();
    case BuiltInLanguage::elixir:
        return &elixirSpec();
    case BuiltInLanguage::erlang:
        return &erlangSpec();
    case BuiltInLanguage::haskell:
        return &haskellSpec();
    case BuiltInLanguage::clojure:
        return &clojureSpec();
    case BuiltInLanguage::objectivec:
        return &objectivecSpec();
    // JSON, YAML, Markdown, HTML, XML, Svelte, Vue, Astro and Twig end here, as makeGrammar gives
    // them other grammar classes. A new language that forgets its case would also get null without
    // a warning from the compiler, because the default label covers it.
    default:
        return nullptr;
    }
}

// Stands apart from builtInSpec, which returns null for Twig: this spec covers only the
// expressions inside a template, not the language as a whole. It is built on first use and shared
// like the others.
const LanguageSpec& twigExpressionSpec()
{
    static const LanguageSpec spec = makeTwigExpressionSpec();
    return spec;
}

} // namespace tavlon
