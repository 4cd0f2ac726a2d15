// The Atari800 state file writer: templates of every layout, plain and gzip,
// the patched memory image, the header and truncation failures, and outputs
// that cannot be written.  Results are read back with the fixture's own
// gunzip and offsets.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "context.h"
#include "harness.h"
#include "state/state.h"
#include "state_fixture.h"

namespace tessik::test {
namespace {

namespace fs = std::filesystem;

const char* const kUpdateError = "Error updating state file.\n";
const char* const kBadMachineType = "Warning: Bad machine type in state save, defaulting to XL";

struct StateRun {
  int result = -2;       // write_state_file's result; -2 when it ended the program
  int fatal_status = 0;  // the status it ended the program with
  std::string err;
};


class StateWriter : public ::testing::Test {
 protected:
  TempDir dir;
  Context ctx;
  std::map<uint16_t, uint8_t> written;

  std::string path(const std::string& name) const { return (dir.path / name).string(); }
  std::string created(const std::string& name) const {
    return "Created Atari800 state file '" + path(name) + "'\n";
  }

  void put(uint16_t address, uint8_t value) {
    ctx.memory->target_memory[address] = value;
    ctx.memory->mark(address);
    written[address] = value;
  }

  StateRun write(const std::string& template_name, const std::string& output_name) {
    ctx.err = test::temp_stream();
    StateRun r;
    try {
      r.result = write_state_file(ctx, path(template_name), path(output_name));
    } catch (const FatalError& e) {
      r.fatal_status = e.status;
    }
    r.err = test::read_stream(ctx.err);
    std::fclose(ctx.err);
    ctx.err = stderr;
    return r;
  }

  // The names in the folder, so a test sees any temporary file left behind.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The decompressed state; the file must be one complete gzip stream.
  std::vector<uint8_t> read_state(const std::string& name) const {
    std::optional<std::vector<uint8_t>> data = gunzip_strict(dir.read_bytes(name));
    if (!data) {
      ADD_FAILURE() << name << " is not a complete gzip stream";
      return {};
    }
    return *data;
  }

  void expect_fatal(const StateRun& r, const std::string& err) {
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.fatal_status, -1);
    EXPECT_EQ(r.err, err);
  }

  // A few bytes at both ends of memory and in the middle.
  void put_program() {
    put(0x0000, 0x11);
    put(0x0600, 0xA9);
    put(0x0601, 0x01);
    put(0x0602, 0x4C);
    put(0xFFFF, 0xEE);
  }

  // The state from template `t` of `l` is `t` with only its image patched
  // (and what the machine code prints and rewrites).
  void expect_patched(const std::vector<uint8_t>& t, const StateLayout& l, const std::string& what,
                      const std::string& warning = "") {
    dir.write_bytes("t.a8s", gzip_bytes(t));
    StateRun r = write("t.a8s", "out.a8s");
    EXPECT_EQ(r.result, 1) << what;
    EXPECT_EQ(r.err, warning + created("out.a8s")) << what;
    EXPECT_EQ(state_difference(read_state("out.a8s"), expected_state(t, l, written)), "") << what;
  }

  // The walk ends exactly after the final word: the template cut there is
  // still patched, one byte shorter it ends the program.
  void expect_walk_ends_at_the_final_word(const std::vector<uint8_t>& t, const StateLayout& l,
                                          const std::string& what, const std::string& warning = "") {
    const size_t end = state_offsets(l).front_end;
    expect_patched({t.begin(), t.begin() + long(end)}, l, what + ", cut after the final word",
                   warning);
    dir.write_bytes("cut.a8s", {t.begin(), t.begin() + long(end - 1)});
    fs::remove(dir.path / "cut-out.a8s");
    StateRun r = write("cut.a8s", "cut-out.a8s");
    EXPECT_EQ(r.fatal_status, -1) << what;
    EXPECT_EQ(r.err, warning + kUpdateError) << what;
    EXPECT_FALSE(dir.exists("cut-out.a8s")) << what;
  }

