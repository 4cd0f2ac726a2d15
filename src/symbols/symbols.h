// The symbol table, the forward-reference list, the zero-page check and the
// symbol listing.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "passes/memory.h"
#include "util/large_pages.h"
#include "util/text.h"

namespace tessik {

struct Context;

// Kinds of symbol-table entries.  A scoped type under the usual names.
enum class SymbolKind : uint16_t {
  KIND_OPCODE = 0,            // value = mnemonic index
  KIND_DIRECTIVE = 1,         // value = directive index
  KIND_LABEL = 2,             // also every -d predefinition
  KIND_TRANSITORY = 3,        // defined with ".="
  KIND_MACRO = 4,
  KIND_MACRO_LABEL = 5,       // expansion label (plain_name set) or its placeholder
  KIND_EQUATE = 6,            // defined with "="
  KIND_MACRO_TRANSITORY = 7,
};
using enum SymbolKind;

// One known name.
struct alignas(64) Symbol {  // one cache line each
  std::string name;        // upper case, or a qualified name beginning with "="
  SymbolKind kind = KIND_OPCODE;
  uint16_t value = 0;
  bool referenced = false;  // used as a value in this pass
  bool used = false;        // used in an earlier pass since it was made, or named by .DEF/.REF
  int plain_name = -1;      // offset of the plain name inside `name`, -1 for none
  bool withdrawn = false;   // dropped by a restart; never found again
  bool predefined = false;  // a -d predefinition
  int defined_pass = 0;     // PassState::pass_number of the pass that last defined it
  Symbol* next_same = nullptr;  // next (younger) symbol of the same name
};

// The live symbols of one name: `head` is the oldest, the younger ones
// follow through Symbol::next_same up to `tail`.
struct NameChain {
  Symbol* head = nullptr;
  Symbol* tail = nullptr;
};

// The symbols, in blocks of 4096 that never move, each symbol filling
// exactly one cache line.
class SymbolStore {
 public:
  SymbolStore() = default;
  SymbolStore(const SymbolStore&) = delete;
  SymbolStore& operator=(const SymbolStore&) = delete;
  ~SymbolStore();
  // A default-constructed symbol at a stable address.
  Symbol& emplace_back();
  Symbol* at(uint32_t index) const { return blocks_[index >> kBlockBits] + (index & (kBlockSize - 1)); }
  size_t size() const { return size_; }
  template <typename F>
  void for_each(F&& f) {
    for (size_t i = 0; i < size_; ++i) f(*at(uint32_t(i)));
  }

 private:
  static constexpr unsigned kBlockBits = 12;
  static constexpr size_t kBlockSize = size_t(1) << kBlockBits;
  std::vector<Symbol*> blocks_;
  size_t size_ = 0;
};

// Name -> the oldest live symbol of that name, open addressing with linear
// probing at most 3/4 full.  A slot holds the low half of the hash, which
// also places it, and the head symbol, so a lookup is two reads from
// memory: the slot, and the head symbol only when the hashes agree.  The
// tails, needed only to append, lie apart.  Nothing is ever removed one by
// one; a restart rebuilds the index.
class NameIndex {
 public:
  Symbol* find(std::string_view name) const { return find(name, hash_name(name)); }
  Symbol* find(std::string_view name, uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    return slots_[probe(name, uint32_t(hash))].head;
  }
  // Short names (1 to 8 characters) by their characters, little-endian in
  // a word: the names most statements begin with (the mnemonics) are found
  // without hashing or a walk through the large table.  A name's head only
  // changes when the index is cleared, so what was found stays true.
  Symbol* find_short(uint64_t key) const {
    const ShortEntry& entry = short_[short_slot(key)];
    return entry.key == key ? entry.head : nullptr;
  }
  void remember_short(uint64_t key, Symbol* head) { short_[short_slot(key)] = ShortEntry{key, head}; }
  // Appends the symbol behind the live symbols of its name.
  void append(Symbol* sym) { append(sym, hash_name(sym->name)); }
  void append(Symbol* sym, uint64_t hash);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Names of expansion labels ("=nnnn_M=X") in the index: while there are
  // none, a lookup of a name inside an expansion can skip the qualified form.
  size_t expansion_names() const { return expansion_names_; }
  void clear();
  template <typename F>
  void for_each(F&& f) const {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].head) f(NameChain{slots_[i].head, tails_[i]});
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    Symbol* head = nullptr;  // nullptr: a free slot
  };
  struct ShortEntry {
    uint64_t key = 0;  // 0: empty
    Symbol* head = nullptr;
  };
  static constexpr unsigned kShortBits = 9;
  static size_t short_slot(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kShortBits)); }
  size_t probe(std::string_view name, uint32_t tag) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.head || (slot.tag == tag && same_name(slot.head->name, name))) return i;
    }
  }
  void grow();
  std::vector<Slot, TableAllocator<Slot>> slots_;
  std::vector<Symbol*> tails_;
  ShortEntry short_[size_t(1) << kShortBits];
  size_t count_ = 0;
  size_t expansion_names_ = 0;
};

// The innermost active expansion, as the macros hand it to the symbol
// table: the names of its labels are qualified with its prefix.
struct Expansion {
  bool active = false;
  std::string_view macro;   // the macro's name (the definition outlives the frame)
  int number = 0;           // the frame's own call number
  int first_repetition = 0; // a repeat block's repetition: its first one's number
  // "=nnnn_MACRO=" and the first repetition's form, built when first needed.
  bool built = false;
  std::string prefix;
  std::string first_repetition_prefix;
};

