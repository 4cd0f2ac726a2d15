// The analysis of a program for the editor: the assembler's own run, with
// every pass and the zero-page restart, over the editor's texts where a
// file is open and the disk elsewhere.  What the run found (its messages,
// each line's address and bytes, where every symbol is defined and used,
// the includes and the macros) is kept as plain records, so the requests
// are answered after the run's context has gone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessik::lsp {

// The server's settings (the editor's tessik.* settings).
struct ServerSettings {
  std::string root;                       // the workspace folder, absolute; may be empty
  std::vector<std::string> include_dirs;  // as -I, absolute
  std::vector<std::string> incbin_dirs;   // as --incbin-dir, absolute
  std::vector<std::string> defines;       // as -d: "NAME" or "NAME=VALUE"
  bool undocumented = false;              // as -u
  std::string main_file;                  // absolute; empty for none
  int time_budget_ms = 2000;
  bool listing_hints = true;
  int debounce_ms = 5;  // how long after a change it is assembled
};

// A line of a file: an absolute path and a line number from 1.  The path
// is a view of the analysis's own copy (Analysis::paths): a program's
// places are many, its files few.
struct Place {
  std::string_view path;
  int line = 0;
  bool operator==(const Place&) const = default;
};

enum class SymKind : uint8_t { Label, Equate, Transitory, LocalLabel, MacroLabel, Predefinition, Macro };

struct SymbolRecord {
  std::string name;      // as the source writes it, upper case ("?LOOP" for a local label)
  SymKind kind = SymKind::Label;
  uint16_t value = 0;
  int region = 0;        // a local label's region
  std::string macro;     // an expansion label's macro, and its call number
  int expansion = 0;
  bool label_like = false;  // a label (its value an address), not an equate
  Place defined;         // no path: not defined on a line (a predefinition)
  std::vector<Place> uses;  // each place once, in the order met
};

// What a line of a file stored: the address of the first byte and every
// byte (of the line itself, or of the expansion it calls).
struct LineBytes {
  uint16_t address = 0;
  std::span<const uint8_t> bytes;
  bool reserved = false;  // it reserved space (.DS), stored nothing
};

// A file's lines that stored bytes, kept compact (a large program has
// tens of thousands), and the files its .INCLUDEs opened.
class FileRecord {
 public:
  std::map<int, std::string> includes;  // line -> the file its .INCLUDE opened

  // Lines may come in any order; the first record of a line is kept.
  void add_line(int line, uint16_t address, std::span<const uint8_t> bytes, bool reserved);
  // Sorts what add_line took; before any look-up.
  void finish();
  std::optional<LineBytes> line(int number) const;
  // The lines numbered from `first` to `last`, in order.
  std::vector<std::pair<int, LineBytes>> lines_between(int first, int last) const;

 private:
  struct Entry {
    int line;
    uint32_t begin, end;  // in bytes_
    uint16_t address;
    bool reserved;
  };
  LineBytes bytes_of(const Entry& e) const { return {e.address, {bytes_.data() + e.begin, e.end - e.begin}, e.reserved}; }
  std::vector<Entry> entries_;
  std::vector<uint8_t> bytes_;
};

struct DiagnosticOut {
  Place place;         // no path: a message of the run as a whole
  std::string word;    // the word being read, where known
  bool error = false;
  std::string text;
  std::vector<std::pair<Place, std::string>> related;  // expansion calls, or the first error
};

struct Analysis {
  std::deque<std::string> paths;         // what the places' paths view (it never moves them)
  std::string root;                      // the main file it assembled
  std::map<std::string, int> versions;   // the open documents it read, with their versions
  std::vector<std::string> files;        // every source file of the program, as first opened
  std::unordered_map<std::string, FileRecord> by_file;
  std::vector<SymbolRecord> symbols;
  std::vector<DiagnosticOut> diagnostics;
  bool includes(const std::string& path) const;
};

// An open document as the analysis reads it.
struct OverlayText {
  int version = 0;
  std::shared_ptr<const std::string> text;
};
using Overlays = std::map<std::string, OverlayText>;

// Runs the assembler on `root` as the settings say.  nullptr when `cancel`
// was set during the run (a newer text came).
std::shared_ptr<Analysis> analyse(const std::string& root, const ServerSettings& settings, const Overlays& overlays,
                                  const std::atomic<bool>* cancel);

// A file's text: the document's where one is open, else what the disk holds
// (empty when it cannot be read).
std::shared_ptr<const std::string> text_of(const std::string& path, const Overlays& overlays);

}  // namespace tessik::lsp
