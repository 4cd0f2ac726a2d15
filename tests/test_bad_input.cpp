// Hostile and broken input: every case must end with a clear message and a
// defined exit status within its time bound, never a crash or a hang, and
// must lose nothing that was on disk before the run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dos2_fixture.h"
#include "harness.h"
#include "state_fixture.h"

namespace tessik::test {
namespace {

std::string repeat(const std::string& text, size_t times) {
  std::string s;
  s.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) s += text;
  return s;
}

std::vector<uint8_t> garbage(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// A DOS 2 disk holding PROG.65O (the name the runs below copy) and one other
// file, with `spoil` applied to it.
dos2::Image disk_with(const std::function<void(dos2::Image&)>& spoil) {
  dos2::Image image = dos2::blank_image();
  dos2::add_file(image, "PROG    65O", dos2::pattern(400, 1));
  dos2::add_file(image, "OTHER   DAT", dos2::pattern(300, 2));
  spoil(image);
  return image;
}

void set_link(dos2::Image& image, int sector, int next) {
  uint8_t* s = dos2::sector(image, sector);
  s[125] = static_cast<uint8_t>((s[125] & 0xFC) | (next >> 8 & 3));
  s[126] = static_cast<uint8_t>(next & 0xFF);
}

struct BadInput {
  const char* name;
  std::function<void(const TempDir&)> prepare;  // writes prog.m65 and anything else
  std::vector<std::string> args;                // prog.m65 is appended
  int status;
  std::vector<std::string> messages;            // each must appear on standard error
  std::function<void(const TempDir&)> check = nullptr;  // what must be on disk afterwards
};

// Test listings name a case by its name, not by its bytes.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

const char* kProgram = "*=$600\n LDA #1\n";

void source(const TempDir& dir, const std::string& text) { dir.write("prog.m65", text); }

const dos2::Image& looping_chain() {
  // PROG.65O's second sector links back to its first.
  static const dos2::Image image = disk_with([](dos2::Image& d) {
    int first = dos2::word(dos2::entry(d, 0) + 3);
    set_link(d, dos2::chain_of(d, 0)[1], first);
  });
  return image;
}

const dos2::Image& chain_into_other() {
  // PROG.65O's last sector links on into the first sector of OTHER.DAT.
  static const dos2::Image image = disk_with([](dos2::Image& d) {
    set_link(d, dos2::chain_of(d, 0).back(), dos2::word(dos2::entry(d, 1) + 3));
  });
  return image;
}

const dos2::Image& bad_vtoc_count() {
  // The free count claims room that the bitmap does not have.
  static const dos2::Image image = disk_with([](dos2::Image& d) {
    for (int s = 0; s < 720; ++s) dos2::mark(d, s, false);
    dos2::set_free_count(d, 700);
  });
  return image;
}

// A disk case: the object must be copied completely or the image must stay
// byte for byte as it was.
BadInput disk_case(const char* name, const dos2::Image& (*image)()) {
  return {name,
          [image](const TempDir& d) {
            source(d, kProgram);
            d.write_bytes("disk.xfd", image());
          },
          {"-xdisk.xfd"},
          0,
          {"Assembly successful"},
          [image](const TempDir& d) {
            std::vector<uint8_t> after = d.read_bytes("disk.xfd");
            if (after == image()) return;  // left unchanged
            int e = dos2::find_file(after, "PROG    65O");
            ASSERT_GE(e, 0) << "the image changed but holds no PROG.65O";
            EXPECT_EQ(dos2::read_file(after, e).data, d.read_bytes("prog.65o"));
            int other = dos2::find_file(after, "OTHER   DAT");
            ASSERT_GE(other, 0) << "OTHER.DAT lost";
            EXPECT_EQ(dos2::read_file(after, other).data, dos2::pattern(300, 2)) << "OTHER.DAT damaged";
          }};
}

std::vector<BadInput> cases() {
  return {
      {"binary_garbage",
       [](const TempDir& d) { d.write_bytes("prog.m65", garbage(4096, 7)); },
       {}, 1, {"Error: "}},
      {"nul_bytes_in_lines",
       [](const TempDir& d) { source(d, std::string("*=$600\n NOP\0 JUNK\n LDA #1\n", 26)); },
       {}, 1, {"In prog.m65, line 2--\n Error: Line holds a NUL byte.\n"},
       [](const TempDir& d) { EXPECT_FALSE(d.exists("prog.65o")); }},
      {"one_megabyte_line",
       [](const TempDir& d) { source(d, "*=$600\n .BYTE " + repeat("1,", 512 * 1024) + "1\n"); },
       {}, 1, {"Illegal label name, must start with '@','?', or a letter."}},
      {"one_megabyte_comment",
       [](const TempDir& d) { source(d, "*=$600\n;" + std::string(1 << 20, ' ') + "\n NOP\n"); },
       {}, 0, {"Assembly successful"}},
      {"nested_if_100000",
       [](const TempDir& d) {
         source(d, "*=$600\n" + repeat(" .IF 1\n", 100000) + " NOP\n" + repeat(" .ENDIF\n", 100000) +
                       repeat(" .IF 0\n", 100000) + " BRK\n" + repeat(" .ENDIF\n", 100000));
       },
       {}, 0, {"Compiled 1 bytes"}},
      {"unclosed_nested_if",
       [](const TempDir& d) { source(d, "*=$600\n .IF 0\n" + repeat(" .IF 1\n", 100000)); },
       {}, 1, {"Mismached .IF/.ELSE/.ENDIF statements."}},
      {"include_itself",
       [](const TempDir& d) { source(d, " .INCLUDE prog.m65\n"); },
       {}, 1, {"Include files nested more than 200 deep."}},
      {"macro_calls_itself",
       [](const TempDir& d) { source(d, "*=$600\n .MACRO R\n NOP\n R\n .ENDM\n R\n"); },
       {}, 1, {"Macro nesting too deep."}},
      // Every level defines zero-page labels referred to forward, so each
      // restart reaches one level deeper: the nesting limit must come soon.
      {"macro_recursion_restarting_at_every_level",
       [](const TempDir& d) {
         source(d, " .MACRO COPY\n*=$6\n .REPT 2\n JMP START\nNEXT START\n .ENDR\n COPY\n .ENDM\n COPY\n");
       },
       {}, 1, {"Macro nesting too deep."}},
      // The same with equates: every repetition of every level refers
      // forward to a zero-page equate of its own.  Were each repetition to
      // force its own restart, this would take minutes.
      {"macro_recursion_with_zero_page_repeat_body",
       [](const TempDir& d) {
         source(d, " .MACRO COPY\n .REPT 3\n LDA FWD\nFWD = $80\n .ENDR\n COPY\n .ENDM\n*=$600\n COPY\n");
       },
       {}, 1, {"Macro nesting too deep."}},
      {"rept_huge_count",
       [](const TempDir& d) { source(d, "*=$600\n .REPT 100000000\n NOP\n .ENDR\n"); },
       {}, 1, {"Error: Repeat count too large (at most 65536)."}},
      {"rept_most_repetitions_defining_symbols",
       [](const TempDir& d) { source(d, "*=$600\n .REPT 65536\nX .= 1\n .ENDR\n"); },
       {}, 0, {"Assembly successful"}},
      {"rept_nested_huge",
       [](const TempDir& d) { source(d, "*=$600\n .REPT 60000\n .REPT 60000\n NOP\n .ENDR\n .ENDR\n"); },
       {}, 1, {"No nested repeat blocks."}},
      {"name_far_beyond_limit",
       [](const TempDir& d) {
         std::string name(240, 'N');  // a line holds 255 characters
         source(d, "*=$600\n" + name + " NOP\n JMP " + name + "\n");
       },
       {}, 0, {"Compiled 4 bytes"}},
      {"local_name_far_beyond_limit",
       [](const TempDir& d) {
         std::string name = "?" + std::string(240, 'L');
         source(d, "*=$600\n .MACRO M\n" + name + " NOP\n BNE " + name + "\n .ENDM\n M\n M\n");
       },
       {}, 0, {"Compiled 6 bytes"}},
      {"expression_with_too_many_operands",
       [](const TempDir& d) { source(d, "*=$600\n LDA #" + repeat("1+", 120) + "1\n"); },
       {}, 0, {"Compiled 2 bytes"},
       [](const TempDir& d) { EXPECT_EQ(hex(image_bytes(d.read_bytes("prog.65o"))), "A9 79"); }},
      {"expression_nested_too_deep",
       [](const TempDir& d) { source(d, "*=$600\n LDA #" + std::string(248, '-') + "1\n"); },
       {}, 1, {"Parser stack overflow"}},
      {"number_far_beyond_32_bits",
       [](const TempDir& d) { source(d, "*=$600\n .WORD " + std::string(200, '9') + "\n"); },
       {}, 1, {"Number too large."}},
      disk_case("disk_with_bad_vtoc_count", bad_vtoc_count),
      disk_case("disk_with_looping_chain", looping_chain),
      disk_case("disk_with_chain_into_other_file", chain_into_other),
      {"state_template_truncated",
       [](const TempDir& d) {
         source(d, kProgram);
         std::vector<uint8_t> t = build_state_template(StateLayout{});
         t.resize(t.size() / 2);
         d.write_bytes("tpl.a8s", gzip_bytes(t));
       },
       {"-mtpl.a8s"}, 255, {"Error updating state file."},
       [](const TempDir& d) { EXPECT_FALSE(d.exists("prog.a8s")); }},
      {"state_template_garbage",
       [](const TempDir& d) {
         source(d, kProgram);
         d.write_bytes("tpl.a8s", garbage(5000, 3));
       },
       {"-mtpl.a8s"}, 0, {"is not an Atari800 state file"},
       [](const TempDir& d) { EXPECT_FALSE(d.exists("prog.a8s")); }},
      {"output_folder_is_a_file",
       [](const TempDir& d) {
         source(d, kProgram);
         d.write("folder", "a file, not a folder");
       },
       {"-ofolder/prog.65o"}, 1, {"Cannot open file for writing."}},
#ifndef _WIN32  // Windows has no device that is always full
      {"output_device_full",
       [](const TempDir& d) { source(d, kProgram); },
       {"-o/dev/full"}, 1, {"Cannot write object file."}},
#endif
      {"failed_run_keeps_old_object",
       [](const TempDir& d) {
         source(d, "*=$600\n LDA #1\n LDA UNDEFINED\n");
         d.write("prog.65o", "the good old object");
       },
       {}, 1, {"Unknown symbol 'UNDEFINED'"},
       [](const TempDir& d) { EXPECT_EQ(d.read("prog.65o"), "the good old object"); }},
  };
}

class BadInputTest : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, EndsWithAClearMessageAndADefinedStatus) {
  const BadInput& c = GetParam();
  TempDir dir;
  c.prepare(dir);
  std::vector<std::string> args = c.args;
  args.push_back("prog.m65");
  RunResult r = run_binary(args, dir.path, 30);
  ASSERT_NE(r.status, kTimedOut) << "no end within the time bound";
  ASSERT_LT(r.status, kSignalled) << "killed by signal " << r.status - kSignalled << "\n" << r.err.substr(0, 4000);
  EXPECT_EQ(r.status, c.status) << r.err.substr(0, 4000);
  for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err.substr(0, 4000);
  EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos);
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos);
  if (c.check) c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// Small sources whose expansions would run for minutes and take gigabytes:
