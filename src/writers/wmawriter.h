#pragma once
// The WMA writer.

#include <memory>
#include <string>

#include "writers/writer.h"

// Creates the WMA writer for the row config.wmaCodec of context.wmaFormats.
std::unique_ptr<Writer> createWMAwriter(const std::string& path, const WriterContext& context);
