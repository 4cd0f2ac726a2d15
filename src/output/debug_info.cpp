// Debug information (--debug-info) in the text format that cc65's linker
// writes with --dbgfile, version 2.0, and that Altirra loads for
// source-level debugging.  One record per line, its type, a tab, and
// comma-separated fields, in this order:
//
//   version  major=2,minor=0
//   info     the number of records of each type (csym, file, lib, line, mod,
//            scope, seg, span, sym, type)
//   file     id, name (the path the source was read from), size, mtime, mod:
//            the source files, main source first, in the order opened
//   line     id, file, line, type, [count,] [span]: a source line and the
//            spans of the bytes it stored.  type=1 is a line of a file; every
//            stored byte is in the spans of exactly such a record, that of the
//            line the programmer sees in the file (for a macro expansion the
//            line of the outermost call; a repeat block written in the file
//            is that file's text).  type=2 with count=<depth> is a body line
//            of an expansion at that depth, given its bytes a second time.
//            Lines that only define or use symbols have records without spans.
//   mod      the main source as the one module
//   seg      id, name ("S" and the start address), start, size: the runs of
//            stored addresses, one segment each, in address order
//   span     id, seg, start (in its segment), size: the bytes one line stored
//            in one run
//   scope    the one scope
//   sym      id, name, addrsize, scope, def, [ref,] val, [seg,] type: every
//            label (type=lab) and equate (type=equ) of the label file, under
//            its names; def and ref are the type=1 lines where it is defined
//            and used
//
// Bytes under .OPT NO OBJ are not stored and have no span.
#include <algorithm>
#include <cstdio>

#include "context.h"
#include "output/exports.h"
#include "output/tool_outputs.h"
#include "util/format.h"

