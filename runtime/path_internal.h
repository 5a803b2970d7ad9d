// Internal steps of the installation paths, visible to their tests.
#pragma once
#include <string>

namespace wbr_path {

// The installation top directory deduced from a program or script path.
std::string path_deduce_top(const std::string& path);
// The first executable NAME along PATH (then "."), else NAME itself.
std::string path_find_self(const std::string& name);
// Tests only: forgets the table entries (the top directory stays), as before
// the first path_to.
void path_drop_table();

}  // namespace wbr_path
