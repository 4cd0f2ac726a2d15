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

#include "passes/memory.h"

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
// Encodes an instruction into `bytes` (room for 3) and returns how many;
// `wide` asks for the two-byte operand form that keeps the size the sizing
// pass gave it.
using InstructionProducer = FunctionRef<size_t(bool wide, uint8_t* bytes)>;

// An instruction as its encoder chose it from the operand.
struct InstructionForm {
  uint8_t size = 1;        // 1 to 3 bytes
  bool guessed = false;    // the operand's value is a forward-reference guess
  // A sizing pass gives the instruction the size forced on its slot by an
  // earlier emitting pass, while its operand is a guess.
  bool follows_forced_size = false;
  // The size depends on the operand's value (zero page against absolute):
  // the emitting pass keeps the size that the sizing pass gave.
  bool keeps_sized_size = false;
  bool exists = true;      // the opcode table has this form
  bool can_widen = false;  // an absolute form of the same mode exists
};

// Watches what the storing emitter stores (a listing, debug information, a
// label file).  Told after the bytes are in the snapshot.
class EmitListener {
 public:
  virtual ~EmitListener() = default;
  virtual void bytes_stored(Context& ctx, uint16_t address, const uint8_t* bytes, size_t count) = 0;
  virtual void space_reserved(Context& ctx, uint16_t address, uint32_t count) = 0;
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
  // A stretch left as it is (.DS, a relative origin).
  virtual void reserve(Context& ctx, uint32_t count) = 0;
  // Whether the trace (-v) is being written.
  virtual bool tracing(const Context& ctx) const = 0;
};

// Sizing and settling passes: advance the location counter, and record
// each instruction's size for the emitting pass.
class SizingEmitter final : public Emitter {
 public:
  void bytes(Context& ctx, const uint8_t* data, size_t count) override;
  void computed(Context& ctx, uint32_t count, Producer produce) override;
  void instruction(Context& ctx, const InstructionForm& form, InstructionProducer produce) override;
  void reserve(Context& ctx, uint32_t count) override;
  bool tracing(const Context& ctx) const override;
};

// The emitting pass: store into the snapshot, feed the trace, tell the
// listeners; keep every instruction at the size the sizing pass gave it.
class StoringEmitter final : public Emitter {
 public:
  explicit StoringEmitter(const std::vector<EmitListener*>& listeners) : listeners_(listeners) {}
  void bytes(Context& ctx, const uint8_t* data, size_t count) override;
  void computed(Context& ctx, uint32_t count, Producer produce) override;
  void instruction(Context& ctx, const InstructionForm& form, InstructionProducer produce) override;
  void reserve(Context& ctx, uint32_t count) override;
  bool tracing(const Context& ctx) const override;

 private:
  const std::vector<EmitListener*>& listeners_;
};

// Both emitters, owned by the context.  The handlers' calls below go to
// the one of the current pass without a virtual call: the emitting pass
// stores about one byte per source line, the sizing passes size as many.
struct Emitters {
  PassKind kind = PassKind::Sizing;
  // Told by the storing emitter; none today.
  std::vector<EmitListener*> listeners;
  SizingEmitter sizing;
  StoringEmitter storing{listeners};
  Emitter& current() { return kind == PassKind::Emitting ? static_cast<Emitter&>(storing) : sizing; }
};

// Chooses the emitter of a pass of `kind`.
void select_emitter(Emitters& emitters, PassKind kind);

// What the handlers call.
void emit_byte(Context& ctx, uint8_t byte);
enum class ByteOrder { LowFirst, HighFirst };
void emit_word(Context& ctx, uint16_t value, ByteOrder order);
void emit_bytes(Context& ctx, const uint8_t* data, size_t count);
void reserve_space(Context& ctx, uint32_t count);
bool tracing(const Context& ctx);

void emit_computed(Context& ctx, uint32_t count, Producer produce);
void emit_instruction(Context& ctx, const InstructionForm& form, InstructionProducer produce);

}  // namespace tessik
