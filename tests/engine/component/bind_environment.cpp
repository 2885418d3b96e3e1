// Every test here runs with the media libraries bound, as the application
// does: tasks hold library objects from the moment they exist.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

class TBindEnvironment : public ::testing::Environment {
public:
    void SetUp() override { trevalux::test::BindLibrariesForTests(); }
};

[[maybe_unused]] ::testing::Environment* const kBindEnvironment
    = ::testing::AddGlobalTestEnvironment(new TBindEnvironment);

} // namespace
