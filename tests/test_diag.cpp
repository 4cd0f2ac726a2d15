// Warnings and errors: the texts and headers, the once-per-run memory of
// printed messages, the ERR switch, and the two hash functions it rests on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context.h"
#include "harness.h"

namespace tessik {
namespace {

using test::Capture;

TEST(Checksums, KnownValues) {
  const unsigned char one = 0x01;
  EXPECT_EQ(calc_crc32("abc", 3), 0xCA6598D0u);  // the usual CRC-32 would be 0x352441C2
  EXPECT_EQ(calc_crc32("", 0), 0u);
  EXPECT_EQ(calc_crc32(&one, 1), 0x77073096u);  // the table's entry 1, untouched
  EXPECT_EQ(hash_int(0), 0x4636B9C9u);
  EXPECT_EQ(hash_int(0) & 0x7F, 73u);
  EXPECT_EQ(hash_int(1), 0x62BAF5A0u);
  EXPECT_EQ(hash_int(1) & 0x7F, 32u);
}

// A context whose diagnostics go to a capture, with source frames that only
// carry a name and a line (report_error never reads the file itself).
struct Reporter {
  Capture err;
  Context ctx;
  Reporter() { ctx.err = err.file; }

  void open(const std::string& name, int line) {
    auto frame = std::make_unique<InputFile>();
    frame->name = name;
    frame->line = line;
    ctx.input.files.push_back(std::move(frame));
  }
  void at_line(int line) { ctx.input.files.back()->line = line; }

  void expand(const std::string& macro_name) {
    auto def = std::make_unique<MacroDef>();
    def->name = macro_name;
    auto call = std::make_unique<MacroCall>();
    call->def = def.get();
    call->owned_def = std::move(def);
    ctx.macros.stack.push_back(std::move(call));
  }

