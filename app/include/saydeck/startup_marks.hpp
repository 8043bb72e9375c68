#pragma once

// Marks on the way to the first screen, for bench/startup_phases: with SAYDECK_STARTUP_MARKS
// defined (a build option, off in every shipped build) each mark writes
// "mark {CLOCK_MONOTONIC in ms} {what}" to standard error; otherwise it is nothing at all.

#ifdef SAYDECK_STARTUP_MARKS
#include <cstdio>
#include <ctime>
#endif

namespace saydeck {

#ifdef SAYDECK_STARTUP_MARKS
inline void startup_mark(const char* what) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "mark %.3f %s\n",
               static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6,
               what);
}
#else
inline void startup_mark(const char* /*what*/) {}
#endif

} // namespace saydeck
