#pragma once

#include <string_view>

// Links reach the desktop's URL handler only as web addresses: http or https with a
// host. Anything else (file:, custom schemes, a bare program path) is refused, since a
// link text may come from a loaded file.
bool isWebAddress(std::string_view url);
