#include "core/writerfactory.h"

namespace {

const CodecEntry& entry(int codecIndex) {
    return codecTable[codecIndex >= 0 && codecIndex < kCodecCount ? codecIndex : 0];
}

class CodecTableWriters final : public WriterFactory {
public:
    std::string extension(int codecIndex) const override { return entry(codecIndex).extension; }
    std::string filter(int codecIndex) const override { return entry(codecIndex).filter; }
    std::unique_ptr<Writer> create(int codecIndex, const std::string& path,
                                   const WriterContext& context) override {
        return entry(codecIndex).create(path, context);
    }
};

}  // namespace

WriterFactory& codecTableWriters() {
    static CodecTableWriters writers;
    return writers;
}
