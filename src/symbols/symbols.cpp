// The symbol table: a hash map from a name to the live symbols of that
// name (oldest first), the forward-reference records that carry zero-page
// knowledge across restarts, and the sorted listing.
#include "symbols/symbols.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "context.h"
#include "symbols/lookup.h"

namespace tessik {

namespace {

bool is_keyword(const Symbol& sym) {
  return sym.kind == KIND_OPCODE || sym.kind == KIND_DIRECTIVE;
}

bool in_expansion(const Context& ctx) { return ctx.symbols.expansion.active; }


Symbol* lookup(SymbolTable& table, std::string_view name) { return table.by_name.find(name); }

ForwardRef* lookup_ref(Context& ctx, std::string_view name) { return ctx.passes.forward_refs.find(name); }

// At least four lower-case hex digits, as "%.4x" writes them; lookups
// inside expansions build this for every name, so no printf here.
void append_hex(unsigned value, std::string& out) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value || n < 4);
  while (n) out += digits[--n];
}

// "%d" without printf: every local name looked up is qualified with it.
void append_decimal(int value, std::string& out) {
  char digits[12];
  int n = 0;
  unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
  do {
    digits[n++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) out += '-';
  while (n) out += digits[--n];
}

// "=nnnn_MACRO=" of an expansion of `macro` numbered `number`.
void append_expansion_prefix(std::string_view macro, int number, std::string& out) {
  out += '=';
  append_hex(unsigned(number), out);
  out += '_';
  out += macro;
  out += '=';
}

// The prefixes of the innermost expansion, built once per expansion.
const Expansion& expansion_prefixes(Context& ctx) {
  Expansion& expansion = ctx.symbols.expansion;
  if (expansion.built) return expansion;
  expansion.prefix.clear();
  append_expansion_prefix(expansion.macro, expansion.number, expansion.prefix);
  expansion.first_repetition_prefix.clear();
  if (expansion.first_repetition != 0)
    append_expansion_prefix(expansion.macro, expansion.first_repetition, expansion.first_repetition_prefix);
  expansion.built = true;
  return expansion;
}

void append_macro_prefix(Context& ctx, std::string& out) { out += expansion_prefixes(ctx).prefix; }

// "?X" in local region n is "=n=X"; other names are kept.
void append_region_form(const Context& ctx, std::string_view name, std::string& out) {
  if (name.empty() || name[0] != '?') {
    out.append(name);
    return;
  }
  out += '=';
  append_decimal(ctx.pass.local_region_count, out);
  out += '=';
  out.append(name.substr(1));
}

void record_forward_ref(Context& ctx, const std::string& name) { ctx.passes.forward_refs.insert(name); }

// The first repetition's form of `name` in `out` when `name` is a label of
// the current repetition of a repeat block (for the first repetition, the
// name itself); false for any other name.
bool first_repetition_form(Context& ctx, std::string_view name, std::string& out) {
  if (!ctx.symbols.expansion.active || ctx.symbols.expansion.first_repetition == 0) return false;
  const Expansion& expansion = expansion_prefixes(ctx);
  if (!name.starts_with(expansion.prefix)) return false;
  out.assign(expansion.first_repetition_prefix).append(name.substr(expansion.prefix.size()));
  return true;
}

// Every repetition of a repeat block has labels of its own, but once a
// restart has found one of them in zero page, the same label of the later
// repetitions most likely lies there too.  Such a label that nothing is
// known about yet is therefore taken as zero-page, its record marked as the
// restart would have marked it: one restart then serves the whole block
// instead of one per repetition.  Each repetition's own record still
// decides in the end (a label found above $FF loses it as usual), so the
// passes settle as before.
void note_zero_page_repetition(Context& ctx, const std::string& name) {
  SymbolTable& table = ctx.symbols;
  if (first_repetition_form(ctx, name, table.repetition_form))
    ctx.passes.zero_page_repetitions.insert(table.repetition_form);
}

// The record of the current repetition's label named table.qualified, made
// zero-page when the label of an earlier repetition was; nullptr when that
// is not so.
ForwardRef* zero_page_by_repetition(Context& ctx, ForwardRef* own) {
  SymbolTable& table = ctx.symbols;
  if (ctx.passes.zero_page_repetitions.empty() ||
      !first_repetition_form(ctx, table.qualified, table.repetition_form) ||
      !ctx.passes.zero_page_repetitions.contains(table.repetition_form))
    return nullptr;
  if (!own) own = ctx.passes.forward_refs.insert(table.qualified);
  own->zero_page = true;
  return own;
}

// The record that the value just given to `name` answers.  Inside an
// expansion a name that stands for a global symbol (the expansion has no
// label of its own by that name) answers the global record, so a global
// assigned from inside a macro still forces its restart.
ForwardRef* record_for_definition(Context& ctx, std::string_view name) {
  SymbolTable& table = ctx.symbols;
  if (is_qualified(name) || !in_expansion(ctx)) {
    if (name.empty() || name[0] != '?') return lookup_ref(ctx, name);  // its own qualified form
    qualify_name_into(ctx, name, ExpansionScope::Hidden, table.qualified);
    return lookup_ref(ctx, table.qualified);
  }
  Symbol* sym = find_symbol(ctx, name);
  qualify_name_into(ctx, name, ExpansionScope::Hidden, table.unqualified);
  if (sym && sym->name == table.unqualified) return lookup_ref(ctx, table.unqualified);
  qualify_name_into(ctx, name, ExpansionScope::Visible, table.qualified);
  return lookup_ref(ctx, table.qualified);
}


// Equates are listed with a marker column ("*" for a transitory equate).
enum class Section { Equates, Labels };

void print_entry(Context& ctx, const Symbol& sym, Section section, int& printed) {
  std::string_view name = sym.name;
  if (section == Section::Equates)
    std::fprintf(ctx.out, "%c%.*s: %.4x\t\t", sym.kind == KIND_TRANSITORY ? '*' : ' ',
                 int(name.size()), name.data(), unsigned(sym.value));
  else
    std::fprintf(ctx.out, "%.*s: %.4x\t\t", int(name.size()), name.data(), unsigned(sym.value));
  if (++printed == 3) {
    std::fputc('\n', ctx.out);
    printed = 0;
  }
}

bool listable(const Symbol& sym) { return !sym.name.empty() && !is_qualified(sym.name); }

// Names longer than this are stored apart rather than in a chunk.
constexpr size_t kLargeName = 32 * 1024;

}  // namespace

