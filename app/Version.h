// The player's version, shown by --version and in the About box.
#pragma once

inline constexpr char kPlayerVersion[] = "4.0.2";
