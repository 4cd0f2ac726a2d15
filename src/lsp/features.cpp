// Hover, definition, references, symbols, rename, completion, inlay hints
// and diagnostics, answered from the records of the assembler's run.
#include "lsp/features.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "statements/keywords.h"
#include "statements/opcodes.h"
#include "util/text.h"
#include "platform/platform.h"

namespace tessik::lsp {

namespace {

// The texts of the files a request reads, each read once for it.
class Texts {
 public:
  // Keeps a reference only, so the view must outlive this object.
  explicit Texts(const View& view) : view_(view) {}
  std::string_view line(std::string_view path, size_t number) { return get(path).index.line(number); }
  size_t line_count(std::string_view path) { return get(path).index.line_count(); }

 private:
  // The text is held beside the index built from it, so that it lives as long as the entry does.
  struct Entry {
    std::shared_ptr<const std::string> text;
    LineIndex index;
  };
  // Looks the path up first and reads the file only on a miss, passing the view's overlays to
  // text_of. Later calls for the same path within the request get the same entry, so the offsets
  // found in a line and the columns converted from them come from one text.
  Entry& get(std::string_view path) {
    auto it = entries_.find(path);
    if (it != entries_.end()) return *it->second;
    auto text = text_of(std::string(path), view_.overlays);
    auto entry = std::make_unique<Entry>(Entry{text, LineIndex(*text)});
    return *entries_.emplace(std::string(path), std::move(entry)).first->second;
  }
  const View& view_;
  // std::less<> lets find() take a string_view without building a string. An entry is never
  // replaced or removed, so a reference from get() holds until this object goes.
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

bool word_char(char c) { return is_name_char(c); }

// The word (a name, or a directive with its ".") around `column`.
std::pair<size_t, size_t> word_around(std::string_view line, size_t column) {
  // A column past the end of the line is pulled back to the end, which keeps the scans below
  // inside the line.
  size_t begin = std::min(column, line.size()), end = begin;
  while (begin > 0 && word_char(line[begin - 1])) --begin;
  while (end < line.size() && word_char(line[end])) ++end;
  // A directive's dot is taken in here, since the table of directives spells the names with it: a
  // cursor inside BYTE of ".BYTE 1" gives ".BYTE".
  if (begin > 0 && line[begin - 1] == '.') --begin;
  // A star is a word only when the scans found nothing, as with the cursor on the star of "*=
  // $600".
  if (begin == end && end < line.size() && line[end] == '*') ++end;
  return {begin, end};
}

// Where `name` stands in `line` as a word of its own, ignoring case; the
// comment is not searched.
std::vector<size_t> occurrences(std::string_view line, std::string_view name) {
  // Returns byte offsets in rising order. Text inside quotes is searched too; the quote state
  // serves only to tell a semicolon in a string from one that starts a comment. In "LOOP BNE LOOP
  // ;LOOP" the result is 0 and 9.
  std::vector<size_t> found;
  if (name.empty()) return found;
  bool quoted = false;
  for (size_t i = 0; i + name.size() <= line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line[i] == ';') break;
    // The characters on both sides must not be name characters, so that FOO is not found in FOOBAR
    // or in AFOO.
    if (i > 0 && word_char(line[i - 1])) continue;
    if (!equals_ignoring_case(line.substr(i, name.size()), name)) continue;
    size_t end = i + name.size();
    if (end < line.size() && word_char(line[end])) continue;
    found.push_back(i);
  }
  return found;
}

json position_json(size_t line, size_t character) { return json{{"line", line}, {"character", character}}; }

// Takes byte offsets and turns them into columns of the client's encoding. Both must be offsets
// into the same line's text, as the conversion depends on the characters before them.
json location(const View& view, Texts& texts, std::string_view path, size_t line, size_t begin, size_t end) {
  std::string_view text = texts.line(path, line);
  json range{{"start", position_json(line, to_client_column(text, begin, view.encoding))},
             {"end", position_json(line, to_client_column(text, end, view.encoding))}};
  return json{{"uri", uri_of_path(path)}, {"range", range}};
}

// The line's text without the blanks around it.
std::pair<size_t, size_t> line_span(std::string_view line) {
  // On a line of blanks only, begin runs to the end and the span is empty.
  size_t begin = 0;
  while (begin < line.size() && is_blank(line[begin])) ++begin;
  size_t end = line.size();
  while (end > begin && is_blank(line[end - 1])) --end;
  return {begin, end};
}

// Where `name` stands on the line of `place`; the whole line when it does not.
json location_of_name(const View& view, Texts& texts, const Place& place, std::string_view name) {
  // Places count lines from 1 and the index from 0. A line below 1 is taken as the first, so the
  // subtraction cannot wrap around.
  size_t line = size_t(std::max(place.line, 1) - 1);
  std::vector<size_t> at = occurrences(texts.line(place.path, line), name);
  // Only the first occurrence is used. An empty name occurs nowhere and so gives the whole line,
  // which diagnostics_by_file relies on for related places.
  if (!at.empty()) return location(view, texts, place.path, line, at[0], at[0] + name.size());
  auto [begin, end] = line_span(texts.line(place.path, line));
  return location(view, texts, place.path, line, begin, end);
}

// `digits` is a minimum: the value is padded with zeros to that width and a longer one is not cut
// to it. hex(10, 2) gives $0A.
std::string hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "$%.*X", digits, value);
  return text;
}

