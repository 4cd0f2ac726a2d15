// The symbols the outputs for other tools name.
#include "output/exports.h"

#include <algorithm>
#include <unordered_set>

#include "context.h"

namespace tessik {

// Collects the symbols that stand for values by walking each chain of same-named symbols, then
// gives every one a distinct readable name. A first sort decides who keeps a contested name and a
// second sets the final order, so the naming has to run between them.
bool names_a_value(const Symbol& sym) {
  switch (sym.kind) {
    case KIND_LABEL:
    case KIND_EQUATE:
    case KIND_TRANSITORY:
    case KIND_MACRO_TRANSITORY: return true;
    case KIND_MACRO_LABEL: return !is_placeholder(&sym);
    default: return false;
  }
}

namespace {

bool exported(const Symbol& sym, Transitory transitory) {
  if (!names_a_value(sym)) return false;
  if (sym.kind == KIND_LABEL) return !sym.predefined;
  const bool transitory_kind = sym.kind == KIND_TRANSITORY || sym.kind == KIND_MACRO_TRANSITORY;
  return !transitory_kind || transitory == Transitory::Named;
}

}  // namespace

std::vector<ExportedSymbol> exported_symbols(Context& ctx, Transitory transitory) {
  std::vector<ExportedSymbol> out;
  ctx.symbols.by_name.for_each([&](const Symbol* head) {
    for (const Symbol* sym = head; sym; sym = sym->next_same)
      if (!sym->withdrawn && exported(*sym, transitory))
        out.push_back({sym, readable_name(sym->name), sym->kind == KIND_LABEL || sym->kind == KIND_MACRO_LABEL});
  });
  // Plain names keep theirs; a formed name that meets a taken one gives way.
  std::stable_sort(out.begin(), out.end(), [](const ExportedSymbol& a, const ExportedSymbol& b) {
    bool plain_a = !is_qualified(a.sym->name), plain_b = !is_qualified(b.sym->name);
    // Comparing the stored names, with ties left in chain order by the stable sort, keeps the
    // suffixes independent of the table's iteration order.
    return plain_a != plain_b ? plain_a : a.sym->name.view() < b.sym->name.view();
  });
  std::unordered_set<std::string> taken;
  for (ExportedSymbol& e : out) {
    std::string name = e.name;
    // Each try starts again from e.name, so suffixes don't pile up: a second "A" becomes "A~2", or
    // "A~3" if that is taken too.
    for (int n = 2; !taken.insert(name).second; ++n) name = e.name + "~" + std::to_string(n);
    e.name = std::move(name);
  }
  // Names are distinct by now, so equal values still have one definite order.
  std::sort(out.begin(), out.end(), [](const ExportedSymbol& a, const ExportedSymbol& b) {
    return a.sym->value != b.sym->value ? a.sym->value < b.sym->value : a.name < b.name;
  });
  return out;
}

}  // namespace tessik
