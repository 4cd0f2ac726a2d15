// The symbol table, the forward-reference list, the zero-page check and the
// symbol listing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "records.h"

namespace tessik {

struct Context;

// Lets the forward-reference map be searched with a string_view.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The live symbols of one name: `head` is the oldest, the younger ones
// follow through Symbol::next_same up to `tail`.
struct NameChain {
  Symbol* head = nullptr;
  Symbol* tail = nullptr;
};

// Name -> NameChain, open addressing with linear probing at most half full:
// a lookup costs one hash and usually one cache line of slots, then one
// comparison against the head symbol's name.  Nothing is ever removed one
// by one; a restart rebuilds the index.
class NameIndex {
 public:
  NameChain* find(std::string_view name);
  // Appends the symbol behind the live symbols of its name.
  void append(Symbol* sym);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear();
  template <typename F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_)
      if (slot.chain.head) f(slot.chain);
  }

 private:
  struct Slot {
    size_t hash = 0;
    NameChain chain;  // empty chain: a free slot
  };
  Slot* probe(std::string_view name, size_t hash);
  void grow();
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

struct SymbolTable {
  std::deque<Symbol> storage;        // stable addresses
  std::vector<Symbol*> free_slots;   // withdrawn symbols, handed out again by new_symbol
  NameIndex by_name;
  std::unordered_map<std::string, ForwardRef, NameHash, std::equal_to<>> forward_refs;
  // Expansion labels that got a value above $FF after a forward reference:
  // inside their expansion such a reference means them, not a zero-page
  // global of the same plain name.  Survives restarts like forward_refs.
  std::unordered_set<std::string, NameHash, std::equal_to<>> absolute_expansion_labels;
  // Scratch for qualified names, so lookups allocate nothing once warmed up.
  std::string qualified;
  std::string unqualified;
};

// A fresh symbol with every field cleared.  A restart recycles withdrawn
// symbols, so no Symbol* may be kept across forget_symbols.
Symbol* new_symbol(Context& ctx);
// Appends the symbol behind every live symbol of the same name.
void add_symbol(Context& ctx, Symbol* sym);
// new_symbol with the three fields filled in, then add_symbol.
Symbol* enter_symbol(Context& ctx, std::string_view name, uint16_t kind, uint16_t value);

// Qualified form of a name: "?X" becomes "=region=X", and inside an expansion
// (when `with_macro`) the expansion prefix "=nnnn_MACRO=" is added.
std::string qualify_name(Context& ctx, std::string_view name, bool with_macro);
// The same into `out`, reusing its storage.
void qualify_name_into(Context& ctx, std::string_view name, bool with_macro, std::string& out);

// Looks the name up: inside an expansion the fully qualified form first, then
// the form without the macro prefix.  `hide_macros` looks as if no expansion
// were active.
Symbol* find_symbol(Context& ctx, std::string_view name, bool hide_macros = false);

// Inside an expansion a forward reference is recorded both under the
// expansion's qualified name and under the name without the macro prefix,
// because it may turn out to name the expansion's own label or a global one.
void add_forward_ref(Context& ctx, std::string_view name);
// Inside an expansion: the qualified record when it is zero-page or names a
// label of the expansion known to lie above $FF; else a zero-page record of
// either form, else the qualified record, else the unqualified one.
ForwardRef* find_forward_ref(Context& ctx, std::string_view name);

// Called whenever a label or equate receives its value.
void check_zero_page(Context& ctx, std::string_view name, uint16_t value);

void reset_symbol_flags(Context& ctx);
void forget_symbols(Context& ctx);
void dump_symbols(Context& ctx);

}  // namespace tessik