// Gives nothing when the file has no record in the analysis; otherwise the answer is whatever that
// file's record holds for the line.
std::optional<LineBytes> bytes_at(const Analysis& analysis, const Place& place) {
  auto file = analysis.by_file.find(std::string(place.path));
  if (file == analysis.by_file.end()) return std::nullopt;
  return file->second.line(place.line);
}

// Bytes $A9 and $01 at $0600 become "$0600: A9 01". With more than `limit` bytes the rest is
// replaced by an ellipsis.
std::string bytes_text(const LineBytes& line, size_t limit) {
  std::string text = hex(line.address, 4) + ":";
  if (line.reserved && line.bytes.empty()) return text + " (reserved)";
  for (size_t i = 0; i < line.bytes.size() && i < limit; ++i) {
    // Holds exactly a blank, two digits and the terminating zero.
    char b[4];
    std::snprintf(b, sizeof b, " %.2X", line.bytes[i]);
    text += b;
  }
  if (line.bytes.size() > limit) text += " …";
  return text;
}

// The character after the root must be a separator, or a root of /work would also cut
// /work2/a.asm. A path outside the root comes back whole.
std::string relative(const View& view, std::string_view path) {
  const std::string& root = view.settings.root;
  if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      platform::is_separator(path[root.size()]))
    return std::string(path.substr(root.size() + 1));
  return std::string(path);
}

// The symbol the word `name` on the line `at` stands for: the one defined
// or used on that line, else the only one of that name.
const SymbolRecord* symbol_at(const View& view, const Place& at, std::string_view name) {
  // The result points into the analysis's symbol list and is valid only as long as that list is.
  const SymbolRecord* only = nullptr;
  int count = 0;
  for (const SymbolRecord& sym : view.analysis.symbols) {
    if (!equals_ignoring_case(sym.name, name)) continue;
    // A record tied to this very line wins at once, whatever its kind. This is how a local label
    // is told from those of the same name in other regions.
    if (sym.defined == at || std::find(sym.uses.begin(), sym.uses.end(), at) != sym.uses.end()) return &sym;
    // Local and macro labels never count for the fallback, as their names may recur in other
    // regions or expansions. Two remaining candidates give null rather than a guess.
    if (sym.kind != SymKind::LocalLabel && sym.kind != SymKind::MacroLabel) {
      only = &sym;
      ++count;
    }
  }
  return count == 1 ? only : nullptr;
}

// The word at a position, with the line's place.
struct WordAt {
  Place place;
  std::string word;
  size_t begin = 0, end = 0;
  // A view into the text held by Texts, so a WordAt must not outlive the Texts it was made from.
  std::string_view line;
};

WordAt word_at(Texts& texts, const TextPosition& at) {
  WordAt w;
  // The request counts lines from 0, the records from 1.
  w.place = Place{at.path, int(at.line) + 1};
  w.line = texts.line(at.path, at.line);
  std::tie(w.begin, w.end) = word_around(w.line, at.column);
  // The word is copied as it is spelled in the source; the lookups that follow ignore case. It is
  // empty when the cursor touches no word.
  w.word.assign(w.line.substr(w.begin, w.end - w.begin));
  return w;
}

const char* kind_text(const SymbolRecord& sym) {
  switch (sym.kind) {
    case SymKind::Label: return "label";
    case SymKind::Equate: return "equate";
    case SymKind::Transitory: return "transitory equate (.=)";
    case SymKind::LocalLabel: return "local label";
    case SymKind::MacroLabel: return "label of a macro expansion";
    case SymKind::Predefinition: return "predefinition (-d)";
    case SymKind::Macro: return "macro";
  }
  return "";
}

