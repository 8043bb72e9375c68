// Figures for bindcore: validation and rendering (linear in the profile size), the sanitizer
// on 1 MB of mixed text, and write_cfg_files against the floor of writing the same five
// files with plain open/write/close + rename in the same folder. Ends with the ratio of the
// two write figures. The folder is made under $TMPDIR (default /tmp), so TMPDIR chooses the
// file system being measured.
//
//   ./build/bench/bench/bindcore_bench [--benchmark_filter=write] [--benchmark_repetitions=5]
//
// POSIX only (the floor uses the POSIX calls directly).

#include "bindcore/cfg.hpp"
#include "bindcore/profile.hpp"
#include "bindcore/sanitize.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using bindcore::CfgFile;
using bindcore::Profile;

std::string g_dir; // the bench's own temporary folder, made in main

// A deterministic 120-character message with work for the sanitizer in it (a quoted word,
// a semicolon, a double space), distinct per `n`.
std::string message(std::size_t n) {
  std::string text = "msg ";
  text += std::to_string(n);
  text += ": ";
  const std::string filler = "gg \"wp\"; nice  one, see you next round ";
  while (text.size() < 120) {
    text += filler;
  }
  text.resize(120);
  return text;
}

// Four pages of `per_page` slots with 120-character messages. With `shared_keys` every page
// uses k0..k{per_page-1} (key list: per_page keys); otherwise the pages use disjoint keys
// (key list: 4 * per_page keys, so every page file has 4 * per_page lines).
Profile big_profile(std::size_t per_page, bool shared_keys) {
  Profile profile;
  profile.pages.resize(4);
  for (std::size_t p = 0; p < 4; ++p) {
    auto& slots = profile.pages[p].slots;
    slots.reserve(per_page);
    for (std::size_t i = 0; i < per_page; ++i) {
      const std::size_t k = shared_keys ? i : p * per_page + i;
      std::string key = "k";
      key += std::to_string(k); // appended, not "+": GCC 12 -O3 warns falsely on the latter
      slots.push_back({std::move(key), message(p * per_page + i)});
    }
  }
  return profile;
}

// The default profile with every slot given a message: a full, realistic profile.
Profile filled_default_profile() {
  Profile profile = bindcore::default_profile();
  std::size_t n = 0;
  for (auto& page : profile.pages) {
    for (auto& slot : page.slots) {
      slot.text = message(n++);
    }
  }
  return profile;
}

std::vector<CfgFile> rendered(const Profile& profile) {
  auto keys = bindcore::validate(profile);
  if (!keys) {
    std::fprintf(stderr, "bench profile invalid: %s\n", keys.error().message().c_str());
    std::exit(1);
  }
  return bindcore::render_cfgs(profile, *keys);
}

std::size_t total_size(const std::vector<CfgFile>& files) {
  std::size_t size = 0;
  for (const auto& file : files) {
    size += file.contents.size();
  }
  return size;
}

// One pass of validate + render_cfgs per iteration.
void run_validate_render(benchmark::State& state, const Profile& profile) {
  std::size_t slots = 0;
  for (const auto& page : profile.pages) {
    slots += page.slots.size();
  }
  const std::size_t out_bytes = total_size(rendered(profile));
  for (auto _ : state) {
    auto keys = bindcore::validate(profile);
    auto files = bindcore::render_cfgs(profile, *keys);
    benchmark::DoNotOptimize(files.data());
    benchmark::ClobberMemory();
  }
  state.SetComplexityN(static_cast<std::int64_t>(slots));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(slots));
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}

void bm_validate_render_default(benchmark::State& state) {
  run_validate_render(state, bindcore::default_profile());
}
BENCHMARK(bm_validate_render_default)->Unit(benchmark::kMicrosecond);

void bm_validate_render_shared_keys(benchmark::State& state) {
  run_validate_render(state, big_profile(static_cast<std::size_t>(state.range(0)), true));
}
BENCHMARK(bm_validate_render_shared_keys)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

void bm_validate_render_disjoint_keys(benchmark::State& state) {
  run_validate_render(state, big_profile(static_cast<std::size_t>(state.range(0)), false));
}
BENCHMARK(bm_validate_render_disjoint_keys)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// About 1 MB of text mixing ASCII words, runs of spaces, quotes, semicolons, control
// characters, other white space, non-ASCII letters and emoji.
std::string mixed_text(std::size_t size) {
  // clang-format off
  const std::array pieces{
      "hello", "world", "gg wp", "nice shot", " ", "   ", "\t", "\n",         // ASCII, white space
      "\"", "'", "`", ";", "$%\\",                                            // quotes, semicolon
      "\x01", "\x7F", "\xC2\x85",                                             // control characters
      "\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\x8B",                             // other spaces, ZWSP
      "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xD0\xBF\xD1\x80\xD0\xB8",  // non-ASCII
      "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"};                // emoji
  // clang-format on
  std::string text;
  text.reserve(size + 16);
  std::uint32_t state = 12345;
  while (text.size() < size) {
    state = state * 1664525U + 1013904223U; // LCG: fixed sequence, no library randomness
    text += pieces[(state >> 16) % pieces.size()];
  }
  return text;
}