namespace tessik {

namespace {

constexpr int kFileLine = 1;
constexpr int kExpansionLine = 2;

// The segment holding `address`, or -1; `segs` are in address order.
int seg_of(const std::vector<Segment>& segs, uint32_t address) {
  auto after = std::upper_bound(segs.begin(), segs.end(), address,
                                [](uint32_t a, const Segment& s) { return a < s.start; });
  if (after == segs.begin()) return -1;
  const Segment& s = *std::prev(after);
  return address < s.start + s.length ? int(after - segs.begin() - 1) : -1;
}

// "a+b+c" of the ids.
std::string joined(const std::vector<size_t>& ids) {
  std::string text;
  for (size_t id : ids) {
    if (!text.empty()) text += '+';
    text += std::to_string(id);
  }
  return text;
}

// A string of the format: its readers take everything up to the next
// double quote as it stands and refuse a line end inside, so a backslash
// is written as it is (a Windows path stays whole), and a double quote or
// a control character as "\xHH", which keeps the record on its one line.
std::string quoted(const std::string& name) {
  std::string text = "\"";
  for (char c : name) {
    if (c == '"' || uint8_t(c) < 0x20 || c == 0x7f)
      text += formatted("\\x%.2X", unsigned(uint8_t(c)));
    else
      text += c;
  }
  return text + "\"";
}


}  // namespace

bool DebugInfo::LineKey::operator<(const LineKey& o) const {
  if (file != o.file) return std::less<const SourceText*>()(file, o.file);
  if (line != o.line) return line < o.line;
  if (type != o.type) return type < o.type;
  return count < o.count;
}

void DebugInfo::reset(Context&) {
  line_ids_.clear();
  lines_.clear();
  line_spans_.clear();
  spans_.clear();
  places_.clear();
}

size_t DebugInfo::line_id(const LineKey& key) {
  auto [it, added] = line_ids_.emplace(key, lines_.size());
  if (added) {
    lines_.push_back(key);
    line_spans_.emplace_back();
  }
  return it->second;
}

void DebugInfo::line_done(Context&, const TrackedLine& line) {
  if (!line.file_place.file) return;
  note_symbol_places(line, line.file_place, places_);
  const bool body_line = line.expansion_depth > 0 && line.place.file &&
                         (line.place.file != line.file_place.file || line.place.line != line.file_place.line);
  for (const ByteRun& run : line.runs) {
    if (!run.stored) continue;
    size_t span = spans_.size();
    spans_.push_back({run.address, run.count});
    line_spans_[line_id({line.file_place.file, line.file_place.line, kFileLine, 0})].push_back(span);
    if (body_line)
      line_spans_[line_id({line.place.file, line.place.line, kExpansionLine, line.expansion_depth})].push_back(span);
  }
}

// The symbols come first: the lines where they are defined and used
// become line records too, and the info record counts them.
std::string DebugInfo::text(Context& ctx) {
  std::vector<const SourceText*> files;
  for (const OpenedFile& f : ctx.sources.opened())
    if (f.role == FileRole::Source) files.push_back(f.text);
  auto file_id = [&](const SourceText* file) {
    return size_t(std::find(files.begin(), files.end(), file) - files.begin());
  };
  const std::vector<Segment> segs = file_segments(*ctx.memory, SegmentOrder::Address);
  const std::vector<ExportedSymbol> symbols = exported_symbols(ctx);

  std::string syms;
  for (size_t id = 0; id < symbols.size(); ++id) {
    const Symbol& sym = *symbols[id].sym;
    std::string def, ref;
    auto found = places_.find(&sym);
    if (found != places_.end()) {
      const SymbolPlaces& p = found->second;
      if (p.defined.file) def = std::to_string(line_id({p.defined.file, p.defined.line, kFileLine, 0}));
      std::vector<size_t> refs;
      for (const SourcePlace& use : p.used) refs.push_back(line_id({use.file, use.line, kFileLine, 0}));
      std::sort(refs.begin(), refs.end());
      refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
      ref = joined(refs);
    }
    int seg = symbols[id].is_label ? seg_of(segs, sym.value) : -1;
    syms += formatted("sym\tid=%zu,name=%s,addrsize=%s,scope=0", id, quoted(symbols[id].name).c_str(),
                   sym.value <= 0xFF ? "zeropage" : "absolute");
    if (!def.empty()) syms += ",def=" + def;
    if (!ref.empty()) syms += ",ref=" + ref;
    syms += formatted(",val=0x%X", unsigned(sym.value));
    if (seg >= 0) syms += formatted(",seg=%d", seg);
    syms += symbols[id].is_label ? ",type=lab\n" : ",type=equ\n";
  }

  std::string out = "version\tmajor=2,minor=0\n";
  out += formatted("info\tcsym=0,file=%zu,lib=0,line=%zu,mod=1,scope=1,seg=%zu,span=%zu,sym=%zu,type=0\n", files.size(),
                lines_.size(), segs.size(), spans_.size(), symbols.size());
  for (size_t id = 0; id < files.size(); ++id)
    out += formatted("file\tid=%zu,name=%s,size=%zu,mtime=0x%08llX,mod=0\n", id, quoted(files[id]->path).c_str(),
                  files[id]->file_size(), static_cast<unsigned long long>(files[id]->mtime) & 0xFFFFFFFFull);
  for (size_t id = 0; id < lines_.size(); ++id) {
    const LineKey& key = lines_[id];
    out += formatted("line\tid=%zu,file=%zu,line=%d,type=%d", id, file_id(key.file), key.line, key.type);
    if (key.type == kExpansionLine) out += formatted(",count=%d", key.count);
    if (!line_spans_[id].empty()) out += ",span=" + joined(line_spans_[id]);
    out += "\n";
  }
  out += "mod\tid=0,name=" + quoted(ctx.settings.source_name) + ",file=0\n";
  for (size_t id = 0; id < segs.size(); ++id)
    out += formatted("seg\tid=%zu,name=\"S%.4X\",start=0x%06X,size=0x%04X,addrsize=absolute,type=rw\n", id,
                  segs[id].start, segs[id].start, segs[id].length);
  for (size_t id = 0; id < spans_.size(); ++id) {
    int seg = seg_of(segs, spans_[id].address);
    uint32_t start = seg >= 0 ? spans_[id].address - segs[size_t(seg)].start : spans_[id].address;
    out += formatted("span\tid=%zu,seg=%d,start=%u,size=%u\n", id, seg < 0 ? 0 : seg, start, spans_[id].size);
  }
  out += "scope\tid=0,name=\"\",mod=0\n";
  return out + syms;
}

}  // namespace tessik