// Values up to $FF get two digits, larger ones four, and printable ASCII adds the character: 65
// gives "$41 = 65 = 'A'", 4660 gives "$1234 = 4660".
std::string value_text(uint16_t value) {
  std::string text = hex(value, value > 0xFF ? 4 : 2) + " = " + std::to_string(value);
  if (value >= 0x20 && value < 0x7F) text += std::string(" = '") + char(value) + "'";
  return text;
}

// Builds the hover in paragraphs, each only where it applies: a macro has no value to show, and a
// symbol without a defining file has neither a place nor bytes.
std::string symbol_hover(const View& view, const SymbolRecord& sym) {
  std::string text = "**" + sym.name + "** — " + kind_text(sym);
  if (sym.kind == SymKind::LocalLabel) text += " of region " + std::to_string(sym.region);
  if (sym.kind == SymKind::MacroLabel) text += " " + sym.macro + " #" + std::to_string(sym.expansion);
  if (sym.kind != SymKind::Macro) text += "\n\n`" + value_text(sym.value) + "`";
  if (!sym.defined.path.empty())
    text += "\n\ndefined at " + relative(view, sym.defined.path) + ":" + std::to_string(sym.defined.line);
  if (sym.label_like && !sym.defined.path.empty())
    if (auto line = bytes_at(view.analysis, sym.defined)) text += "\n\n`" + bytes_text(*line, 8) + "`";
  return text;
}

// --- instructions ---

constexpr const char* kModeNames[ADDRESSING_MODE_COUNT] = {
    "implied", "accumulator", "immediate", "zero page", "zero page,X", "zero page,Y", "(zero page,X)",
    "(zero page),Y", "absolute,X", "absolute,Y", "absolute", "(absolute)", "relative"};

// Relies on the order of the addressing modes: the one-byte modes come first and the three-byte
// modes lie together from MODE_ABSOLUTE_X to MODE_INDIRECT. All others, relative included, take
// one operand byte. A mode added elsewhere in the order must be fitted in here.
int mode_size(int mode) {
  if (mode <= MODE_ACCUMULATOR) return 1;
  return mode >= MODE_ABSOLUTE_X && mode <= MODE_INDIRECT ? 3 : 2;
}

// The result is also the row of opcode_table; -1 means that the word is no mnemonic.
int mnemonic_index(std::string_view word) {
  for (int i = 0; i < MNEMONIC_COUNT; ++i)
    if (equals_ignoring_case(word, kMnemonicNames[i])) return i;
  return -1;
}

// The cycles of a documented instruction; a trailing "+" where a page
// crossing (or a taken branch) adds more.
std::string cycles(std::string_view m, int mode) {
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (m == n) return true;
    return false;
  };
  if (mode == MODE_RELATIVE) return "2 (+1 taken, +1 more across a page)";
  // Jumps, stack operations and BRK are settled before the switch, because their times do not
  // follow from the mode alone: JMP absolute takes 3 cycles where the switch would say 4.
  if (is({"JMP"})) return mode == MODE_INDIRECT ? "5" : "3";
  if (is({"JSR", "RTS", "RTI"})) return "6";
  if (is({"BRK"})) return "7";
  if (is({"PHA", "PHP"})) return "3";
  if (is({"PLA", "PLP"})) return "4";
  // Stores to an indexed address always pay for the extra cycle, so they get a fixed count where
  // loads get a conditional one: STA absolute,X takes 5, LDA absolute,X takes 4 or 5.
  bool store = is({"STA", "STX", "STY"});
  // Read-modify-write instructions write the operand back and take longer in memory. In
  // accumulator mode they still take 2, as that case does not look at this flag.
  bool rmw = is({"ASL", "LSR", "ROL", "ROR", "INC", "DEC"});
  switch (mode) {
    case MODE_IMPLIED:
    case MODE_ACCUMULATOR:
    case MODE_IMMEDIATE: return "2";
    case MODE_ZERO_PAGE: return rmw ? "5" : "3";
    case MODE_ZERO_PAGE_X:
    case MODE_ZERO_PAGE_Y: return rmw ? "6" : "4";
    case MODE_ABSOLUTE: return rmw ? "6" : "4";
    case MODE_ABSOLUTE_X:
    case MODE_ABSOLUTE_Y: return rmw ? "7" : store ? "5" : "4 (+1 across a page)";
    case MODE_INDEXED_INDIRECT: return "6";
    case MODE_INDIRECT_INDEXED: return store ? "6" : "5 (+1 across a page)";
  }
  return "";
}