constexpr std::size_t MEGABYTE = std::size_t{1} << 20;

// The 1 MB as one message: sanitize stops reading once its result holds MESSAGE_LIMIT code
// points, so this measures the early exit (plus the trim of the far end).
void bm_sanitize_1mb_whole(benchmark::State& state) {
  const std::string text = mixed_text(MEGABYTE);
  for (auto _ : state) {
    std::string out = bindcore::sanitize(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(bm_sanitize_1mb_whole)->Unit(benchmark::kMicrosecond);

// The same 1 MB cut into 160-byte messages (about the size a slot holds), each sanitized:
// the throughput on realistic input, every byte read.
void bm_sanitize_1mb_as_messages(benchmark::State& state) {
  const std::string text = mixed_text(MEGABYTE);
  std::vector<std::string_view> messages;
  for (std::size_t at = 0; at < text.size(); at += 160) {
    messages.push_back(std::string_view(text).substr(at, 160));
  }
  for (auto _ : state) {
    for (const std::string_view m : messages) {
      std::string out = bindcore::sanitize(m);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(bm_sanitize_1mb_as_messages)->Unit(benchmark::kMicrosecond);

// 1 MB of white space and control characters with a word at each end: the result stays
// short, so the whole input is read: the worst case for one call.
void bm_sanitize_1mb_blank(benchmark::State& state) {
  const std::array blanks{" ", "\t", "\n", "\x01", "\x7F", "\xC2\xA0", "\xE3\x80\x80"};
  std::string text = "a";
  std::uint32_t seed = 987;
  while (text.size() < MEGABYTE) {
    seed = seed * 1664525U + 1013904223U;
    text += blanks[(seed >> 16) % blanks.size()];
  }
  text += "z";
  for (auto _ : state) {
    std::string out = bindcore::sanitize(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(bm_sanitize_1mb_blank)->Unit(benchmark::kMicrosecond);

// write_cfg_files for a full default profile: validate, render, five atomic writes (each
// fsync'd, renamed, folder fsync'd).
void bm_write_cfg_files(benchmark::State& state) {
  const Profile profile = filled_default_profile();
  for (auto _ : state) {
    auto written = bindcore::write_cfg_files(profile, g_dir);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
  }
}
BENCHMARK(bm_write_cfg_files)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The same five byte strings, with plain open/write/close + rename; `durable` adds an fsync
// of each file before its rename and of the folder after it, as write_atomic does.
void write_plain(benchmark::State& state, bool durable) {
  struct Target {
    std::string path, temp, bytes;
  };
  std::vector<Target> targets;
  for (auto& file : rendered(filled_default_profile())) {
    const std::string path = g_dir + "/" + file.name;
    targets.push_back({path, path + ".tmp", std::move(file.contents)});
  }
  for (auto _ : state) {
    for (const Target& t : targets) {
      const int fd = ::open(t.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0 ||
          ::write(fd, t.bytes.data(), t.bytes.size()) != static_cast<ssize_t>(t.bytes.size()) ||
          (durable && ::fsync(fd) != 0) || ::close(fd) != 0 ||
          std::rename(t.temp.c_str(), t.path.c_str()) != 0) {
        state.SkipWithError("plain write failed");
        return;
      }
      if (durable) {
        const int dir = ::open(g_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
          (void)::fsync(dir);
          (void)::close(dir);
        }
      }
    }
  }
}

void bm_write_floor(benchmark::State& state) {
  write_plain(state, false);
}
BENCHMARK(bm_write_floor)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

void bm_write_floor_fsync(benchmark::State& state) {
  write_plain(state, true);
}
BENCHMARK(bm_write_floor_fsync)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// The console report, plus the mean real time of each benchmark family for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  SummaryReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        auto& [sum, count] = m_times[run.run_name.function_name];
        sum += run.GetAdjustedRealTime(); // microseconds: every write family uses that unit
        ++count;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Mean real time of `family` in microseconds, or a negative number when it did not run.
  [[nodiscard]] double mean(const std::string& family) const {
    const auto found = m_times.find(family);
    return found == m_times.end() ? -1.0 : found->second.first / found->second.second;
  }

private:
  std::map<std::string, std::pair<double, int>> m_times;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "saydeck-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_dir = pattern;

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double ours = reporter.mean("bm_write_cfg_files");
  const double floor = reporter.mean("bm_write_floor");
  const double durable = reporter.mean("bm_write_floor_fsync");
  if (ours > 0 && floor > 0) {
    std::printf("\nwrite_cfg_files: %.1f us per call (validate, render, five fsync'd atomic "
                "writes)\n",
                ours);
    std::printf("floor, plain open/write/close + rename of the same five files: %.1f us\n", floor);
    std::printf("ratio to floor: %.2fx\n", ours / floor);
    if (durable > 0) {
      std::printf("floor with the same fsyncs (file before rename, folder after): %.1f us, "
                  "ratio %.2fx\n",
                  durable, ours / durable);
    }
    std::printf("folder: %s (set TMPDIR to measure another file system)\n", g_dir.c_str());
  }

  std::error_code ignored;
  std::filesystem::remove_all(g_dir, ignored);
  benchmark::Shutdown();
  return 0;
}