  void expect_refused(const std::vector<uint8_t>& t, const std::string& message,
                      const std::string& what) {
    dir.write_bytes("t.a8s", gzip_bytes(t));
    fs::remove(dir.path / "out.a8s");
    StateRun r = write("t.a8s", "out.a8s");
    EXPECT_EQ(r.result, 0) << what;
    EXPECT_EQ(r.err, "'" + path("t.a8s") + "' " + message) << what;
    EXPECT_FALSE(dir.exists("out.a8s")) << what;
  }
};

const char* const kNoLayout = "fits no layout of state file version ";
const char* const kAmbiguous = "fits more than one layout of state file version ";

// Every layout: the written bytes land in the memory image and nothing else
// changes beyond the normalisations; the same template one byte short (in the
// final word) is refused, which pins the end of the memory section.
class StateLayouts : public StateWriter,
                     public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

TEST_P(StateLayouts, PatchesTheImageAndNeedsTheWholeMemorySection) {
  const auto [version, machine_type, optional_flag] = GetParam();
  StateLayout l;
  l.version = uint8_t(version);
  l.machine_type = uint8_t(machine_type);
  l.optional_flag = uint8_t(optional_flag);
  l.machine_flag = optional_flag ? 7 : 0;
  const std::vector<uint8_t> t = build_state_template(l, uint32_t(version * 100 + machine_type));
  dir.write_bytes("t.a8s", t);
  put(0x0000, 0x11);
  put(0x0600, 0xA9);
  put(0x0601, 0x01);
  put(0x0602, 0x4C);
  put(0xFFFF, 0xEE);

  const std::string warning = machine_type > 9 ? kBadMachineType : "";
  StateRun r = write("t.a8s", "out.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.err, warning + created("out.a8s"));
  EXPECT_EQ(state_difference(read_state("out.a8s"), expected_state(t, l, written)), "");

  dir.write_bytes("cut.a8s", std::vector<uint8_t>(t.begin(), t.end() - 1));
  expect_fatal(write("cut.a8s", "cut-out.a8s"), warning + kUpdateError);
  EXPECT_EQ(files(), (std::vector<std::string>{"cut.a8s", "out.a8s", "t.a8s"}));
}

INSTANTIATE_TEST_SUITE_P(AllMachines, StateLayouts,
                         ::testing::Combine(::testing::Values(2, 3),
                                            ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 255),
                                            ::testing::Values(0, 1)));

// The fixture's offsets against the documented layout, so the oracle itself
// is not wrong in the same way as the writer.
TEST(StateFixture, AgreesWithTheDocumentedLayout) {
  EXPECT_EQ(state_offsets({2, 0, 0, 0, 0}).memory_image, 2128u);
  EXPECT_EQ(state_offsets({3, 0, 0, 0, 0}).memory_image, 64u);
  EXPECT_EQ(state_offsets({3, 0, 1, 1, 0}).front_end, 64u + 2 * 65536 + 8192 + 16384 + 2);
  EXPECT_EQ(state_offsets({3, 1, 1, 2, 0}).front_end,
            64u + 2 * 65536 + 2 * 8192 + 2 * 16384 + 278528 + 2);
  EXPECT_EQ(state_offsets({2, 0, 0, 0, 0}).int_fields.size(), 45u);
  // Offsets measured in files of the emulator.
  EXPECT_EQ(state_offsets({.version = 4, .drive_name = "Empty"}).memory_image, 156u);
  EXPECT_EQ(state_offsets({.version = 7}).memory_image, 134u);
  EXPECT_EQ(state_offsets({.version = 8}).memory_image, 134u);
  EXPECT_EQ(state_offsets({.version = 8, .machine_type = 0}).memory_image, 136u);
  EXPECT_EQ(state_offsets({.version = 8, .machine_type = 2}).memory_image, 128u);
  EXPECT_EQ(state_offsets({.version = 8, .cartridge = 1, .cartridge_name = std::string(47, 'c')})
                .memory_image,
            191u);
  EXPECT_EQ(state_offsets({.version = 8, .cartridge = 1, .cartridge_name = std::string(18, 'c'),
                           .raw_flags = false})
                .memory_image,
            158u);
  EXPECT_EQ(state_offsets({.version = 8, .machine_type = 0, .axlon = 8}).memory_image, 131216u);
  // Version 2 by release.
  for (auto [release, offset] : {std::pair{V2Release::R0_9_9H, 1902u}, std::pair{V2Release::R0_9_9I, 1926u},
                                 std::pair{V2Release::R0_9_9J, 64u}, std::pair{V2Release::R1_0_0, 64u}})
    EXPECT_EQ(state_offsets({.version = 2, .v2_release = release}).memory_image, offset);
  // The whole file: 10 + 18 + ANTIC + 6 + memory section + 2 + GTIA + 22 + 69.
  StateLayout v2_800{.version = 2, .machine_type = 0, .v2_release = V2Release::R1_0_0,
                     .emulator_sections = true};
  EXPECT_EQ(build_state_template(v2_800).size(), 10u + 18 + 30 + 6 + 2 * 65536 + 2 + 51 + 22 + 69);
}

// Versions 4 to 8, every machine code: the template of the emulator (its
// sections after the PC, then a tail) comes back with only the image
// patched; drive names, cartridges and machine flags are kept byte for
// byte.  A code outside the version's table warns and becomes XL (1).
class StateVersions : public StateWriter,
                      public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

TEST_P(StateVersions, EveryMachineCodePatchesTheImageOnly) {
  const auto [version, machine_type, verbose] = GetParam();
  StateLayout l;
  l.version = uint8_t(version);
  l.machine_type = uint8_t(machine_type);
  l.optional_flag = uint8_t(verbose);
  l.machine_flag = 7;
  l.cartridge = machine_type % 3 == 0 ? 0 : machine_type % 3 == 1 ? 12 : -12;
  l.disk = "disks/dos 2.5.atr";
  l.emulator_sections = true;
  l.tail = 300;
  const std::vector<uint8_t> t = build_state_template(l, uint32_t(version * 1000 + machine_type));
  put_program();
  const std::string what = "version " + std::to_string(version) + " code " +
                           std::to_string(machine_type) + (verbose ? " verbose" : "");
  const std::string warning = machine_type > (version <= 6 ? 9 : 2) ? kBadMachineType : "";
  expect_patched(t, l, what, warning);
  expect_walk_ends_at_the_final_word(t, l, what, warning);
}

INSTANTIATE_TEST_SUITE_P(Versions4To6, StateVersions,
                         ::testing::Combine(::testing::Values(4, 5, 6),
                                            ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12),
                                            ::testing::Values(0, 1)));
INSTANTIATE_TEST_SUITE_P(Versions7And8, StateVersions,
                         ::testing::Combine(::testing::Values(7, 8), ::testing::Values(0, 1, 2, 3, 200),
                                            ::testing::Values(0, 1)));