Symbol* new_symbol(Context& ctx) {
  SymbolTable& table = ctx.symbols;
  if (table.free_slots.empty()) return &table.storage.emplace_back();
  Symbol* sym = table.free_slots.back();
  table.free_slots.pop_back();
  *sym = Symbol();
  return sym;
}

void name_symbol(Context& ctx, Symbol* sym, std::string_view name) { ctx.symbols.names.assign(sym->name, name); }

void NameArena::assign(SymbolName& name, std::string_view text) {
  if (text.size() <= SymbolName::kInline) {
    std::memcpy(name.text_, text.data(), text.size());
    name.size_ = uint8_t(text.size());
    return;
  }
  const char* stored = store(text);
  uint32_t size = uint32_t(text.size());
  std::memcpy(name.text_, &stored, sizeof stored);
  std::memcpy(name.text_ + sizeof stored, &size, sizeof size);
  name.size_ = SymbolName::kLong;
}

const char* NameArena::store(std::string_view text) {
  if (text.size() > kLargeName) {
    large_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    return static_cast<const char*>(std::memcpy(large_.back().get(), text.data(), text.size()));
  }
  if (chunks_.empty() || used_ + text.size() > kChunkSize) {
    if (!chunks_.empty()) ++chunk_;
    if (chunk_ == chunks_.size()) chunks_.push_back(std::make_unique_for_overwrite<char[]>(kChunkSize));
    used_ = 0;
  }
  char* at = chunks_[chunk_].get() + used_;
  used_ += text.size();
  return static_cast<const char*>(std::memcpy(at, text.data(), text.size()));
}

void NameArena::clear() {
  chunk_ = 0;
  used_ = 0;
  large_.clear();
}

