// Runs the window-free tests with a cache folder of the run's own, so that nothing reaches the
// user's index or thumbnails.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string cache = (std::filesystem::temp_directory_path() / "tobrenix-cache-XXXXXX").string();
    if (!::mkdtemp(cache.data())) return 1;
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
    return result;
}