// Every section whose size the template gives: cartridges of each version
// (with and without the raw-image flags of version 8), mounted disks, the
// 400/800's Axlon and Mosaic RAM, and the RAM configurations of versions 7
// and 8 with their extended banks, Self-Test and MapRAM blocks.
TEST_F(StateWriter, FindsTheImageBehindEverySizedSection) {
  const struct {
    const char* what;
    StateLayout l;
  } cases[] = {
      {"v4 cartridge and disk", {.version = 4, .cartridge = 3, .disk = "d1.atr"}},
      {"v5 piggyback", {.version = 5, .cartridge = -3}},
      {"v6 piggyback on a 400/800", {.version = 6, .machine_type = 0, .cartridge = -2}},
      {"v7 cartridge", {.version = 7, .cartridge = 44}},
      {"v7 piggyback", {.version = 7, .cartridge = -44}},
      {"v8 cartridge", {.version = 8, .cartridge = 1}},
      {"v8 piggyback", {.version = 8, .cartridge = -1}},
      {"v8 cartridge, 5.0.0", {.version = 8, .cartridge = 1, .raw_flags = false}},
      {"v8 piggyback, 5.0.0", {.version = 8, .cartridge = -1, .raw_flags = false}},
      {"v8 empty names", {.version = 8, .cartridge = 5, .cartridge_name = "", .drive_name = ""}},
      {"v8 longest name", {.version = 8, .disk = std::string(4095, 'n')}},
      {"v5 Axlon and Mosaic", {.version = 5, .machine_type = 0, .axlon = 32768, .mosaic = 16384}},
      {"v6 16 KB 400/800 with Mosaic", {.version = 6, .machine_type = 5, .mosaic = 4096}},
      {"v6 XL: no expansions", {.version = 6, .machine_type = 1, .axlon = 32768}},
      {"v7 Axlon", {.version = 7, .machine_type = 0, .axlon = 8}},
      {"v8 Axlon and Mosaic", {.version = 8, .machine_type = 0, .axlon = 2, .mosaic = 4}},
      {"v8 400/800 16 KB", {.version = 8, .machine_type = 0, .ram = 16}},
      {"v7 600XL", {.version = 7, .optional_flag = 1, .ram = 16}},
      {"v8 MapRAM", {.version = 8, .mapram = true}},
      {"v8 verbose XL", {.version = 8, .optional_flag = 1}},
      {"v8 130XE", {.version = 8, .ram = 128}},
      {"v7 130XE, ANTIC in a bank under Self Test",
       {.version = 7, .ram = 128, .portb = 0x61, .mapram = true}},
      {"v8 130XE, CPU in a bank under Self Test", {.version = 8, .ram = 128, .portb = 0x51}},
      {"v8 130XE, Self Test off", {.version = 8, .ram = 128, .portb = 0x60}},
      {"v8 192 KB", {.version = 8, .ram = 192, .portb = 0x61}},
      {"v8 320 KB RAMBO", {.version = 8, .ram = 320, .portb = 0x61}},
      {"v8 320 KB Compy Shop", {.version = 8, .ram = 320, .compy_shop = true, .portb = 0x61}},
      {"v8 320 KB Compy Shop, no banking", {.version = 8, .ram = 320, .compy_shop = true}},
      {"v8 576 KB", {.version = 8, .ram = 576, .mapram = true}},
      {"v8 1088 KB", {.version = 8, .optional_flag = 1, .ram = 1088}},
  };
  put_program();
  uint32_t seed = 1;
  for (const auto& c : cases) {
    StateLayout l = c.l;
    l.emulator_sections = true;
    l.tail = 100;
    // Noise, and zeros wherever the layout allows them.
    for (bool quiet : {false, true}) {
      const std::vector<uint8_t> t = build_state_template(l, ++seed, quiet);
      const std::string what = c.what + std::string(quiet ? ", quiet" : "");
      expect_patched(t, l, what);
      expect_walk_ends_at_the_final_word(t, l, what);
    }
  }
}

// Version 2's releases differ before the image.  Only the right one finds
// an attribute map of 0 to 2 after it; where the RAM under BASIC is zeros a
// wrong one can find one too, and the length of a file without a tail
// decides, or failing that ANTIC's byte in the map.  Without either the
// template is refused.
TEST_F(StateWriter, TellsTheVersion2ReleasesApart) {
  const struct {
    V2Release release;
    bool quiet;
    bool emulator_map;  // else all zeros: no ANTIC byte to go by
    size_t tail;
    bool found;
  } cases[] = {
      {V2Release::R0_9_8, false, true, 0, true},     {V2Release::R0_9_8, true, true, 0, true},
      {V2Release::R0_9_8, true, true, 3000, true},   {V2Release::R0_9_9H, false, true, 3000, true},
      {V2Release::R0_9_9H, true, true, 0, true},     {V2Release::R0_9_9H, true, true, 3000, false},
      {V2Release::R0_9_9I, false, true, 3000, true}, {V2Release::R0_9_9I, true, true, 0, true},
      {V2Release::R0_9_9I, true, true, 3000, false}, {V2Release::R0_9_9J, true, true, 0, true},
      {V2Release::R0_9_9J, true, true, 3000, true},  {V2Release::R0_9_9J, true, false, 0, true},
      {V2Release::R0_9_9J, true, false, 3000, false}, {V2Release::R1_0_0, false, true, 0, true},
      {V2Release::R1_0_0, true, true, 3000, true},   {V2Release::R1_0_0, true, false, 0, true},
  };
  put(0x0600, 0xA9);
  put(0x0601, 0x01);
  for (const auto& c : cases) {
    const StateLayout l{.version = 2, .tail = c.tail, .v2_release = c.release,
                        .emulator_sections = true, .emulator_map = c.emulator_map};
    const std::vector<uint8_t> t = build_state_template(l, uint32_t(c.tail) + 7, c.quiet);
    const std::string what = "release " + std::to_string(int(c.release)) + (c.quiet ? " quiet" : "") +
                             (c.emulator_map ? "" : " zero map") + " tail " + std::to_string(c.tail);
    if (c.found)
      expect_patched(t, l, what);
    else
      expect_refused(t, kAmbiguous + std::string("[2].\n"), what);
  }
}

