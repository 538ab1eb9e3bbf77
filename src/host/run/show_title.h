// The show's name where a host titles it: the window's title bar, the web page's title (the
// web build reads this line).
#pragma once

namespace osb {

inline constexpr char kShowTitle[] = "OSB Advert — Orbital Starforge Beacon";

}  // namespace osb
