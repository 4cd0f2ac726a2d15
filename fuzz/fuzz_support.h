// Shared scaffolding of the fuzz targets: one private working folder per
// process, files written into it, and a sink for the program's messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tessik::fuzz {

// The process's working folder (created on first use, removed at exit).
const std::string& work_dir();

// work_dir()/name
std::string work_path(const std::string& name);

void write_file(const std::string& path, const uint8_t* data, size_t size);
std::vector<uint8_t> read_file(const std::string& path);

// A FILE* that discards everything written to it.
std::FILE* sink();

}  // namespace tessik::fuzz
