// The pass kinds, the per-pass values, and everything the assembler knows
// that outlives a pass.  The driver (passes.cpp beside this file) is the
// only one that starts passes and restarts; this header is the one place
// that says what each item is for and how long it lives.
//
// Lifetimes (pass = cleared at every pass start; restart = cleared when a
// resize abandons a pass; run = kept to the end of the run):
//
// | item                                  | owner here          | cleared at         |
// |---------------------------------------|---------------------|--------------------|
// | location counter, local region count, | PassState           | pass               |
// |   origin, .OPT OBJ/ERR/ILL, trace     |                     |                    |
// | unresolved equates of the pass        | PassState           | pass               |
// | next instruction slot                 | PassMemory          | pass               |
// | instruction sizes (slot, address,     | PassMemory          | every sizing pass  |
// |   size) of the last sizing pass, of   |                     |  (kept for emitting)|
// |   guesses (all in a settling pass)    |                     |                    |
// | forced sizes and resize attempts      | PassMemory          | run                |
// | guessed equates, adopted placeholders | PassMemory          | restart            |
// |   (they point at recycled symbols)    |                     |                    |
// | guesses met by given-up emitting      | PassMemory          | restart            |
// |   passes                              |                     |                    |
// | forward-reference records with their  | PassMemory          | run (a record goes |
// |   zero-page marks                     |                     |  when its label    |
// |                                       |                     |  lies above $FF)   |
// | absolute expansion labels             | PassMemory          | run                |
// | zero-page repetition hints            | PassMemory          | run                |
// | symbols, macro definitions            | symbols, macros     | restart            |
// | reported messages, warning count,     | diag, PassState     | run                |
// |   bytes written                       |                     |                    |
// | memory snapshot                       | output              | restart of an      |
// |                                       |                     |  emitting pass     |
//
// The restart rule: the input and the expansions are discarded, every
// symbol but the keywords and every macro definition is forgotten (the
// predefinitions are entered again), guessed equates and adopted
// placeholders go with the symbols they name, an emitting pass's bytes are
// dropped; the forward-reference knowledge, the hints and the forced sizes
// stay, and they are what makes the next passes come out differently.
//
// An emitting pass that meets a value resting on a guessed equate is given
// up too, but it keeps the symbols: its input and its bytes are dropped,
// and a settling pass and a new emitting pass follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "util/text.h"

