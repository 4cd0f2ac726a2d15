// The assembler run behind the editor's answers, and what it is told.
#include "lsp/analysis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "context.h"
#include "driver/driver.h"
#include "output/tool_outputs.h"
#include "platform/platform.h"

namespace tessik::lsp {

namespace {

// Errors after the first are looked for by assembling again without the
// line in error, at most this many times.
constexpr int kMaxErrors = 8;

// Hears the emitting pass: each line's bytes, the symbols' places, the
// includes and the macros.
class Collector final : public LineTracker {
 public:
  // Keyed by symbols of the run's context, so take_symbols has to copy what it needs before
  // run_once returns and that context goes.
  SymbolPlaceMap places;
  // Offsets, not pointers: `bytes` may reallocate as lines are added, and offsets stay good
  // through that.
  struct Bytes {
    const SourceText* file;
    int line;
    uint16_t address;
    bool reserved;
    uint32_t begin, end;  // in `bytes`
  };
  std::vector<Bytes> lines;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<SourcePlace, const SourceText*>> includes;
  std::map<std::string, SymbolPlaces> macros;
  // Set at the first reset and never cleared. While it is false the run gave nothing to take, and
  // run_once leaves the symbols and lines of an earlier try in place.
  bool heard = false;

  void file_included(Context&, const SourceText& file, const SourcePlace& from) override {
    includes.emplace_back(from, &file);
  }
  void macro_named(Context&, std::string_view name, const SourcePlace& at) override {
    SymbolPlaces& p = macros[std::string(name)];
    // The first place a macro is named stands as its definition; a later naming does not move it.
    if (!p.defined.file) p.defined = at;
  }
  void macro_called(Context&, const MacroDef& def, const SourcePlace& at) override {
    macros[def.name].used.push_back(at);
  }

 protected:
  // Whatever was gathered before is dropped, so only what follows the last reset reaches the
  // analysis.
  void reset(Context&) override {
    places.clear();
    lines.clear();
    bytes.clear();
    includes.clear();
    macros.clear();
    heard = true;
  }
  void line_done(Context&, const TrackedLine& line) override {
    if (line.skipped) return;
    note_symbol_places(line, line.place, places);
    // A name handed to a macro as an argument is written on the call's
    // line, not on the body line that uses it: both are noted, and a
    // request keeps the ones where the name stands.
    if (line.expansion_depth > 0 && line.file_place.file &&
        (line.file_place.file != line.place.file || line.file_place.line != line.place.line))
      for (const Symbol* sym : line.uses) places[sym].used.push_back(line.file_place);
    // Bytes are filed under the line in the file, which for an expansion is the call's line, so a
    // call shows all that its body stored.
    if (!line.emitted() || !line.file_place.file) return;
    bytes.insert(bytes.end(), line.bytes.begin(), line.bytes.end());
    // Successive records of one file line are joined. A call whose body lines store 3 and then 2
    // bytes gives one entry of 5 bytes, with the address and `reserved` of the first. A line met
    // again after another line gets a second entry, which FileRecord::finish later drops.
    if (!lines.empty() && lines.back().file == line.file_place.file && lines.back().line == line.file_place.line) {
      lines.back().end = uint32_t(bytes.size());
      return;
    }
    lines.push_back({line.file_place.file, line.file_place.line, line.first_address, line.reserved,
                     uint32_t(bytes.size() - line.bytes.size()), uint32_t(bytes.size())});
  }
};

// Keeps the messages in the order received; run_once takes the last one as the error that ended
// the run.
class Records final : public DiagnosticSink {
 public:
  std::vector<DiagnosticRecord> records;
  void receive(const DiagnosticRecord& record) override { records.push_back(record); }
};

// One assembly, and what came of it.
struct RunOutcome {
  std::vector<DiagnosticOut> diagnostics;
  bool error = false;
  // An empty path here means there is no line to leave out, and analyse then tries no further.
  Place blank;        // the line to leave out for the next try
  // Set for a cancelled run and for one past its time budget alike; `cancelled` tells the two
  // apart.
  bool stopped = false;
  bool cancelled = false;
};

// The full paths of a run's files, each worked out once.
class Paths {
 public:
  Paths(const Context& ctx, Analysis& analysis) : ctx_(ctx), analysis_(analysis) {}
  std::string_view of(const SourceText* file) {
    auto [it, fresh] = paths_.try_emplace(file);
    // The string goes into the analysis's deque, whose elements stay put as it grows, so the view
    // outlives both this object and the context. Each run has its own Paths and may store the same
    // path again; places still compare equal, since views compare by content.
    if (fresh) it->second = analysis_.paths.emplace_back(ctx_.sources.full_path(*file));
    return it->second;
  }

