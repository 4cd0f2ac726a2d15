// The symbol table, the forward-reference list, the zero-page check and the
// symbol listing.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <new>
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
enum class SymbolKind : uint8_t {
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

// A symbol's name.  Up to 15 characters (nearly every name) are held in the
// symbol itself, so a lookup compares the name without another read from
// memory; a longer name lies in the table's name arena (NameArena), and the
// symbol holds where.
class SymbolName {
 public:
  static constexpr size_t kInline = 15;
  std::string_view view() const {
    if (size_ != kLong) return {text_, size_};
    const char* data;
    uint32_t size;
    std::memcpy(&data, text_, sizeof data);
    std::memcpy(&size, text_ + sizeof data, sizeof size);
    return {data, size};
  }
  operator std::string_view() const { return view(); }  // NOLINT: a name reads as its text
  bool empty() const { return size_ == 0; }
  friend bool operator==(const SymbolName& a, std::string_view b) {
    return a.size_ != kLong ? same_name(std::string_view(a.text_, a.size_), b) : same_name(a.view(), b);
  }

 private:
  friend class NameArena;
  static constexpr uint8_t kLong = 0xFF;
  char text_[kInline] = {};
  uint8_t size_ = 0;
};

// Storage for the names longer than a symbol holds, in chunks that never
// move; a restart forgets them all at once.
class NameArena {
 public:
  // Gives `name` the text `text` (in the symbol, or copied here).
  void assign(SymbolName& name, std::string_view text);
  // Forgets every long name (the symbols that held them are withdrawn).
  void clear();

 private:
  static constexpr size_t kChunkSize = 64 * 1024;
  const char* store(std::string_view text);
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunk_ = 0;  // the chunk being filled
  size_t used_ = 0;   // its bytes in use
  std::vector<std::unique_ptr<char[]>> large_;  // names longer than half a chunk
};

// One known name.  32 bytes: two symbols to a cache line.
struct Symbol {
  SymbolName name;          // upper case, or a qualified name beginning with "="
  Symbol* next_same = nullptr;  // next (younger) symbol of the same name
  uint16_t value = 0;
  int16_t plain_name = -1;  // offset of the plain name inside `name`, -1 for none
  SymbolKind kind = KIND_OPCODE;
  bool referenced : 1 = false;  // used as a value in this pass
  bool withdrawn : 1 = false;   // dropped by a restart; never found again
  bool met : 1 = false;         // met by a statement of this pass (first_meeting)
  bool used : 1 = false;        // used in an earlier pass since it was made, or named by .DEF/.REF
  bool predefined : 1 = false;  // a -d predefinition
};
static_assert(sizeof(Symbol) == 32, "two symbols to a cache line");

// The symbols, in blocks that never move.  Each block is aligned to its
// size and begins with its number, so a symbol's index (by which the name
// index refers to it, in half the room of a pointer) follows from its
// address alone.  Index 0 is never a symbol's.
class SymbolStore {
 public:
  SymbolStore() = default;
  SymbolStore(const SymbolStore&) = delete;
  SymbolStore& operator=(const SymbolStore&) = delete;
  ~SymbolStore();
  // A default-constructed symbol at a stable address.
  Symbol& emplace_back();
  Symbol* at(uint32_t index) const { return blocks_[index >> kBlockBits]->symbol(index & kSlotMask); }
  static uint32_t index_of(const Symbol* sym);
  size_t size() const { return size_; }
  template <typename F>
  void for_each(F&& f) {
    for (size_t i = 0; i < size_; ++i) f(*at(index_at(i)));
  }

