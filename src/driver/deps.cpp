// The make rule of --deps.
#include <algorithm>

#include "context.h"
#include "driver/driver.h"

namespace tessik {

std::string make_quoted(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ' || c == '\t') {
      // make reads "\\ " as a backslash and a separator: each backslash
      // before the blank is doubled, then the blank escaped.
      for (size_t j = i; j > 0 && name[j - 1] == '\\'; --j) out += '\\';
      out += '\\';
    } else if (c == '$') {
      out += '$';
    } else if (c == '#') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// "TARGETS: SOURCE \\" and then one prerequisite to a line: the main source,
// the included sources and the embedded binaries, each once, in the order
// the run opened them; with --deps-phony an empty rule for each but the
// main source follows, after an empty line each.
std::string dependency_rule(const Context& ctx, const std::vector<std::string>& targets) {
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
  std::string rule;
  for (const std::string& target : targets) rule += (rule.empty() ? "" : " ") + make_quoted(target);
  rule += ":";
  for (size_t i = 0; i < prerequisites.size(); ++i)
    rule += (i ? " \\\n " : " ") + make_quoted(prerequisites[i]);
  rule += "\n";
  if (ctx.settings.deps_phony)
    for (size_t i = 1; i < prerequisites.size(); ++i) rule += "\n" + make_quoted(prerequisites[i]) + ":\n";
  return rule;
}

}  // namespace tessik
