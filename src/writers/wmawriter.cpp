#include "writers/wmawriter.h"

std::unique_ptr<Writer> createWMAwriter(const std::string&, const WriterContext&) {
    throw EMakerError("WMA writing is not available yet");
}