// A version-8 file with a cartridge has the raw-image flags or not, and the
// file does not say which.  This 5.0.0 template (a zero page of zeros, PORTB
// and the cartridge flag 0, empty drive names) also reads as the later
// layout, drives, memory and all, 4 bytes on: it is refused, not guessed.
TEST_F(StateWriter, RefusesAVersion8CartridgeStateOfEitherLayout) {
  StateLayout l{.version = 8, .emulator_sections = true, .emulator_map = true, .cartridge = 5,
                .cartridge_name = "", .raw_flags = false, .drive_name = "", .portb = 0};
  std::vector<uint8_t> t = build_state_template(l, 1, true);
  const StateOffsets o = state_offsets(l);
  std::fill(t.begin() + long(o.memory_image), t.begin() + long(o.memory_image + 4), 0);
  std::fill(t.begin() + long(o.front_end - 10), t.begin() + long(o.front_end - 6), 0);
  expect_refused(t, kAmbiguous + std::string("[8].\n"), "both layouts");
  t[o.memory_image] = 0x41;  // the later layout's base RAM would be 65 KB
  put(0x0600, 0x4C);
  expect_patched(t, l, "the 5.0.0 layout alone");
}

// Templates whose sections hold what the emulator never writes: refused
// with no output, never patched at a guessed place.
TEST_F(StateWriter, RefusesTemplatesThatFitNoLayout) {
  const StateLayout v4{.version = 4};
  const StateLayout v7_800{.version = 7, .machine_type = 0};
  const StateLayout v2{.version = 2, .emulator_sections = true};
  std::vector<uint8_t> drive_status = build_state_template(v4);
  drive_status[10 + 18 + 4] = 4;  // D1 after a machine block and no cartridge
  std::vector<uint8_t> base_ram = build_state_template(v7_800);
  base_ram[state_offsets(v7_800).memory_image - 4] = 65;
  std::vector<uint8_t> axlon = build_state_template(v7_800);
  const size_t axlon_banks = state_offsets(v7_800).memory_image - 12;
  axlon[axlon_banks] = 1;
  axlon[axlon_banks + 3] = 0x80;  // -1 banks
  std::vector<uint8_t> attribute = build_state_template(v2);
  attribute[state_offsets(v2).attribute_map + 0xD000] = 3;
  const struct {
    const char* what;
    std::vector<uint8_t> t;
    int version;
  } cases[] = {
      {"drive status 4", drive_status, 4},
      {"a name of 4096 bytes", build_state_template({.version = 8, .drive_name = std::string(4096, 'n')}), 8},
      {"base RAM of 65 KB", base_ram, 7},
      {"negative Axlon banks", axlon, 7},
      {"attribute 3 in version 2", attribute, 2},
  };
  for (const auto& c : cases)
    expect_refused(c.t, kNoLayout + ("[" + std::to_string(c.version) + "].\n"), c.what);
}

// Cut short in a section of a later version: the program ends with status
// -1 and one message per failed field, as in versions 2 and 3.
TEST_F(StateWriter, EndsTheProgramOnALaterTemplateCutShort) {
  const struct {
    const char* what;
    StateLayout l;
    size_t keep;  // 0: up to the memory image, then 1000 bytes of it
    int messages;
  } cases[] = {
      {"inside the machine integers", {.version = 6}, 20, 2},
      {"inside the cartridge name", {.version = 8, .cartridge = 1}, 10 + 8 + 4 + 2 + 3, 1},
      {"inside a drive name", {.version = 4}, 10 + 18 + 4 + 6 + 2, 1},
      {"inside the drives of either cartridge layout", {.version = 8, .cartridge = -1}, 130, 1},
      {"inside Axlon RAM", {.version = 7, .machine_type = 0, .axlon = 2}, 200, 1},
      {"inside the image", {.version = 8, .machine_type = 2}, 0, 1},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> t = build_state_template(c.l);
    const size_t keep = c.keep ? c.keep : state_offsets(c.l).memory_image + 1000;
    dir.write_bytes("t.a8s", gzip_bytes({t.begin(), t.begin() + long(keep)}));
    std::string messages;
    for (int i = 0; i < c.messages; ++i) messages += kUpdateError;
    expect_fatal(write("t.a8s", "out.a8s"), messages);
    EXPECT_EQ(files(), std::vector<std::string>{"t.a8s"}) << c.what;
  }
}

// A template that goes on past its program counter holds the emulator's
// sections after it whole, up to the end of the last: cut anywhere in them
// (at the last byte, or further back) it is refused before an output
// exists, as a template cut inside its memory section is; whole, or ending
// right at the program counter, it is taken.
TEST_F(StateWriter, RefusesATemplateCutInTheSectionsAfterItsProgramCounter) {
  const struct {
    const char* what;
    StateLayout l;
  } cases[] = {
      {"v2 0.9.8", {.version = 2}},
      {"v2 1.0.0", {.version = 2, .v2_release = V2Release::R1_0_0}},
      {"v3", {.version = 3}},
      {"v4", {.version = 4}},
      {"v5", {.version = 5}},
      {"v6", {.version = 6}},
      {"v6 with devices", {.version = 6, .devices = true}},
      {"v7", {.version = 7}},
      {"v7 with devices", {.version = 7, .devices = true}},
      {"v8", {.version = 8}},
      {"v8 cartridge", {.version = 8, .cartridge = 5}},
      {"v8 5.0.0 cartridge", {.version = 8, .cartridge = 5, .raw_flags = false}},
      {"v8 with devices", {.version = 8, .machine_type = 0, .devices = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StateLayout l = c.l;
    l.emulator_sections = true;
    const std::vector<uint8_t> t = build_state_template(l);
    const size_t program_counter_end = state_offsets(l).front_end;
    const size_t sections = t.size() - program_counter_end;
    if (written.empty()) put_program();
    fs::remove(dir.path / "out.a8s");
    for (size_t cut : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), sections / 2, sections - 1}) {
      SCOPED_TRACE(cut);
      dir.write_bytes("cut.a8s", {t.begin(), t.end() - long(cut)});
      expect_fatal(write("cut.a8s", "out.a8s"), kUpdateError);
      EXPECT_FALSE(dir.exists("out.a8s"));
    }
    expect_patched(t, l, c.what, "");
    expect_patched({t.begin(), t.begin() + long(program_counter_end)}, l, c.what, "");
  }
}