SymbolStore::~SymbolStore() {
  static_assert(std::is_trivially_destructible_v<Symbol>);
  for (Block* block : blocks_) ::operator delete(block, std::align_val_t(alignof(Block)));
}

Symbol& SymbolStore::emplace_back() {
  if (size_ % kPerBlock == 0) {
    // Only the pages that symbols reach are ever touched.
    auto* block = static_cast<Block*>(::operator new(sizeof(Block), std::align_val_t(alignof(Block))));
    block->number = uint32_t(blocks_.size());
    blocks_.push_back(block);
  }
  Symbol* sym = new (at(index_at(size_))) Symbol();
  ++size_;
  return *sym;
}

uint32_t SymbolStore::index_of(const Symbol* sym) {
  uintptr_t address = reinterpret_cast<uintptr_t>(sym);
  const auto* block = reinterpret_cast<const Block*>(address & ~uintptr_t(sizeof(Block) - 1));
  uintptr_t slot = (address - reinterpret_cast<uintptr_t>(block->slots)) / sizeof(Symbol) + 1;
  return block->number << kBlockBits | uint32_t(slot);
}

void NameIndex::append(Symbol* sym, uint64_t hash) {
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  uint32_t tag = uint32_t(hash);
  size_t i = probe(sym->name, tag);
  sym->next_same = nullptr;
  if (slots_[i].head) {
    Symbol* tail = store_.at(slots_[i].head);
    while (tail->next_same) tail = tail->next_same;
    tail->next_same = sym;
    return;
  }
  slots_[i] = Slot{tag, SymbolStore::index_of(sym)};
  ++count_;
  if (!is_expansion_name(sym->name)) return;
  ++expansion_names_;
  std::string_view name = sym->name;
  uint64_t bit = plain_filter_bit(name.substr(plain_name_offset(name)));
  plain_filter_[bit / 64] |= uint64_t(1) << (bit % 64);
}

void NameIndex::grow() {
  std::vector<Slot, TableAllocator<Slot>> old = std::move(slots_);
  slots_.assign(std::max<size_t>(256, old.size() * 2), Slot{});
  size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.head) continue;
    size_t i = slot.tag & mask;
    while (slots_[i].head) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void NameIndex::clear() {
  slots_.assign(slots_.size(), Slot{});  // the next pass needs the room again
  std::fill(std::begin(short_), std::end(short_), ShortEntry{});
  std::fill(std::begin(plain_filter_), std::end(plain_filter_), 0);
  count_ = 0;
  expansion_names_ = 0;
}

bool is_expansion_name(std::string_view name) {
  if (!is_qualified(name)) return false;
  size_t i = 1;
  while (i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i]))) ++i;
  return i < name.size() && name[i] == '_';
}

size_t plain_name_offset(std::string_view name) {
  size_t second = is_qualified(name) ? name.find('=', 1) : std::string_view::npos;
  return second == std::string_view::npos ? 0 : second + 1;
}

std::string written_name(std::string_view stored) {
  size_t plain = plain_name_offset(stored);
  if (plain == 0) return std::string(stored);
  std::string_view head = stored.substr(1, plain - 2);
  bool region = !head.empty() && head.find_first_not_of("0123456789") == std::string_view::npos;
  std::string_view rest = stored.substr(plain);
  if (region) return "?" + std::string(rest);
  return written_name(rest);
}

std::string readable_name(std::string_view stored) {
  size_t plain = plain_name_offset(stored);
  if (plain == 0) return std::string(stored);
  std::string_view head = stored.substr(1, plain - 2);
  std::string_view rest = stored.substr(plain);
  if (head.find_first_not_of("0123456789") == std::string_view::npos)
    return "L" + std::string(head) + "?" + std::string(rest);
  // "nnnn_MACRO": the call number in hexadecimal, then the macro's name.
  size_t underscore = head.find('_');
  unsigned number = unsigned(std::strtoul(std::string(head.substr(0, underscore)).c_str(), nullptr, 16));
  std::string_view macro = head.substr(underscore + 1);
  return std::string(macro == "repeat block" ? "REPT" : macro) + "#" + std::to_string(number) + "?" +
         readable_name(rest);
}

