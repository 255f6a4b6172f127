#pragma once
// A fresh folder under /tmp for one test's files (kestrova-scratch.XXXXXX), removed with everything
// in it when the object goes.

#include <string>

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