// Lists the flags an instruction may change. A name that is not in the table, such as STA or JSR,
// gives "none", so an instruction added to the set must be entered here if it touches flags.
const char* flags_of(std::string_view m) {
  static const std::map<std::string_view, const char*> kFlags = {
      {"ADC", "N V Z C"}, {"SBC", "N V Z C"}, {"AND", "N Z"}, {"ORA", "N Z"}, {"EOR", "N Z"},
      {"ASL", "N Z C"},   {"LSR", "N Z C"},   {"ROL", "N Z C"}, {"ROR", "N Z C"}, {"BIT", "N V Z"},
      {"CMP", "N Z C"},   {"CPX", "N Z C"},   {"CPY", "N Z C"}, {"DEC", "N Z"},   {"DEX", "N Z"},
      {"DEY", "N Z"},     {"INC", "N Z"},     {"INX", "N Z"},   {"INY", "N Z"},   {"LDA", "N Z"},
      {"LDX", "N Z"},     {"LDY", "N Z"},     {"PLA", "N Z"},   {"TAX", "N Z"},   {"TAY", "N Z"},
      {"TSX", "N Z"},     {"TXA", "N Z"},     {"TYA", "N Z"},   {"PLP", "all"},   {"RTI", "all"},
      {"CLC", "C"},       {"SEC", "C"},       {"CLD", "D"},     {"SED", "D"},     {"CLI", "I"},
      {"SEI", "I"},       {"CLV", "V"},       {"BRK", "B I"}};
  auto it = kFlags.find(m);
  return it == kFlags.end() ? "none" : it->second;
}

// The addressing mode is worked out from the bytes assembled for the line, not from the operand's
// text. A line without bytes, such as one in a skipped conditional part, gets only the short
// description.
std::string instruction_hover(const View& view, const WordAt& w, int mnemonic) {
  std::string name = kMnemonicNames[mnemonic];
  const std::optional<LineBytes> line = bytes_at(view.analysis, w.place);
  if (!line || line->bytes.empty()) return "**" + name + "** — 6502 instruction";
  const uint8_t opcode = line->bytes[0];
  int mode = -1;
  // Searches the mnemonic's row for the first byte of the line. The first match is kept until a
  // later one also fits the number of bytes, so where an opcode stands in several columns the
  // length decides.
  for (int m = 0; m < ADDRESSING_MODE_COUNT; ++m)
    if (opcode_table[mnemonic][m] == opcode && (mode < 0 || mode_size(m) == int(line->bytes.size()))) mode = m;
  // The line's first byte need not belong to this mnemonic, so with no match the bytes are shown
  // without a mode.
  if (mode < 0) return "**" + name + "** — " + bytes_text(*line, 3);
  char head[96];
  // For LDA with the bytes A9 01 this gives "LDA immediate", then "A9, 2 bytes", and the
  // documented branch below adds "2 cycles, flags N Z".
  std::snprintf(head, sizeof head, "**%s %s** — %.2X, %d byte%s", name.c_str(), kModeNames[mode], opcode,
                mode_size(mode), mode_size(mode) > 1 ? "s" : "");
  std::string text = head;
  // Mnemonics are ordered with the documented ones first, and cycles() and flags_of() know only
  // those.
  if (mnemonic < FIRST_UNDOCUMENTED)
    text += ", " + cycles(name, mode) + " cycles, flags " + flags_of(name);
  else
    text += " (undocumented)";
  return text + "\n\n`" + bytes_text(*line, 3) + "`";
}

struct DirectiveFacts {
  const char* name;
  const char* summary;
  // The heading in the manual, shown at the end of the hover.
  const char* section;
};