// Told of the symbols the statements use while it is attached (the driver
// attaches one only where an output needs it).  Where symbols are defined
// a watcher of the lines finds out from the lines themselves
// (defined_by_line), which costs the statements nothing.
class SymbolWatcher {
 public:
  virtual ~SymbolWatcher() = default;
  // Its value used in an expression, or its name in .DEF, .REF or %(NAME).
  virtual void symbol_used(Context& ctx, const Symbol& sym) = 0;
};

struct SymbolTable {
  SymbolStore storage;               // stable addresses
  std::vector<Symbol*> free_slots;   // withdrawn symbols, handed out again by new_symbol
  NameIndex by_name;
  Expansion expansion;
  // Scratch for qualified names, so lookups allocate nothing once warmed up.
  std::string qualified;
  std::string unqualified;
  std::string repetition_form;
  SymbolWatcher* watcher = nullptr;  // none unless an output needs it
};

// The watcher told of a use (kept out of the hot paths that test for a
// watcher).
[[gnu::noinline, gnu::cold]] void tell_used(Context& ctx, const Symbol& sym);

// A symbol's value is used: marked for .REF, and the watcher told.
inline void note_use(Context& ctx, SymbolTable& table, Symbol* sym) {
  sym->referenced = true;
  if (table.watcher) [[unlikely]] tell_used(ctx, *sym);
}
// A name named by .DEF or .REF: it counts as used, but .REF still asks
// whether its value was.
void note_named(Context& ctx, Symbol* sym);
// Whether the symbol's value or name has been used since it was made.
inline bool ever_used(const Symbol& sym) { return sym.used || sym.referenced; }

// The entry an expansion label leaves under its plain name, so that the
// name is known outside the expansion; it has no plain_name of its own.
inline bool is_placeholder(const Symbol* sym) {
  return sym && sym->kind == KIND_MACRO_LABEL && sym->plain_name < 0;
}

// A fresh symbol with every field cleared.  A restart recycles withdrawn
// symbols, so no Symbol* may be kept across forget_symbols.
Symbol* new_symbol(Context& ctx);
// Appends the symbol behind every live symbol of the same name.
void add_symbol(Context& ctx, Symbol* sym);
// new_symbol with the three fields filled in, then add_symbol.
Symbol* enter_symbol(Context& ctx, std::string_view name, SymbolKind kind, uint16_t value);

// Qualified names begin with "=", which no source word can: "=n=X" is the
// local label ?X of region n, "=nnnn_MACRO=X" the label X of an expansion
// (whose X may itself be a local "=n=Y").
inline bool is_qualified(std::string_view name) { return !name.empty() && name[0] == '='; }
// "=nnnn_MACRO=..." as opposed to a local label's "=n=...".
bool is_expansion_name(std::string_view name);
// Where the name after the first qualification begins (0 for a plain name).
size_t plain_name_offset(std::string_view name);
// The name as the source wrote it: the expansion prefix "=nnnn_M=" is
// dropped and a local "=n=X" shows as "?X".  The stored qualified forms
// mean nothing to the person reading a message.
std::string written_name(std::string_view stored);
// A name the tools that read Tessik's label and debug files can show, one
// per stored name: a plain name as it is; the local ?X of region n as
// "Ln?X"; the label X of the k-th call of macro M as "M#k?X" (k decimal;
// "REPT#k?X" for the k-th repetition of the repeat blocks), with X itself
// in this form (so "M#2?L3?X" for a local label inside an expansion).
std::string readable_name(std::string_view stored);

// Whether a name is qualified with the innermost expansion's prefix too, or
// looked up as if no expansion were active.
enum class ExpansionScope { Visible, Hidden };

// Qualified form of a name: "?X" becomes "=region=X", and inside an expansion
// (when visible) the expansion prefix "=nnnn_MACRO=" is added.
void qualify_name_into(Context& ctx, std::string_view name, ExpansionScope scope, std::string& out);
// The same as a new text; `with_macro` makes the expansion visible.
std::string qualify_name(Context& ctx, std::string_view name, bool with_macro);

// Looks the name up: inside an expansion the fully qualified form first, then
// the form without the macro prefix.  A hidden scope looks as if no
// expansion were active.
Symbol* find_symbol(Context& ctx, std::string_view name, ExpansionScope scope = ExpansionScope::Visible);
inline Symbol* find_symbol(Context& ctx, std::string_view name, bool hide_macros) {
  return find_symbol(ctx, name, hide_macros ? ExpansionScope::Hidden : ExpansionScope::Visible);
}

// Inside an expansion a forward reference is recorded both under the
// expansion's qualified name and under the name without the macro prefix,
// because it may turn out to name the expansion's own label or a global one.
void add_forward_ref(Context& ctx, std::string_view name);
// Inside an expansion: the qualified record when it is zero-page or names a
// label of the expansion known to lie above $FF; else a zero-page record of
// either form, else the qualified record, else the unqualified one.
ForwardRef* find_forward_ref(Context& ctx, std::string_view name);

// The innermost expansion is now the `number`th of `macro` (a repetition of
// a repeat block whose first repetition was numbered `first_repetition`, 0
// for a macro call).  The frame's own number is used: the definition's call
// count has moved on once a nested call of the same macro has run.
void enter_expansion(Context& ctx, std::string_view macro, int number, int first_repetition);
// No expansion is active any more.
void leave_expansions(Context& ctx);

// Called whenever a label or equate receives its value.
void check_zero_page(Context& ctx, std::string_view name, uint16_t value);

void reset_symbol_flags(Context& ctx);
void forget_symbols(Context& ctx);
void dump_symbols(Context& ctx);

}  // namespace tessik