void add_symbol(Context& ctx, Symbol* sym) { ctx.symbols.by_name.append(sym); }

void enter_expansion(Context& ctx, std::string_view macro, int number, int first_repetition) {
  Expansion& expansion = ctx.symbols.expansion;
  expansion.active = true;
  expansion.macro = macro;
  expansion.number = number;
  expansion.first_repetition = first_repetition;
  expansion.built = false;
}

void leave_expansions(Context& ctx) { ctx.symbols.expansion.active = false; }

Symbol* enter_symbol(Context& ctx, std::string_view name, SymbolKind kind, uint16_t value) {
  Symbol* sym = new_symbol(ctx);
  name_symbol(ctx, sym, name);
  sym->kind = kind;
  sym->value = value;
  add_symbol(ctx, sym);
  return sym;
}

void qualify_name_into(Context& ctx, std::string_view name, ExpansionScope scope, std::string& out) {
  out.clear();
  if (is_qualified(name)) {
    out.append(name);
    return;
  }
  if (scope == ExpansionScope::Visible && in_expansion(ctx)) append_macro_prefix(ctx, out);
  append_region_form(ctx, name, out);
}

std::string qualify_name(Context& ctx, std::string_view name, bool with_macro) {
  std::string out;
  qualify_name_into(ctx, name, with_macro ? ExpansionScope::Visible : ExpansionScope::Hidden, out);
  return out;
}

namespace {

// find_symbol for a local name, or inside an expansion that may have
// labels of its own.
[[gnu::noinline]] Symbol* find_qualified(Context& ctx, std::string_view name, ExpansionScope scope) {
  SymbolTable& table = ctx.symbols;
  // The name outside the expansion: a local ?X in its region's form.
  std::string_view plain = name;
  if (!name.empty() && name[0] == '?') {
    qualify_name_into(ctx, name, ExpansionScope::Hidden, table.unqualified);
    plain = table.unqualified;
  }
  // The expansion's qualified form first, unless the index shows that no
  // expansion label ends in the name.
  if (scope == ExpansionScope::Visible && in_expansion(ctx) && !is_qualified(name) &&
      table.by_name.may_be_expansion_label(plain)) {
    qualify_name_into(ctx, name, ExpansionScope::Visible, table.qualified);
    if (Symbol* sym = lookup(table, table.qualified)) return sym;
  }
  return lookup(table, plain);
}

}  // namespace

Symbol* find_symbol(Context& ctx, std::string_view name, ExpansionScope scope) {
  // Most names are global, looked up as they stand (as lookup_symbol does).
  bool global = name.empty() || name[0] != '?';
  bool as_written = scope == ExpansionScope::Hidden ? global : looked_up_as_written(ctx.symbols, name);
  if (as_written) return ctx.symbols.by_name.find(name);
  return find_qualified(ctx, name, scope);
}

void add_forward_ref(Context& ctx, std::string_view name) {
  SymbolTable& table = ctx.symbols;
  if (!in_expansion(ctx) && !name.empty() && name[0] != '?') {
    ctx.passes.forward_refs.insert(name);
    return;
  }
  if (in_expansion(ctx) && !is_qualified(name)) {
    qualify_name_into(ctx, name, ExpansionScope::Visible, table.qualified);
    record_forward_ref(ctx, table.qualified);
  }
  qualify_name_into(ctx, name, ExpansionScope::Hidden, table.unqualified);
  record_forward_ref(ctx, table.unqualified);
}

ForwardRef* find_forward_ref(Context& ctx, std::string_view name) {
  SymbolTable& table = ctx.symbols;
  if (ctx.passes.forward_refs.empty()) return nullptr;
  if (!in_expansion(ctx) && !name.empty() && name[0] != '?') return lookup_ref(ctx, name);
  qualify_name_into(ctx, name, ExpansionScope::Hidden, table.unqualified);
  ForwardRef* global = lookup_ref(ctx, table.unqualified);
  if (!in_expansion(ctx) || is_qualified(name)) return global;
  qualify_name_into(ctx, name, ExpansionScope::Visible, table.qualified);
  ForwardRef* own = lookup_ref(ctx, table.qualified);
  if (own && own->zero_page) return own;
  // A label of this expansion that lay above $FF is what the name means
  // here, whatever a global of the same plain name turned out to be.
  if (ctx.passes.absolute_expansion_labels.contains(table.qualified)) return own;
  if (ForwardRef* hinted = zero_page_by_repetition(ctx, own)) return hinted;
  // Otherwise either form may be what the name finally stands for; a
  // zero-page mark on either is the knowledge a restart brought.
  if (global && global->zero_page) return global;
  return own ? own : global;
}