// Serves hover, definition and completion alike. Completion offers only the entries that begin
// with a dot, which leaves out the star.
constexpr DirectiveFacts kDirectives[] = {
    {".BYTE", "bytes and strings", "6. .BYTE, .CBYTE, .SBYTE"},
    {".CBYTE", "bytes, the last with its high bit set", "6. .BYTE, .CBYTE, .SBYTE"},
    {".SBYTE", "bytes as screen codes", "6. .BYTE, .CBYTE, .SBYTE"},
    {".WORD", "16-bit values, low byte first", "6. .WORD, .DBYTE"},
    {".DBYTE", "16-bit values, high byte first", "6. .WORD, .DBYTE"},
    {".FLOAT", "floating-point constants in the Atari's format", "6. .FLOAT"},
    {".DC", "a run of one value", "6. .DC"},
    {".DS", "reserve space", "6. .DS"},
    {".INCLUDE", "read another source file here", "6. .INCLUDE"},
    {".INCBIN", "embed a binary file", "6. .INCBIN"},
    {".OPT", "switches: OBJ, ERR, LIST, ILL", "6. .OPT"},
    {".ERROR", "an error of the source", "6. .ERROR and .WARN"},
    {".WARN", "a warning of the source", "6. .ERROR and .WARN"},
    {".END", "the end of the source", "6. .END, .PAGE, .SET, .TAB, .TITLE"},
    {".PAGE", "a new listing page", "6. .END, .PAGE, .SET, .TAB, .TITLE"},
    {".SET", "a setting of the listing", "6. .END, .PAGE, .SET, .TAB, .TITLE"},
    {".TAB", "listing tab stops", "6. .END, .PAGE, .SET, .TAB, .TITLE"},
    {".TITLE", "the listing's title", "6. .END, .PAGE, .SET, .TAB, .TITLE"},
    {".LOCAL", "a new local region for ? labels", "4. Local regions"},
    {".MACRO", "define a macro, up to .ENDM", "7. Macros"},
    {".ENDM", "the end of a macro definition", "7. Macros"},
    {".REPT", "repeat the lines up to .ENDR", "8. Repeat blocks"},
    {".ENDR", "the end of a repeat block", "8. Repeat blocks"},
    {".IF", "assemble the lines up to .ELSE or .ENDIF when the value is not 0", "9. Conditional assembly"},
    {".ELSE", "the other part of an .IF", "9. Conditional assembly"},
    {".ENDIF", "the end of an .IF", "9. Conditional assembly"},
    {"*", "the location counter; *= sets the origin", "6. *= — the origin"},
};

// The word must carry its dot, as word_around supplies it: ".byte" is found, "byte" is not.
const DirectiveFacts* directive_named(std::string_view word) {
  for (const DirectiveFacts& d : kDirectives)
    if (equals_ignoring_case(word, d.name)) return &d;
  return nullptr;
}

// The path of the file that the line includes, or null. The pointer leads into the analysis and is
// not owned by the caller.
const std::string* included_at(const View& view, const Place& place) {
  auto file = view.analysis.by_file.find(std::string(place.path));
  if (file == view.analysis.by_file.end()) return nullptr;
  auto it = file->second.includes.find(place.line);
  return it == file->second.includes.end() ? nullptr : &it->second;
}

// Counts the quotes before the column, not the one at it. In .INCLUDE "A" the opening quote is
// byte 9: column 9 is outside, 10 and 11 are inside, 12 is outside again.
bool in_quotes(std::string_view line, size_t column) {
  size_t quotes = 0;
  for (size_t i = 0; i < column && i < line.size(); ++i) quotes += line[i] == '"';
  return quotes % 2 == 1;
}

json markdown(const std::string& text) { return json{{"contents", {{"kind", "markdown"}, {"value", text}}}}; }

// Paths are compared exactly, so `path` must be spelled as in the records. The order by line is
// what document_symbols needs to extend its regions.
std::vector<const SymbolRecord*> symbols_in(const View& view, const std::string& path) {
  std::vector<const SymbolRecord*> found;
  for (const SymbolRecord& sym : view.analysis.symbols)
    if (sym.defined.path == path) found.push_back(&sym);
  std::sort(found.begin(), found.end(),
            [](const SymbolRecord* a, const SymbolRecord* b) { return a->defined.line < b->defined.line; });
  return found;
}

// Numbers of the protocol's SymbolKind, which differ from the completion kinds used further down.
int lsp_kind(const SymbolRecord& sym) {
  switch (sym.kind) {
    case SymKind::Macro: return 12;  // Function
    case SymKind::Equate:
    case SymKind::Predefinition: return 14;  // Constant
    case SymKind::Transitory: return 13;     // Variable
    default: return 20;                      // Key: a label
  }
}

// The protocol wants selectionRange to lie within range; using the name's span for both meets
// that. The empty children array is what document_symbols fills for a region.
json symbol_json(const View& view, Texts& texts, const SymbolRecord& sym) {
  json loc = location_of_name(view, texts, sym.defined, sym.name);
  return json{{"name", sym.name},
              {"kind", lsp_kind(sym)},
              {"detail", sym.kind == SymKind::Macro ? "macro" : value_text(sym.value)},
              {"range", loc["range"]},
              {"selectionRange", loc["range"]},
              {"children", json::array()}};
}

// A name the source may define: a letter, "?" or "@" first, then name characters.
bool valid_name(std::string_view name) {
  // The test for an empty name must stand first, since name[0] is read after it.
  if (name.empty() || name.size() > 255 || !(is_letter(name[0]) || name[0] == '@')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_name_char(c); });
}