TEST_F(StateWriter, MemoryImageStartsAt2128InVersion2And64InVersion3) {
  for (auto [version, offset] : {std::pair{2, 2128u}, std::pair{3, 64u}}) {
    StateLayout l;
    l.version = uint8_t(version);
    dir.write_bytes("t.a8s", build_state_template(l));
    put(0x0000, 0xA5);
    put(0x0001, 0x5A);
    ASSERT_EQ(write("t.a8s", "out.a8s").result, 1);
    std::vector<uint8_t> out = read_state("out.a8s");
    ASSERT_GT(out.size(), offset + 1);
    EXPECT_EQ(out[offset], 0xA5) << "version " << version;
    EXPECT_EQ(out[offset + 1], 0x5A) << "version " << version;
  }
}

// Tails around the 16384-byte chunk, from plain and gzip templates, after
// the emulator's sections (which a template that goes on past its program
// counter must hold whole).
TEST_F(StateWriter, CopiesTheTailUnchanged) {
  const struct {
    size_t tail;
    bool gzip;
  } cases[] = {{0, false}, {1, true}, {16383, false}, {16384, true}, {16385, false}, {40000, true}};
  put(0x2000, 0x60);
  for (const auto& c : cases) {
    StateLayout l;
    l.tail = c.tail;
    l.emulator_sections = true;
    const std::vector<uint8_t> t = build_state_template(l, uint32_t(c.tail));
    dir.write_bytes("t.a8s", c.gzip ? gzip_bytes(t) : t);
    StateRun r = write("t.a8s", "out.a8s");
    EXPECT_EQ(r.result, 1) << "tail " << c.tail;
    EXPECT_EQ(r.err, created("out.a8s"));
    EXPECT_EQ(state_difference(read_state("out.a8s"), expected_state(t, l, written)), "")
        << "tail " << c.tail;
  }
}

// One warning per byte, in address order, whatever the attribute; the bytes
// are replaced all the same, and unwritten marked addresses stay silent.
TEST_F(StateWriter, WarnsPerByteCompiledOutsideOrdinaryMemory) {
  StateLayout l;
  std::vector<uint8_t> t = build_state_template(l);
  const size_t attributes = state_offsets(l).attribute_map;
  for (size_t a : {0xD000, 0xD001, 0xD002, 0xD003}) t[attributes + a] = 2;
  t[attributes + 0xE000] = 1;
  t[attributes + 0x5000] = 7;
  dir.write_bytes("t.a8s", t);
  put(0xD000, 0xA9);
  put(0xD001, 0x01);
  put(0xD002, 0x4C);
  put(0xE000, 0x00);
  put(0x5000, 0x42);
  put(0x4000, 0x43);

  StateRun r = write("t.a8s", "out.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.err,
            "Warning: Compiling to attribute 7 at location 5000\n"
            "Warning: Compiling to HARDWARE at location D000\n"
            "Warning: Compiling to HARDWARE at location D001\n"
            "Warning: Compiling to HARDWARE at location D002\n"
            "Warning: Compiling to ROM at location E000\n" +
                created("out.a8s"));
  EXPECT_EQ(state_difference(read_state("out.a8s"), expected_state(t, l, written)), "");
}

// Nothing assembled: the template comes back apart from the normalised
// machine flag, machine type and negative zeros; type 10 is walked as a
// machine without extra blocks even with the optional flag set.
TEST_F(StateWriter, NoBytesGiveTheTemplateBackNormalised) {
  StateLayout l;
  l.version = 2;
  l.optional_flag = 1;
  l.machine_flag = 7;
  l.machine_type = 10;
  l.emulator_sections = true;
  l.tail = 100;
  const std::vector<uint8_t> t = build_state_template(l);
  dir.write_bytes("t.a8s", t);
  StateRun r = write("t.a8s", "out.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.err, kBadMachineType + created("out.a8s"));
  std::vector<uint8_t> out = read_state("out.a8s");
  ASSERT_EQ(out.size(), t.size());
  EXPECT_EQ(out[10], 1);
  EXPECT_EQ(out[11], 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.begin() + 16),
            (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(t[15], 0x80);
  EXPECT_EQ(state_difference(out, expected_state(t, l, written)), "");
}

TEST_F(StateWriter, OutputIsGzipAtTheUsualFileMode) {
  dir.write_bytes("t.a8s", build_state_template({}));
  ASSERT_EQ(write("t.a8s", "out.a8s").result, 1);
  std::vector<uint8_t> raw = dir.read_bytes("out.a8s");
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw[0], 0x1F);
  EXPECT_EQ(raw[1], 0x8B);
#ifndef _WIN32  // Windows files have no mode bits
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(fs::status(dir.path / "out.a8s").permissions(), fs::perms(0666 & ~mask));
#endif
  EXPECT_EQ(files(), (std::vector<std::string>{"out.a8s", "t.a8s"}));
}

// An existing output keeps its mode; a symbolic link stays a link to the
// replaced file; a file with two names is replaced by a rename like any
// other, so the other name keeps the old content.
TEST_F(StateWriter, ReplacesAnExistingOutputLikeTheObjectFile) {
  StateLayout l;
  const std::vector<uint8_t> t = build_state_template(l);
  dir.write_bytes("t.a8s", t);
  put(0x0600, 0x60);
  const std::vector<uint8_t> want = expected_state(t, l, written);

  dir.write("kept-mode.a8s", "old");
#ifndef _WIN32  // Windows files have no mode bits
  fs::permissions(dir.path / "kept-mode.a8s", fs::perms(0640));
#endif
  ASSERT_EQ(write("t.a8s", "kept-mode.a8s").result, 1);
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir.path / "kept-mode.a8s").permissions(), fs::perms(0640));
#endif

