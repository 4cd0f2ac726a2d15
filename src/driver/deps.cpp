// The make rule of --deps.
//
// GNU make reads a rule line in several rounds: a ";" ends the
// prerequisites and starts a recipe, "=" makes a variable, "|" starts
// order-only prerequisites, ":" ends the targets, "#" a comment, "$" a
// reference; then each word is a name, a glob pattern when it holds "*",
// "?" or "[", a pattern rule's target when it holds "%", an archive member
// when it ends in ")" after a "(", a home folder when it begins with "~".
// A backslash keeps a blank, "#", ":" or a glob character in the name (and
// "|" among the prerequisites, "%" among the targets), with the backslashes
// before it doubled; "$(or =)" gives an "=" after the line is classified.
// What no spelling expresses is refused before anything is written.
#include <algorithm>
#include <cstdio>

#include "context.h"
#include "driver/driver.h"

namespace tessik {

namespace {

// The characters a backslash keeps in a name at `place`.
bool escaped_by_backslash(char c, MakePlace place) {
  switch (c) {
    case ' ':
    case '\t':
    case '#':
    case ':':
    case '*':
    case '?':
    case '[': return true;
    case '|': return place != MakePlace::Target;  // a target reads it as it stands
    case '%': return place == MakePlace::Target;  // a prerequisite reads it as it stands
    default: return false;
  }
}

// The name as make compares it: without leading "./" (and the slashes after it).
std::string_view without_dot_slash(std::string_view name) {
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') {
    name.remove_prefix(2);
    while (!name.empty() && name[0] == '/') name.remove_prefix(1);
  }
  return name;
}

const char* character_make_cannot_read(std::string_view name, MakePlace place) {
  for (char c : name) {
    if (c == '\n' || c == '\r') return "a line end";
    if (c == '\t' && place == MakePlace::Target) return "a tab, which make reads as a separator there";
    if ((uint8_t(c) < 0x20 && c != '\t') || c == 0x7f) return "a control character";
    if (c == ';') return "a semicolon, which starts a recipe";
  }
  return nullptr;
}

// The name for a message: control characters as C escapes.
std::string shown(std::string_view name) {
  std::string text;
  for (char c : name) {
    if (c == '\n') {
      text += "\\n";
    } else if (uint8_t(c) < 0x20 || c == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%.2x", unsigned(uint8_t(c)));
      text += code;
    } else {
      text += c;
    }
  }
  return text;
}

// Ends the run when make cannot read `name` at `place` as that one file.
void check_make_can_read(Context& ctx, const std::string& name, MakePlace place) {
  if (const char* why = make_cannot_read(name, place))
    fatal_error(ctx, "--deps: make cannot read the name '" + shown(name) + "' (" + why +
                         "); no file written.");
}

}  // namespace

const char* make_cannot_read(std::string_view name, MakePlace place) {
  if (name.empty()) return "an empty name";
  if (const char* why = character_make_cannot_read(name, place)) return why;
  std::string_view compared = without_dot_slash(name);
  if (compared.front() == '~') return "a leading \"~\", which make reads as a home folder";
  if (compared.back() == ')' && compared.find('(') != std::string_view::npos)
    return "a name ending in parentheses, which make reads as an archive member";
  // .PHONY, .SILENT, .SUFFIXES and their kind, and the suffix rules (".c",
  // ".c.o"), whatever "./" stands before them.
  if (place == MakePlace::Target && compared.front() == '.' && compared.find('/') == std::string_view::npos)
    return "a name beginning with \".\" in make's folder, which make may read as a special target or a suffix rule";
  return nullptr;
}

std::string make_quoted(const std::string& name, MakePlace place) {
  std::string out;
  size_t backslashes = 0;  // the run just written
  for (char c : name) {
    if (escaped_by_backslash(c, place)) {
      out.append(backslashes, '\\');
      out += '\\';
      out += c;
    } else if (c == '$') {
      out += "$$";
    } else if (c == '=') {
      out += "$(or =)";  // escaped or not, make takes a "=" for a variable
    } else {
      out += c;
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  // Backslashes at the end: before a blank or the colon they are doubled;
  // at the end of the line the last would join the next line to it.
  if (backslashes > 0 && place == MakePlace::LastPrerequisite) {
    out.pop_back();
    out += "$(or \\)";
  } else {
    out.append(backslashes, '\\');
  }
  if (place == MakePlace::Target && name.back() == '&') out += ' ';  // "&:" groups the targets
  return out;
}

// "TARGETS: SOURCE \\" and then one prerequisite to a line: the main source,
// the included sources and the embedded binaries, each once, in the order
// the run opened them; with --deps-phony an empty rule for each but the
// main source follows, after an empty line each.
std::string dependency_rule(Context& ctx, const std::vector<std::string>& targets) {
  std::vector<std::string> prerequisites;
  for (FileRole role : {FileRole::Source, FileRole::Binary})
    for (const OpenedFile& f : ctx.sources.opened())
      if (f.role == role) prerequisites.push_back(f.text->path);
  if (ctx.settings.state_output) prerequisites.push_back(ctx.settings.template_name);
  // A file opened both as a source and as a binary is named once.
  for (size_t i = 1; i < prerequisites.size(); ++i)
    if (std::find(prerequisites.begin(), prerequisites.begin() + long(i), prerequisites[i]) !=
        prerequisites.begin() + long(i))
      prerequisites.erase(prerequisites.begin() + long(i--));
  for (const std::string& target : targets) check_make_can_read(ctx, target, MakePlace::Target);
  for (size_t i = 0; i < prerequisites.size(); ++i) {
    check_make_can_read(ctx, prerequisites[i], MakePlace::Prerequisite);
    if (ctx.settings.deps_phony && i > 0) check_make_can_read(ctx, prerequisites[i], MakePlace::Target);
  }
  std::string rule;
  for (const std::string& target : targets)
    rule += (rule.empty() ? "" : " ") + make_quoted(target, MakePlace::Target);
  rule += ":";
  for (size_t i = 0; i < prerequisites.size(); ++i) {
    const bool last = i + 1 == prerequisites.size();
    rule += (i ? " \\\n " : " ") +
            make_quoted(prerequisites[i], last ? MakePlace::LastPrerequisite : MakePlace::Prerequisite);
  }
  rule += "\n";
  if (ctx.settings.deps_phony)
    for (size_t i = 1; i < prerequisites.size(); ++i)
      rule += "\n" + make_quoted(prerequisites[i], MakePlace::Target) + ":\n";
  return rule;
}

}  // namespace tessik
