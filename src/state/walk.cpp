// The sections of a state template, version by version.  A table per
// version lists its sections in file order; each section reads its own
// fields and finds its size from the values it reads (the machine code, the
// verbose flag, the cartridge type, name lengths, bank counts).  Where one
// version number covers several layouts, each is tried on a silent walk
// first, and the template itself must show which one it has.
#include "state/walk.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "context.h"

namespace tessik {

bool TemplateBytes::reach(size_t end) {
  constexpr size_t kReadChunk = 16384;
  while (bytes_.size() < end && !ended_) {
    const size_t old_size = bytes_.size();
    const size_t want = std::max(end - old_size, kReadChunk);
    bytes_.resize(old_size + want);
    const int got = gzread(in_, bytes_.data() + old_size, unsigned(want));
    bytes_.resize(old_size + size_t(std::max(got, 0)));
    ended_ = got < int(want);  // the gz reader delivers less only at the end or on an error
  }
  return bytes_.size() >= end;
}

void fail_state_update(Context& ctx) {
  say(ctx, "Error updating state file.\n");
  throw FatalError(-1);
}

namespace {

constexpr size_t kHeaderSize = 10;
constexpr size_t kVersionAt = 8;
constexpr size_t kVerboseAt = 9;
constexpr size_t kImageSize = 65536;  // the memory image, and the attribute map after it
constexpr size_t kBankSize = 16384;
constexpr size_t kMosaicBankSize = 4096;
constexpr size_t kBasicRomSize = 8192;
constexpr size_t kOsRomSize = 16384;
constexpr size_t kGameRomSize = 8192;
constexpr size_t kSelfTestRamSize = 2048;
constexpr size_t kMapRamSize = 2048;
constexpr size_t kDrives = 8;
constexpr uint16_t kAnticRegisters = 0xD400;
constexpr uint8_t kAttributeHardware = 2;
// No emulator writes a file name this long (the longest path there is), and
// the current one could not read it back.
constexpr size_t kLongestName = 4096;
// Far beyond any memory the emulator saves (its largest expansion has a few
// megabytes): a larger size read from a template is not a size.
constexpr size_t kLargestBlock = size_t(16) << 20;

// What a machine brings into the memory section.
struct Machine {
  bool atari_800 = false;  // the 400/800: Axlon and Mosaic parts from version 5 on
  bool xl = false;         // the ROM images (when verbose) and the RAM under them
  size_t extended = 0;     // versions 2 to 6: the extended-memory block
};

// Versions 2 to 6: the code gives the machine and its RAM.
constexpr Machine kOldMachines[] = {
    {true, false, 0},        // 0 400/800, 48 KB
    {false, true, 0},        // 1 XL/XE, 64 KB
    {false, true, 278528},   // 2 130XE: its 81920 bytes and 196608 zeros
    {false, true, 278528},   // 3 XL/XE, 320 KB
    {false, false, 0},       // 4 5200
    {true, false, 0},        // 5 400/800, 16 KB
    {false, true, 0},        // 6 600XL, 16 KB
    {false, true, 540672},   // 7 XL/XE, 576 KB
    {false, true, 1064960},  // 8 XL/XE, 1088 KB
    {false, true, 147456},   // 9 XL/XE, 192 KB
};
// An unknown code of versions 2 to 6 has always been written back as XL and
// walked with nothing after the attribute map.
constexpr Machine kUnknownOldMachine = {false, false, 0};

// Versions 7 and 8: the code gives the machine only; the memory section says
// how much RAM it has.  An unknown code is read as XL/XE, as the emulator
// reads it.
constexpr Machine kNewMachines[] = {
    {true, false, 0},   // 0 400/800
    {false, true, 0},   // 1 XL/XE
    {false, false, 0},  // 2 5200
};
constexpr uint8_t kXlCode = 1;

struct Walk;
using Section = void (*)(Walk&);

// The ANTIC block: a byte run, words, integers and (early releases) a byte.
struct AnticBlock {
  size_t bytes, words, ints;
  bool trailing_byte;
};

// The integers after the main cartridge's name and after the piggyback's.
struct CartridgeInts {
  size_t main, piggyback;
};

struct Layout {
  std::span<const Section> sections;
  AnticBlock antic{};
  CartridgeInts cartridge{};
  // Versions 2 and 3 are written back as this writer always wrote them: the
  // machine flag as 0 or 1, a negative zero integer as zero.
  bool legacy = false;
  // Version 2: only the right layout has an attribute map of 0 to 2 after
  // its image.
  bool map_decides = false;
  // Version 2: the bytes that follow the program counter in a file without
  // a tail (0: none).
  std::array<size_t, 2> after_pc{};
  // Versions 3 on: the sections after the program counter.
  std::span<const Section> after_sections{};
};

enum class Health { FITS, SHORT, MISFIT };

// One walk over the template by one layout.  A trial walk (no context)
// prints and rewrites nothing and stops at the first field that is missing
// or out of its range; the walk that counts reports as the writer always did.
struct Walk {
  TemplateBytes& bytes;
  const Layout& layout;
  Context* ctx;
  bool verbose;
  size_t at = kHeaderSize;
  Health health = Health::FITS;
  Machine machine{};
  size_t memory_image = 0;
  bool map_plausible = false;   // the attribute map holds only 0 to 2
  bool antic_hardware = false;  // and marks ANTIC's registers as hardware
};

// The next `size` bytes, valid until the next read; null once the template
// has ended or (on a trial walk) a field was out of its range.
uint8_t* take(Walk& w, size_t size) {
  if (w.health != Health::FITS) return nullptr;
  if (!w.bytes.reach(w.at + size)) {
    w.health = Health::SHORT;
    return nullptr;
  }
  uint8_t* field = w.bytes.data() + w.at;
  w.at += size;
  return field;
}

// A byte field or a block: missing, it ends the run.
uint8_t* block(Walk& w, size_t size) {
  uint8_t* field = take(w, size);
  if (!field && w.ctx) fail_state_update(*w.ctx);
  return field;
}

// Words or integers whose values the layout does not depend on: a missing
// array is reported once and the walk goes on, so the next field fails too.
uint8_t* array(Walk& w, size_t size) {
  uint8_t* field = take(w, size);
  if (!field && w.ctx) say(*w.ctx, "Error updating state file.\n");
  return field;
}

void words(Walk& w, size_t count) { array(w, 2 * count); }

// Sign and magnitude, low byte first: a negative zero is 00 00 00 80.
void ints(Walk& w, size_t count) {
  uint8_t* field = array(w, 4 * count);
  if (!field || !w.ctx || !w.layout.legacy) return;
  for (uint8_t* i = field; i < field + 4 * count; i += 4)
    if (i[0] == 0 && i[1] == 0 && i[2] == 0 && i[3] == 0x80) i[3] = 0;
}

uint8_t byte_value(Walk& w) {
  const uint8_t* b = block(w, 1);
  return b ? b[0] : 0;
}

uint16_t word_value(Walk& w) {
  const uint8_t* b = block(w, 2);
  return b ? uint16_t(b[0] | b[1] << 8) : 0;
}

int32_t int_value(Walk& w) {
  const uint8_t* b = block(w, 4);
  if (!b) return 0;
  const int32_t magnitude = int32_t(uint32_t(b[3] & 0x7F) << 24 | uint32_t(b[2]) << 16 |
                                    uint32_t(b[1]) << 8 | b[0]);
  return (b[3] & 0x80) ? -magnitude : magnitude;
}

// A value the emulator never writes there: this layout does not fit.
bool expect(Walk& w, bool holds) {
  if (!holds && w.health == Health::FITS) w.health = Health::MISFIT;
  return holds;
}

// `count` units, the count read from the template.
void counted_block(Walk& w, int32_t count, size_t unit) {
  if (expect(w, count >= 0 && size_t(count) <= kLargestBlock / unit))
    block(w, size_t(count) * unit);
}

// The machine code; one outside the table warns and is written back as XL.
void machine_code(Walk& w, std::span<const Machine> known, Machine unknown) {
  uint8_t* code = block(w, 1);
  if (!code) return;
  w.machine = *code < known.size() ? known[*code] : unknown;
  if (*code < known.size() || !w.ctx) return;
  writer_warning(*w.ctx, "Warning: Bad machine type in state save, defaulting to XL");
  *code = kXlCode;
}

// Versions 2 to 6: TV system, machine code, four integers.
void machine_v2(Walk& w) {
  uint8_t* tv = block(w, 1);
  if (tv && w.ctx && w.layout.legacy) *tv = *tv != 0;
  machine_code(w, kOldMachines, kUnknownOldMachine);
  ints(w, 4);
}

// Versions 7 and 8: TV system, machine code, six XL/XE flags.
void machine_v7(Walk& w) {
  block(w, 1);
  machine_code(w, kNewMachines, kNewMachines[kXlCode]);
  if (w.machine.xl) block(w, 6);
}

void file_name(Walk& w) {
  const uint16_t length = word_value(w);
  if (expect(w, length < kLongestName)) block(w, length);
}

// The type is negative when a piggyback cartridge follows the main one.
void cartridge(Walk& w) {
  const int32_t type = int_value(w);
  if (type == 0) return;
  file_name(w);
  ints(w, w.layout.cartridge.main);
  if (type > 0) return;
  ints(w, 1);
  file_name(w);
  ints(w, w.layout.cartridge.piggyback);
}

// D1 to D8: a status (off, no disk, read-only, read-write) and a name.
void drives(Walk& w) {
  for (size_t drive = 0; drive < kDrives; ++drive) {
    const int32_t status = int_value(w);
    expect(w, status >= 0 && status <= 3);
    file_name(w);
  }
}

void antic(Walk& w) {
  const AnticBlock& a = w.layout.antic;
  block(w, a.bytes);
  words(w, a.words);
  ints(w, a.ints);
  if (a.trailing_byte) block(w, 1);
}

// A, P, S, X, Y and the IRQ flag.
void cpu(Walk& w) { block(w, 6); }

// Versions 5 and 6, 400/800: Axlon RAM, then Mosaic RAM, each after its
// flag, its integers and its size in bytes.
void expansions_v5(Walk& w) {
  if (!w.machine.atari_800) return;
  for (size_t ints_before_size : {3, 2}) {
    if (int_value(w) == 0) continue;
    ints(w, ints_before_size);
    counted_block(w, int_value(w), 1);
  }
}

// Versions 7 and 8, 400/800: Axlon banks, then Mosaic banks.
void expansions_v7(Walk& w) {
  if (!w.machine.atari_800) return;
  for (auto [ints_after_count, bank_size] : {std::pair{2, kBankSize}, std::pair{1, kMosaicBankSize}}) {
    const int32_t banks = int_value(w);
    if (banks != 0) ints(w, size_t(ints_after_count));
    counted_block(w, banks, bank_size);
  }
}

void image_and_map(Walk& w) {
  w.memory_image = w.at;
  block(w, kImageSize);
  const uint8_t* map = block(w, kImageSize);
  if (!map) return;
  w.map_plausible =
      std::all_of(map, map + kImageSize, [](uint8_t a) { return a <= kAttributeHardware; });
  w.antic_hardware = map[kAnticRegisters] == kAttributeHardware;
  if (w.layout.map_decides) expect(w, w.map_plausible);
}

// XL/XE: the BASIC and OS ROM images (only when verbose) and the RAM under them.
void rom_and_hidden_ram(Walk& w) {
  if (w.verbose) block(w, kBasicRomSize);
  block(w, kBasicRomSize);
  if (w.verbose) block(w, kOsRomSize);
  block(w, kOsRomSize);
}

void memory_v2(Walk& w) {
  image_and_map(w);
  if (w.machine.xl) rom_and_hidden_ram(w);
  block(w, w.machine.extended);
}

// The 2 KB under Self Test in the bank ANTIC sees, kept when ANTIC and the
// CPU see different banks while Self Test is on.  Only the 130XE and the
// Compy Shop split the banks, and the Compy Shop turns Self Test off
// whenever it does, so only the 130XE keeps the block.
bool self_test_ram_saved(int32_t ram, uint8_t portb) {
  const uint8_t banking = portb & 0x30;
  const bool split = banking == 0x10 || banking == 0x20;
  return ram == 128 && split && (portb & 0x81) == 0x01;
}

// Versions 7 and 8 after the ROM blocks: the extended banks, the kind of a
// 320 KB machine, PORTB, the A000 cartridge flag, the banks themselves, the
// RAM under Self Test and MapRAM.
void extended_memory_v7(Walk& w, int32_t base_ram) {
  const int32_t banks = int_value(w);
  if (!expect(w, banks >= 0 && size_t(banks) < kLargestBlock / kBankSize)) return;
  const int32_t ram = base_ram + 16 * banks;
  if (ram == 320) ints(w, 1);  // RAMBO or Compy Shop
  const uint8_t portb = byte_value(w);
  ints(w, 1);
  if (ram > 64) block(w, size_t(banks + 1) * kBankSize);
  if (self_test_ram_saved(ram, portb)) block(w, kSelfTestRamSize);
  if (w.machine.xl && ram > 20 && int_value(w) != 0) block(w, kMapRamSize);
}

// Versions 7 and 8: the base RAM in KB (at most 64) before the image.
void memory_v7(Walk& w) {
  const int32_t base_ram = int_value(w);
  expect(w, base_ram >= 0 && base_ram <= 64);
  image_and_map(w);
  if (w.machine.xl) {
    rom_and_hidden_ram(w);
    if (w.verbose) block(w, kGameRomSize);
  }
  extended_memory_v7(w, base_ram);
}

void program_counter(Walk& w) { words(w, 1); }

// The emulator's sections after the program counter, which the writer
// copies as they are; walked only to see that they are whole.
constexpr size_t kPokeySize = 69;
constexpr size_t kPbiSize = 9;
constexpr size_t kXep80Size = 16166;     // 2.1.0 to 2.2.1 (version 6)
constexpr size_t kXep80SizeV7 = 8356;    // 3.0.0 on
constexpr size_t kBlackBoxRamSize = 65536;
constexpr size_t kXldSpeechSize = 2 + 6;
constexpr size_t kXldVotraxSize = 259;

template <size_t Gtia, size_t Pia>
void gtia_pia_pokey(Walk& w) {
  block(w, Gtia + Pia + kPokeySize);
}

// A device of version 6 on: its flag, and its state only when it is present.
bool device_present(Walk& w) { return int_value(w) != 0; }

template <size_t Xep80>
void xep80(Walk& w) {
  if (device_present(w)) block(w, Xep80);
}

void pbi(Walk& w) { block(w, kPbiSize); }

void mio(Walk& w) {
  if (!device_present(w)) return;
  file_name(w);
  file_name(w);
  const int32_t ram = int_value(w);
  ints(w, 1);
  counted_block(w, ram, 1);
  block(w, 1);
  ints(w, 1);
}

void black_box(Walk& w) {
  if (!device_present(w)) return;
  file_name(w);
  file_name(w);
  ints(w, 1);
  block(w, kBlackBoxRamSize + 1);
  ints(w, 1);
  block(w, 1);
}

// The 1400XL and 1450XLD.
void xld(Walk& w) {
  if (!device_present(w)) return;
  ints(w, 2);
  file_name(w);
  file_name(w);
  block(w, kXldSpeechSize);
  ints(w, 1);
  block(w, kXldVotraxSize);
  ints(w, 4);
}

constexpr Section kSectionsV2[] = {machine_v2, antic, cpu, memory_v2, program_counter};
constexpr Section kSectionsV4[] = {machine_v2, cartridge, drives,   antic,
                                   cpu,        memory_v2, program_counter};
constexpr Section kSectionsV5[] = {machine_v2, cartridge,     drives,    antic,
                                   cpu,        expansions_v5, memory_v2, program_counter};
constexpr Section kSectionsV7[] = {machine_v7, cartridge,     drives,    antic,
                                   cpu,        expansions_v7, memory_v7, program_counter};

constexpr Section kAfterPcV3[] = {gtia_pia_pokey<51, 22>};
constexpr Section kAfterPcV6[] = {gtia_pia_pokey<51, 22>, xep80<kXep80Size>, pbi, mio, black_box, xld};
constexpr Section kAfterPcV7[] = {gtia_pia_pokey<55, 6>, xep80<kXep80SizeV7>, pbi, mio, black_box, xld};
constexpr Section kAfterPcV8[] = {gtia_pia_pokey<55, 30>, xep80<kXep80SizeV7>, pbi, mio, black_box, xld};

constexpr AnticBlock kAntic = {14, 2, 3, false};
// After the PC of a version-2 file: GTIA (its size varies), PIA, POKEY.
constexpr size_t kPiaAndPokey = 22 + 69;

// Version 2 by release; 0.9.9j and 1.0.0 to 1.0.4 differ only after the PC.
constexpr Layout kVersion2[] = {
    {.sections = kSectionsV2, .antic = {1855, 37, 41, true}, .legacy = true, .map_decides = true,
     .after_pc = {1381 + kPiaAndPokey, 0}},  // 0.9.8 to 0.9.9g
    {.sections = kSectionsV2, .antic = {1603, 38, 47, true}, .legacy = true, .map_decides = true,
     .after_pc = {114 + kPiaAndPokey, 0}},  // 0.9.9h
    {.sections = kSectionsV2, .antic = {1603, 38, 53, true}, .legacy = true, .map_decides = true,
     .after_pc = {114 + kPiaAndPokey, 0}},  // 0.9.9i
    {.sections = kSectionsV2, .antic = kAntic, .legacy = true, .map_decides = true,
     .after_pc = {56 + kPiaAndPokey, 51 + kPiaAndPokey}},  // 0.9.9j, 1.0.0 to 1.0.4
};
constexpr Layout kVersion3[] = {
    {.sections = kSectionsV2, .antic = kAntic, .legacy = true, .after_sections = kAfterPcV3}};
constexpr Layout kVersion4[] = {
    {.sections = kSectionsV4, .antic = kAntic, .cartridge = {0, 1}, .after_sections = kAfterPcV3}};
constexpr Layout kVersion5[] = {
    {.sections = kSectionsV5, .antic = kAntic, .cartridge = {0, 1}, .after_sections = kAfterPcV3}};
constexpr Layout kVersion6[] = {
    {.sections = kSectionsV5, .antic = kAntic, .cartridge = {0, 1}, .after_sections = kAfterPcV6}};
constexpr Layout kVersion7[] = {
    {.sections = kSectionsV7, .antic = kAntic, .cartridge = {1, 1}, .after_sections = kAfterPcV7}};
// Release 5.1.0 added a raw-image flag after each cartridge's bank state
// without changing the version.
constexpr Layout kVersion8[] = {
    {.sections = kSectionsV7, .antic = kAntic, .cartridge = {2, 2}, .after_sections = kAfterPcV8},
    {.sections = kSectionsV7, .antic = kAntic, .cartridge = {1, 1}, .after_sections = kAfterPcV8},
};

std::span<const Layout> layouts_of(uint8_t version) {
  switch (version) {
    case 2: return kVersion2;
    case 3: return kVersion3;
    case 4: return kVersion4;
    case 5: return kVersion5;
    case 6: return kVersion6;
    case 7: return kVersion7;
    case 8: return kVersion8;
    default: return {};
  }
}

Walk walk(Context* ctx, TemplateBytes& bytes, const Layout& layout) {
  Walk w{bytes, layout, ctx, bytes.data()[kVerboseAt] != 0};
  for (Section section : layout.sections) section(w);
  return w;
}

// What a trial walk found.
struct Trial {
  const Layout* layout;
  Health health;
  size_t memory_image;
  bool whole_file;  // the template ends where its layout ends: no tail
  bool map_plausible;
  bool antic_hardware;
};

Trial try_layout(TemplateBytes& bytes, const Layout& layout) {
  const Walk w = walk(nullptr, bytes, layout);
  Trial t{&layout, w.health, w.memory_image, false, w.map_plausible, w.antic_hardware};
  for (size_t after : layout.after_pc) {
    const size_t end = w.at + after;
    if (after != 0 && w.health == Health::FITS && bytes.reach(end) && !bytes.reach(end + 1))
      t.whole_file = true;
  }
  return t;
}

bool same_image(const std::vector<Trial>& trials) {
  return std::all_of(trials.begin(), trials.end(),
                     [&](const Trial& t) { return t.memory_image == trials[0].memory_image; });
}

// Keeps the trials that show `evidence`, when any does.
void narrow(std::vector<Trial>& trials, bool Trial::*evidence) {
  std::vector<Trial> kept;
  std::copy_if(trials.begin(), trials.end(), std::back_inserter(kept),
               [&](const Trial& t) { return t.*evidence; });
  if (!kept.empty()) trials = std::move(kept);
}

// The layout to walk.  One that ran out of data is as possible as one that
// fits, since the template may be cut short.  The possible layouts must put
// the image in one place, or else the template's length (a file without a
// tail), then its attribute map, must mark out one place.  Walking a layout
// that ran out of data reports the template as cut short.  Null: `result`
// says why not.
const Layout* choose_layout(std::span<const Layout> layouts, TemplateBytes& bytes,
                            TemplateLayout& result) {
  std::vector<Trial> possible;
  for (const Layout& layout : layouts) {
    const Trial t = try_layout(bytes, layout);
    if (t.health != Health::MISFIT) possible.push_back(t);
  }
  result = TemplateLayout::NO_LAYOUT;
  if (possible.empty()) return nullptr;
  for (bool Trial::*evidence : {&Trial::whole_file, &Trial::map_plausible, &Trial::antic_hardware})
    if (!same_image(possible)) narrow(possible, evidence);
  const auto fits = std::find_if(possible.begin(), possible.end(),
                                 [](const Trial& t) { return t.health == Health::FITS; });
  if (same_image(possible) || fits == possible.end())
    return fits != possible.end() ? fits->layout : possible[0].layout;
  result = TemplateLayout::AMBIGUOUS;
  return nullptr;
}

// A template may end at its program counter (the sections after it are
// the emulator's, which a template made by other means may lack); one that
// goes on must hold them whole, up to the end of the last: otherwise it was
// cut short, and the state written from it would be cut the same way.
bool ends_whole(TemplateBytes& bytes, const Layout& layout, size_t program_counter_end) {
  if (!bytes.reach(program_counter_end + 1)) return true;
  size_t shortest = 0;
  for (size_t after : layout.after_pc)
    if (after != 0 && (shortest == 0 || after < shortest)) shortest = after;
  if (shortest != 0) return bytes.reach(program_counter_end + shortest);
  Walk w{bytes, layout, nullptr, bytes.data()[kVerboseAt] != 0};
  w.at = program_counter_end;
  for (Section section : layout.after_sections) section(w);
  // A value no emulator writes there: what follows is no emulator section,
  // and is copied like any tail.
  return w.health != Health::SHORT;
}

}  // namespace

TemplateLayout walk_state_template(Context& ctx, TemplateBytes& bytes, size_t& memory_image) {
  const std::span<const Layout> layouts = layouts_of(bytes.data()[kVersionAt]);
  if (layouts.empty()) return TemplateLayout::UNKNOWN_VERSION;
  TemplateLayout result = TemplateLayout::FOUND;
  const Layout* layout = choose_layout(layouts, bytes, result);
  if (!layout) return result;
  const Walk w = walk(&ctx, bytes, *layout);
  if (w.health != Health::FITS) throw FatalError(-1);  // its array's message came already
  if (!ends_whole(bytes, *layout, w.at)) fail_state_update(ctx);
  memory_image = w.memory_image;
  return TemplateLayout::FOUND;
}

}  // namespace tessik
