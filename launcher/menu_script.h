// The menu script that kvd runs through its batch host.
#pragma once

#include <string_view>

extern const std::string_view menu_script;