  // The exit status carried by the error, or -1 when report_error returned.
  int report(const std::string& message, int severity) {
    try {
      report_error(ctx, message, severity);
    } catch (const FatalError& e) {
      return e.status;
    }
    return -1;
  }
};

TEST(ReportError, TextsAndHeaders) {
  struct Case {
    const char* name;
    const char* file;   // nullptr: no source file open
    const char* macro;  // nullptr: no expansion active
    int severity;
    const char* expected;
  };
  const Case cases[] = {
      {"warning before any file", nullptr, nullptr, 0, "Warning: W\n"},
      {"error before any file", nullptr, nullptr, 1, "Error: E\n"},
      {"warning in a file", "prog.m65", nullptr, 0, "\nIn prog.m65, line 7--\n Warning: W\n"},
      {"error in a file", "inc/a.m65", nullptr, 1, "\nIn inc/a.m65, line 7--\n Error: E\n"},
      {"inside a macro", "prog.m65", "PUTS", 0,
       "\nIn prog.m65, line 7--[while expanding macro 'PUTS']\n Warning: W\n"},
      {"inside a repeat block", "prog.m65", "repeat block", 1,
       "\nIn prog.m65, line 7--[while expanding macro 'repeat block']\n Error: E\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reporter r;
    if (c.file) r.open(c.file, 7);
    if (c.macro) r.expand(c.macro);
    int status = r.report(c.severity ? "E" : "W", c.severity);
    EXPECT_EQ(r.err.text(), c.expected);
    EXPECT_EQ(status, c.severity ? c.severity : -1);
    EXPECT_EQ(r.ctx.pass.warning_count, c.severity ? 0 : 1);
  }
}

TEST(ReportError, ErrorCarriesItsSeverityAsExitStatus) {
  Reporter r;
  EXPECT_EQ(r.report("E", 1), 1);
  EXPECT_EQ(r.report("E", 3), 3);
}

// Each step reports one message at a file and line; the test checks which
// steps were printed.
TEST(ReportError, RepeatSuppression) {
  struct Step {
    const char* file;
    int line;
    std::string message;
    bool printed;
  };
  const std::string long_name(250, 'f');  // key = name + "1" + message, cut to 255
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"same warning on the same line, as in every pass",
       {{"a.m65", 3, "W", true}, {"a.m65", 3, "W", false}, {"a.m65", 3, "W", false}}},
      {"two warnings on one line", {{"a.m65", 3, "W1", true}, {"a.m65", 3, "W2", true}}},
      {"one warning on two lines", {{"a.m65", 3, "W", true}, {"a.m65", 4, "W", true}}},
      {"same line number in two files", {{"a.m65", 3, "W", true}, {"b.m65", 3, "W", true}}},
      {"an earlier line does not hide a later one",
       {{"a.m65", 3, "W", true}, {"a.m65", 4, "W", true}, {"a.m65", 3, "W", false}}},
      {"key cut to 255 characters",
       {{long_name.c_str(), 1, "ABCDxxx", true}, {long_name.c_str(), 1, "ABCDyyy", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reporter r;
    std::string expected;
    int printed = 0;
    for (const Step& s : c.steps) {
      r.ctx.input.files.clear();
      r.open(s.file, s.line);
      int result = report_error(r.ctx, s.message, SEVERITY_WARNING);
      EXPECT_EQ(result, s.printed ? 0 : 1) << s.message;
      if (s.printed) {
        expected += "\nIn " + std::string(s.file) + ", line " + std::to_string(s.line) +
                    "--\n Warning: " + s.message + "\n";
        ++printed;
      }
    }
    EXPECT_EQ(r.err.text(), expected);
    EXPECT_EQ(r.ctx.pass.warning_count, printed);  // a suppressed repeat is not counted
  }
}

TEST(ReportError, WarningsWithoutFileAreNeverSuppressed) {
  Reporter r;
  EXPECT_EQ(report_error(r.ctx, "W", SEVERITY_WARNING), 0);
  EXPECT_EQ(report_error(r.ctx, "W", SEVERITY_WARNING), 0);
  EXPECT_EQ(r.err.text(), "Warning: W\nWarning: W\n");
  EXPECT_EQ(r.ctx.pass.warning_count, 2);
}

TEST(ReportError, ErrorIsNeverSuppressedByAnEarlierWarning) {
  // .WARN X then .ERROR X on one line: the error must still end the run.
  Reporter r;
  r.open("a.m65", 5);
  EXPECT_EQ(r.report("X", 0), -1);
  EXPECT_EQ(r.report("X", 1), 1);
  EXPECT_EQ(r.err.text(), "\nIn a.m65, line 5--\n Warning: X\n\nIn a.m65, line 5--\n Error: X\n");
}

TEST(ReportError, ErrSwitchOffCountsWarningsSilently) {
  Reporter r;
  r.open("a.m65", 2);
  r.ctx.pass.opt_err = false;
  // Counted in every pass that raises it, printed never, remembered never.
  EXPECT_EQ(report_error(r.ctx, "W", SEVERITY_WARNING), 1);
  EXPECT_EQ(report_error(r.ctx, "W", SEVERITY_WARNING), 1);
  EXPECT_EQ(r.ctx.pass.warning_count, 2);
  EXPECT_EQ(r.err.text(), "");
  r.ctx.pass.opt_err = true;
  EXPECT_EQ(report_error(r.ctx, "W", SEVERITY_WARNING), 0);
  EXPECT_EQ(r.ctx.pass.warning_count, 3);
  EXPECT_EQ(r.err.text(), "\nIn a.m65, line 2--\n Warning: W\n");
}

TEST(ReportError, ErrSwitchDoesNotHideErrors) {
  Reporter r;
  r.open("a.m65", 2);
  r.ctx.pass.opt_err = false;
  EXPECT_EQ(r.report("E", 1), 1);
  EXPECT_EQ(r.err.text(), "\nIn a.m65, line 2--\n Error: E\n");
}

TEST(ReportError, InnermostFileAndExpansionAreNamed) {
  Reporter r;
  r.open("main.m65", 10);
  r.open("inner.m65", 2);
  r.expand("OUTER");
  r.expand("INNER");
  report_error(r.ctx, "W", SEVERITY_WARNING);
  EXPECT_EQ(r.err.text(), "\nIn inner.m65, line 2--[while expanding macro 'INNER']\n Warning: W\n");
}

TEST(ReportError, FormattedVariantCutsAt255Characters) {
  Reporter r;
  const std::string long_text(400, 'x');
  report_errorf(r.ctx, SEVERITY_WARNING, "%s", long_text.c_str());
  EXPECT_EQ(r.err.text(), "Warning: " + std::string(255, 'x') + "\n");
}

TEST(ReportError, ErrorBeforeAnyFileEndsRunWithoutHeader) {
  // An empty -d fails at start-up, before any source file is open.
  test::TempDir dir;
  test::RunResult r = test::run_in_process({"-d", "prog.m65"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(test::kBanner) + "Error: -D option missing symbol\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tessik
