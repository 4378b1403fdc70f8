# Writes OUTPUT: a C++ file with the SPIR-V words of every file in FILES (named by
# NAMES, in the same order), the function FUNCTION(name) that hands them out and
# FUNCTIONNames() that lists the names.
# Run with cmake -P.
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" names "${NAMES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  list(GET names ${index} name)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR remainder "${length} % 8")
  if(NOT remainder EQUAL 0 OR length EQUAL 0)
    message(FATAL_ERROR "${file} is not SPIR-V")
  endif()
  # Words are little-endian in the file.
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1u," words "${hex}")
  math(EXPR count "${length} / 8")
  string(APPEND arrays "const std::uint32_t kWords${index}[] = {${words}};\n")
  string(APPEND entries "    {\"${name}\", kWords${index}, ${count}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(index EQUAL 0)
  set(entries "    {nullptr, nullptr, 0},\n")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from the shader sources at build time.
#include \"vulkan/ShaderModule.h\"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {
${arrays}
struct Entry {
    const char* name;
    const std::uint32_t* words;
    std::size_t count;
};
const Entry kEntries[] = {
${entries}};
} // namespace

std::vector<std::string_view> ${FUNCTION}Names() {
    std::vector<std::string_view> names;
    for (const Entry& entry : kEntries)
        if (entry.name) names.emplace_back(entry.name);
    return names;
}

ShaderCode ${FUNCTION}(std::string_view name) {
    std::uint32_t index = 0;
    for (const Entry& entry : kEntries) {
        if (entry.name && name == entry.name) return ShaderCode{{entry.words, entry.words + entry.count}, index};
        ++index;
    }
    return ShaderCode{};
}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
