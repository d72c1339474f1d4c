// TorvikFinder's entry: the selected items are its arguments.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "TorvikFinder.h"

int main(int argc, char** argv) {
    // With argc 0 the range is empty; otherwise the first argument, the program's name, is
    // skipped.
    const std::vector<std::string> items(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::error_code ec;
    // The link names the executable itself, however the helper was called.
    const auto helper = std::filesystem::read_symlink("/proc/self/exe", ec);
    return quorvane::TorvikFinder::run(items, QV_INSTANCE_NAME,
                                       quorvane::TorvikFinder::programBeside(helper));
}