 private:
  static constexpr unsigned kBlockBits = 12;
  static constexpr uint32_t kSlotMask = (uint32_t(1) << kBlockBits) - 1;
  static constexpr size_t kPerBlock = kSlotMask;  // slot 0 is the header
  struct alignas(sizeof(Symbol) << kBlockBits) Block {
    uint32_t number;
    alignas(Symbol) unsigned char slots[kPerBlock * sizeof(Symbol)];
    // Slot numbers run from 1; the header takes the room of slot 0.
    Symbol* symbol(uint32_t slot) {
      return std::launder(reinterpret_cast<Symbol*>(slots + (slot - 1) * sizeof(Symbol)));
    }
  };
  static_assert(sizeof(Block) == sizeof(Symbol) << kBlockBits);
  // The index of the i-th symbol made.
  static uint32_t index_at(size_t i) {
    return uint32_t(i / kPerBlock) << kBlockBits | uint32_t(i % kPerBlock + 1);
  }
  std::vector<Block*> blocks_;
  size_t size_ = 0;
};

// Name -> the oldest live symbol of that name, open addressing with linear
// probing at most 3/4 full.  A slot (8 bytes) holds the low half of the
// hash, which also places it, and the head symbol's index, so a lookup is
// two reads from memory: the slot, and the head symbol (with its name) only
// when the hashes agree.  Younger symbols of a name are rare (a -d
// predefinition of a keyword's name); they follow the head through
// Symbol::next_same.  Nothing is ever removed one by one; a restart
// rebuilds the index.
class NameIndex {
 public:
  explicit NameIndex(const SymbolStore& store) : store_(store) {}
  Symbol* find(std::string_view name) const { return find(name, hash_name(name)); }
  Symbol* find(std::string_view name, uint64_t hash) const {
    if (slots_.empty()) return nullptr;
    uint32_t head = slots_[probe(name, uint32_t(hash))].head;
    return head ? store_.at(head) : nullptr;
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
  // A lookahead: asks the memory for the slot where a lookup of a name of
  // `hash` begins, and (once that slot has come) for the head symbol it
  // holds, so that the lookup itself then finds both in the cache.
  // Worth it only once the index and the symbols outgrow the nearer caches.
  bool large() const { return slots_.size() >= kLargeSlots; }
  void prefetch_slot(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[uint32_t(hash) & (slots_.size() - 1)]);
  }
  void prefetch_head(uint64_t hash) const {
    if (slots_.empty()) return;
    const Slot& slot = slots_[uint32_t(hash) & (slots_.size() - 1)];
    if (slot.head && slot.tag == uint32_t(hash)) __builtin_prefetch(store_.at(slot.head));
  }
  // Appends the symbol behind the live symbols of its name.
  void append(Symbol* sym) { append(sym, hash_name(sym->name)); }
  void append(Symbol* sym, uint64_t hash);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Names of expansion labels ("=nnnn_M=X") in the index: while there are
  // none, a lookup of a name inside an expansion can skip the qualified form.
  size_t expansion_names() const { return expansion_names_; }
  // False when no expansion label in the index ends in `plain` (X of
  // "=nnnn_M=X", where X may be a local "=n=L"): a lookup of it inside an
  // expansion can skip the qualified form, which would be a miss.  A
  // filter: true may be wrong, false never is.  Most words inside a macro
  // body (the mnemonics, the global names) are never its labels.
  bool may_be_expansion_label(std::string_view plain) const {
    if (!expansion_names_) return false;
    uint64_t bit = plain_filter_bit(plain);
    return plain_filter_[bit / 64] >> (bit % 64) & 1;
  }
  void clear();
  // Calls f with the head symbol of every name.
  template <typename F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_)
      if (slot.head) f(store_.at(slot.head));
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t head = 0;  // the head symbol's index; 0: a free slot
  };
  struct ShortEntry {
    uint64_t key = 0;  // 0: empty
    Symbol* head = nullptr;
  };
  static constexpr size_t kLargeSlots = size_t(1) << 19;
  static constexpr unsigned kFilterBits = 12;
  static uint64_t plain_filter_bit(std::string_view plain) { return hash_name(plain) >> (64 - kFilterBits); }
  static constexpr unsigned kShortBits = 9;
  static size_t short_slot(uint64_t key) { return size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - kShortBits)); }
  size_t probe(std::string_view name, uint32_t tag) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.head || (slot.tag == tag && store_.at(slot.head)->name == name)) return i;
    }
  }
  void grow();
  const SymbolStore& store_;
  std::vector<Slot, TableAllocator<Slot>> slots_;
  ShortEntry short_[size_t(1) << kShortBits];
  uint64_t plain_filter_[(size_t(1) << kFilterBits) / 64] = {};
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
  NameArena names;                   // the names longer than a symbol holds
  std::vector<Symbol*> free_slots;   // withdrawn symbols, handed out again by new_symbol
  NameIndex by_name{storage};
  Expansion expansion;
  // Scratch for qualified names, so lookups allocate nothing once warmed up.
  std::string defined;  // the name of a symbol being made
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
// Gives the symbol its name (before add_symbol).
void name_symbol(Context& ctx, Symbol* sym, std::string_view name);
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