#ifndef _WIN32  // a symbolic link needs a privilege there
  dir.write("real.a8s", "old");
  fs::create_symlink("real.a8s", dir.path / "link.a8s");
  ASSERT_EQ(write("t.a8s", "link.a8s").result, 1);
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.a8s"));
  EXPECT_EQ(state_difference(read_state("real.a8s"), want), "");
#endif

  dir.write("first.a8s", "old");
  fs::create_hard_link(dir.path / "first.a8s", dir.path / "second.a8s");
  ASSERT_EQ(write("t.a8s", "second.a8s").result, 1);
  EXPECT_EQ(state_difference(read_state("second.a8s"), want), "");
  EXPECT_EQ(dir.read("first.a8s"), "old");
  EXPECT_EQ(fs::hard_link_count(dir.path / "first.a8s"), 1u);

#ifdef _WIN32
  EXPECT_EQ(files(), (std::vector<std::string>{"first.a8s", "kept-mode.a8s", "second.a8s", "t.a8s"}));
#else
  EXPECT_EQ(files(), (std::vector<std::string>{"first.a8s", "kept-mode.a8s", "link.a8s",
                                               "real.a8s", "second.a8s", "t.a8s"}));
#endif
}

// A second name of the template gets the new state by a rename: the
// template keeps its bytes.
TEST_F(StateWriter, SecondNameOfTheTemplateIsReplacedNotTruncated) {
  StateLayout l;
  const std::vector<uint8_t> t = build_state_template(l);
  const std::vector<uint8_t> packed = gzip_bytes(t);
  dir.write_bytes("t.a8s", packed);
  fs::create_hard_link(dir.path / "t.a8s", dir.path / "alias.a8s");
  put(0x0600, 0x60);
  StateRun r = write("t.a8s", "alias.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(state_difference(read_state("alias.a8s"), expected_state(t, l, written)), "");
  EXPECT_EQ(dir.read_bytes("t.a8s"), packed);
  EXPECT_EQ(files(), (std::vector<std::string>{"alias.a8s", "t.a8s"}));
}

// The template is read in full before the new state replaces it, so naming
// one file twice updates it in place.
TEST_F(StateWriter, TemplateMayBeItsOwnOutput) {
  StateLayout l;
  l.tail = 20000;
  const std::vector<uint8_t> t = build_state_template(l);
  dir.write_bytes("t.a8s", gzip_bytes(t));
  put(0x0600, 0x4C);
  StateRun r = write("t.a8s", "t.a8s");
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(state_difference(read_state("t.a8s"), expected_state(t, l, written)), "");
  EXPECT_EQ(files(), (std::vector<std::string>{"t.a8s"}));
}

// Failures of the header: each returns 0 with its message and creates
// nothing.
TEST_F(StateWriter, RefusesTemplatesWithABadHeader) {
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string content;  // none for "missing"
    bool gzip;
    std::string message;  // %s is the template path
  } cases[] = {
      {"missing", "", false, "Could not open template state file '%s'."},
      {"empty", "", false, "'%s' is not an Atari800 state file."},
      {"short magic", "ATARI80", false, "'%s' is not an Atari800 state file."},
      {"other magic", "ATARI801\x03\x00"s, false, "'%s' is not an Atari800 state file."},
      {"gzip garbage", "HELLO, WORLD. NOT A STATE.", true, "'%s' is not an Atari800 state file."},
      {"no version", "ATARI800", false, "Couldn't read from state file '%s'."},
      {"no flag", "ATARI800\x03", true, "Couldn't read from state file '%s'."},
      {"version 9", "ATARI800\x09\x00"s + std::string(70000, 'x'), false,
       "'%s' is an incompatible state file version [9].\n"},
      {"version 0", "ATARI800\x00\x01"s + std::string(70000, 'x'), true,
       "'%s' is an incompatible state file version [0].\n"},
      {"version 1", "ATARI800\x01\x00"s, false,
       "'%s' is an incompatible state file version [1].\n"},
      {"version 255", "ATARI800\xFF\x01"s, true,
       "'%s' is an incompatible state file version [255].\n"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> content(c.content.begin(), c.content.end());
    if (std::string(c.what) != "missing")
      dir.write_bytes("t.a8s", c.gzip ? gzip_bytes(content) : content);
    StateRun r = write("t.a8s", "out.a8s");
    std::string message = c.message;
    message.replace(message.find("%s"), 2, path("t.a8s"));
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.err, message) << c.what;
    fs::remove(dir.path / "t.a8s");
    EXPECT_TRUE(files().empty()) << c.what;
  }
}

