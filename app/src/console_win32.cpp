#include "bindcore/win32.hpp"
#include "saydeck/console.hpp"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace saydeck::console {

std::vector<std::string> utf8_args(int /*argc*/, char** /*argv*/) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) {
    return args;
  }
  args.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    args.push_back(bindcore::win32::to_utf8(wide[k]));
  }
  ::LocalFree(static_cast<HLOCAL>(wide));
  return args;
}

void binary_stdio() {
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
}

} // namespace saydeck::console
