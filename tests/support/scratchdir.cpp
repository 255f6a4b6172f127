/*
 * Lets mkdtemp pick the unique folder name in the constructor and deletes that tree in the
 * destructor, ignoring errors.
 */
#include "scratchdir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/kestrova-scratch.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