// Used on both sides of a rename: to explain why a word cannot be renamed and to refuse a new name
// that would read as an instruction or a directive.
bool is_keyword(std::string_view name) {
  for (const char* m : kMnemonicNames)
    if (equals_ignoring_case(name, m)) return true;
  for (const char* d : kDirectiveNames)
    if (equals_ignoring_case(name, d)) return true;
  return false;
}

// `kind` is a number of the protocol's CompletionItemKind; the callers pass 3 for a function, 6
// for a variable, 14 for a keyword and 17 for a file.
json completion_item(const std::string& label, int kind, const std::string& detail) {
  return json{{"label", label}, {"kind", kind}, {"detail", detail}};
}

// Source files beside the program's, for a name after .INCLUDE.
void add_file_names(const View& view, json& items) {
  // A set, so that a folder named twice in the same spelling is listed once. Without a root the
  // current directory stands in for it.
  std::set<std::string> folders{view.settings.root.empty() ? "." : view.settings.root};
  for (const std::string& dir : view.settings.include_dirs) folders.insert(dir);
  // With an error code the iterator does not throw on a folder that cannot be opened: it starts at
  // its end, and the folder adds no names.
  std::error_code error;
  for (const std::string& folder : folders)
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (!entry.is_regular_file(error)) continue;
      std::string name = entry.path().filename().string();
      items.push_back(completion_item(name, 17, "file"));
    }
}

}  // namespace

json hover(const View& view, const TextPosition& at) {
  Texts texts(view);
  WordAt w = word_at(texts, at);
  // The order of the attempts matters. A file name in quotes comes first, so that its parts are
  // not looked up as symbols; then symbols, then mnemonics, then directives.
  if (const std::string* file = included_at(view, w.place); file && in_quotes(w.line, at.column))
    return markdown("`" + *file + "`");
  // A null result is the protocol's way to say that there is nothing to show.
  if (w.word.empty()) return nullptr;
  if (const SymbolRecord* sym = symbol_at(view, w.place, w.word)) return markdown(symbol_hover(view, *sym));
  int mnemonic = mnemonic_index(w.word);
  if (mnemonic >= 0) return markdown(instruction_hover(view, w, mnemonic));
  if (const DirectiveFacts* d = directive_named(w.word))
    return markdown(std::string("**") + d->name + "** — " + d->summary + " (manual: " + d->section + ")");
  return nullptr;
}

json definition(const View& view, const TextPosition& at) {
  Texts texts(view);
  WordAt w = word_at(texts, at);
  // On a line that includes a file, both the quoted name and the directive word lead to the start
  // of that file. Other words on the line go on to the symbol lookup.
  if (const std::string* file = included_at(view, w.place);
      file && (in_quotes(w.line, at.column) || directive_named(w.word)))
    return json{{"uri", uri_of_path(*file)}, {"range", {{"start", position_json(0, 0)}, {"end", position_json(0, 0)}}}};
  const SymbolRecord* sym = w.word.empty() ? nullptr : symbol_at(view, w.place, w.word);
  // A symbol without a defining file has nowhere to jump to.
  if (!sym || sym->defined.path.empty()) return nullptr;
  return location_of_name(view, texts, sym->defined, sym->name);
}

json references(const View& view, const TextPosition& at, bool include_declaration) {
  Texts texts(view);
  WordAt w = word_at(texts, at);
  const SymbolRecord* sym = w.word.empty() ? nullptr : symbol_at(view, w.place, w.word);
  if (!sym) return nullptr;
  json found = json::array();
  // Adds every occurrence on the line. Where the name is not written on the line nothing is added,
  // unlike location_of_name, which would answer with the whole line.
  auto add_line = [&](const Place& place) {
    size_t line = size_t(place.line - 1);
    for (size_t column : occurrences(texts.line(place.path, line), sym->name))
      found.push_back(location(view, texts, place.path, line, column, column + sym->name.size()));
  };
  if (include_declaration && !sym->defined.path.empty()) add_line(sym->defined);
  // A use recorded at the definition's own place is skipped, because add_line has already reported
  // the whole line, or the caller asked to leave the declaration out.
  for (const Place& use : sym->uses)
    if (!(use == sym->defined)) add_line(use);
  return found;
}