// A template that ends anywhere before the end of its memory section ends
// the program with status -1 before an output exists.  A failed word or
// integer array has its own message and reading goes on to the next byte
// field, which fails in turn.
TEST_F(StateWriter, EndsTheProgramOnATemplateCutShort) {
  const struct {
    const char* what;
    uint8_t version;
    size_t keep;
    int messages;
  } cases[] = {
      {"before the machine flag", 3, 10, 1},
      {"before the machine type", 3, 11, 1},
      {"inside the machine integers", 3, 14, 2},
      {"inside the version byte run", 3, 30, 1},
      {"inside the version words", 3, 43, 3},
      {"inside the leading bytes", 3, 60, 1},
      {"inside the memory image", 3, 64 + 100, 1},
      {"inside the attribute map", 3, 64 + 65536 + 7, 1},
      {"before the version-2 trailing byte", 2, 2121, 1},
      {"inside the final word", 2, 0, 1},
  };
  for (const auto& c : cases) {
    StateLayout l;
    l.version = c.version;
    const std::vector<uint8_t> t = build_state_template(l);
    const size_t keep = c.keep ? c.keep : t.size() - 1;
    dir.write_bytes("t.a8s", gzip_bytes({t.begin(), t.begin() + long(keep)}));
    std::string messages;
    for (int i = 0; i < c.messages; ++i) messages += kUpdateError;
    expect_fatal(write("t.a8s", "out.a8s"), messages);
    EXPECT_EQ(files(), std::vector<std::string>{"t.a8s"}) << c.what;
  }
}

// A gzip template whose stream is cut short or fails its check inside the
// tail must not yield a state with part of the tail announced as created.
TEST_F(StateWriter, EndsTheProgramOnABrokenGzipTail) {
  StateLayout l;
  l.tail = 40000;
  const std::vector<uint8_t> packed = gzip_bytes(build_state_template(l));
  std::vector<uint8_t> cut(packed.begin(), packed.end() - 100);
  std::vector<uint8_t> bad_check = packed;
  bad_check[bad_check.size() - 8] ^= 0xFF;  // the CRC of the trailer
  for (const auto& broken : {cut, bad_check}) {
    dir.write_bytes("t.a8s", broken);
    expect_fatal(write("t.a8s", "out.a8s"), kUpdateError);
    EXPECT_EQ(files(), std::vector<std::string>{"t.a8s"});
  }
}

