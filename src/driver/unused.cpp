// Warnings for labels and equates that are never used (--warn-unused).
#include "driver/unused.h"

#include <algorithm>
#include <vector>

#include "context.h"

namespace tessik {

namespace {

// Withdrawn symbols and qualified names are ruled out first, whatever their kind; the predefined
// mark is tested for labels alone.
bool may_go_unused(const Symbol& sym) {
  if (sym.withdrawn || is_qualified(sym.name)) return false;
  if (sym.kind == KIND_LABEL) return !sym.predefined;
  return sym.kind == KIND_EQUATE || sym.kind == KIND_TRANSITORY;
}

struct Unused {
  const Symbol* sym;
  SourcePlace at;
};

}  // namespace

void UnusedSymbols::reset(Context&) { defined_at_.clear(); }

void UnusedSymbols::line_done(Context&, const TrackedLine& line) {
  if (line.defined) defined_at_.emplace(line.defined, line.place);
}

void UnusedSymbols::all_lines_done(Context& ctx) {
  std::vector<Unused> unused;
  ctx.symbols.by_name.for_each([&](const Symbol* head) {
    // The table hands over only the head of each chain, so the other symbols are reached through
    // next_same.
    for (const Symbol* sym = head; sym; sym = sym->next_same) {
      if (!may_go_unused(*sym) || ever_used(*sym)) continue;
      auto found = defined_at_.find(sym);
      unused.push_back({sym, found != defined_at_.end() ? found->second : SourcePlace{}});
    }
  });
  // Entries with a file come first, then place decides; the name settles equal or absent places,
  // so the order there doesn't hang on the table's.
  std::sort(unused.begin(), unused.end(), [&](const Unused& a, const Unused& b) {
    if (bool(a.at.file) != bool(b.at.file)) return bool(a.at.file);
    if (a.at.file && (a.at.file != b.at.file || a.at.line != b.at.line)) return place_before(ctx, a.at, b.at);
    return a.sym->name.view() < b.sym->name.view();
  });
  // What .OPT NO ERR hid was the source's own warnings; these are the run's.
  const bool opt_err = ctx.pass.opt_err;
  ctx.pass.opt_err = true;
  for (const Unused& u : unused) {
    std::string text = std::string(u.sym->kind == KIND_LABEL ? "Label '" : "Equate '") + std::string(u.sym->name.view()) +
                       "' is never used.";
    warn_at(ctx, u.at, text);
  }
  // Put back because the setting belongs to the pass, not to these warnings.
  ctx.pass.opt_err = opt_err;
}

}  // namespace tessik