// the run's bounds on expanded lines and on labels made inside expansions
// end them with an error naming the outermost expansion.  The bounds are
// lowered here so that each case ends at once, even under the sanitizers;
// what counts is that the work is summed over every pass and restart.
struct Runaway {
  const char* name;
  std::string source;
  const char* message;
};

std::string zero_page_restarts_to_the_nesting_limit() {
  // Each of 200 forward references to a zero-page equate costs a restart,
  // and every pass expands a macro to 250 levels before it meets them.
  std::string text = "D .= 0\n .MACRO M\nD .= D+1\n .IF D < 250\n M\n .ENDIF\n .ENDM\n *=$2000\n";
  for (int i = 0; i < 200; ++i) text += " LDA Z" + std::to_string(i) + "\n";
  text += " M\n";
  for (int i = 0; i < 200; ++i) text += "Z" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  return text;
}

const Runaway kRunaways[] = {
    {"repeat in a macro in a repeat",
     " .MACRO INNER\n .REPT 65535\n NOP\n .ENDR\n .ENDM\n *=$2000\n .REPT 65535\n INNER\n .ENDR\n",
     "Expansion of repeat block too large: more than 200000 lines expanded in this run."},
    {"the same with a transitory label",
     " .MACRO INNER\n .REPT 65535\nL .= 1\n .ENDR\n .ENDM\n *=$2000\n .REPT 65535\n INNER\n .ENDR\n",
     "Expansion of repeat block makes too many labels: more than 20000 in this run."},
    {"macro calling itself twice 30 deep", " .MACRO M\n .IF %1 < 30\n M %1+1\n M %1+1\n .ENDIF\n .ENDM\n M 0\n",
     "Expansion of macro 'M' too large: more than 200000 lines expanded in this run."},
    {"three levels of .REPT 4096",
     " .MACRO A\n .REPT 4096\n NOP\n .ENDR\n .ENDM\n .MACRO B\n .REPT 4096\n A\n .ENDR\n .ENDM\n"
     " *=$2000\n .REPT 4096\n B\n .ENDR\n",
     "Expansion of repeat block too large: more than 200000 lines expanded in this run."},
    {"zero-page restarts each expanding to the nesting limit", zero_page_restarts_to_the_nesting_limit(),
     "Expansion of macro 'M' too large: more than 200000 lines expanded in this run."},
};

TEST(RunawayExpansions, EndAtTheRunsBoundsWithAnErrorNamingTheExpansion) {
  RunLimits limits;
  limits.expanded_lines = 200000;
  limits.expansion_symbols = 20000;
  for (const Runaway& c : kRunaways) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    source(dir, c.source);
    RunResult r = run_in_process({"prog.m65"}, dir.path, limits);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, std::string(" Error: ") + c.message + "\n")) << r.err.substr(r.err.size() > 600 ? r.err.size() - 600 : 0);
    EXPECT_FALSE(dir.exists("prog.65o"));
  }
  // The restarts' passes were counted together: none of them alone expands
  // that many lines, and the bound is met after some of the restarts.
  TempDir dir;
  source(dir, zero_page_restarts_to_the_nesting_limit());
  RunResult r = run_in_process({"prog.m65"}, dir.path, limits);
  EXPECT_GT(count_of(r.err, "Resizing label as zero-page"), 50u);
}

}  // namespace
}  // namespace tessik::test