 private:
  const Context& ctx_;
  Analysis& analysis_;
  std::unordered_map<const SourceText*, std::string_view> paths_;
};

Place place_of(Paths& paths, const SourceText* file, int line) {
  return file ? Place{paths.of(file), line} : Place{};
}

DiagnosticOut converted(Paths& ctx, const DiagnosticRecord& record) {
  DiagnosticOut out;
  out.place = place_of(ctx, record.file, record.line);
  out.word = record.word;
  out.error = record.severity != SEVERITY_WARNING;
  out.text = record.text;
  for (const DiagnosticRecord::Note& note : record.notes)
    out.related.emplace_back(place_of(ctx, note.file, note.line), "in expansion of macro '" + note.macro + "'");
  return out;
}

// The line left out to go on after an error: a macro call's line for an
// error inside its expansion (its body is the same for every call), else
// the line itself.
Place line_to_leave_out(Paths& ctx, const DiagnosticRecord& record) {
  // Read from the last note back, passing over repeat blocks. With the notes "M" and then "repeat
  // block", the call of M is chosen; with repeat blocks alone, the record's own line is.
  for (auto note = record.notes.rbegin(); note != record.notes.rend(); ++note)
    if (note->macro != "repeat block") return place_of(ctx, note->file, note->line);
  return place_of(ctx, record.file, record.line);
}

// The order of the tests matters: the form of a name goes before the symbol's kind, so an equate
// with a qualified name counts as a local label. Expansion names are tested first because they
// have the qualified form too.
SymKind kind_of(const Symbol& sym) {
  if (sym.predefined) return SymKind::Predefinition;
  if (is_expansion_name(sym.name)) return SymKind::MacroLabel;
  if (is_qualified(sym.name)) return SymKind::LocalLabel;
  switch (sym.kind) {
    case KIND_EQUATE: return SymKind::Equate;
    case KIND_TRANSITORY:
    case KIND_MACRO_TRANSITORY: return SymKind::Transitory;
    case KIND_MACRO: return SymKind::Macro;
    default: return SymKind::Label;
  }
}

// The region of "=n=X" and the macro and call number of "=nnnn_M=X".
void note_qualification(std::string_view stored, SymbolRecord& record) {
  if (!is_qualified(stored)) return;
  // "=3=LOOP" has its second '=' at 2, so the head is "3" and the region 3. "=001A_MOVE=X" has the
  // head "001A_MOVE": the part before the underscore is read as hexadecimal, giving call 26, and
  // the macro is "MOVE". Only the first underscore divides, so a macro's name may hold others.
  size_t second = stored.find('=', 1);
  if (second == std::string_view::npos) return;
  std::string_view head = stored.substr(1, second - 1);
  size_t underscore = head.find('_');
  if (underscore == std::string_view::npos) {
    record.region = std::atoi(std::string(head).c_str());
    return;
  }
  record.expansion = int(std::strtol(std::string(head.substr(0, underscore)).c_str(), nullptr, 16));
  record.macro.assign(head.substr(underscore + 1));
}

// Each place once, in the order met: a sorted order of the places marks
// the first of each (no node per place, as a set would take).
std::vector<Place> unique_places(Paths& ctx, const std::vector<SourcePlace>& places) {
  auto key = [&](uint32_t i) { return std::pair(places[i].file, places[i].line); };
  std::vector<uint32_t> order(places.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  std::vector<bool> first(places.size());
  size_t count = 0;
  for (size_t i = 0; i < order.size(); ++i)
    if (i == 0 || key(order[i]) != key(order[i - 1])) {
      first[order[i]] = true;
      ++count;
    }
  std::vector<Place> out;
  out.reserve(count);
  for (size_t i = 0; i < places.size(); ++i)
    if (first[i]) out.push_back(place_of(ctx, places[i].file, places[i].line));
  return out;
}

void take_symbols(Paths& ctx, const Collector& heard, Analysis& analysis) {
  for (const auto& [sym, places] : heard.places) {
    SymbolRecord record;
    record.name = written_name(sym->name);
    record.kind = kind_of(*sym);
    record.value = sym->value;
    // Taken from the symbol's own kind, because record.kind may say only that the name is local or
    // from a macro, which hides whether it is a label or an equate.
    record.label_like = sym->kind == KIND_LABEL || sym->kind == KIND_MACRO_LABEL;
    // Needs the stored name: the region, macro and call number are read from its qualification.
    note_qualification(sym->name, record);
    record.defined = place_of(ctx, places.defined.file, places.defined.line);
    record.uses = unique_places(ctx, places.used);
    analysis.symbols.push_back(std::move(record));
  }
  for (const auto& [name, places] : heard.macros) {
    SymbolRecord record;
    record.name = name;
    record.kind = SymKind::Macro;
    record.defined = place_of(ctx, places.defined.file, places.defined.line);
    record.uses = unique_places(ctx, places.used);
    analysis.symbols.push_back(std::move(record));
  }
}

// Adds the predefinitions that take_symbols did not already list, so it has to run after it. A
// name defined twice in the settings is added once, as the first addition makes it known to the
// second.
void take_predefinitions(Context& ctx, Analysis& analysis) {
  for (const std::string& text : ctx.settings.predefs) {
    // Without a '=' find gives npos, and substr then takes the whole text as the name.
    std::string name = text.substr(0, text.find('='));
    bool known = std::any_of(analysis.symbols.begin(), analysis.symbols.end(),
                             [&](const SymbolRecord& s) { return s.name == name; });
    const Symbol* sym = known ? nullptr : find_symbol(ctx, name);
    if (!sym || !sym->predefined) continue;
    SymbolRecord record;
    record.name = name;
    record.kind = SymKind::Predefinition;
    record.value = sym->value;
    analysis.symbols.push_back(std::move(record));
  }
}

void take_lines(Paths& paths, const Collector& heard, Analysis& analysis) {
  FileRecord* record = nullptr;
  const SourceText* last = nullptr;
  for (const Collector::Bytes& line : heard.lines) {
    // The record is looked up only when the file changes from one line to the next. The pointer
    // stays good while other files are added, since an unordered_map does not move its elements.
    if (line.file != last) record = &analysis.by_file[std::string(paths.of(last = line.file))];
    record->add_line(line.line, line.address, {heard.bytes.data() + line.begin, line.end - line.begin}, line.reserved);
  }
  // Must follow the last add_line, as the look-ups search sorted entries. The includes below may
  // still create a record for a file that stored no bytes; it has no entries to sort.
  for (auto& [path, file] : analysis.by_file) file.finish();
  for (const auto& [from, file] : heard.includes)
    if (from.file) analysis.by_file[std::string(paths.of(from.file))].includes[from.line] = paths.of(file);
}

// Filled anew by each run that was not cancelled, even one that never reached the emitting pass.
// Files opened in a role other than Source are left out.
void take_files(const Context& ctx, Paths& paths, Analysis& analysis) {
  analysis.files.clear();
  for (const OpenedFile& opened : ctx.sources.opened())
    if (opened.role == FileRole::Source) analysis.files.emplace_back(paths.of(opened.text));
}

// "/p/a.asm" gives "/p", "/a.asm" gives "/", and a bare "a.asm" gives ".". The test for slash == 0
// comes first so that path[slash - 1] is not read before the start.
std::string folder_of(const std::string& path) {
  size_t slash = platform::last_separator(path);
  if (slash == std::string::npos) return ".";
  // The root folder keeps its separator ("/", "C:\").
  const bool root = slash == 0 || path[slash - 1] == ':';
  return path.substr(0, root ? slash + 1 : slash);
}

// A stream that takes what is written and keeps nothing: the server's
// standard output is the protocol's, and a run prints a symbol table or a
// trace there on the command line.
std::FILE* discarding_stream() { return platform::open_discarding_stream(); }

struct Discarded {
  // Null when the stream cannot be opened; run_once checks for that before it uses the stream.
  std::FILE* stream = discarding_stream();
  ~Discarded() {
    if (stream) std::fclose(stream);
  }
};

// Has to run before init_asm, which starts from these settings. The include folders are added
// after those already in the context, while the incbin folders and the defines replace what was
// there.
void configure(Context& ctx, const std::string& root, const ServerSettings& settings) {
  Settings& s = ctx.settings;
  s.quiet = true;
  s.source_name = root;
  s.include_dirs.insert(s.include_dirs.end(), settings.include_dirs.begin(), settings.include_dirs.end());
  s.incbin_dirs = settings.incbin_dirs;
  s.predefs = settings.defines;
  s.opt_ill_cmdline = settings.undocumented;
  // Relative names are taken from the workspace folder, as a build run there takes them.
  ctx.sources.set_base_folder(settings.root.empty() ? folder_of(root) : settings.root);
  ctx.macros.records_places = true;
  ctx.input.keeps_comments = true;
}

// A run that went past the time budget: one message, where it was.
DiagnosticOut over_budget(Context& ctx, Paths& paths, const ServerSettings& settings) {
  // `error` stays false, so mark_errors neither takes this message for the first error nor adds
  // words to it.
  DiagnosticOut out;
  SourcePlace at = current_place(ctx);
  out.place = place_of(paths, at.file, at.line);
  out.text = "Assembly stopped here: it took longer than the time budget of " +
             std::to_string(settings.time_budget_ms) + " ms (setting timeBudgetMs)";
  return out;
}

RunOutcome run_once(const std::string& root, const ServerSettings& settings, const Overlays& overlays,
                    const RunCancellation& limits, Analysis& analysis) {
  // Every try starts with a fresh context, so nothing assembled in one try carries over to the
  // next; what is worth keeping is copied to `analysis` before the return.
  Context ctx;
  Records records;
  Collector heard;
  Discarded discarded;
  // Thrown outside the try below, so it goes to the caller and does not become a diagnostic.
  if (!discarded.stream) throw std::bad_alloc();
  ctx.out = ctx.err = discarded.stream;
  configure(ctx, root, settings);
  Paths paths(ctx, analysis);
  // The editor's texts must be in place before assemble_file opens its first source.
  for (const auto& [path, overlay] : overlays) ctx.sources.overlay_file(path, overlay.text);
  ctx.diag.sink = &records;
  ctx.cancellation = &limits;
  ctx.emitters.listeners.push_back(&heard);
  RunOutcome outcome;
  try {
    init_asm(ctx);
    assemble_file(ctx, root);
  } catch (const FatalError&) {
    outcome.error = true;
  } catch (const RunStopped& stop) {
    outcome.stopped = true;
    outcome.cancelled = !stop.timed_out;
    if (stop.timed_out) outcome.diagnostics.push_back(over_budget(ctx, paths, settings));
  } catch (const std::bad_alloc&) {
    outcome.error = true;
    // Carries no file, so the line to leave out has an empty path and analyse does not try again.
    records.records.push_back(DiagnosticRecord{SEVERITY_ERROR, "Out of memory.", nullptr, 0, {}, {}});
  }
  for (const DiagnosticRecord& record : records.records) outcome.diagnostics.push_back(converted(paths, record));
  if (outcome.error && !records.records.empty()) outcome.blank = line_to_leave_out(paths, records.records.back());
  // Leaves before `analysis` takes the symbols and lines of a broken-off run; analyse discards the
  // whole analysis in this case.
  if (outcome.cancelled) return outcome;
  // A try that got as far as the emitting pass replaces what earlier tries found. One that failed
  // sooner leaves their symbols and lines standing, so the editor still has answers.
  if (heard.heard) {
    analysis.symbols.clear();
    analysis.by_file.clear();
    take_symbols(paths, heard, analysis);
    take_predefinitions(ctx, analysis);
    // Follows both calls that add symbols. Equal names, such as local labels of different regions,
    // keep the order they were added in.
    std::stable_sort(analysis.symbols.begin(), analysis.symbols.end(),
                     [](const SymbolRecord& a, const SymbolRecord& b) { return a.name < b.name; });
    take_lines(paths, heard, analysis);
  }
  take_files(ctx, paths, analysis);
  return outcome;
}

// `text` with line `line` (from 1) emptied; the other lines keep their numbers.
std::string without_line(const std::string& text, int line) {
  size_t begin = 0;
  for (int n = 1; n < line && begin != std::string::npos; ++n) {
    begin = text.find('\n', begin);
    if (begin != std::string::npos) ++begin;
  }
  if (begin == std::string::npos || begin > text.size()) return text;
  size_t end = text.find('\n', begin);
  if (end == std::string::npos) end = text.size();
  if (end > begin && text[end - 1] == '\r') --end;
  return text.substr(0, begin) + text.substr(end);
}

// Compares the plain texts, so it is of use only before mark_errors has added its words. The word
// read and the related places are not compared.
bool same_message(const DiagnosticOut& a, const DiagnosticOut& b) {
  return a.place == b.place && a.text == b.text && a.error == b.error;
}

// The first error says that a build stops there; the later ones, found by
// leaving lines out, may follow from it.
void mark_errors(std::vector<DiagnosticOut>& diagnostics) {
  // Points into the vector, which is sound because the loop changes its elements but not its size.
  // Warnings are passed over.
  const DiagnosticOut* first = nullptr;
  for (DiagnosticOut& d : diagnostics) {
    if (!d.error) continue;
    if (!first) {
      d.text += " (assembly stops here)";
      first = &d;
      continue;
    }
    d.text += " (may follow from the first error)";
    d.related.emplace_back(first->place, "the first error: " + first->text);
  }
}

}  // namespace

void FileRecord::add_line(int line, uint16_t address, std::span<const uint8_t> bytes, bool reserved) {
  // The offsets are worked out before the bytes go in: with 2 bytes held, a line of 3 gets 2 to 5.
  entries_.push_back({line, uint32_t(bytes_.size()), uint32_t(bytes_.size() + bytes.size()), address, reserved});
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void FileRecord::finish() {
  // Stable, so that of several entries for one line the first added is the one unique keeps. The
  // bytes of a dropped entry stay in bytes_, since taking them out would shift the offsets of the
  // others.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.line < b.line; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.line == b.line; }),
                 entries_.end());
  entries_.shrink_to_fit();
  bytes_.shrink_to_fit();
}

std::optional<LineBytes> FileRecord::line(int number) const {
  // A binary search, right only after finish. The result views bytes_, so it is good while this
  // record lives and is not added to.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), number, [](const Entry& e, int n) { return e.line < n; });
  if (it == entries_.end() || it->line != number) return std::nullopt;
  return bytes_of(*it);
}

std::vector<std::pair<int, LineBytes>> FileRecord::lines_between(int first, int last) const {
  std::vector<std::pair<int, LineBytes>> out;
  // Starts at the first entry not below `first`, which need not have stored anything itself. A
  // range with `first` above `last` gives an empty list.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), first, [](const Entry& e, int n) { return e.line < n; });
  for (; it != entries_.end() && it->line <= last; ++it) out.emplace_back(it->line, bytes_of(*it));
  return out;
}

bool Analysis::includes(const std::string& path) const {
  // The root is tested apart from the list, so it counts even when no file was recorded as opened.
  return root == path || std::find(files.begin(), files.end(), path) != files.end();
}

std::shared_ptr<const std::string> text_of(const std::string& path, const Overlays& overlays) {
  auto open = overlays.find(path);
  if (open != overlays.end()) return open->second.text;
  // Read as binary so that CR LF comes through unchanged, and line ends and byte columns match the
  // file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::make_shared<const std::string>(text.str());
}

std::shared_ptr<Analysis> analyse(const std::string& root, const ServerSettings& settings, const Overlays& overlays,
                                  const std::atomic<bool>* cancel) {
  auto analysis = std::make_shared<Analysis>();
  analysis->root = root;
  // The versions come from the caller's overlays, not from the copies edited below, so they name
  // the texts the editor sent.
  for (const auto& [path, overlay] : overlays) analysis->versions[path] = overlay.version;
  RunCancellation limits;
  limits.cancel = cancel;
  // Set once, ahead of the loop: all tries share one budget, and later tries have only what the
  // earlier ones left.
  limits.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.time_budget_ms);
  Overlays texts = overlays;
  // The views point into analysis->paths, which lasts through all the runs.
  std::set<std::pair<std::string_view, int>> left_out;
  for (int errors = 0;; ++errors) {
    RunOutcome outcome = run_once(root, settings, texts, limits, *analysis);
    if (outcome.cancelled) return nullptr;
    // Each try assembles from the top and meets earlier messages again; those already listed are
    // dropped.
    for (DiagnosticOut& d : outcome.diagnostics) {
      auto& all = analysis->diagnostics;
      if (std::none_of(all.begin(), all.end(), [&](const DiagnosticOut& o) { return same_message(o, d); }))
        all.push_back(std::move(d));
    }
    const Place& blank = outcome.blank;
    // With kMaxErrors at 8 the eighth failing run ends the loop. The insertion comes last, as it
    // also records the line; when it finds the line already there, leaving it out did not help,
    // and another try would bring the same result.
    if (!outcome.error || outcome.stopped || errors + 1 >= kMaxErrors || blank.path.empty() ||
        !left_out.emplace(blank.path, blank.line).second)
      break;
    const std::string path(blank.path);
    OverlayText& edited = texts[path];
    edited.text = std::make_shared<const std::string>(without_line(*text_of(path, texts), blank.line));
  }
  // Only after the loop, because the added words would keep same_message from matching.
  mark_errors(analysis->diagnostics);
  return analysis;
}

}  // namespace tessik::lsp