json document_symbols(const View& view, const std::string& path) {
  Texts texts(view);
  json top = json::array();
  // Holds indexes and not pointers, because push_back may move the elements of `top`.
  std::map<int, size_t> regions;  // region -> index in `top`
  for (const SymbolRecord* sym : symbols_in(view, path)) {
    if (sym->kind == SymKind::MacroLabel) continue;  // shown by its macro's body, not per expansion
    json item = symbol_json(view, texts, *sym);
    if (sym->kind != SymKind::LocalLabel) {
      top.push_back(std::move(item));
      continue;
    }
    // top.size() is the index the region's node gets if it is pushed just below. For a region
    // already known, emplace changes nothing and returns the old index.
    auto [it, fresh] = regions.emplace(sym->region, top.size());
    if (fresh) {
      // The region starts as a copy of its first label's item, so its range begins there and its
      // children are still empty.
      json region = item;
      region["name"] = "region " + std::to_string(sym->region);
      region["kind"] = 3;  // Namespace
      region["detail"] = "local region";
      top.push_back(std::move(region));
    }
    json& region = top[it->second];
    region["range"]["end"] = item["range"]["end"];
    region["children"].push_back(std::move(item));
  }
  return top;
}

json workspace_symbols(const View& view, const std::string& query) {
  Texts texts(view);
  json found = json::array();
  // Both sides are upper-cased, so the search ignores case and matches anywhere in a name. An
  // empty query finds every symbol that passes the test above it.
  std::string wanted = upper_cased(query);
  for (const SymbolRecord& sym : view.analysis.symbols) {
    if (sym.defined.path.empty() || sym.kind == SymKind::MacroLabel) continue;
    if (upper_cased(sym.name).find(wanted) == std::string::npos) continue;
    found.push_back(json{{"name", sym.name},
                         {"kind", lsp_kind(sym)},
                         {"location", location_of_name(view, texts, sym.defined, sym.name)}});
  }
  return found;
}

// Tells success from failure by `refusal` itself, so the caller must pass it empty. On a refusal
// no edit is built.
json rename(const View& view, const TextPosition& at, const std::string& new_name, std::string& refusal) {
  Texts texts(view);
  WordAt w = word_at(texts, at);
  const SymbolRecord* sym = w.word.empty() ? nullptr : symbol_at(view, w.place, w.word);
  if (!sym) {
    refusal = is_keyword(w.word) ? "'" + w.word + "' is a keyword: it cannot be renamed"
                                 : "No label, equate or macro here to rename";
    return nullptr;
  }
  if (sym->kind == SymKind::Predefinition) refusal = "'" + sym->name + "' is a predefinition (-d): it cannot be renamed";
  else if (sym->kind == SymKind::LocalLabel || sym->kind == SymKind::MacroLabel)
    refusal = "Only global labels, equates and macros are renamed";
  else if (!valid_name(new_name)) refusal = "'" + new_name + "' is not a name the assembler allows";
  else if (is_keyword(new_name)) refusal = "'" + new_name + "' is a keyword";
  else if (std::any_of(view.analysis.symbols.begin(), view.analysis.symbols.end(),
                       [&](const SymbolRecord& s) { return equals_ignoring_case(s.name, new_name); }))
    refusal = "The name '" + new_name + "' is already taken";
  // The checks above form one chain, so the first that applies gives the text. The test for a
  // taken name also meets the symbol's own name, so a change of case alone is refused.
  if (!refusal.empty()) return nullptr;
  json changes = json::object();
  // A copy, since the definition is put in front of the uses and the analysis is read-only here.
  std::vector<Place> places = sym->uses;
  if (!sym->defined.path.empty()) places.insert(places.begin(), sym->defined);
  // Lines already edited. One line may be recorded both as definition and as use, and a second
  // pass would produce the same edits again.
  std::set<std::pair<std::string_view, int>> done;
  for (const Place& place : places) {
    if (!done.emplace(place.path, place.line).second) continue;
    size_t line = size_t(place.line - 1);
    // One pass covers the whole line: renaming LOOP in "LOOP BNE LOOP" gives edits at bytes 0 and
    // 9.
    for (size_t column : occurrences(texts.line(place.path, line), sym->name)) {
      json edit = location(view, texts, place.path, line, column, column + sym->name.size());
      // A URI met for the first time yields a null value, which push_back turns into an array.
      changes[uri_of_path(place.path)].push_back(json{{"range", edit["range"]}, {"newText", new_name}});
    }
  }
  return json{{"changes", changes}};
}

