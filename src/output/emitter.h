// The emitter: statement handlers say what a statement emits (bytes, a
// reserved stretch, bytes whose values only the storing pass computes, an
// instruction of a given form), and the emitter of the current pass decides
// what that does.  The sizing emitter advances the location counter and
// records instruction sizes; the storing emitter (the emitting pass) stores
// into the memory snapshot, feeds the trace and tells its listeners.  The
// driver chooses the emitter at every pass start (select_emitter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "input/input.h"
#include "macros/macros.h"
#include "output/output.h"
#include "passes/memory.h"
#include "symbols/symbols.h"

namespace tessik {

struct Context;

// A callable handed on without copying or allocation; it must outlive the
// call it is passed to (a lambda written as the argument does).
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)  // NOLINT: implicit, like a lambda argument
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(args...);
        }) {}
  R operator()(Args... args) const { return call_(object_, args...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Produces the bytes of a stretch whose values only the storing pass needs.
using Producer = FunctionRef<void()>;
// Encodes an instruction into `bytes` (room for 3) and returns how many.
using InstructionProducer = FunctionRef<size_t(uint8_t* bytes)>;

// An opcode the table does not have.
constexpr uint16_t kNoOpcode = 0xFFFF;

// The bytes of an instruction: the opcode, then the operand's low byte and,
// for two operand bytes, its high byte.  kNoOpcode is the error "Illegal
// addressing mode.".
size_t encode_instruction(Context& ctx, uint8_t* bytes, uint16_t opcode, uint16_t operand, int operand_bytes);

// An instruction as its encoder chose it from the operand.
struct InstructionForm {
  uint8_t size = 1;        // 1 to 3 bytes
  bool guessed = false;    // the operand's value is a forward-reference guess
  // A sizing pass gives the instruction the size forced on its slot by an
  // earlier emitting pass, while its operand is a guess.
  bool follows_forced_size = false;
  // The operand used .DEF or .REF, so the emitting pass may size it
  // otherwise: the sizing pass keeps its size for the comparison.
  bool may_vary = false;
};

// A direct operand's instruction, whose size depends on the operand's value
// (zero page against absolute): the opcode of the chosen mode, the opcode of
// the absolute form of that mode (kNoOpcode for none), and the value.  The
// emitting pass keeps the size the sizing pass gave it.
struct DirectEncoding {
  uint16_t opcode = kNoOpcode;
  uint16_t wide_opcode = kNoOpcode;
  uint16_t operand = 0;
};

// An instruction whose bytes every pass knows (the implied and accumulator
// forms).
struct KnownEncoding {
  uint16_t opcode = kNoOpcode;
};

// What a listing directive asks of the listing: .TITLE, .PAGE, and the
// LIST switch of .OPT.
enum class ListingRequest : uint8_t { Title, Page, ListOn, ListOff };

// Watches the emitting pass (a listing, debug information, a label file):
// what the storing emitter stores, told after the bytes are in the snapshot,
// and, through the driver, the lines read and the symbols used.
// Every event has a default that ignores it.
class EmitListener : public LineWatcher, public SymbolWatcher, public MacroWatcher {
 public:
  // The emitting pass begins; after a restart abandoned one, again, and what
  // the abandoned one told is void.
  virtual void pass_started(Context&) {}
  // The emitting pass has read its last line.
  virtual void pass_completed(Context&) {}
  virtual void bytes_stored(Context&, uint16_t /*address*/, const uint8_t* /*bytes*/, size_t /*count*/) {}
  virtual void space_reserved(Context&, uint16_t /*address*/, uint32_t /*count*/) {}
  // `text` is the title of a Title request.
  virtual void listing_request(Context&, ListingRequest, std::string_view /*text*/) {}
  void line_read(Context&, const LineRead&) override {}
  void symbol_used(Context&, const Symbol&) override {}
  void macro_named(Context&, std::string_view, const SourcePlace&) override {}
  void macro_called(Context&, const MacroDef&, const SourcePlace&) override {}
};

// Hands the events of the lines, symbols and macros on to every listener.
class ListenerFanOut final : public LineWatcher, public SymbolWatcher, public MacroWatcher {
 public:
  explicit ListenerFanOut(const std::vector<EmitListener*>& listeners) : listeners_(listeners) {}
  void line_read(Context& ctx, const LineRead& line) override;
  void file_included(Context& ctx, const SourceText& file, const SourcePlace& from) override;
  void symbol_used(Context& ctx, const Symbol& sym) override;
  void macro_named(Context& ctx, std::string_view name, const SourcePlace& at) override;
  void macro_called(Context& ctx, const MacroDef& def, const SourcePlace& at) override;

 private:
  const std::vector<EmitListener*>& listeners_;
};

class Emitter {
 public:
  virtual ~Emitter() = default;
  // Bytes known in every pass, at the location counter.
  virtual void bytes(Context& ctx, const uint8_t* data, size_t count) = 0;
  // `count` bytes whose values only the storing pass computes: `produce`
  // emits exactly that many through bytes(), and runs only there.
  virtual void computed(Context& ctx, uint32_t count, Producer produce) = 0;
  // An instruction of the given form; `produce` encodes its bytes.
  virtual void instruction(Context& ctx, const InstructionForm& form, InstructionProducer produce) = 0;
  // A direct operand's instruction.
  virtual void instruction(Context& ctx, const InstructionForm& form, const DirectEncoding& encoding) = 0;
  // An instruction whose bytes every pass knows.
  virtual void instruction(Context& ctx, const InstructionForm& form, const KnownEncoding& encoding) = 0;
  // A stretch left as it is (.DS, a relative origin).
  virtual void reserve(Context& ctx, uint32_t count) = 0;
  // Whether the trace (-v) is being written.
  virtual bool tracing(const Context& ctx) const = 0;
};

// Sizing and settling passes: advance the location counter, and record
// each instruction's size for the emitting pass.
// Its work is a few stores per statement, so it is written here in full
// and inlined into the handlers.
class SizingEmitter final : public Emitter {
 public:
  SizingEmitter(PassState& pass, PassMemory& memory) : pass_(pass), memory_(memory) {}
  void bytes(Context&, const uint8_t*, size_t count) override { advance(uint32_t(count)); }
  void computed(Context&, uint32_t count, Producer) override { advance(count); }
  void reserve(Context&, uint32_t count) override { advance(count); }
  bool tracing(const Context&) const override { return false; }

  // Only an instruction whose size follows its operand's value needs its
  // size remembered; the others cost nothing that outlives the pass (a
  // repetition of them grows no record).
  void instruction(Context&, const InstructionForm& form, InstructionProducer) override { advance(form.size); }
  void instruction(Context& ctx, const InstructionForm& form, const DirectEncoding&) override { size(ctx, form); }
  void instruction(Context&, const InstructionForm& form, const KnownEncoding&) override { advance(form.size); }

  void advance(uint32_t count) { pass_.location_counter = uint16_t(pass_.location_counter + count); }

 private:
  // Advances by the size and remembers it for the emitting pass.
  [[gnu::always_inline]] void size(Context&, const InstructionForm& form) {
    size_t slot = memory_.next_slot++;
    memory_.current_slot = slot;
    uint8_t size = form.size;
    if (form.follows_forced_size && form.guessed) [[unlikely]] size = forced_or(slot, size);
    if (form.guessed || form.may_vary || pass_.kind == PassKind::Settling) [[unlikely]]
      memory_.instruction_sizes.push_back({slot, pass_.location_counter, size});
    advance(size);
  }

  // The forced size of the slot, or `size` when none was forced.
  [[gnu::noinline]] uint8_t forced_or(size_t slot, uint8_t size) const;
  PassState& pass_;
  PassMemory& memory_;
};

// The emitting pass: store into the snapshot, feed the trace, tell the
// listeners; keep every instruction at the size the sizing pass gave it.
class StoringEmitter final : public Emitter {
 public:
  StoringEmitter(const PassState& pass, const std::vector<EmitListener*>& listeners)
      : pass_(pass), listeners_(listeners) {}
  void bytes(Context& ctx, const uint8_t* data, size_t count) override {
    uint16_t address = pass_.location_counter;
    store_bytes(ctx, data, count);
    if (!listeners_.empty()) tell_stored(ctx, address, data, count);
  }
  void computed(Context& ctx, uint32_t count, Producer produce) override;
  void instruction(Context& ctx, const InstructionForm& form, InstructionProducer produce) override;
  void instruction(Context& ctx, const InstructionForm& form, const DirectEncoding& encoding) override;
  void instruction(Context& ctx, const InstructionForm& form, const KnownEncoding& encoding) override;
  void reserve(Context& ctx, uint32_t count) override;
  bool tracing(const Context& ctx) const override;
  void listing_request(Context& ctx, ListingRequest request, std::string_view text);

 private:
  // Not inlined: the listeners' code must not grow the handlers that store.
  [[gnu::noinline]] void tell_stored(Context& ctx, uint16_t address, const uint8_t* data, size_t count);
  const PassState& pass_;
  const std::vector<EmitListener*>& listeners_;
};

enum class ByteOrder { LowFirst, HighFirst };

// Both emitters, owned by the context, and what the handlers call
// (ctx.emitters.byte(ctx, b) and so on).  The calls go to the emitter of the
// current pass without a virtual call and are inlined into the handlers:
// every statement of every pass comes here.
struct Emitters {
  Emitters(PassState& pass, PassMemory& memory) : sizing(pass, memory), storing(pass, listeners) {}
  PassKind kind = PassKind::Sizing;
  // Told by the storing emitter, and of the emitting pass's lines and
  // symbols; none unless an output needs them.
  std::vector<EmitListener*> listeners;
  ListenerFanOut fan_out{listeners};
  SizingEmitter sizing;
  StoringEmitter storing;
  Emitter& current() { return kind == PassKind::Emitting ? static_cast<Emitter&>(storing) : sizing; }
  // An instruction to the current emitter (see emit_instruction), inline:
  // every instruction statement of every pass comes here.
  template <typename Encoding>
  void instruction(Context& ctx, const InstructionForm& form, const Encoding& encoding) {
    if (kind == PassKind::Emitting)
      storing.instruction(ctx, form, encoding);
    else
      sizing.instruction(ctx, form, encoding);
  }
  // Bytes known in every pass.
  void byte(Context& ctx, uint8_t b) {
    if (kind == PassKind::Emitting)
      storing.bytes(ctx, &b, 1);
    else
      sizing.advance(1);
  }
  void bytes(Context& ctx, const uint8_t* data, size_t count) {
    if (kind == PassKind::Emitting)
      storing.bytes(ctx, data, count);
    else
      sizing.advance(uint32_t(count));
  }
  void word(Context& ctx, uint16_t value, ByteOrder order) {
    uint8_t low = uint8_t(value & 0xFF), high = uint8_t(value >> 8);
    uint8_t pair[2] = {order == ByteOrder::LowFirst ? low : high, order == ByteOrder::LowFirst ? high : low};
    bytes(ctx, pair, 2);
  }
  // `count` bytes that only the storing pass computes: `produce` emits
  // them, and runs only there.
  template <typename F>
  void computed(Context&, uint32_t count, F&& produce) {
    if (kind == PassKind::Emitting)
      produce();
    else
      sizing.advance(count);
  }
  // A stretch left as it is (.DS, a relative origin).
  void reserve(Context& ctx, uint32_t count) {
    if (kind == PassKind::Emitting)
      storing.reserve(ctx, count);
    else
      sizing.advance(count);
  }
  // Whether the trace (-v) is being written.
  bool tracing(const Context& ctx) const { return kind == PassKind::Emitting && storing.tracing(ctx); }
  // A listing directive; only the listeners of the emitting pass hear it.
  void listing_request(Context& ctx, ListingRequest request, std::string_view text = {}) {
    if (kind == PassKind::Emitting) storing.listing_request(ctx, request, text);
  }
};

// Chooses the emitter of a pass of `kind`.
void select_emitter(Emitters& emitters, PassKind kind);

// The listeners watch a pass of `kind` when it is the emitting pass: they
// are told it starts, and the scanner and the symbols tell them what
// happens; any other pass runs without them.
void start_listening(Context& ctx, PassKind kind);
// The emitting pass is complete: the listeners are told, and watch no more.
void finish_listening(Context& ctx);
// The pass is abandoned: the listeners watch no more.
void stop_listening(Context& ctx);


}  // namespace tessik
