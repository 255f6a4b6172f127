#pragma once
// Where the recording controller gets its writers and the per-format names from. The program
// uses codecTableWriters(); tests inject writers that fail or record. Main thread only.

#include <memory>
#include <string>

#include "writers/writer.h"

class WriterFactory {
public:
    virtual ~WriterFactory() = default;
    // File extension without a leading dot ("mp3", "wma", "wav").
    virtual std::string extension(int codecIndex) const = 0;
    // Save-dialog filter, "description|pattern".
    virtual std::string filter(int codecIndex) const = 0;
    // Creates the writer on path, creating or truncating the file. Throws (WriterError or any
    // std::exception) when it cannot.
    virtual std::unique_ptr<Writer> create(int codecIndex, const std::string& path,
                                           const WriterContext& context) = 0;
};

// The writers of codecTable. A codecIndex outside the table is treated as 0 (MP3).
WriterFactory& codecTableWriters();

struct Config;
// The writers' part of the settings record, taken when a file is started.
EncoderSettings encoderSettingsFor(const Config& config);