json completion(const View& view, const TextPosition& at) {
  Texts texts(view);
  std::string_view line = texts.line(at.path, at.line);
  json items = json::array();
  // Only the text before the cursor is searched for the directive. Inside its quotes just file
  // names are offered, as symbols and keywords mean nothing there.
  if (in_quotes(line, at.column) && occurrences(line.substr(0, at.column), ".INCLUDE").size() > 0) {
    add_file_names(view, items);
    return items;
  }
  std::set<std::string> seen;
  for (const SymbolRecord& sym : view.analysis.symbols) {
    // The insertion into `seen` comes last in the test, so a local or macro label that is passed
    // over does not block a global symbol of the same name.
    if (sym.kind == SymKind::MacroLabel || sym.kind == SymKind::LocalLabel || !seen.insert(sym.name).second) continue;
    items.push_back(completion_item(sym.name, sym.kind == SymKind::Macro ? 3 : 6,
                                    std::string(kind_text(sym)) +
                                        (sym.kind == SymKind::Macro ? "" : " " + value_text(sym.value))));
  }
  for (const DirectiveFacts& d : kDirectives)
    if (d.name[0] == '.') items.push_back(completion_item(d.name, 14, d.summary));
  // Cutting the list at FIRST_UNDOCUMENTED works because the undocumented mnemonics stand at the
  // end of the table.
  int mnemonics = view.settings.undocumented ? MNEMONIC_COUNT : FIRST_UNDOCUMENTED;
  for (int i = 0; i < mnemonics; ++i) items.push_back(completion_item(kMnemonicNames[i], 14, "instruction"));
  return items;
}

namespace {

// The source line number (from 1) of the protocol's line `line` (from 0),
// kept inside an int for a line no file can have.
int line_number(size_t line) { return int(std::min<size_t>(line, INT_MAX - 1)) + 1; }

}  // namespace

json inlay_hints(const View& view, const std::string& path, size_t first_line, size_t last_line) {
  json hints = json::array();
  // With the setting off, or for a file without a record, the answer is an empty array and not
  // null.
  if (!view.settings.listing_hints) return hints;
  auto file = view.analysis.by_file.find(path);
  if (file == view.analysis.by_file.end()) return hints;
  Texts texts(view);
  // The request's lines count from 0 and the records from 1; line_number converts both ends and
  // keeps a huge end of range from wrapping negative.
  for (const auto& [number, bytes] : file->second.lines_between(line_number(first_line), line_number(last_line))) {
    size_t line = size_t(number - 1);
    std::string_view text = texts.line(path, line);
    // The hint sits after the last character of the line, comments included, and shows at most
    // four bytes.
    hints.push_back(json{{"position", position_json(line, to_client_column(text, text.size(), view.encoding))},
                         {"label", bytes_text(bytes, 4)},
                         {"paddingLeft", true}});
  }
  return hints;
}

json diagnostics_by_file(const View& view) {
  Texts texts(view);
  json by_file = json::object();
  // Each file starts with an empty list, since in the protocol an empty list clears the
  // diagnostics shown for a file earlier.
  for (const std::string& path : view.analysis.files) by_file[uri_of_path(path)] = json::array();
  by_file[uri_of_path(view.analysis.root)] = json::array();
  for (const DiagnosticOut& d : view.analysis.diagnostics) {
    // A diagnostic without a file is shown on the first line of the root source.
    Place place = d.place.path.empty() ? Place{view.analysis.root, 1} : d.place;
    size_t count = texts.line_count(place.path);
    if (place.line < 1) place.line = 1;
    // A line past the end of the text is moved to the last line, so that the lookups below have a
    // line to search.
    if (size_t(place.line) > count) place.line = int(count);
    std::string name = d.word;
    size_t quote = d.text.find('\'');
    // A name quoted in the message is preferred to d.word: a text containing 'FOO' marks FOO on
    // the line. Both quotes must be there, or d.word stays.
    if (quote != std::string::npos && d.text.find('\'', quote + 1) != std::string::npos)
      name = d.text.substr(quote + 1, d.text.find('\'', quote + 1) - quote - 1);
    json loc = location_of_name(view, texts, place, name);
    // The quoted name may not be written on this line. Then d.word is tried, and if that is
    // missing too, location_of_name marks the whole line.
    if (name != d.word && occurrences(texts.line(place.path, size_t(place.line - 1)), name).empty())
      loc = location_of_name(view, texts, place, d.word);
    json related = json::array();
    // Related places without a file are left out, as a location needs a URI. The empty name marks
    // their whole line.
    for (const auto& [where, message] : d.related)
      if (!where.path.empty())
        related.push_back(json{{"location", location_of_name(view, texts, where, "")}, {"message", message}});
    // Severity 1 is an error and 2 a warning in the protocol.
    json out{{"range", loc["range"]}, {"severity", d.error ? 1 : 2}, {"source", "tessik"}, {"message", d.text}};
    if (!related.empty()) out["relatedInformation"] = related;
    by_file[uri_of_path(place.path)].push_back(std::move(out));
  }
  return by_file;
}

}  // namespace tessik::lsp