void check_zero_page(Context& ctx, std::string_view name, uint16_t value) {
  if (ctx.passes.forward_refs.empty()) return;  // nothing was referred to before its definition
  ForwardRef* ref = record_for_definition(ctx, name);
  if (!ref) return;
  PassMemory& memory = ctx.passes;
  if (value > 0xFF) {
    if (is_expansion_name(ref->name)) memory.absolute_expansion_labels.insert(ref->name);
    memory.forward_refs.erase(ref);
    return;
  }
  if (ref->zero_page) return;
  if (is_expansion_name(ref->name)) memory.absolute_expansion_labels.erase(ref->name);
  warn(ctx, "Resizing label as zero-page, forcing another pass");
  ref->zero_page = true;
  note_zero_page_repetition(ctx, ref->name);
  ++ctx.pass.resize_pending;
}

void tell_used(Context& ctx, const Symbol& sym) { ctx.symbols.watcher->symbol_used(ctx, sym); }

void note_named(Context& ctx, Symbol* sym) {
  sym->used = true;
  if (ctx.symbols.watcher) tell_used(ctx, *sym);
}

// What a pass used stays known to the passes after it (--warn-unused).
void reset_symbol_flags(Context& ctx) {
  ctx.symbols.storage.for_each([](Symbol& sym) {
    sym.used = sym.used || sym.referenced;
    sym.referenced = false;
    sym.met = false;
  });
  reset_macro_counts(ctx);
}

void forget_symbols(Context& ctx) {
  SymbolTable& table = ctx.symbols;
  table.storage.for_each([&](Symbol& sym) {
    if (sym.withdrawn || is_keyword(sym)) return;
    sym.withdrawn = true;
    table.free_slots.push_back(&sym);
  });
  // Keywords keep their order among the symbols of their name.
  std::vector<Symbol*> keywords;
  table.by_name.for_each([&](Symbol* head) {
    for (Symbol* sym = head; sym; sym = sym->next_same)
      if (!sym->withdrawn) keywords.push_back(sym);
  });
  for (Symbol* sym : table.free_slots) sym->next_same = nullptr;
  table.by_name.clear();
  table.names.clear();  // keywords have short names
  for (Symbol* sym : keywords) table.by_name.append(sym);
  forget_macros(ctx);
}

void dump_symbols(Context& ctx) {
  SymbolTable& table = ctx.symbols;
  if (table.by_name.empty()) return;
  std::vector<const Symbol*> equates, labels;
  table.by_name.for_each([&](const Symbol* head) {
    for (const Symbol* sym = head; sym; sym = sym->next_same) {
      if (!listable(*sym)) continue;
      if (sym->kind == KIND_EQUATE || sym->kind == KIND_TRANSITORY) equates.push_back(sym);
      if (sym->kind == KIND_LABEL) labels.push_back(sym);
    }
  });
  auto by_name = [](const Symbol* a, const Symbol* b) { return a->name.view() < b->name.view(); };
  std::sort(equates.begin(), equates.end(), by_name);
  std::sort(labels.begin(), labels.end(), by_name);
  int printed = 0;  // one count of entries per line across both sections
  std::fputs("\nEquates:\n", ctx.out);
  for (const Symbol* sym : equates) print_entry(ctx, *sym, Section::Equates, printed);
  std::fputs("\n\nSymbol table:\n", ctx.out);
  for (const Symbol* sym : labels) print_entry(ctx, *sym, Section::Labels, printed);
  std::fputc('\n', ctx.out);
}

}  // namespace tessik
