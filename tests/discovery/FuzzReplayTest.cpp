/*
 * Runs each stored seed of the three discovery fuzz corpora through its matching fuzz entry point,
 * inside the ordinary test suite. Each folder under MC_FUZZ_CORPUS is paired with one entry
 * function, and the entry's return value is not checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fuzz/discovery/DiscoveryFuzzEntries.h"
#include "tests/support/TempFolder.h"

namespace {

// Every seed of the discovery fuzz corpora replayed as a test (a broken
// invariant traps, a sanitizer report fails it).
TEST(FuzzReplay, DiscoveryCorpora) {
  struct Corpus {
    const char* folder;
    std::function<int(const std::uint8_t*, std::size_t)> entry;
  };
  const Corpus corpora[] = {{"lan_answer", discovery_fuzz::lanAnswerEntry},
                            {"ws_discovery", discovery_fuzz::probeMatchesEntry},
                            {"search_record", discovery_fuzz::searchRecordEntry}};
  for (const auto& corpus : corpora) {
    std::size_t replayed = 0;
    // The directory iterator throws if a corpus folder is absent, and the count check below
    // catches a folder that holds no seeds.
    for (const auto& file : std::filesystem::directory_iterator(std::string(MC_FUZZ_CORPUS "/") + corpus.folder)) {
      // Subfolders and other entries that are not regular files are skipped and not counted.
      if (!file.is_regular_file()) continue;
      SCOPED_TRACE(file.path().string());
      const std::string bytes = mc::test::readFile(file.path().string());
      corpus.entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
    EXPECT_GT(replayed, 0u) << corpus.folder << ": the corpus is missing";
  }
}

}  // namespace