namespace tessik {

struct Symbol;

// What a pass does.  A sizing pass computes addresses and defines symbols;
// a settling pass is a sizing pass that follows a complete sizing pass and
// keeps its symbols, so labels take their new addresses and guessed equates
// are evaluated again; the emitting pass stores the bytes.
enum class PassKind : uint8_t { Sizing, Settling, Emitting };

// The per-pass values, set by the driver at every pass start.
struct PassState {
  PassKind kind = PassKind::Sizing;
  int pass_number = 0;          // passes started in the run, from 1
  int resize_pending = 0;
  uint16_t location_counter = 0xFFFF;
  int local_region_count = 0;
  bool origin_set = false;
  bool opt_obj = true;
  bool opt_err = true;
  bool opt_ill = false;
  bool verbose = false;         // the trace switch; .INCBIN clears it for its bytes
  int warning_count = 0;        // run-wide
  int bytes_written = 0;        // run-wide
  // Set by the statements when an equate is still unresolved ($FFFF because
  // its expression refers forward) at the end of a sizing pass; the driver
  // then runs a settling pass while the number keeps falling.
  int unresolved_equates = 0;
  // Set by get_expression when its last result was the forward-reference
  // guess ($FFFF or $00FF) rather than a computed value.
  bool expression_guessed = false;
  // Set by get_expression when its last result used .DEF or .REF, whose
  // answer for a name defined further down changes from one pass to the next.
  bool expression_may_vary = false;
};

// What statements of each pass kind do differently, named for what it
// means rather than for the pass.
// Sizing and settling passes define symbols and macros and look for double
// definitions; their operands may refer forward.
inline bool defines_symbols(const PassState& pass) { return pass.kind != PassKind::Emitting; }
// A settling pass gives the symbols of the last sizing pass new values.
inline bool renews_symbols(const PassState& pass) { return pass.kind == PassKind::Settling; }
// In the emitting pass every name has been defined: an undefined one is an
// error, no longer a forward reference.
inline bool requires_definitions(const PassState& pass) { return pass.kind == PassKind::Emitting; }
// The emitting pass checks that labels stand where sizing put them.
inline bool checks_layout(const PassState& pass) { return pass.kind == PassKind::Emitting; }
// Until a sizing pass has completed, a label outside the expansions may
// still take over the placeholder of an expansion label's name.
inline bool placeholders_may_change(const PassState& pass) { return pass.kind == PassKind::Sizing; }

// A name used before its definition.
struct ForwardRef {
  std::string name;  // qualified name
  bool zero_page = false;
};

// Name -> ForwardRef, open addressing with linear probing.  Records are
// taken out as often as they are put in (a label above $FF answers its
// record), so a removed record leaves a marker that a lookup walks past,
// and the slots are rebuilt when markers and records fill them.  Records
// keep their addresses; a removed one is handed out again.
class ForwardRefTable {
 public:
  ForwardRef* find(std::string_view name) const { return find(name, hash_name(name)); }
  ForwardRef* find(std::string_view name, uint64_t hash) const;
  // What find returns for a name that has no record.
  ForwardRef* end() const { return nullptr; }
  // The record of the name, made (not zero-page) if there was none.
  ForwardRef* insert(std::string_view name);
  void erase(ForwardRef* ref);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  static constexpr uint32_t kFree = 0, kRemoved = ~uint32_t(0);
  struct Slot {
    uint32_t tag = 0;
    uint32_t record = kFree;  // the record's index + 1, kFree or kRemoved
  };
  // The slot of the name's record, or the free slot where a search for it ends.
  size_t probe(std::string_view name, uint64_t hash) const;
  void rebuild(size_t slot_count);
  std::vector<Slot> slots_;
  std::deque<ForwardRef> records_;
  std::vector<uint32_t> unused_;  // indexes of removed records
  size_t count_ = 0;
  size_t used_slots_ = 0;  // records and markers
};

using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// Where the last sizing pass put an instruction and the size it gave it.
// (Trivial, so the record grows by plain copies.)
struct SizedInstruction {
  size_t slot;
  uint16_t address;
  uint8_t size;
};

// Everything that outlives a pass (see the table above).
struct PassMemory {
  // Instructions by slot: the slot is the ordinal, in its pass, of an
  // instruction whose size follows its operand (zero page or absolute).
  size_t next_slot = 0;
  size_t current_slot = 0;
  // The sizes the emitting pass must keep, of the last sizing pass, in
  // slot order: only those that the emitting pass could find otherwise.
  // A value that a sizing pass computed from definitions of the same pass
  // comes out the same in the emitting pass, so only a guess, and any value
  // of a settling pass (which still sees the pass before's symbols), needs
  // its size kept; the others cost nothing that outlives the pass, however
  // often a repeat block assembles them.
  std::vector<SizedInstruction> instruction_sizes;
  size_t next_sized = 0;  // the emitting pass: the first entry not yet passed
  // Size a later sizing pass must give an instruction whose operand was a
  // guess, after the emitting pass found that the guessed size was wrong.
  std::vector<uint8_t> forced_sizes;
  std::vector<uint8_t> resize_attempts;

  // Equates whose value is still a forward-reference guess, and global
  // labels that took over the placeholder of an expansion label of their
  // name.
  std::unordered_set<const Symbol*> guessed;
  std::unordered_set<const Symbol*> adopted_placeholders;
  // The number of guessed equates when the emitting pass began, and when an
  // emitting pass was last given up because a value rested on one: every
  // round of settling must resolve some.
  size_t guesses_at_emitting = 0;
  size_t guesses_when_given_up = SIZE_MAX;

  ForwardRefTable forward_refs;
  // Expansion labels that got a value above $FF after a forward reference:
  // inside their expansion such a reference means them, not a zero-page
  // global of the same plain name.
  NameSet absolute_expansion_labels;
  // Labels of repeat bodies, in their first repetition's form, that a
  // restart found in zero page: the same label of a later repetition is
  // taken as zero-page too.
  NameSet zero_page_repetitions;
};

// The pass-start part of the memory: slots count from 0 again, and a
// sizing pass (of either kind) records the sizes anew.
void start_pass_memory(PassMemory& memory, PassKind kind);
// The restart part: what points at the forgotten symbols goes.
void restart_pass_memory(PassMemory& memory);

}  // namespace tessik