// An output that cannot be created, including a folder standing at the
// output's name (the finished state cannot take its place), returns 0 and
// leaves no temporary file.
TEST_F(StateWriter, ReportsAnOutputThatCannotBeCreated) {
  dir.write_bytes("t.a8s", build_state_template({}));
  dir.write("plain-file", "x");
  fs::create_directory(dir.path / "folder");
  // /proc takes no new files, even from root.
  for (const char* name : {"missing/out.a8s", "plain-file/out.a8s", "folder", "/proc/out.a8s"}) {
    StateRun r = write("t.a8s", name);
    EXPECT_EQ(r.result, 0) << name;
    EXPECT_EQ(r.err, "Could not open '" + path(name) + "' for state save.\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"folder", "plain-file", "t.a8s"})) << name;
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
  }
}

TEST_F(StateWriter, ReportsAReadOnlyOutputFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows folder's read-only attribute does not keep new files out";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
#endif
  dir.write_bytes("t.a8s", build_state_template({}));
  fs::create_directory(dir.path / "locked");
  fs::permissions(dir.path / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  StateRun r = write("t.a8s", "locked/out.a8s");
  fs::permissions(dir.path / "locked", fs::perms::owner_all);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.err, "Could not open '" + path("locked/out.a8s") + "' for state save.\n");
  EXPECT_TRUE(fs::is_empty(dir.path / "locked"));
}

using test::FileSizeLimit;

// A disk that fills up while the state is written, inside a block, in the
// tail, or only when the last compressed bytes go out at close: the program
// ends with status -1 and the earlier state file at the output's name stays
// as it was.
TEST_F(StateWriter, FullDiskNeverLeavesAStateAnnouncedAsCreated) {
  SKIP_ON_WINDOWS("Windows has no file-size limit to stand in for a full disk");
  StateLayout noisy;
  noisy.tail = 1000;
  StateLayout quiet_front;
  quiet_front.tail = 300000;
  std::vector<uint8_t> quiet = build_state_template(quiet_front);
  std::fill(quiet.begin() + 12, quiet.end() - long(quiet_front.tail), 0);

  dir.write_bytes("noisy.a8s", build_state_template(noisy));
  ASSERT_EQ(write("noisy.a8s", "sized.a8s").result, 1);
  const size_t full_size = fs::file_size(dir.path / "sized.a8s");
  fs::remove(dir.path / "sized.a8s");
  dir.write_bytes("quiet.a8s", quiet);

  const struct {
    const char* what;
    const char* template_name;
    size_t limit;
  } cases[] = {
      {"in the memory image", "noisy.a8s", 20000},
      {"in the tail", "quiet.a8s", 60000},
      {"at close", "noisy.a8s", full_size - 1},
  };
  for (const auto& c : cases) {
    dir.write("out.a8s", "earlier state");
    StateRun r;
    {
      FileSizeLimit limit(c.limit);
      r = write(c.template_name, "out.a8s");
    }
    expect_fatal(r, kUpdateError);
    EXPECT_EQ(dir.read("out.a8s"), "earlier state") << c.what;
    EXPECT_EQ(files(), (std::vector<std::string>{"noisy.a8s", "out.a8s", "quiet.a8s"})) << c.what;
  }
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Through the real binary: the assembled program reaches the state named by
// the source, the writer's messages close the run, and a broken template
// ends the program with status 255 after the object file was written.
TEST(StateEndToEnd, WritesTheStateAfterTheObjectFile) {
  StateLayout l;
  std::vector<uint8_t> t = build_state_template(l);
  std::vector<uint8_t> hardware = t;
  for (size_t a : {0xD000, 0xD001, 0xD002}) hardware[state_offsets(l).attribute_map + a] = 2;
  const std::string program = "*=$600\nSTART LDA #1\n JMP START\n";
  const std::map<uint16_t, uint8_t> program_bytes{
      {0x600, 0xA9}, {0x601, 0x01}, {0x602, 0x4C}, {0x603, 0x00}, {0x604, 0x06}};
  const std::map<uint16_t, uint8_t> data_bytes{{0xD000, 1}, {0xD001, 2}, {0xD002, 3}};
  const StateLayout today{.version = 8, .optional_flag = 1, .emulator_sections = true,
                          .emulator_map = true, .cartridge = 6, .disk = "disks/dos.atr"};
  const std::vector<uint8_t> today_template = build_state_template(today);

  const struct {
    const char* what;
    std::string source;
    std::string option;  // -m with the template's name, if any
    std::string template_name;
    std::vector<uint8_t> template_data;
    int status;
    std::string err_tail;
    std::optional<std::vector<uint8_t>> state;  // prog.a8s decompressed, none when absent
  } cases[] = {
      {"default template", program, "-m", "atari800.a8s", gzip_bytes(t), 0,
       "Created Atari800 state file 'prog.a8s'\n", expected_state(t, l, program_bytes)},
      {"hardware", "*=$D000\n .BYTE 1,2,3\n", "-mhw.a8s", "hw.a8s", hardware, 0,
       "Warning: Compiling to HARDWARE at location D000\n"
       "Warning: Compiling to HARDWARE at location D001\n"
       "Warning: Compiling to HARDWARE at location D002\n"
       "Created Atari800 state file 'prog.a8s'\n",
       expected_state(hardware, l, data_bytes)},
      {"today's emulator", program, "-mtoday.a8s", "today.a8s", gzip_bytes(today_template), 0,
       "Created Atari800 state file 'prog.a8s'\n", expected_state(today_template, today, program_bytes)},
      {"cut short", program, "-mcut.a8s", "cut.a8s", {t.begin(), t.begin() + 5000}, 255,
       kUpdateError, std::nullopt},
      {"missing", program, "-mmissing.a8s", "", {}, 0,
       "Could not open template state file 'missing.a8s'.", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("prog.m65", c.source);
    if (!c.template_name.empty()) dir.write_bytes(c.template_name, c.template_data);
    RunResult r = run_binary({c.option, "prog.m65"}, dir.path);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(ends_with(r.err, c.err_tail)) << c.what << ":\n" << r.err;
    EXPECT_TRUE(dir.exists("prog.65o")) << c.what;
    if (c.state)
      EXPECT_EQ(state_difference(gunzip_strict(dir.read_bytes("prog.a8s")).value_or(
                                     std::vector<uint8_t>{}),
                                 *c.state),
                "")
          << c.what;
    else
      EXPECT_FALSE(dir.exists("prog.a8s")) << c.what;
  }
}

// --werror counts the state writer's warnings as every other: the run
// fails and the object file goes again, while the state file the writer
// made stays (as after any writer's warning).  Without --werror the same
// run ends with status 0 and keeps both.
TEST(StateEndToEnd, WerrorCountsTheWritersWarnings) {
  const StateLayout xl;
  const StateLayout bad_machine{.machine_type = 10};
  const struct {
    const char* what;
    StateLayout layout;
    uint8_t attribute;  // at $5000, where the program stores its byte
    std::string warnings;
    int count;
  } cases[] = {
      {"ROM", xl, 1, "Warning: Compiling to ROM at location 5000\n", 1},
      {"hardware", xl, 2, "Warning: Compiling to HARDWARE at location 5000\n", 1},
      {"another mark", xl, 9, "Warning: Compiling to attribute 9 at location 5000\n", 1},
      {"machine type", bad_machine, 0, kBadMachineType, 1},
      {"both", bad_machine, 1, std::string(kBadMachineType) + "Warning: Compiling to ROM at location 5000\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> t = build_state_template(c.layout);
    t[state_offsets(c.layout).attribute_map + 0x5000] = c.attribute;
    for (bool werror : {false, true}) {
      TempDir dir;
      dir.write("prog.m65", "*=$5000\n .BYTE 1\n");
      dir.write_bytes("t.a8s", t);
      std::vector<std::string> args{"-mt.a8s", "--listing=prog.lst", "prog.m65"};
      if (werror) args.insert(args.begin(), "--werror");
      RunResult r = run_binary(args, dir.path);
      const std::string created = c.warnings + "Created Atari800 state file 'prog.a8s'\n";
      if (!werror) {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(ends_with(r.err, created)) << r.err;
        EXPECT_TRUE(dir.exists("prog.65o"));
        EXPECT_TRUE(dir.exists("prog.lst"));
        continue;
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(ends_with(r.err, created + "Error: " + std::to_string(c.count) +
                                       (c.count == 1 ? " warning" : " warnings") +
                                       " with --werror: 'prog.65o' removed.\n"))
          << r.err;
      EXPECT_FALSE(dir.exists("prog.65o"));
      EXPECT_FALSE(dir.exists("prog.lst")) << "a file written after the state";
      EXPECT_TRUE(dir.exists("prog.a8s"));
    }
  }
}

}  // namespace
}  // namespace tessik::test
