#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/coordinator/CoordinatorFuzzEntries.h"
#include "tests/support/TempFolder.h"

namespace {

// Every input of the expiry and version corpus replayed as a test: seeds and
// the regression inputs of findings (a broken invariant traps).
TEST(FuzzReplay, ExpiryVersionCorpus) {
  std::size_t replayed = 0;
  for (const auto& file : std::filesystem::directory_iterator(MC_FUZZ_CORPUS "/expiry_version")) {
    if (!file.is_regular_file()) continue;
    SCOPED_TRACE(file.path().string());
    const std::string bytes = mc::test::readFile(file.path().string());
    coordinator_fuzz::expiryVersionEntry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++replayed;
  }
  EXPECT_GT(replayed, 0u) << "the corpus is missing";
}

}  // namespace
